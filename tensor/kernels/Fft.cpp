#include "tensor/kernels/Fft.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kernels {

namespace {

// Twiddle factors cos(2 pi i / n) and sin(2 pi i / n) for i below n / 2, for
// the largest length of the current transform; a shorter length h of the
// same transform reads every (n / h)-th entry.
class Twiddles {
public:
    void prepare(std::size_t n) {
        if (n == n_ || n < 2) return;
        n_ = n;
        const double pi = std::acos(-1.0);
        table_.resize(n / 2);
        for (std::size_t i = 0; i < n / 2; ++i) {
            const double angle = static_cast<double>(i) * 2.0 * pi / static_cast<double>(n);
            table_[i] = Complex(std::cos(angle), std::sin(angle));
        }
    }
    std::size_t size() const { return n_; }
    const Complex* data() const { return table_.data(); }

private:
    std::size_t n_ = 0;
    std::vector<Complex> table_;
};

// One table per length in use on this thread (rows and columns of a grid
// usually differ).
Twiddles& twiddlesFor(std::size_t n) {
    thread_local Twiddles tables[2];
    thread_local int lastUsed = 0;
    for (Twiddles& t : tables)
        if (t.size() == n) return t;
    lastUsed = 1 - lastUsed;
    tables[lastUsed].prepare(n);
    return tables[lastUsed];
}

void transform(Complex* data, std::size_t n, Complex* scratch, bool inverse, const Complex* tw, std::size_t stride) {
    if (n < 2) return;
    const std::size_t h = n / 2;
    for (std::size_t i = 0; i < h; ++i) {
        scratch[i] = data[2 * i];
        scratch[i + h] = data[2 * i + 1];
    }
    transform(scratch, h, data, inverse, tw, stride * 2);
    transform(scratch + h, h, data + h, inverse, tw, stride * 2);
    const double s = inverse ? 1.0 : -1.0;
    for (std::size_t i = 0; i < h; ++i) {
        const Complex& t0 = tw[i * stride];
        const Complex w(t0.real(), s * t0.imag());
        const Complex odd = scratch[i + h];
        const Complex t(w.real() * odd.real() - w.imag() * odd.imag(), w.real() * odd.imag() + w.imag() * odd.real());
        const Complex even = scratch[i];
        data[i] = even + t;
        data[i + h] = even - t;
    }
}

}  // namespace

uint64_t nextPowerOfTwo(uint64_t n) {
    uint64_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

void fft1d(Complex* data, std::size_t n, Complex* scratch, bool inverse) {
    if (n < 2) return;
    const Twiddles& tw = twiddlesFor(n);
    transform(data, n, scratch, inverse, tw.data(), 1);
}

void fft2d(Complex* grid, std::size_t rows, std::size_t cols) {
    std::vector<Complex> scratch(std::max(2 * rows, cols));
    for (std::size_t r = 0; r < rows; ++r) fft1d(grid + r * cols, cols, scratch.data(), false);
    Complex* column = scratch.data() + rows;
    for (std::size_t c = 0; c < cols; ++c) {
        for (std::size_t r = 0; r < rows; ++r) column[r] = grid[r * cols + c];
        fft1d(column, rows, scratch.data(), false);
        for (std::size_t r = 0; r < rows; ++r) grid[r * cols + c] = column[r];
    }
}

void ifft2d(Complex* grid, std::size_t rows, std::size_t cols) {
    std::vector<Complex> scratch(std::max(2 * rows, cols));
    Complex* column = scratch.data() + rows;
    const double rowScale = static_cast<double>(rows);
    const double colScale = static_cast<double>(cols);
    for (std::size_t c = 0; c < cols; ++c) {
        for (std::size_t r = 0; r < rows; ++r) column[r] = grid[r * cols + c];
        fft1d(column, rows, scratch.data(), true);
        for (std::size_t r = 0; r < rows; ++r) {
            const Complex v = column[r];
            grid[r * cols + c] = Complex(v.real() / rowScale, v.imag() / rowScale);
        }
    }
    for (std::size_t r = 0; r < rows; ++r) {
        Complex* row = grid + r * cols;
        fft1d(row, cols, scratch.data(), true);
        for (std::size_t c = 0; c < cols; ++c) row[c] = Complex(row[c].real() / colScale, row[c].imag() / colScale);
    }
}

}  // namespace kernels
