// The CBLAS routines of the graph-form solver under one name per
// operation, so its kernels are written once for float and double.
//
// Only the graph-form sources include this (it brings in cblas.h).
#pragma once

#include <cblas.h>

namespace pogs::blas {

// Computes y = a op(A) x + b y over contiguous vectors. m and n are the dimensions of A as stored,
// not of op(A): with CblasTrans, m = 3 and n = 2, x holds 3 values and y holds 2. With b = 0 the
// old y is not read.
inline void gemv(CBLAS_ORDER o, CBLAS_TRANSPOSE t, int m, int n, float a, const float* A, int lda, const float* x,
                 float b, float* y) {
    cblas_sgemv(o, t, m, n, a, A, lda, x, 1, b, y, 1);
}
inline void gemv(CBLAS_ORDER o, CBLAS_TRANSPOSE t, int m, int n, double a, const double* A, int lda,
                 const double* x, double b, double* y) {
    cblas_dgemv(o, t, m, n, a, A, lda, x, 1, b, y, 1);
}

// C = a A A' + b C, or a A'A + b C with CblasTrans; C is n x n and k is the other dimension of A.
// Only the triangle u names is updated, so the opposite one keeps its old contents.
inline void syrk(CBLAS_ORDER o, CBLAS_UPLO u, CBLAS_TRANSPOSE t, int n, int k, float a, const float* A, int lda,
                 float b, float* C, int ldc) {
    cblas_ssyrk(o, u, t, n, k, a, A, lda, b, C, ldc);
}
inline void syrk(CBLAS_ORDER o, CBLAS_UPLO u, CBLAS_TRANSPOSE t, int n, int k, double a, const double* A, int lda,
                 double b, double* C, int ldc) {
    cblas_dsyrk(o, u, t, n, k, a, A, lda, b, C, ldc);
}

// Solves op(A) X = a B, or X op(A) = a B for CblasRight, overwriting the m x n matrix B with X. A
// is not tested for singularity.
inline void trsm(CBLAS_ORDER o, CBLAS_SIDE s, CBLAS_UPLO u, CBLAS_TRANSPOSE t, CBLAS_DIAG d, int m, int n, float a,
                 const float* A, int lda, float* B, int ldb) {
    cblas_strsm(o, s, u, t, d, m, n, a, A, lda, B, ldb);
}
inline void trsm(CBLAS_ORDER o, CBLAS_SIDE s, CBLAS_UPLO u, CBLAS_TRANSPOSE t, CBLAS_DIAG d, int m, int n,
                 double a, const double* A, int lda, double* B, int ldb) {
    cblas_dtrsm(o, s, u, t, d, m, n, a, A, lda, B, ldb);
}

// x enters as the right-hand side and leaves as the solution of op(A) x = b.
inline void trsv(CBLAS_ORDER o, CBLAS_UPLO u, CBLAS_TRANSPOSE t, CBLAS_DIAG d, int n, const float* A, int lda,
                 float* x) {
    cblas_strsv(o, u, t, d, n, A, lda, x, 1);
}
inline void trsv(CBLAS_ORDER o, CBLAS_UPLO u, CBLAS_TRANSPOSE t, CBLAS_DIAG d, int n, const double* A, int lda,
                 double* x) {
    cblas_dtrsv(o, u, t, d, n, A, lda, x, 1);
}

// n counts the elements read, not the span: n = 3 with inc = 4 reads x[0], x[4] and x[8].
inline float nrm2(int n, const float* x, int inc = 1) { return cblas_snrm2(n, x, inc); }
inline double nrm2(int n, const double* x, int inc = 1) { return cblas_dnrm2(n, x, inc); }
inline float dot(int n, const float* x, const float* y) { return cblas_sdot(n, x, 1, y, 1); }
inline double dot(int n, const double* x, const double* y) { return cblas_ddot(n, x, 1, y, 1); }
// Adds a x to y in place.
inline void axpy(int n, float a, const float* x, float* y) { cblas_saxpy(n, a, x, 1, y, 1); }
inline void axpy(int n, double a, const double* x, double* y) { cblas_daxpy(n, a, x, 1, y, 1); }
inline void scal(int n, float a, float* x, int inc = 1) { cblas_sscal(n, a, x, inc); }
inline void scal(int n, double a, double* x, int inc = 1) { cblas_dscal(n, a, x, inc); }

}  // namespace pogs::blas
