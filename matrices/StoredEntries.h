// The elements a sparse matrix's element reads give, taken from its stored
// entries instead of reading every position of its grid.
//
// Questions over the whole grid (is every element 0, which is the first
// non-zero of each row) cost rows x cols element reads, and an element read
// of a coordinate matrix scans its entries: answered from the entries they
// cost about the entry count.
#pragma once

#include <vector>

namespace trelm {

class Matrix;

// Whether m's element reads give the first of its triplets (in the order
// appendTriplets lists them) at a position, 0 where there is none: true of
// the compressed-column and the coordinate matrices, whose reads scan
// their entries.
bool readsFirstTriplet(const Matrix& m);

struct ReadEntry {
    int row, col;
    double value;
};

// For a matrix that readsFirstTriplet: one entry per stored position inside
// the matrix, with the value an element read gives there, sorted by row and
// then column.  Every other element reads 0.
std::vector<ReadEntry> readEntries(const Matrix& m);

// For a matrix that readsFirstTriplet: whether some element read gives a
// value other than 0 (a NaN included).  Stops at the first such entry, so it
// usually costs a few entries (and a search of the column pointers).
bool someReadIsNonZero(const Matrix& m);

}  // namespace trelm
