// The count of element searches: reads of one element of a sparse matrix
// (COO::at, CSC::at) that look for it among the stored entries.  Such a read
// costs up to a column's or the whole matrix's entries, so a loop of them over
// the rows or columns of a large matrix is quadratic; the count lets the
// tests check that the model road reads sparse constants by their entries.
#pragma once

#include <cstdint>

namespace trelm::sparse {

// Searches since the program started, over all threads.
std::uint64_t elementSearchCount();

// Called by every searching element read.
void countElementSearch();

}  // namespace trelm::sparse
