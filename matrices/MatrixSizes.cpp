/*
 * Widens shapes before multiplying them and tests counts before narrowing them, so an oversized
 * matrix raises an exception rather than wrapping.
 */
#include "matrices/MatrixSizes.h"

#include <limits>
#include <stdexcept>

#include "runtime/Exception.h"

namespace trelm {

// Both factors are widened first: 65536 * 65536 gives 4294967296, where a 32-bit product would
// overflow.
std::int64_t elementCount(int rows, int cols) {
    return static_cast<std::int64_t>(rows) * static_cast<std::int64_t>(cols);
}

int rowCountOrRaise(std::int64_t count) {
    if (count > std::numeric_limits<int>::max())
        ZORV_RAISE(kp::DimConsistentException, "CAS/MatrixShape", 84,
                   "a matrix of " + std::to_string(count) + " rows, more than an int holds");
    return static_cast<int>(count);
}

std::size_t denseBufferSize(int rows, int cols, std::size_t elementBytes) {
    const std::int64_t n = elementCount(rows, cols);
    // The limit counts elements, not bytes, so the test needs no multiplication that could
    // overflow. elementBytes must not be 0.
    const std::uint64_t limit = std::numeric_limits<std::ptrdiff_t>::max() / elementBytes;
    if (n < 0 || static_cast<std::uint64_t>(n) > limit)
        throw std::length_error("denseBufferSize: matrix too large");
    return static_cast<std::size_t>(n);
}

int blasDimension(std::int64_t ld) {
    if (ld < 0 || ld > std::numeric_limits<int>::max())
        ZORV_RAISE(kp::DimConsistentException, "CAS/MatrixShape", 84,
                   "a matrix extent of " + std::to_string(ld) + " is outside what BLAS takes");
    return static_cast<int>(ld);
}

}  // namespace trelm

namespace trelm {
// Applies the same upper bound as rowCountOrRaise, but reports columns and a different position.
int colCountOrRaise(std::int64_t count) {
    if (count > std::numeric_limits<int>::max())
        ZORV_RAISE(kp::DimConsistentException, "CAS/MatrixShape", 91,
                   "a matrix of " + std::to_string(count) + " columns, more than an int holds");
    return static_cast<int>(count);
}
}  // namespace trelm
