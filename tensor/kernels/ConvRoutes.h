// The two ways the 2-D convolution kernels compute a window of the full
// convolution F = x * k (F(i, j) = sum over a, b of x(i - a, j - b) k(a, b),
// R = xr + kr - 1 rows, C = xc + kc - 1 columns):
//
// - direct: every product is formed; dense x is swept as row axpys (one
//   contiguous multiply-add run per kernel element and window row, only
//   for non-zero kernel elements), a sparse x with few entries is scattered
//   entry by entry;
// - Fourier: a real-input FFT (Eigen's FFT module, 2*3*5-smooth lengths) on
//   the smallest grid whose circular convolution equals F inside the
//   window; the kernel's spectrum is kept per thread and reused while the
//   same kernel is applied to matrices of the same size (a batch of
//   matrices evaluated one after another transforms the kernel once).
//
// The automatic choice compares a cost estimate of both (measured constants
// of this code on one core).  A non-finite value in x or k, whatever the
// route asked for, takes a plain sum that forms every product, zero factors
// included, so that it reaches every position it touches and no other, in
// either storage (0 * NaN is NaN, 0 * inf too).  Both routes
// give the same values within rounding; the result is snapped to integers
// within tensorEpsilon and cleared below 1e-9, then stored dense for a dense
// x and sparse for a sparse x.
#pragma once

#include <cstdint>

#include "tensor/Tensor.h"

namespace kernels {

// Rows [row0, row0 + rows) and columns [col0, col0 + cols) of F.
struct ConvWindow {
    int row0 = 0, rows = 0, col0 = 0, cols = 0;
};

enum class ConvRoute { Automatic, Direct, Fourier };

// The window of x * k into result (both two-dimensional, no extent 0).
// Returns 0.
int32_t conv2dWindow(const Tensor& x, const Tensor& k, const ConvWindow& window, Tensor& result,
                     ConvRoute route = ConvRoute::Automatic);

// The window of x * k as raw sums into out (window rows x cols, row-major,
// overwritten), without the snapping and cleaning of conv2dWindow and
// without its scan for non-finite values (x and k must be finite): for an
// iterative solver applying the convolution, whose small values are not
// rounding noise.
void conv2dWindowSums(const Tensor& x, const Tensor& k, const ConvWindow& window, double* out,
                      ConvRoute route = ConvRoute::Automatic);

// The route the automatic choice takes for these arguments.
ConvRoute chooseConvRoute(const Tensor& x, const Tensor& k, const ConvWindow& window);

// The smallest 2*3*5-smooth integer not below n (n >= 1); with
// multipleOfFour, the smallest such multiple of 4.
int smoothLength(int n, bool multipleOfFour);

}  // namespace kernels
