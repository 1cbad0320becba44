// The few LAPACK routines the library calls, as OpenBLAS exports
// them (Fortran calling convention: every argument by address, column-major
// arrays).  No C wrapper header ships with the library, so they are declared
// here once.  The trailing lengths of the Fortran routines are the hidden
// lengths of their character arguments; passing them keeps the calls correct
// for builds that read them and costs nothing for those that do not.
//
// Internal to the library's sources.
#pragma once

#include <cstddef>

extern "C" {

// Symmetric eigenvalues (jobz 'N') or eigenpairs (jobz 'V') by divide and
// conquer; values ascending, eigenvectors overwrite a.
void dsyevd_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
             const int* lwork, int* iwork, const int* liwork, int* info, std::size_t jobzLen, std::size_t uploLen);
void ssyevd_(const char* jobz, const char* uplo, const int* n, float* a, const int* lda, float* w, float* work,
             const int* lwork, int* iwork, const int* liwork, int* info, std::size_t jobzLen, std::size_t uploLen);

// Singular value decomposition by divide and conquer; jobz 'S' gives thin U
// and V^T, 'N' the values only (descending).  a is destroyed.
void dgesdd_(const char* jobz, const int* m, const int* n, double* a, const int* lda, double* s, double* u,
             const int* ldu, double* vt, const int* ldvt, double* work, const int* lwork, int* iwork, int* info,
             std::size_t jobzLen);

// Eigenvalues (wr + i wi) and, on request, eigenvectors of a general matrix;
// a is destroyed.
void dgeev_(const char* jobvl, const char* jobvr, const int* n, double* a, const int* lda, double* wr, double* wi,
            double* vl, const int* ldvl, double* vr, const int* ldvr, double* work, const int* lwork, int* info,
            std::size_t jobvlLen, std::size_t jobvrLen);

// Cholesky factorisation of the triangle uplo of a, in place.  Declared as
// the dense QP solver declares it (OpenBLAS implements it in C).
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info);

}  // extern "C"
