// Element-wise maps, folds and reductions of tensor values.
#include <cmath>
#include <utility>

#include "tensor/Tensor.h"

namespace {

// fn(out, x) writes the image of x through its first argument and returns false to give up. A
// false return leaves ok unset and drops the partly filled output, so a caller must test ok before
// using value.
template <class F>
DenseResult denseMap(const DenseTensor& t, F&& fn) {
    DenseResult result;
    DenseTensor out(t.shape());
    out.allocate();
    const uint64_t n = t.numel();
    const double* src = t.data();
    double* dst = out.data();
    for (uint64_t i = 0; i < n; ++i)
        if (!fn(dst[i], src[i])) return result;
    result.ok = true;
    result.value = std::move(out);
    return result;
}

// The stored entries are passed to fn once to count the images that are not 0 and again to write
// them, so the arrays can be allocated at their final size. fn must therefore give the same answer
// each time it sees a value. Only the calls of the first pass and the call on 0 can fail the map.
template <class F>
SparseResult sparseMap(const SparseTensor& t, F&& fn) {
    SparseResult result;
    t.sortIndices();
    const uint64_t nnz = t.nnz();
    const uint64_t numel = t.numel();
    const uint64_t* idx = t.indices();
    const double* val = t.values();
    uint64_t count = 0;
    double r;
    for (uint64_t k = 0; k < nnz; ++k) {
        if (!fn(r, val[k])) return result;
        // NaN compares unequal to 0, so an entry whose image is NaN is counted and kept.
        count += (r != 0.0);
    }
    bool haveZ = false;
    double z = 0.0;
    // The image of 0 is asked for only when fewer entries are stored than there are positions. A
    // full tensor is thus not failed by an fn that rejects 0.
    if (nnz < numel) {
        if (!fn(z, 0.0)) return result;
        haveZ = true;
    }
    // An image of -0.0 also compares equal to 0, so negate takes this branch and the result stays
    // as sparse as its source.
    if (!haveZ || z == 0.0) {
        SparseTensor out(t.shape());
        out.allocate(count);
        uint64_t w = 0;
        for (uint64_t k = 0; k < nnz; ++k) {
            fn(r, val[k]);
            if (r != 0.0 && w < count) {
                out.indices()[w] = idx[k];
                out.values()[w] = r;
                ++w;
            }
        }
        result.ok = true;
        result.value = std::move(out);
        return result;
    }
    // The image of 0 is not 0: every position gets an entry, stored ones
    // their own image (the first entry of a duplicated index).  Count the
    // entries exactly first, so duplicates cannot overrun the arrays: every
    // position but a stored one whose image is 0.  The count takes the
    // stored entries only, so a result too large to allocate is refused
    // before any pass over its positions.
    uint64_t exact = numel;
    // With fn(x) = x + 1, four positions and stored entries 1: -1 and 2: 5, the image of 0 is 1.
    // The entry at 1 maps to 0 and lowers exact from 4 to 3; the loop below then writes 0: 1, 2: 6
    // and 3: 1.
    for (uint64_t k = 0; k < nnz; ++k) {
        // The sort above puts equal indices next to each other, so comparing with the previous
        // entry finds every duplicate.
        if (k > 0 && idx[k] == idx[k - 1]) continue;
        fn(r, val[k]);
        exact -= (r == 0.0);
    }
    SparseTensor out(t.shape());
    out.allocate(exact);
    uint64_t w = 0, k = 0;
    // j and k advance together over sorted indices, which makes this a merge. Only a fresh j can
    // move k past an index already used, so later duplicates are stepped over and the written
    // indices ascend.
    for (uint64_t j = 0; j < numel; ++j) {
        while (k < nnz && idx[k] < j) ++k;
        double v = z;
        if (k < nnz && idx[k] == j) fn(v, val[k]);
        if (v != 0.0) {
            out.indices()[w] = j;
            out.values()[w] = v;
            ++w;
        }
    }
    result.ok = true;
    result.value = std::move(out);
    return result;
}

// The result keeps the storage kind of t, even when a sparse result ends up with an entry at every
// position.
template <class F>
TensorResult tensorMap(const Tensor& t, F&& fn) {
    TensorResult result;
    if (t.isDense()) {
        DenseResult r = denseMap(*t.dense(), fn);
        if (r.ok) {
            result.ok = true;
            result.value.setDense(std::move(r.value));
        }
    } else {
        SparseResult r = sparseMap(*t.sparse(), fn);
        if (r.ok) {
            result.ok = true;
            result.value.setSparse(std::move(r.value));
        }
    }
    return result;
}

// Adapts a plain double-to-double function to the (out, x) form. The wrapper returns true for
// every value, so the map cannot be given up part way and ok is not consulted.
template <class F>
Tensor namedMap(const Tensor& t, F fn) {
    return std::move(tensorMap(t, [&](double& out, double x) {
                         out = fn(x);
                         return true;
                     }).value);
}

}  // namespace

DenseResult DenseTensor::map(const ElementFn& fn) const { return denseMap(*this, fn); }

SparseResult SparseTensor::map(const ElementFn& fn) const { return sparseMap(*this, fn); }

TensorResult Tensor::map(const ElementFn& fn) const { return tensorMap(*this, fn); }

