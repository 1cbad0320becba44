// One row of a sparse constant read from its stored entries.
//
// Splitting A x into its rows makes a one-row window of A per row, and
// turning each window into a matrix element by element would search A's
// entries for every column of every row.  The row orders here are built in
// one pass over A's entries (kept while the same matrix is read), so each
// row then costs its own entries.
#pragma once

#include <vector>

#include "CAS/Value.h"

namespace trelm {

// When v is a one-row window of a compressed-column or coordinate matrix,
// appends its nonzero elements (row 0, by ascending column, with the values
// the element reads give) and returns true; otherwise returns false and
// appends nothing.
bool readSparseRow(const kp::Value& v, std::vector<int>& ri, std::vector<int>& ci, std::vector<double>& vals);

}  // namespace trelm
