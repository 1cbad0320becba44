/*
 * Expresses each mode of matrix convolution and correlation as a window of the full convolution, a
 * start and a length per axis, and hands it to conv2dWindow. The eval functions first call
 * emptyArguments, which ends the evaluation on a shape error or an empty extent. Correlation
 * follows the same path with args[1] pointing to a turned copy, so operands are read from args
 * after the swap.
 */
#include "tensor/kernels/ConvolutionKernels.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/ApiCodes.h"
#include "tensor/kernels/ConvRoutes.h"

namespace kernels {

namespace {

bool hasEmptyExtent(const Tensor& t) { return t.dim(0) == 0 || t.dim(1) == 0; }

// Runs `body` with argument 1 replaced by the kernel turned by 180 degrees.
template <class Body>
int32_t withTurnedKernel(ArgList& args, Body&& body) {
    Tensor* saved = args[1];
    Tensor turned = saved->clone();
    turned.reverseElements();
    args[1] = &turned;
    const int32_t code = body();
    // The copy dies with this frame, so the original pointer goes back before returning.
    args[1] = saved;
    return code;
}

// Zeros of the shape rule's result when an argument has an extent of 0
// (nothing to transform); false when the transform route applies.
bool emptyArguments(ArgList& args, ShapeRule rule, Tensor& result, int32_t& code) {
    TensorShape shape;
    code = rule(argumentShapes(args), shape);
    // True means the caller is finished; code then holds either the shape error or OKAY.
    if (code != OKAY) return true;
    if (!hasEmptyExtent(*args[0]) && !hasEmptyExtent(*args[1])) return false;
    setZeroResult(result, shape, args[0]->isDense());
    return true;
}

}  // namespace

int32_t conv2dFull(const Tensor& x, const Tensor& k, Tensor& result) {
    const ConvWindow w{0, x.dim(0) + k.dim(0) - 1, 0, x.dim(1) + k.dim(1) - 1};
    return conv2dWindow(x, k, w, result);
}

int32_t conv2dSame(ArgList& args, Tensor& result, int m) {
    const Tensor& x = *args[0];
    const Tensor& k = *args[1];
    // For a 4-row kernel m = 0 starts at row 3 / 2 = 1 and m = 1 at row 4 / 2 = 2; a 3-row kernel
    // starts at row 1 either way.
    const ConvWindow w{(k.dim(0) - 1 + m) / 2, x.dim(0), (k.dim(1) - 1 + m) / 2, x.dim(1)};
    return conv2dWindow(x, k, w, result);
}

int32_t conv2dValid(ArgList& args, Tensor& result) {
    const Tensor& x = *args[0];
    const Tensor& k = *args[1];
    // With 5 rows in x and 3 in k the window starts at row 2 and has 3 of the 7 full rows;
    // swapping the sizes gives the same window.
    const ConvWindow w{std::min(x.dim(0), k.dim(0)) - 1, std::abs(x.dim(0) - k.dim(0)) + 1,
                       std::min(x.dim(1), k.dim(1)) - 1, std::abs(x.dim(1) - k.dim(1)) + 1};
    return conv2dWindow(x, k, w, result);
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
    // Turning a 4-row kernel moves its row 1 to row 2, so m = 1 aligns the same kernel row with x
    // as evalConv2dSame does.
    return withTurnedKernel(args, [&] { return conv2dSame(args, result, 1); });
}

int32_t evalCorr2dValid(ArgList& args, Tensor& result) {
    int32_t code = OKAY;
    if (emptyArguments(args, convValidShape, result, code)) return code;
    return withTurnedKernel(args, [&] { return conv2dValid(args, result); });
}

}  // namespace kernels
