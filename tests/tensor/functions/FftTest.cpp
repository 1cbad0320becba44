/*
 * Checks the power-of-two transforms against the defining sum in one dimension and by a round trip
 * in two.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tensor/kernels/Fft.h"

namespace {

using namespace kernels;

// Sums all n² terms with the exponent's sign chosen by inverse, and scales neither direction.
// fft1d's inverse is therefore expected without the factor 1/n, whereas ifft2d must include its
// scaling to restore the grid.
std::vector<Complex> naiveDft(const std::vector<Complex>& x, bool inverse) {
    const std::size_t n = x.size();
    const double pi = std::acos(-1.0);
    std::vector<Complex> out(n);
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t j = 0; j < n; ++j)
            out[k] += x[j] * std::polar(1.0, (inverse ? 2 : -2) * pi * double(j * k) / double(n));
    return out;
}

TEST(Fft, NextPowerOfTwo) {
    EXPECT_EQ(nextPowerOfTwo(1), 1u);
    EXPECT_EQ(nextPowerOfTwo(5), 8u);
    EXPECT_EQ(nextPowerOfTwo(8), 8u);
    // A power of two is its own answer, as 8 shows; 520 lies just past 512 and goes up to 1024.
    EXPECT_EQ(nextPowerOfTwo(520), 1024u);
}

TEST(Fft, OneDimensionalMatchesTheDefinitionBothWays) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1, 1);
    for (std::size_t n : {1u, 2u, 4u, 16u, 64u}) {
        std::vector<Complex> x(n);
        for (auto& v : x) v = Complex(u(rng), u(rng));
        for (bool inverse : {false, true}) {
            // The transform works in place, so x stays untouched as input for the reference;
            // scratch has n elements like the data.
            std::vector<Complex> data = x, scratch(n);
            fft1d(data.data(), n, scratch.data(), inverse);
            const std::vector<Complex> ref = naiveDft(x, inverse);
            for (std::size_t i = 0; i < n; ++i) {
                EXPECT_NEAR(data[i].real(), ref[i].real(), 1e-12) << n << " " << i;
                EXPECT_NEAR(data[i].imag(), ref[i].imag(), 1e-12) << n << " " << i;
            }
        }
    }
}

TEST(Fft, TwoDimensionalRoundTripRestoresTheGrid) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-5, 5);
    // Unequal extents make a swap of rows and columns visible.
    const std::size_t rows = 8, cols = 32;
    std::vector<Complex> grid(rows * cols);
    for (auto& v : grid) v = Complex(u(rng), 0.0);
    std::vector<Complex> original = grid;
    fft2d(grid.data(), rows, cols);
    // The DC term is the sum of all values.
    Complex sum;
    for (const auto& v : original) sum += v;
    EXPECT_NEAR(grid[0].real(), sum.real(), 1e-10);
    ifft2d(grid.data(), rows, cols);
    for (std::size_t i = 0; i < grid.size(); ++i) {
        EXPECT_NEAR(grid[i].real(), original[i].real(), 1e-12);
        EXPECT_NEAR(grid[i].imag(), 0.0, 1e-12);
    }
}

}  // namespace
