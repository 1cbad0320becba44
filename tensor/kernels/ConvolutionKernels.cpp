#include "tensor/kernels/ConvolutionKernels.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "Sdk/ApiTypes.h"
#include "tensor/TensorEpsilon.h"
#include "tensor/kernels/Fft.h"

namespace kernels {

namespace {

// A dense view of a matrix: the tensor's own data, or a densified copy.
class DenseMatrixData {
public:
    explicit DenseMatrixData(const Tensor& t) {
        if (t.isDense()) {
            data_ = t.dense()->data();
        } else {
            copy_ = DenseTensor(*t.sparse());
            data_ = copy_.data();
        }
    }
    const double* data() const { return data_; }

private:
    DenseTensor copy_;
    const double* data_ = nullptr;
};

bool hasEmptyExtent(const Tensor& t) { return t.dim(0) == 0 || t.dim(1) == 0; }

// The cut [r0, r0 + rows) x [c0, c0 + cols) of the full result f.
int32_t cut(const Tensor& f, int r0, int rows, int c0, int cols, Tensor& result) {
    const int starts[2] = {r0, c0};
    const int stops[2] = {r0 + rows, c0 + cols};
    const int steps[2] = {1, 1};
    TensorResult s = f.slice(2, starts, stops, steps);
    if (!s.ok) return SHAPE_MISMATCHED;
    result = std::move(s.value);
    return OKAY;
}

// Runs `body` with argument 1 replaced by the kernel turned by 180 degrees.
template <class Body>
int32_t withTurnedKernel(ArgList& args, Body&& body) {
    Tensor* saved = args[1];
    Tensor turned = saved->clone();
    turned.reverseElements();
    args[1] = &turned;
    const int32_t code = body();
    args[1] = saved;
    return code;
}

// Zeros of the shape rule's result when an argument has an extent of 0
// (nothing to transform); false when the transform route applies.
bool emptyArguments(ArgList& args, ShapeRule rule, Tensor& result, int32_t& code) {
    TensorShape shape;
    code = rule(argumentShapes(args), shape);
    if (code != OKAY) return true;
    if (!hasEmptyExtent(*args[0]) && !hasEmptyExtent(*args[1])) return false;
    setZeroResult(result, shape, args[0]->isDense());
    return true;
}

}  // namespace

int32_t conv2dFull(const Tensor& x, const Tensor& k, Tensor& result) {
    const std::size_t xr = static_cast<std::size_t>(x.dim(0)), xc = static_cast<std::size_t>(x.dim(1));
    const std::size_t kr = static_cast<std::size_t>(k.dim(0)), kc = static_cast<std::size_t>(k.dim(1));
    const TensorShape resultShape(static_cast<int>(xr + kr - 1), static_cast<int>(xc + kc - 1));
    const std::size_t rows = xr + kr - 1, cols = xc + kc - 1;
    const std::size_t pr = nextPowerOfTwo(rows), pc = nextPowerOfTwo(cols);

    const DenseMatrixData xd(x), kd(k);
    std::vector<Complex> a(pr * pc), b(pr * pc);
    for (std::size_t i = 0; i < xr; ++i)
        for (std::size_t j = 0; j < xc; ++j) a[i * pc + j] = Complex(xd.data()[i * xc + j], 0.0);
    for (std::size_t i = 0; i < kr; ++i)
        for (std::size_t j = 0; j < kc; ++j) b[i * pc + j] = Complex(kd.data()[i * kc + j], 0.0);
    fft2d(a.data(), pr, pc);
    fft2d(b.data(), pr, pc);
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double ar = a[i].real(), ai = a[i].imag(), br = b[i].real(), bi = b[i].imag();
        a[i] = Complex(ar * br - ai * bi, ar * bi + ai * br);
    }
    ifft2d(a.data(), pr, pc);

    // Snap to the nearest integer within tensorEpsilon, then clean values
    // below 1e-9; only the real part is kept.
    auto cleaned = [&](std::size_t i, std::size_t j) {
        double v = a[i * pc + j].real();
        const double nearest = std::round(v);
        if (std::fabs(v - nearest) <= tensorEpsilon) v = nearest;
        if (std::fabs(v) < 1e-9) v = 0.0;
        return v;
    };
    if (x.isDense()) {
        DenseTensor out(resultShape);
        out.allocate();
        for (std::size_t i = 0; i < rows; ++i)
            for (std::size_t j = 0; j < cols; ++j) *out.at(i * cols + j) = cleaned(i, j);
        result.setDense(std::move(out));
        return OKAY;
    }
    uint64_t count = 0;
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < cols; ++j)
            if (cleaned(i, j) != 0.0) ++count;  // a NaN counts
    SparseTensor out(resultShape);
    out.allocate(count);
    uint64_t e = 0;
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < cols; ++j) {
            const double v = cleaned(i, j);
            if (v != 0.0) {
                out.indices()[e] = i * cols + j;
                out.values()[e] = v;
                ++e;
            }
        }
    result.setSparse(std::move(out));
    return OKAY;
}

int32_t conv2dSame(ArgList& args, Tensor& result, int m) {
    const Tensor& x = *args[0];
    Tensor f;
    if (const int32_t code = conv2dFull(x, *args[1], f); code != OKAY) return code;
    const int xr = x.dim(0), xc = x.dim(1);
    const int r0 = (m + f.dim(0) - xr) / 2;
    const int c0 = (m + f.dim(1) - xc) / 2;
    return cut(f, r0, xr, c0, xc, result);
}

int32_t conv2dValid(ArgList& args, Tensor& result) {
    const Tensor& x = *args[0];
    const Tensor& k = *args[1];
    Tensor f;
    if (const int32_t code = conv2dFull(x, k, f); code != OKAY) return code;
    const int g = std::abs(x.dim(0) - k.dim(0)) + 1;
    const int h = (f.dim(0) - g + 1) / 2;
    const int o = std::abs(x.dim(1) - k.dim(1)) + 1;
    const int l = (f.dim(1) - o + 1) / 2;
    return cut(f, h, g, l, o, result);
}

int32_t evalConv2dFull(ArgList& args, Tensor& result) {
    int32_t code = OKAY;
    if (emptyArguments(args, convFullShape, result, code)) return code;
    return conv2dFull(*args[0], *args[1], result);
}

int32_t evalConv2dSame(ArgList& args, Tensor& result) {
    int32_t code = OKAY;
    if (emptyArguments(args, convSameShape, result, code)) return code;
    return conv2dSame(args, result, 0);
}

int32_t evalConv2dValid(ArgList& args, Tensor& result) {
    int32_t code = OKAY;
    if (emptyArguments(args, convValidShape, result, code)) return code;
    return conv2dValid(args, result);
}

int32_t evalCorr2dFull(ArgList& args, Tensor& result) {
    int32_t code = OKAY;
    if (emptyArguments(args, convFullShape, result, code)) return code;
    return withTurnedKernel(args, [&] { return conv2dFull(*args[0], *args[1], result); });
}

int32_t evalCorr2dSame(ArgList& args, Tensor& result) {
    int32_t code = OKAY;
    if (emptyArguments(args, convSameShape, result, code)) return code;
    return withTurnedKernel(args, [&] { return conv2dSame(args, result, 1); });
}

int32_t evalCorr2dValid(ArgList& args, Tensor& result) {
    int32_t code = OKAY;
    if (emptyArguments(args, convValidShape, result, code)) return code;
    return withTurnedKernel(args, [&] { return conv2dValid(args, result); });
}

}  // namespace kernels
