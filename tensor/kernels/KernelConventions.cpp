/*
 * Holds the shared machinery of the tensor kernels: result setters, readers of sparse entries, and
 * two drivers. runElementKernel walks broadcast operands and passes an ElementWalk to its
 * callbacks as the user pointer, once for a dense result and twice for a sparse one.
 * applyToMatrices runs a matrix kernel on the slices of a stacked tensor by swapping argument 0,
 * and uses the kernel's value on a zero matrix for slices that are not delivered. Both drivers set
 * result only after the whole walk has succeeded.
 */
#include "tensor/kernels/KernelConventions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/ApiCodes.h"
#include "tensor/TensorEpsilon.h"
#include "tensor/TensorIterator.h"
#include "tensor/TensorSlicer.h"

namespace kernels {

// The list holds pointers to the shapes inside the argument tensors, so it must not outlive them.
ShapeList argumentShapes(const ArgList& args) {
    ShapeList shapes;
    shapes.reserve(args.size());
    for (const Tensor* t : args) shapes.push_back(&t->shape());
    return shapes;
}

// The bound itself is included, and a NaN passes through unchanged because its comparison is
// false.
double cutOff(double v) { return std::fabs(v) <= tensorEpsilon ? 0.0 : v; }

void setScalarResult(Tensor& result, double v) { result.setDense(DenseTensor(TensorShape(), &v, true)); }

void setZeroResult(Tensor& result, const TensorShape& shape, bool dense) {
    if (dense) {
        DenseTensor d(shape);
        d.allocate();
        d.fill(0.0);
        result.setDense(std::move(d));
    } else {
        // A sparse tensor without entries stands for all zeros, so there is nothing to fill.
        SparseTensor s(shape);
        s.allocate(0);
        result.setSparse(std::move(s));
    }
}

void sortEntries(const SparseTensor& t) { t.sortIndices(); }

CanonicalEntries::CanonicalEntries(const SparseTensor& s) {
    const uint64_t n = s.nnz();
    bool canonical = true;
    // The comparison is strict, so equal neighbours count as not canonical and reach the merging
    // path below.
    for (uint64_t k = 1; k < n && canonical; ++k) canonical = s.indexAt(k - 1) < s.indexAt(k);
    if (canonical) {
        // The pointers are borrowed from s here, so s must stay alive and unchanged while this
        // object is used.
        indices_ = s.indices();
        values_ = s.values();
        count_ = n;
        return;
    }
    std::vector<uint64_t> order(n);
    for (uint64_t k = 0; k < n; ++k) order[k] = k;
    // Stability keeps duplicates in storage order, so they are added in that order and rounding is
    // reproducible.
    std::stable_sort(order.begin(), order.end(),
                     [&](uint64_t a, uint64_t b) { return s.indexAt(a) < s.indexAt(b); });
    ownIndices_.reserve(n);
    ownValues_.reserve(n);
    for (uint64_t k : order) {
        // Indices 5, 2, 5 with values 1, 4, 3 become 2, 5 with values 4, 4. Duplicates that cancel
        // leave an entry with value 0.
        if (!ownIndices_.empty() && ownIndices_.back() == s.indexAt(k)) {
            ownValues_.back() += s.valueAt(k);
            continue;
        }
        ownIndices_.push_back(s.indexAt(k));
        ownValues_.push_back(s.valueAt(k));
    }
    indices_ = ownIndices_.data();
    values_ = ownValues_.data();
    count_ = ownIndices_.size();
}

bool scalarArgument(const Tensor& t, double& value) {
    // An empty tensor has no first element, so value is left untouched.
    if (t.numel() == 0) return false;
    if (t.isDense()) {
        value = t.dense()->data()[0];
        return true;
    }
    const SparseTensor& s = *t.sparse();
    // Entries may repeat, so those at index 0 are summed; with none there the scalar is 0.
    double sum = 0.0;
    for (uint64_t e = 0; e < s.nnz(); ++e)
        if (s.indexAt(e) == 0) sum += s.valueAt(e);
    value = sum;
    return true;
}

namespace {

// State carried through one forEach walk. Each callback uses its own part: denseWrite the dense
// array, countNonZero the two counters, sparseAppend the rest.
struct ElementWalk {
    ElementKernelFn fn;
    // Dense write.
    double* dense = nullptr;
    // Count / sparse append.
    uint64_t count = 0;
    // Includes positions whose value is 0, so numel - visited is the number of skipped positions.
    uint64_t visited = 0;
    uint64_t* indices = nullptr;
    double* values = nullptr;
    // The next free slot in indices and values, not the fill value.
    uint64_t fill = 0;
    // Fill entries for skipped positions (a fill value that is not 0).
    bool fillSkipped = false;
    double fillValue = 0.0;
    // The first position not yet handled, either by a computed value or by a fill entry.
    uint64_t nextPosition = 0;
};

bool denseWrite(void* user, uint64_t index, const double* values, const TensorShape&) {
    auto* w = static_cast<ElementWalk*>(user);
    double v = 0.0;
    // Returning false makes forEach fail, which runElementKernel reports as ALGEBRAIC_ERROR.
    if (!w->fn(v, values)) return false;
    w->dense[index] = v;
    return true;
}

bool countNonZero(void* user, uint64_t, const double* values, const TensorShape&) {
    auto* w = static_cast<ElementWalk*>(user);
    double v = 0.0;
    if (!w->fn(v, values)) return false;
    ++w->visited;
    if (v != 0.0) ++w->count;  // a NaN counts
    return true;
}

bool sparseAppend(void* user, uint64_t index, const double* values, const TensorShape&) {
    auto* w = static_cast<ElementWalk*>(user);
    double v = 0.0;
    if (!w->fn(v, values)) return false;
    if (w->fillSkipped) {
        // Filling the gap before index relies on the walk delivering positions in ascending order.
        for (; w->nextPosition < index; ++w->nextPosition) {
            w->indices[w->fill] = w->nextPosition;
            w->values[w->fill] = w->fillValue;
            ++w->fill;
        }
        // Advances even when v is 0, so a computed zero stays an absent entry and is not replaced
        // by the fill value.
        w->nextPosition = index + 1;
    }
    if (v != 0.0) {
        w->indices[w->fill] = index;
        w->values[w->fill] = v;
        ++w->fill;
    }
    return true;
}

}  // namespace

// The type of args[0] decides whether the result is dense or sparse. The sparse route counts first
// and then appends into storage of exactly that size, so fn must give the same values in both
// walks. onlyNonZeros needs one flag per argument.
int32_t runElementKernel(const ArgList& args, Tensor& result, ElementKernelFn fn, const bool* onlyNonZeros,
                         double fill) {
    BroadcastIterator it;
    for (std::size_t i = 0; i < args.size(); ++i)
        if (!it.addOperand(*args[i], onlyNonZeros[i])) return SHAPE_MISMATCHED;
    const TensorShape& shape = it.shape();
    ElementWalk walk;
    walk.fn = fn;
    if (args[0]->isDense()) {
        DenseTensor out(shape);
        out.allocate();
        // Positions the walk does not visit keep this value.
        out.fill(fill);
        walk.dense = out.data();
        if (!it.forEach(denseWrite, &walk)) return ALGEBRAIC_ERROR;
        result.setDense(std::move(out));
        return OKAY;
    }
    if (!it.forEach(countNonZero, &walk)) return ALGEBRAIC_ERROR;
    const uint64_t numel = shape.numel();
    const bool fillSkipped = fill != 0.0;
    uint64_t entries = walk.count;
    // With 5 positions, values 0 and 2 at visited positions 1 and 3 and a nonzero fill, this is 1
    // + (5 - 2) = 4 entries: three fills and the 2.
    if (fillSkipped) entries += numel - walk.visited;
    SparseTensor out(shape);
    out.allocate(entries);
    ElementWalk second;
    second.fn = fn;
    second.indices = out.indices();
    second.values = out.values();
    second.fillSkipped = fillSkipped;
    second.fillValue = fill;
    if (!it.forEach(sparseAppend, &second)) return ALGEBRAIC_ERROR;
    // Skipped positions after the last visited one have no later callback to fill them.
    if (fillSkipped)
        for (; second.nextPosition < numel; ++second.nextPosition) {
            second.indices[second.fill] = second.nextPosition;
            second.values[second.fill] = fill;
            ++second.fill;
        }
    result.setSparse(std::move(out));
    return OKAY;
}

namespace {

// Copies the c values of a per-matrix result (dense or sparse) to batch
// position b of a dense result.
void writeDenseBatch(double* out, uint64_t b, uint64_t c, const Tensor& r) {
    double* dst = out + b * c;
    if (r.isDense()) {
        if (c != 0) std::memcpy(dst, r.dense()->data(), c * sizeof(double));
        return;
    }
    // The slot may already hold the zero-matrix value, so it is cleared before the entries are
    // written.
    std::fill(dst, dst + c, 0.0);
    const SparseTensor& s = *r.sparse();
    for (uint64_t e = 0; e < s.nnz(); ++e)
        if (s.indexAt(e) < c) dst[s.indexAt(e)] = s.valueAt(e);
}

// Puts argument 0 back however the walk ends.
class ArgumentSwap {
public:
    explicit ArgumentSwap(ArgList& args) : args_(args), saved_(args[0]) {}
    ~ArgumentSwap() { args_[0] = saved_; }
    void set(Tensor* t) { args_[0] = t; }
    const Tensor& original() const { return *saved_; }

private:
    ArgList& args_;
    Tensor* saved_;
};

}  // namespace

// Splits x into matrices of its last k dimensions: a 4 x 2 x 3 tensor with k = 2 gives 4 batches
// of 2 x 3, and batch b fills c result values from position b * c. x must have at least k
// dimensions.
int32_t applyToMatrices(ShapeRule shape, Kernel matrixKernel, ArgList& args, Tensor& result, int k) {
    TensorShape full;
    if (const int32_t code = shape(argumentShapes(args), full); code != OKAY) return code;
    ArgumentSwap swap(args);
    const Tensor& x = swap.original();
    const int lead = x.ndim() - k;
    const TensorShape matrixShape = x.shape().subShape(lead, x.ndim());
    const uint64_t batches = x.shape().subShape(0, lead).numel();
    const TensorShape perMatrix = full.subShape(lead, full.ndim());
    const uint64_t c = perMatrix.numel();
    if (batches == 0) {
        // No matrix at all: not even the all-zero one is evaluated, so an
        // empty stack of large matrices costs nothing.
        setZeroResult(result, full, perMatrix.ndim() == 0 || x.isDense());
        return OKAY;
    }

    Tensor zeroMatrix{SparseTensor(matrixShape)};
    zeroMatrix.sparse()->allocate(0);
    Tensor z;
    swap.set(&zeroMatrix);
    // ArgumentSwap restores args[0] on this early return as on the later ones.
    if (const int32_t code = matrixKernel(args, z); code != OKAY) return code;

    // A dense argument yields every slice, and the per-matrix kernels give
    // dense results for dense matrices: the batch is dense.  It starts as
    // the zero-matrix value everywhere, so no position is ever left unset.
    DenseTensor dense;
    bool haveDense = false;
    auto makeDense = [&] {
        dense = DenseTensor(full);
        dense.allocate();
        for (uint64_t b = 0; b < batches; ++b) writeDenseBatch(dense.data(), b, c, z);
        haveDense = true;
    };
    if (z.isDense() || x.isDense()) makeDense();

    SparseBuilder builder;
    uint64_t nextBatch = 0;  // first batch position not yet appended to the builder
    TensorSlicer slicer(x, k);
    Tensor slice;
    while (slicer.next(slice)) {
        const uint64_t b = slicer.sliceNumber();
        Tensor r;
        swap.set(&slice);
        if (const int32_t code = matrixKernel(args, r); code != OKAY) return code;
        // Results may change from sparse to dense midway, and from then on the remaining slices
        // are written to the dense batch.
        if (r.isDense() && !haveDense) {
            // Sparse so far: carry what the builder holds over into a dense batch.
            makeDense();
            for (uint64_t e = 0; e < builder.count(); ++e) dense.data()[builder.indices()[e]] = builder.values()[e];
        }
        if (haveDense) {
            writeDenseBatch(dense.data(), b, c, r);
            continue;
        }
        // Batches the slicer passed over are zero matrices and get z's entries. This needs
        // ascending slice numbers: if slice 2 comes first, batches 0 and 1 are appended before it.
        for (; nextBatch < b; ++nextBatch) builder.appendShifted(nextBatch * c, *z.sparse());
        builder.appendShifted(b * c, *r.sparse());
        nextBatch = b + 1;
    }
    if (haveDense) {
        result.setDense(std::move(dense));
        return OKAY;
    }
    // Batches after the last delivered slice are completed the same way.
    for (; nextBatch < batches; ++nextBatch) builder.appendShifted(nextBatch * c, *z.sparse());
    result.setSparse(SparseTensor(full, std::move(builder)));
    return OKAY;
}

}  // namespace kernels
