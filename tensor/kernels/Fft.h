// The library's own radix-2 fast Fourier transform, used by the 2-D
// convolution and correlation kernels.
//
// Lengths are powers of two.  The forward transform is the plain discrete
// Fourier transform with exp(-2 pi i jk / n); the inverse one (fft1d with
// the inverse flag) uses exp(+2 pi i jk / n) without the 1 / n.  ifft2d
// divides by rows times cols.  Grids are row-major.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>

namespace kernels {

using Complex = std::complex<double>;

// 2 to the power ceil(log2(n)): 1 gives 1, 5 gives 8, 8 gives 8; 0 gives 1.
uint64_t nextPowerOfTwo(uint64_t n);

// Recursive decimation-in-time transform of n values in place; `scratch`
// holds at least n values.
void fft1d(Complex* data, std::size_t n, Complex* scratch, bool inverse);

// Forward two-dimensional transform of a rows x cols grid, in place.
void fft2d(Complex* grid, std::size_t rows, std::size_t cols);
// Inverse two-dimensional transform, in place, including the division by
// rows times cols.
void ifft2d(Complex* grid, std::size_t rows, std::size_t cols);

}  // namespace kernels