Tensor Tensor::abs() const { return namedMap(*this, [](double x) { return std::fabs(x); }); }
Tensor Tensor::exp() const { return namedMap(*this, [](double x) { return std::exp(x); }); }
// log(0) is -inf, so a sparse operand with unstored positions gets an entry at each of them, while
// a stored 1 maps to 0 and loses its entry.
Tensor Tensor::log() const { return namedMap(*this, [](double x) { return std::log(x); }); }
Tensor Tensor::negLog() const { return namedMap(*this, [](double x) { return -std::log(x); }); }
Tensor Tensor::sqrt() const { return namedMap(*this, [](double x) { return std::sqrt(x); }); }
Tensor Tensor::reciprocal() const { return namedMap(*this, [](double x) { return 1.0 / x; }); }
Tensor Tensor::negate() const { return namedMap(*this, [](double x) { return -x; }); }
// At 0 this is log 2, about 0.693, so unstored positions of a sparse operand become entries.
Tensor Tensor::logistic() const { return namedMap(*this, [](double x) { return std::log(std::exp(x) + 1.0); }); }
Tensor Tensor::xLogX() const {
    // Without the test, 0 would give 0 * -inf = NaN. Mapping it to 0 also lets a sparse operand
    // keep its unstored positions unstored.
    return namedMap(*this, [](double x) { return x <= 0.0 ? 0.0 : x * std::log(x); });
}
Tensor Tensor::huber() const {
    return namedMap(*this, [](double x) {
        const double a = std::fabs(x);
        // The two pieces meet at a = 1, where both give 0.5. An x of 0.5 gives 0.125 and an x of
        // -3 gives 2.5.
        return a < 1.0 ? a * a * 0.5 : a - 0.5;
    });
}
Tensor Tensor::squaredHinge() const {
    return namedMap(*this, [](double x) {
        // Values of 1 and above give 0, and 0.25 gives 0.75 squared, 0.5625. The image of 0 is 1,
        // so unstored positions become entries.
        const double m = std::fmax(1.0 - x, 0.0);
        return m * m;
    });
}

// ---- folds and reductions ----

bool DenseTensor::fold(const ElementFn& step, double& acc) const {
    // The steps work on a copy, so acc keeps its old value when a step returns false.
    double a = acc;
    const uint64_t n = numel();
    for (uint64_t i = 0; i < n; ++i)
        if (!step(a, data_[i])) return false;
    acc = a;
    return true;
}

// Gives the result of stepping over every position in index order, zeros included, without
// visiting long runs of zeros. This relies on step depending only on the accumulator and the
// element: if one 0 leaves the accumulator unchanged, the next 0 does too.
bool SparseTensor::fold(const ElementFn& step, double& acc) const {
    sortIndices();
    double a = acc;
    const uint64_t n = numel();
    uint64_t k = 0;
    uint64_t j = 0;
    while (j < n) {
        while (k < nnz_ && indices_[k] < j) ++k;  // a duplicated index counts once
        if (k < nnz_ && indices_[k] == j) {
            if (!step(a, values_[k])) return false;
            ++k;
            ++j;
            continue;
        }
        const double before = a;
        if (!step(a, 0.0)) return false;
        // For a sum over 1000 positions with entries at 10 and 500, step runs five times: at 0,
        // 10, 11, 500 and 501. A step that counts elements changes the accumulator on 0 and so
        // visits every position, as does a NaN accumulator, which never equals itself.
        if (a == before) {
            // The step leaves the accumulator as it is on 0: skip the run of zeros.
            if (k >= nnz_) break;
            j = indices_[k];
        } else {
            ++j;
        }
    }
    acc = a;
    return true;
}

bool Tensor::fold(const ElementFn& step, double& acc) const {
    return dense_ ? dense_->fold(step, acc) : sparse_->fold(step, acc);
}

uint64_t Tensor::entryCount() const {
    if (sparse_) return sparse_->nnz();
    const uint64_t n = numel();
    // A shape without a valid element count reports 0 entries, so a loop bounded by this count
    // does not run.
    return n == TensorShape::kInvalidCount ? 0 : n;
}

double Tensor::sum() const {
    if (isZeroDim()) return 0.0;
    double s = 0.0;
    if (dense_) {
        // Counted in 64 bits: tensors of 2^31 elements or more are summed whole.
        const uint64_t n = entryCount();
        const double* d = dense_->data();
        for (uint64_t i = 0; i < n; ++i) s += d[i];
    } else {
        // Unstored elements are 0 and add nothing, so the values are summed in stored order
        // without sorting.
        const double* v = sparse_->values();
        for (uint64_t k = 0; k < sparse_->nnz(); ++k) s += v[k];
    }
    return s;
}

double Tensor::trace() const {
    if (ndim() != 2 || dim(0) != dim(1)) return 0.0;
    const uint64_t n = static_cast<uint64_t>(dim(0));
    double s = 0.0;
    if (dense_) {
        const double* d = dense_->data();
        // Diagonal elements lie n + 1 apart: 0, 4 and 8 for n = 3.
        for (uint64_t i = 0; i < n; ++i) s += d[i * (n + 1)];
    } else {
        const uint64_t* idx = sparse_->indices();
        const double* v = sparse_->values();
        // Index / n is the row and index % n the column. The range test comes first, and for n = 0
        // it also keeps the division from running.
        for (uint64_t k = 0; k < sparse_->nnz(); ++k)
            if (idx[k] < n * n && idx[k] / n == idx[k] % n) s += v[k];
    }
    return s;
}
