// Broadcasting binary operations.  Every walk follows one rule: the
// positions visited are those stored and non-zero in an operand whose flag is
// on, and every position of an operand whose flag is off; each visited
// position is handed over once, in increasing order, with 0 for an operand
// that does not visit it.  Dense operands on both sides take a direct loop
// over the broadcast shape, which visits the same positions whenever an
// operand's flag is off or the operation maps (0, 0) to 0.
#include "tensor/TensorArithmetic.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "tensor/TensorEpsilon.h"
#include "tensor/TensorIterator.h"

namespace {

// kVector: the operation never fails, so runs of the direct loop may be
// computed in blocks.
struct AddOp {
    static constexpr bool kZeroPreserving = true;
    static constexpr bool kVector = true;
    bool operator()(double& out, double x, double y) const { out = x + y; return true; }
};
struct SubOp {
    static constexpr bool kZeroPreserving = true;
    static constexpr bool kVector = true;
    bool operator()(double& out, double x, double y) const { out = x - y; return true; }
};
struct MulOp {
    static constexpr bool kZeroPreserving = true;
    static constexpr bool kVector = true;
    bool operator()(double& out, double x, double y) const { out = x * y; return true; }
};
struct DivOp {
    static constexpr bool kZeroPreserving = false;
    static constexpr bool kVector = false;
    bool operator()(double& out, double x, double y) const { out = x / y; return y != 0.0; }
};
struct PowOp {
    static constexpr bool kZeroPreserving = false;
    static constexpr bool kVector = false;
    bool operator()(double& out, double x, double y) const { out = std::pow(x, y); return true; }
};
struct FnOp {
    static constexpr bool kZeroPreserving = false;
    static constexpr bool kVector = false;
    const BinaryElementFn& fn;
    bool operator()(double& out, double x, double y) const { return fn(out, x, y); }
};

inline double cut(double v, double eps) { return std::fabs(v) > eps ? v : 0.0; }

// One run of the direct loop: x and y advance by SA and SB (0 or 1).
template <class Op, int SA, int SB>
bool runRow(const Op& op, const double* x, const double* y, double* out, uint64_t len, double eps) {
    uint64_t j = 0;
    if constexpr (Op::kVector) {
        // Blocks of four with a fixed trip count, which the compiler turns
        // into packed arithmetic, compare and mask.
        for (; j + 4 <= len; j += 4) {
            double v[4];
            for (int q = 0; q < 4; ++q) op(v[q], x[SA * (j + q)], y[SB * (j + q)]);
            for (int q = 0; q < 4; ++q) out[j + q] = cut(v[q], eps);
        }
    }
    bool ok = true;
    for (; j < len; ++j) {
        double v;
        ok &= op(v, x[SA * j], y[SB * j]);
        out[j] = cut(v, eps);
    }
    return ok;
}

template <class Op>
bool runRowAny(const Op& op, const double* x, uint64_t sx, const double* y, uint64_t sy, double* out, uint64_t len,
               double eps) {
    if (sx && sy) return runRow<Op, 1, 1>(op, x, y, out, len, eps);
    if (sx) return runRow<Op, 1, 0>(op, x, y, out, len, eps);
    if (sy) return runRow<Op, 0, 1>(op, x, y, out, len, eps);
    return runRow<Op, 0, 0>(op, x, y, out, len, eps);
}

// Strides of s read over the broadcast shape r (0 on broadcast axes).
std::vector<uint64_t> broadcastStrides(const TensorShape& s, const TensorShape& r) {
    const int n = r.ndim();
    std::vector<uint64_t> st(static_cast<size_t>(n), 0);
    uint64_t stride = 1;
    for (int k = 0; k < s.ndim(); ++k) {
        const int rk = n - 1 - k, sk = s.ndim() - 1 - k;
        st[rk] = s.dim(sk) == 1 ? 0 : stride;
        stride *= static_cast<uint64_t>(s.dim(sk));
    }
    return st;
}

template <class Op>
bool denseDirect(const Op& op, const DenseTensor& a, const DenseTensor& b, DenseTensor& out, double eps) {
    const TensorShape& r = out.shape();
    const uint64_t total = r.numel();
    if (total == 0) return true;
    const double* x = a.data();
    const double* y = b.data();
    double* o = out.data();
    if (a.shape() == r && b.shape() == r) return runRow<Op, 1, 1>(op, x, y, o, total, eps);
    const int n = r.ndim();
    const std::vector<uint64_t> sa = broadcastStrides(a.shape(), r), sb = broadcastStrides(b.shape(), r);
    const uint64_t inner = static_cast<uint64_t>(r.dim(n - 1));
    const uint64_t outer = total / inner;
    std::vector<int> coord(static_cast<size_t>(n), 0);
    uint64_t ia = 0, ib = 0;
    bool ok = true;
    for (uint64_t row = 0; row < outer; ++row) {
        ok &= runRowAny(op, x + ia, sa[n - 1], y + ib, sb[n - 1], o + row * inner, inner, eps);
        if (!ok) return false;
        for (int k = n - 2; k >= 0; --k) {
            ++coord[k];
            ia += sa[k];
            ib += sb[k];
            if (coord[k] < r.dim(k)) break;
            ia -= sa[k] * static_cast<uint64_t>(r.dim(k));
            ib -= sb[k] * static_cast<uint64_t>(r.dim(k));
            coord[k] = 0;
        }
    }
    return ok;
}

// Hands every visited position of the two operands over the shape r to
// visit(index, x, y), in increasing order; false when visit stops.
template <class Visit>
bool walkPair(const Tensor& a, bool fa, const Tensor& b, bool fb, const TensorShape& r, Visit&& visit) {
    TensorIterator ia(a, fa), ib(b, fb);
    ia.setTarget(r);
    ib.setTarget(r);
    bool da = !ia.next(), db = !ib.next();
    while (!da || !db) {
        int64_t m;
        if (da) m = ib.index();
        else if (db) m = ia.index();
        else m = std::min(ia.index(), ib.index());
        double x = 0.0, y = 0.0;
        if (!da && ia.index() == m) {
            x = ia.value();
            da = !ia.next();
        }
        if (!db && ib.index() == m) {
            y = ib.value();
            db = !ib.next();
        }
        if (!visit(static_cast<uint64_t>(m), x, y)) return false;
    }
    return true;
}

// Dense a and sparse b of one shape, both in only-non-zeros mode, for an
// operation mapping (0, 0) to 0: positions without an entry of b get
// op(x, 0) in one direct pass, then each visited entry of b its own value
// (a second entry at the same index meets 0, as a merged walk hands it over).
template <class Op>
bool denseSparseSameShape(const Op& op, const DenseTensor& a, const SparseTensor& b, DenseTensor& out, double eps) {
    const uint64_t n = out.numel();
    const double* x = a.data();
    double* o = out.data();
    static const double zero = 0.0;
    runRow<Op, 1, 0>(op, x, &zero, o, n, eps);
    b.sortIndices();
    const uint64_t* idx = b.indices();
    const double* val = b.values();
    uint64_t prev = UINT64_MAX;
    for (uint64_t k = 0; k < b.nnz(); ++k) {
        const uint64_t i = idx[k];
        if (val[k] == 0.0 || i >= n) continue;
        double v;
        op(v, i == prev ? 0.0 : x[i], val[k]);
        o[i] = cut(v, eps);
        prev = i;
    }
    return true;
}

// Sparse a and dense b of one shape, both in only-non-zeros mode, for an
// operation mapping (0, 0) to 0: hands every position over in order (a
// position visited by neither operand gives 0, which is never kept), and a
// second entry of a at one index again with 0 for b.
template <class Op, class Emit>
void sparseDenseSameShape(const Op& op, const SparseTensor& a, const DenseTensor& b, Emit&& emit) {
    const uint64_t n = b.numel();
    const double* y = b.data();
    const uint64_t* idx = a.indices();
    const double* val = a.values();
    const uint64_t nnz = a.nnz();
    uint64_t k = 0;
    double v;
    for (uint64_t i = 0; i < n; ++i) {
        // The run of positions before the next entry (entries are sorted).
        const uint64_t next = k < nnz && idx[k] < n ? idx[k] : n;
        for (; i < next; ++i) {
            op(v, 0.0, y[i]);
            emit(i, v);
        }
        if (i == n) break;
        const uint64_t k0 = k;
        while (k < nnz && idx[k] == i) ++k;
        uint64_t f = k0;
        while (f < k && val[f] == 0.0) ++f;
        op(v, f < k ? val[f] : 0.0, y[i]);
        emit(i, v);
        for (uint64_t g = f + 1; g < k; ++g)
            if (val[g] != 0.0) {
                op(v, val[g], 0.0);
                emit(i, v);
            }
    }
}

// Positions an operand hands over to a walk over r: every one of r unless
// it is sparse and visits only its non-zeros, which it repeats once per
// broadcast copy.
uint64_t operandVisits(const Tensor& t, bool onlyNonZeros, const TensorShape& r) {
    const uint64_t total = r.numel();
    if (t.isDense() || !onlyNonZeros) return total;
    const uint64_t own = t.numel();
    if (own == 0) return 0;
    const uint64_t copies = total / own;
    const uint64_t nnz = t.sparse()->nnz();
    return copies != 0 && nnz > UINT64_MAX / copies ? UINT64_MAX : nnz * copies;
}

// Room to reserve for a sparse result of the general walk: what the
// operands can hand over (at most every position, when no index repeats).
// Capped, as it is only a first size: the builder grows past it.
uint64_t visitBound(const Tensor& a, bool fa, const Tensor& b, bool fb, const TensorShape& r) {
    constexpr uint64_t kCap = uint64_t{1} << 24;
    const uint64_t va = operandVisits(a, fa, r), vb = operandVisits(b, fb, r);
    const uint64_t bound = std::min(r.numel(), va > UINT64_MAX - vb ? UINT64_MAX : va + vb);
    return std::min(bound, kCap);
}

// Entries of the sorted s whose index equals the one before.
uint64_t repeatedEntries(const SparseTensor& s) {
    const uint64_t* idx = s.indices();
    uint64_t repeats = 0;
    for (uint64_t k = 1; k < s.nnz(); ++k) repeats += idx[k] == idx[k - 1];
    return repeats;
}

template <class Op>
TensorResult binaryMap(const Tensor& a, const Tensor& b, const Op& op, bool fa, bool fb) {
    TensorResult result;
    TensorShape r;
    if (!r.broadcast(a.shape()) || !r.broadcast(b.shape()) || !r.isValid()) return result;
    const double eps = tensorEpsilon;
    // One dense and one sparse operand of the broadcast shape itself, both
    // visiting only their non-zeros: merged directly, without iterators.
    const bool sameShape = Op::kZeroPreserving && fa && fb && a.shape() == r && b.shape() == r &&
                           a.isDense() != b.isDense();
    if (a.isDense()) {
        DenseTensor out(r);
        out.allocate();
        bool ok;
        if (b.isDense() && (!fa || !fb || Op::kZeroPreserving)) {
            ok = denseDirect(op, *a.dense(), *b.dense(), out, eps);
        } else if (sameShape) {
            ok = denseSparseSameShape(op, *a.dense(), *b.sparse(), out, eps);
        } else {
            out.fill(0.0);
            double* o = out.data();
            const uint64_t total = r.numel();
            ok = walkPair(a, fa, b, fb, r, [&](uint64_t i, double x, double y) {
                double v;
                if (!op(v, x, y)) return false;
                if (i < total) o[i] = cut(v, eps);
                return true;
            });
        }
        if (!ok) return result;
        result.value.setDense(std::move(out));
        result.ok = true;
        return result;
    }
    // Sparse first operand: one pass, into the result's own arrays.
    if (sameShape) {
        const SparseTensor& sa = *a.sparse();
        sa.sortIndices();
        // Each position is handed over once, and again for each further
        // entry at its index: room for all of them, so every value can be
        // written and the fill position moved only past the kept ones.
        SparseTensor out(r);
        out.allocate(r.numel() + repeatedEntries(sa));
        uint64_t* oi = out.indices();
        double* ov = out.values();
        uint64_t w = 0;
        sparseDenseSameShape(op, sa, *b.dense(), [&](uint64_t i, double v) {
            oi[w] = i;
            ov[w] = v;
            w += std::fabs(v) > eps;
        });
        out.truncate(w);
        result.value.setSparse(std::move(out));
        result.ok = true;
        return result;
    }
    // The general walk: into a builder sized for what the operands can hand
    // over, trimmed afterwards.
    SparseBuilder kept;
    kept.reserve(visitBound(a, fa, b, fb, r));
    const bool filled = walkPair(a, fa, b, fb, r, [&](uint64_t i, double x, double y) {
        double v;
        if (!op(v, x, y)) return false;
        if (std::fabs(v) > eps) kept.push(i, v);
        return true;
    });
    if (!filled) return result;
    kept.shrinkToFit();
    result.value.setSparse(SparseTensor(r, std::move(kept)));
    result.ok = true;
    return result;
}

}  // namespace

TensorResult tensorAdd(const Tensor& a, const Tensor& b) { return binaryMap(a, b, AddOp{}, true, true); }
TensorResult tensorSubtract(const Tensor& a, const Tensor& b) { return binaryMap(a, b, SubOp{}, true, true); }
TensorResult tensorMultiply(const Tensor& a, const Tensor& b) { return binaryMap(a, b, MulOp{}, true, true); }
TensorResult tensorDivide(const Tensor& a, const Tensor& b) { return binaryMap(a, b, DivOp{}, true, false); }
TensorResult tensorPower(const Tensor& a, const Tensor& b) { return binaryMap(a, b, PowOp{}, true, false); }

TensorResult broadcastBinaryMap(const Tensor& a, const Tensor& b, const BinaryElementFn& fn, bool onlyNonZerosA,
                                bool onlyNonZerosB) {
    return binaryMap(a, b, FnOp{fn}, onlyNonZerosA, onlyNonZerosB);
}
