#include "tensor/kernels/ReductionKernels.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "runtime/ApiCodes.h"
#include "tensor/kernels/MatrixRoutines.h"

namespace kernels {

namespace {

// Calls f(linear index, value) once for every element not equal to 0 (a NaN
// counts): the dense elements, or the logical elements of a sparse tensor
// (entries at one index summed).
template <class F>
void forEachNonZero(const Tensor& t, F&& f) {
    if (t.isDense()) {
        const DenseTensor& d = *t.dense();
        const uint64_t n = d.numel();
        const double* data = d.data();
        for (uint64_t i = 0; i < n; ++i)
            if (data[i] != 0.0) f(i, data[i]);
        return;
    }
    const CanonicalEntries entries(*t.sparse());
    for (uint64_t e = 0; e < entries.size(); ++e)
        if (entries.valueAt(e) != 0.0) f(entries.indexAt(e), entries.valueAt(e));
}

// The larger of a running maximum and a value; a NaN wins and stays, so a
// norm of a tensor holding a NaN is NaN.
double largerOrNaN(double best, double s) { return s > best || std::isnan(s) ? s : best; }

// The matrix extents of a per-matrix argument: rows and columns of a matrix;
// a vector [n] is read as 1 x n, a tensor without dimensions as 1 x 1.
void matrixExtents(const Tensor& t, int& rows, int& cols) {
    if (t.ndim() >= 2) {
        rows = t.dim(t.ndim() - 2);
        cols = t.dim(t.ndim() - 1);
    } else {
        rows = 1;
        cols = t.ndim() == 1 ? t.dim(0) : 1;
    }
}

// Per-matrix evaluation with the shape rule checked first, batched through
// applyToMatrices for more than two dimensions.
int32_t batched(ShapeRule shape, Kernel perMatrix, ArgList& args, Tensor& result) {
    TensorShape s;
    if (const int32_t code = shape(argumentShapes(args), s); code != OKAY) return code;
    if (args[0]->ndim() > 2) return applyToMatrices(shape, perMatrix, args, result);
    return perMatrix(args, result);
}

double euclidean(const Tensor& t) {
    if (t.isDense()) return euclideanNorm(t.dense()->data(), t.numel());
    const CanonicalEntries entries(*t.sparse());
    return euclideanNorm(entries.values(), entries.size());
}

// The ord 2 value of a vector or matrix; false when a sparse spectral norm
// cannot be computed.
bool normTwoValue(const Tensor& x, double& value) {
    if (x.ndim() < 2) {
        value = euclidean(x);
        return true;
    }
    const int r = x.dim(0), c = x.dim(1);
    if (x.isDense()) {
        value = spectralNormDense(r, c, x.dense()->data());
        return true;
    }
    const SparseTensor& s = *x.sparse();
    return spectralNormSparse(r, c, s.nnz(), s.indices(), s.values(), value);
}

double froValue(const Tensor& x) {
    const int r = x.dim(0), c = x.dim(1);
    if (x.isDense()) return frobeniusNormDense(r, c, x.dense()->data());
    const SparseTensor& s = *x.sparse();
    return frobeniusNormSparse(r, c, s.nnz(), s.indices(), s.values());
}

int32_t normOneMatrix(ArgList& args, Tensor& result) {
    const Tensor& x = *args[0];
    if (x.ndim() == 2) {
        const int c = x.dim(1);
        std::vector<double> columns(static_cast<std::size_t>(c), 0.0);
        forEachNonZero(x, [&](uint64_t i, double v) { columns[i % c] += std::fabs(v); });
        double best = 0.0;
        for (double s : columns) best = largerOrNaN(best, s);
        setScalarResult(result, cutOff(best));
        return OKAY;
    }
    double sum = 0.0;
    forEachNonZero(x, [&](uint64_t, double v) { sum += std::fabs(v); });
    setScalarResult(result, cutOff(sum));
    return OKAY;
}

int32_t normInfMatrix(ArgList& args, Tensor& result) {
    const Tensor& x = *args[0];
    if (x.ndim() == 2) {
        const int r = x.dim(0), c = x.dim(1);
        std::vector<double> rows(static_cast<std::size_t>(r), 0.0);
        forEachNonZero(x, [&](uint64_t i, double v) {
            if (i / c < static_cast<uint64_t>(r)) rows[i / c] += std::fabs(v);
        });
        double best = 0.0;
        for (double s : rows) best = largerOrNaN(best, s);
        setScalarResult(result, cutOff(best));
        return OKAY;
    }
    double best = 0.0;
    forEachNonZero(x, [&](uint64_t, double v) { best = largerOrNaN(best, std::fabs(v)); });
    setScalarResult(result, cutOff(best));
    return OKAY;
}

int32_t normTwoMatrix(ArgList& args, Tensor& result) {
    double value = 0.0;
    if (!normTwoValue(*args[0], value)) return INTERNAL_ERROR;
    setScalarResult(result, cutOff(value));
    return OKAY;
}

int32_t normFroMatrix(ArgList& args, Tensor& result) {
    setScalarResult(result, cutOff(froValue(*args[0])));
    return OKAY;
}

int32_t normNucMatrix(ArgList& args, Tensor& result) {
    const Tensor& x = *args[0];
    // The singular values of a matrix holding a NaN are undefined; one
    // holding an infinity (and no NaN) has an infinite largest one.
    bool nan = false, inf = false;
    forEachNonZero(x, [&](uint64_t, double v) {
        nan = nan || std::isnan(v);
        inf = inf || std::isinf(v);
    });
    if (nan || inf) {
        setScalarResult(result, nan ? std::nan("") : HUGE_VAL);
        return OKAY;
    }
    int r = 0, c = 0;
    matrixExtents(x, r, c);
    std::vector<double> singular;
    if (x.isDense()) {
        singularValuesDense(r, c, x.dense()->data(), singular);
    } else {
        const SparseTensor& s = *x.sparse();
        singularValuesSparse(r, c, s.nnz(), s.indices(), s.values(), singular);
    }
    double sum = 0.0;
    for (double v : singular) sum += v;
    setScalarResult(result, sum);
    return OKAY;
}

int32_t vapnikMatrix(ArgList& args, Tensor& result) {
    double e = 0.0;
    if (!scalarArgument(*args[1], e)) return SHAPE_MISMATCHED;
    double n = 0.0;
    if (!normTwoValue(*args[0], n)) return INTERNAL_ERROR;
    const double v = n - e;
    // A NaN norm (or epsilon) stays NaN rather than becoming 0.
    setScalarResult(result, cutOff(std::isnan(v) || v > 0.0 ? v : 0.0));
    return OKAY;
}

// Largest (or smallest) element, implicit zeros included.
int32_t extremeElement(ArgList& args, Tensor& result, bool largest) {
    TensorShape s;
    if (const int32_t code = scalarShape(argumentShapes(args), s); code != OKAY) return code;
    const Tensor& x = *args[0];
    double m = largest ? -DBL_MAX : DBL_MAX;
    // Visits are distinct positions, so fewer visits than elements means
    // that some element is 0.
    uint64_t visits = 0;
    forEachNonZero(x, [&](uint64_t, double v) {
        if (largest ? v > m : v < m) m = v;
        ++visits;
    });
    if (visits < x.numel()) {
        if (largest ? 0.0 > m : 0.0 < m) m = 0.0;
    }
    setScalarResult(result, m);
    return OKAY;
}

}  // namespace

int32_t evalSum(ArgList& args, Tensor& result) {
    TensorShape s;
    if (const int32_t code = scalarShape(argumentShapes(args), s); code != OKAY) return code;
    double acc = 0.0;
    args[0]->fold([](double& a, double v) { a += v; return true; }, acc);
    setScalarResult(result, cutOff(acc));
    return OKAY;
}

int32_t evalMax(ArgList& args, Tensor& result) { return extremeElement(args, result, true); }
int32_t evalMin(ArgList& args, Tensor& result) { return extremeElement(args, result, false); }

int32_t evalNormOne(ArgList& args, Tensor& result) { return batched(normOneShape, normOneMatrix, args, result); }
int32_t evalNormInf(ArgList& args, Tensor& result) { return batched(normOneShape, normInfMatrix, args, result); }
int32_t evalNormTwo(ArgList& args, Tensor& result) { return batched(normTwoShape, normTwoMatrix, args, result); }
int32_t evalNormFro(ArgList& args, Tensor& result) { return batched(normFroShape, normFroMatrix, args, result); }
int32_t evalNormNuc(ArgList& args, Tensor& result) { return batched(normNucShape, normNucMatrix, args, result); }
int32_t evalVapnik(ArgList& args, Tensor& result) { return batched(vapnikShape, vapnikMatrix, args, result); }

int32_t evalNormDefault(ArgList& args, Tensor& result) {
    TensorShape s;
    if (const int32_t code = normDefaultShape(argumentShapes(args), s); code != OKAY) return code;
    if (args[0]->ndim() == 1) return normTwoMatrix(args, result);
    return normFroMatrix(args, result);
}

}  // namespace kernels
