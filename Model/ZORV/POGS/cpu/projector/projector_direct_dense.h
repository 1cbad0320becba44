// pogs::ProjectorDirect: the exact projection onto the graph y = A x of a
// dense matrix.
//
// Init forms the Gram matrix of the smaller side once (A'A when m > n,
// A A' otherwise; k = min(m, n)).  ProjectXY(x0, y0, s, x, y) factors
// Gram + s I by a blocked Cholesky factorisation (tiles of 128, level-3
// BLAS) and keeps the factor while s stays the same; with s = 1 it writes
// the point (x, y), y = A x, nearest to (x0, y0).  Each projection then
// costs two matrix-vector products and two triangular solves.
//
// Results: 0 done, 1 not initialised (or, for Init, already) or s < 0.
#pragma once

#include <cstddef>
#include <memory>

#include "Matrix/matrix/matrix_dense.h"

namespace pogs {

template <class T>
class Projector {
public:
    virtual ~Projector();
    virtual int Init() = 0;
    virtual int Project(const T* x0, const T* y0, T s, T* x) = 0;
    virtual int ProjectXY(const T* x0, const T* y0, T s, T* x, T* y) = 0;
};

template <class T, class M>
class ProjectorDirect : public Projector<T> {
public:
    // The factor of Gram + shift I; shift -1 until the first projection.
    struct FactorInfo {
        std::unique_ptr<T[]> gram;
        std::unique_ptr<T[]> factor;
        T shift = T(-1);
    };

    explicit ProjectorDirect(const M& matrix);
    ~ProjectorDirect() override;

    // The matrix must be initialised (else the assertion report).
    int Init() override;
    // Like ProjectXY, with y in a temporary of m values.
    int Project(const T* x0, const T* y0, T s, T* x) override;
    int ProjectXY(const T* x0, const T* y0, T s, T* x, T* y) override;

    const FactorInfo& Info() const { return *factorInfo; }
    // How many times Gram + s I was factored.
    std::size_t Factorizations() const { return factorCount; }

private:
    void refactor(T s);

    bool initialized = false;
    std::unique_ptr<FactorInfo> factorInfo;
    const M& matrix;
    std::size_t factorCount = 0;
};

// The lower Cholesky factor L (L L' = A) of the k x k matrix held in the
// lower triangle of `a` (leading dimension k, column- or row-major), in
// place; the upper triangle is not touched.  No pivot test: a non-positive
// pivot gives a NaN that propagates.
template <class T>
void blockedCholesky(bool columnMajor, int k, T* a);

extern template class Projector<float>;
extern template class Projector<double>;
extern template class ProjectorDirect<float, MatrixDense<float>>;
extern template class ProjectorDirect<double, MatrixDense<double>>;

}  // namespace pogs
