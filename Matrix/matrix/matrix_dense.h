// pogs::MatrixDense: the dense matrix A of the graph-form solver.
//
// Constructed over the caller's m x n array (row-major for order 'r'/'R',
// column-major for 'c'/'C'); Init copies it into storage of its own, after
// which the caller's array is no longer read.  Equil balances A once into
// D A E (Sinkhorn-Knopp on the squared entries, then a normalisation to
// ||D A E||_F = sqrt(min(m, n))) and hands out d and e.  Mul is the BLAS
// matrix-vector product y := alpha op(A) x + beta y.
//
// The int results follow the solver's convention: 0 done, 1 nothing done
// (not initialised, or already).  Invalid letters and failed allocations
// give the assertion report (assert_report.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pogs {

template <class T>
class Matrix {
public:
    virtual ~Matrix();
    virtual int Init() = 0;
    virtual int Equil(T* d, T* e) = 0;
    virtual int Mul(char op, T alpha, const T* x, T beta, T* y) const = 0;
};

template <class T>
class MatrixDense : public Matrix<T> {
public:
    MatrixDense(char order, std::size_t m, std::size_t n, const T* values);
    // Copies the sizes, the order and the reference to the caller's array;
    // the copy is not initialised.
    MatrixDense(const MatrixDense& other);
    MatrixDense& operator=(const MatrixDense&) = delete;
    ~MatrixDense() override;

    int Init() override;
    // d receives m row scalings, e n column scalings, all positive.
    int Equil(T* d, T* e) override;
    int Mul(char op, T alpha, const T* x, T beta, T* y) const override;

    std::size_t Rows() const { return rows; }
    std::size_t Cols() const { return cols; }
    bool IsInit() const { return initialized; }
    bool IsColumnMajor() const { return columnMajor; }
    // The owned values (null before Init), in the storage order.
    const T* Data() const { return data.get(); }
    // Leading dimension of the storage: m column-major, n row-major.
    int LeadingDim() const;

private:
    void balance(T* d, T* e) const;
    void scaleBy(const T* d, const T* e);

    std::size_t rows = 0;
    std::size_t cols = 0;
    std::unique_ptr<const T*> source;
    bool initialized = false;
    std::unique_ptr<T[]> data;
    bool columnMajor = true;
};

// The BLAS transposition code of an operation letter: 'n'/'N' 111,
// 't'/'T' 112; any other letter gives the assertion report.
int OpToCblasOp(char op);

extern template class Matrix<float>;
extern template class Matrix<double>;
extern template class MatrixDense<float>;
extern template class MatrixDense<double>;

}  // namespace pogs
