/*
 * Evaluates diag, trace and log_det on dense and sparse arguments. Each entry point passes its
 * shape rule and a one-matrix kernel to a common driver, which checks the shape and then runs the
 * kernel directly or once per slice of a stack. The diagonal is reached through linear indices: in
 * a matrix with c columns its elements lie c + 1 apart. Log-determinants are left to the Cholesky
 * routines.
 */
#include "tensor/kernels/MatrixStructureKernels.h"

#include <algorithm>

#include "runtime/ApiCodes.h"
#include "tensor/kernels/MatrixRoutines.h"

namespace kernels {

namespace {

// The rule is checked on the whole argument first, so a bad shape returns its code before a kernel
// runs or result is written. The rule is also handed on to applyToMatrices for stacks.
int32_t batched(ShapeRule shape, Kernel perMatrix, ArgList& args, Tensor& result) {
    TensorShape s;
    if (const int32_t code = shape(argumentShapes(args), s); code != OKAY) return code;
    if (args[0]->ndim() > 2) return applyToMatrices(shape, perMatrix, args, result);
    return perMatrix(args, result);
}

int32_t diagMatrix(ArgList& args, Tensor& result) {
    const Tensor& x = *args[0];
    TensorShape shape;
    // Worked out again here because, for a stack, the kernel sees a single slice, whose result
    // shape differs from that of the whole.
    if (const int32_t code = diagShape(argumentShapes(args), shape); code != OKAY) return code;
    if (x.ndim() != 1 && x.ndim() != 2) return SHAPE_MISMATCHED;
    const bool extract = shape.ndim() == 1 && x.ndim() == 2;
    if (extract) {
        // [r, c] (neither 1, or 1 x 1) to its diagonal [min(r, c)].
        const uint64_t c = static_cast<uint64_t>(x.dim(1));
        const uint64_t m = static_cast<uint64_t>(shape.dim(0));
        if (x.isDense()) {
            DenseTensor out(shape);
            out.allocate();
            const double* data = x.dense()->data();
            // For 3 x 4 the positions are 0, 5 and 10.
            for (uint64_t i = 0; i < m; ++i) *out.at(i) = data[i * (c + 1)];
            result.setDense(std::move(out));
            return OKAY;
        }
        // Merged, sorted entries make the positions pushed below increase and occur once each.
        const CanonicalEntries s(*x.sparse());
        SparseBuilder builder;
        for (uint64_t e = 0; e < s.size() && c != 0; ++e) {
            const uint64_t k = s.indexAt(e);
            // An entry is on the diagonal when its column equals its row: with c = 4, index 10 is
            // row 2, column 2 and goes to position 2. Sums that cancelled to 0 are not stored.
            if (k % c == k / c && k / c < m && s.valueAt(e) != 0.0) builder.push(k / c, s.valueAt(e));
        }
        result.setSparse(SparseTensor(shape, std::move(builder)));
        return OKAY;
    }
    // A vector, row or column to the n x n matrix with it on the diagonal.
    const uint64_t n = static_cast<uint64_t>(shape.dim(0));
    if (x.isDense()) {
        DenseTensor out(shape);
        out.allocate();
        out.fill(0.0);
        const double* data = x.dense()->data();
        // With n = 3 the elements land at 0, 4 and 8; the fill above supplies the zeros between
        // them.
        for (uint64_t j = 0; j < n; ++j) *out.at(j * (n + 1)) = data[j];
        result.setDense(std::move(out));
        return OKAY;
    }
    const CanonicalEntries s(*x.sparse());
    SparseBuilder builder;
    for (uint64_t e = 0; e < s.size(); ++e) {
        const uint64_t j = s.indexAt(e);
        // j * (n + 1) grows with j, so the sorted order of the entries carries over to the result.
        if (j < n && s.valueAt(e) != 0.0) builder.push(j * (n + 1), s.valueAt(e));
    }
    result.setSparse(SparseTensor(shape, std::move(builder)));
    return OKAY;
}

int32_t traceMatrix(ArgList& args, Tensor& result) {
    const Tensor& x = *args[0];
    // A tensor without dimensions is a 1 x 1 matrix, a vector [n] is 1 x n.
    uint64_t r = 1, c = 1;
    if (x.ndim() == 1) c = static_cast<uint64_t>(x.dim(0));
    else if (x.ndim() >= 2) {
        r = static_cast<uint64_t>(x.dim(x.ndim() - 2));
        c = static_cast<uint64_t>(x.dim(x.ndim() - 1));
    }
    // A vector has r = 1, so its trace is element 0, or 0 when it is empty.
    const uint64_t m = std::min(r, c);
    double sum = 0.0;
    if (x.isDense()) {
        const double* data = x.dense()->data();
        for (uint64_t i = 0; i < m; ++i) sum += data[i * (c + 1)];
    } else {
        const SparseTensor& s = *x.sparse();
        // The raw entries suffice here: those at one index simply add into the sum, and their
        // order has no effect on which are counted. The test on c guards the modulo against 0.
        for (uint64_t e = 0; e < s.nnz() && c != 0; ++e) {
            const uint64_t k = s.indexAt(e);
            if (k % c == k / c && k / c < m) sum += s.valueAt(e);
        }
    }
    setScalarResult(result, sum);
    return OKAY;
}

int32_t logDetMatrix(ArgList& args, Tensor& result) {
    const Tensor& x = *args[0];
    const int r = x.dim(0), c = x.dim(1);
    if (x.isDense()) {
        setScalarResult(result, logDetDense(r, c, x.dense()->data()));
    } else {
        const SparseTensor& s = *x.sparse();
        // The entries go over unmerged, as logDetSparse sums repeated positions itself.
        setScalarResult(result, logDetSparse(r, c, s.nnz(), s.indices(), s.values()));
    }
    return OKAY;
}

}  // namespace

int32_t evalDiag(ArgList& args, Tensor& result) { return batched(diagShape, diagMatrix, args, result); }
int32_t evalTrace(ArgList& args, Tensor& result) { return batched(traceShape, traceMatrix, args, result); }
int32_t evalLogDet(ArgList& args, Tensor& result) { return batched(logDetShape, logDetMatrix, args, result); }

}  // namespace kernels
