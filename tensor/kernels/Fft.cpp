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
    if (n == 2) {
        const Complex even = data[0], odd = data[1];
        data[0] = even + odd;
        data[1] = even - odd;
        return;
    }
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

namespace {

// Columns are transformed a block at a time: a block's values are gathered
// row by row (contiguous reads), so a tall grid is not walked with one cache
// miss per value and column.
constexpr std::size_t kColumnBlock = 16;

// Transforms every column of the grid; `scale` divides the results.
void transformColumns(Complex* grid, std::size_t rows, std::size_t cols, bool inverse, Complex* scratch,
                      Complex* block, double scale) {
    for (std::size_t c0 = 0; c0 < cols; c0 += kColumnBlock) {
        const std::size_t width = std::min(kColumnBlock, cols - c0);
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t b = 0; b < width; ++b) block[b * rows + r] = grid[r * cols + c0 + b];
        for (std::size_t b = 0; b < width; ++b) {
            Complex* column = block + b * rows;
            fft1d(column, rows, scratch, inverse);
            if (scale != 1.0)
                for (std::size_t r = 0; r < rows; ++r)
                    column[r] = Complex(column[r].real() / scale, column[r].imag() / scale);
        }
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t b = 0; b < width; ++b) grid[r * cols + c0 + b] = block[b * rows + r];
    }
}

}  // namespace

void fft2d(Complex* grid, std::size_t rows, std::size_t cols) {
    // One scratch array: the transform scratch, then the column block.
    std::vector<Complex> scratch(std::max(rows, cols) + kColumnBlock * rows);
    Complex* block = scratch.data() + std::max(rows, cols);
    // The transform of a row of zeros is zeros: padded rows are left as they are.
    for (std::size_t r = 0; r < rows; ++r) {
        Complex* row = grid + r * cols;
        if (std::all_of(row, row + cols, [](const Complex& v) { return v.real() == 0.0 && v.imag() == 0.0; }))
            continue;
        fft1d(row, cols, scratch.data(), false);
    }
    transformColumns(grid, rows, cols, false, scratch.data(), block, 1.0);
}

void ifft2d(Complex* grid, std::size_t rows, std::size_t cols) {
    std::vector<Complex> scratch(std::max(rows, cols) + kColumnBlock * rows);
    Complex* block = scratch.data() + std::max(rows, cols);
    transformColumns(grid, rows, cols, true, scratch.data(), block, static_cast<double>(rows));
    const double colScale = static_cast<double>(cols);
    for (std::size_t r = 0; r < rows; ++r) {
        Complex* row = grid + r * cols;
        fft1d(row, cols, scratch.data(), true);
        for (std::size_t c = 0; c < cols; ++c) row[c] = Complex(row[c].real() / colScale, row[c].imag() / colScale);
    }
}

}  // namespace kernels
