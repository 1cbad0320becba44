// Sizes of matrix storage, formed in 64 bits.
//
// Shapes are 32-bit ints, but their products (rows * cols, the length of a
// vectorised matrix, the entry count of a sparse build) are not: these
// helpers form them in 64 bits and refuse a size that the target cannot hold
// instead of letting it wrap into an undersized buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trelm {

// rows * cols as a 64-bit count (both at least 1 for a built matrix).
std::int64_t elementCount(int rows, int cols);

// A count that becomes a row count (a vectorised length, an entry count in
// 32-bit column pointers): raises kp::DimConsistentException at the row
// setter's position when it exceeds the int range.
int rowCountOrRaise(std::int64_t count);

// The element count of a dense rows x cols buffer, as a size_t; raises
// std::length_error when it exceeds what a vector can hold.
std::size_t denseBufferSize(int rows, int cols, std::size_t elementBytes);

// A 64-bit leading dimension narrowed to the int of CBLAS; raises
// kp::DimConsistentException when it does not fit.
int blasDimension(std::int64_t ld);

}  // namespace trelm
