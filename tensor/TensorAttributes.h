// Structural attributes of tensor values (the tests themselves are members
// of Tensor: isNonneg ... isNSD) and the extreme-eigenvalue helpers they use.
#pragma once

#include <cstdint>

// Bits of an attribute mask, in the order of tensorAttributeNames.
enum TensorAttr : int32_t {
    ATTR_NONNEG = 1 << 0,
    ATTR_NONPOS = 1 << 1,
    ATTR_SYMMETRIC = 1 << 2,
    ATTR_DIAG = 1 << 3,
    ATTR_PSD = 1 << 4,
    ATTR_NSD = 1 << 5,
    ATTR_IDENTITY = 1 << 6,
    ATTR_ZERO = 1 << 7,
    ATTR_SCALARMATRIX = 1 << 8,
};
constexpr int kTensorAttrCount = 9;

// "nonneg", "nonpos", "symmetric", "diag", "PSD", "NSD", "identify", "zero",
// "scalarmatrix".
extern const char* const tensorAttributeNames[kTensorAttrCount];

class Tensor;
// Runs the test of attribute bit (0..8); false for any other bit.
bool tensorHasAttribute(const Tensor& t, int bit);

// The largest (largest true) or smallest eigenvalue of the n x n matrix given
// by nnz row-major entries (indices below n*n, duplicates summed).  Orders
// below 7 are solved densely; larger ones by a Krylov solver (Lanczos when
// symmetric, else Arnoldi, real part) on the matrix scaled and shifted so
// that the wanted eigenvalue is the largest one and away from 0; when that
// does not settle, a wider subspace, then (up to order 2048) a dense solve.
// False when no method settles.  A matrix holding a NaN or an infinity
// gives NaN (its eigenvalues are undefined); PSD and NSD then do not hold.
bool extremeEigenvalue(bool largest, bool symmetric, int n, uint64_t nnz, const uint64_t* indices,
                       const double* values, double& eigenvalue);
// The same of a dense row-major n x n symmetric matrix (lower triangle read);
// for n = 0, -DBL_MAX when the largest is asked for, else DBL_MAX; NaN for a
// matrix holding a NaN or an infinity.
double extremeEigenvalueDense(bool largest, int n, const double* matrix);
