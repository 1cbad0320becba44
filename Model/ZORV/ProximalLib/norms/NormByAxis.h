// Norms of a matrix taken by axis, and the group shrinkage that the
// norm-by-axis proximal functions share.
//
// X is a dense rows x cols matrix given as a column-major array (entry
// (r, c) at r + c * rows).  Axis 0 takes one norm per column, axis 1 one per
// row; other axes give one norm of the whole matrix, as each helper says.
#pragma once

#include <vector>

namespace kp {

// Axis 0 / 1: the 2-norm of every column / row; otherwise the Frobenius
// norm.
std::vector<double> frobeniusNormsByAxis(const double* x, int rows, int cols, int axis);
// Axis 0 / 1: the absolute sum of every column / row; otherwise the largest
// absolute column sum (0 for a matrix without columns).
std::vector<double> l1NormsByAxis(const double* x, int rows, int cols, int axis);
// Axis 0 and 1 as frobeniusNormsByAxis; axis 2 the Frobenius norm; any
// other axis the largest singular value (0 for a matrix without entries).
std::vector<double> l2NormsByAxis(const double* x, int rows, int cols, int axis);

// The proximal point of s * sum_k norms_k for 2-norm groups: every entry of
// group k (column for axis 0, row for axis 1, the whole matrix otherwise) is
// multiplied by max(0, 1 - s / (1e-16 + norms_k)).  The 1e-16 keeps a zero
// group at zero; a negative s pushes groups away from zero.
void shrinkGroupsByAxis(double* x, int rows, int cols, int axis, const std::vector<double>& norms, double s);

}  // namespace kp
