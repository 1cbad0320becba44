// Sparse LDL^T factorisation of a symmetric matrix given by the compressed
// columns of its upper triangle (diagonal included), with an approximate
// minimum-degree ordering from SuiteSparse AMD.
//
// L is unit lower triangular (stored strictly below the diagonal, by
// columns), D diagonal; there is no pivoting, so the matrix must admit the
// factorisation in the chosen order (positive definite and quasi-definite
// matrices do in every order).  Messages go to standard output.
#pragma once

#include <cstdint>
#include <vector>

namespace QP {

// Fill-reducing order of the n x n pattern: position i of the reordered
// system holds index perm[i].  On an AMD error (invalid pattern, no memory)
// it prints "AMD permutatation error.\n" and writes the identity, so perm is
// always a permutation.  Returns AMD's status.
int amdOrder(int32_t n, const std::vector<int>& colStarts, const std::vector<int>& rowIdx, std::vector<int>& perm);

// Reorders the upper triangle into Pi^T H Pi, pinv the inverse permutation
// (pinv[perm[i]] = i).  newPosition[k] is the new place of stored entry k.
// Rows within a new column come in visiting order, not sorted.
void permuteSymmetric(int32_t n, const std::vector<int>& pinv, std::vector<int>& colStarts, std::vector<int>& rowIdx,
                      std::vector<double>& values, std::vector<int64_t>& newPosition);

// Elimination tree (parent per column, -1 at a root) and the number of
// entries below the diagonal in each column of L.  work holds n ints.
// Returns the entry count of L, -1 for a column without any stored entry or
// an entry below the diagonal, -2 when the count overflows 32 bits.
int32_t eliminationTree(int32_t n, const int* colStarts, const int* rowIdx, int* work, int* counts, int* etree);

// Numeric factorisation into storage sized from the counts.  markWork holds
// n ints, indexWork 3n, floatWork n doubles.  Returns the number of positive
// pivots, or -1 at an exactly zero pivot.
int32_t ldlFactor(int32_t n, const int* colStarts, const int* rowIdx, const double* values, int* lColStarts,
                  int* lRowIdx, double* lValues, double* pivots, double* inversePivots, const int* counts,
                  const int* etree, int* markWork, int* indexWork, double* floatWork);

// Solves L D L^T x = b in place.
void ldlSolve(int32_t n, const int* lColStarts, const int* lRowIdx, const double* lValues, const double* inversePivots,
              double* x);

// dst[i] := src[perm[i]]  /  dst[perm[i]] := src[i].
void permuteVector(int32_t n, double* dst, const double* src, const int* perm);
void unpermuteVector(int32_t n, double* dst, const double* src, const int* perm);

}  // namespace QP
