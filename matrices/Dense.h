// Dense column-major matrices in single and double precision.
//
// trelm::Dense<T> is the view layer: a leading dimension and a data pointer,
// with every read-only slot (element reads, counts, exports, the axpy and
// addToDense updates) and the matrix-vector products, which go to one CBLAS
// gemv call when the vectors have the matrix's precision.  trelm::DenseMat<T>
// owns the storage (rows * cols elements, ld == rows) and adds element
// assignment, copies, in-place scaling and the Gram products (one CBLAS syrk
// call each; the result carries tag 8 or 9 for the triangle it holds, or 0
// when the whole matrix was asked for and mirrored).
//
// T is float or double; both are instantiated in Dense.cpp.
#pragma once

#include <memory>
#include <vector>

#include "CAS/MatrixShape.h"
#include "matrices/DenseData.h"

namespace trelm {

template <class T>
class Dense : public DenseData {
public:
    ~Dense() override;

    double at(int i, int j) const override;
    MatrixPtr vectorize(bool columnMajor) const override;
    void appendTriplets(std::vector<int>& r, std::vector<int>& c,
                        std::vector<double>& v) const override;
    void toCSC(std::vector<int>& colStarts, std::vector<int>& rowIndices,
               std::vector<double>& values, int tag) const override;
    std::int64_t nnz() const override;
    bool atMostOneNonzeroPerRow() const override;
    int rowNnz(int i) const override;
    int colNnz(int j) const override;
    void addToDense(double a, double b, DenseData& B) const override;
    void axpyCol(int j, double a, double b, double* y) const override;
    void axpyRow(int i, double a, double b, double* y) const override;
    // yReady is not consulted: b is always applied, as BLAS applies beta.
    void multiplyFloat(const float* x, float a, float b, float* y, bool yReady) const override;
    void multiplyDouble(const double* x, double a, double b, double* y, bool yReady) const override;
    void multiplyTransFloat(const float* x, float a, float b, float* y, bool yReady) const override;
    void multiplyTransDouble(const double* x, double a, double b, double* y,
                             bool yReady) const override;
    void scaleRows(double s, const double* v) override;
    void scaleCols(double s, const double* v) override;

    bool isDouble() const override;
    float* floatData() const override;
    double* doubleData() const override;

    // Zeroes every element, then adds values[k] at (rows[k], cols[k]):
    // repeated positions add up.
    void fillFromTriplets(const std::vector<int>& r, const std::vector<int>& c,
                          const std::vector<double>& v);

    T* data = nullptr;

protected:
    // Shape through the validating setters, ld = rows, no data yet.
    Dense(int kind, int rows, int cols);
    Dense(const Dense&) = default;
};

template <class T>
class DenseMat : public Dense<T> {
public:
    // rows * cols zeros.
    DenseMat(int rows, int cols);
    // Takes the vector as storage (it must hold rows * cols elements).  The
    // vector is consumed even when the shape check throws.
    DenseMat(int rows, int cols, std::vector<T> elements);
    DenseMat(const kp::MatrixShape& shape, std::vector<T> elements);
    // rows * cols copies of fill.
    DenseMat(const kp::MatrixShape& shape, double fill);
    // Same id, shape, flags, kind, tag and ld; storage copied.
    DenseMat(const DenseMat& other);
    DenseMat(DenseMat&& other) noexcept;
    DenseMat& operator=(const DenseMat&) = delete;
    ~DenseMat() override;

    double at(int i, int j) const override;
    void set(int i, int j, double v) override;
    MatrixPtr clone() const override;
    void growRows(int r) override;  // a dense shape never changes
    void growCols(int c) override;
    void scale(double s) override;
    MatrixPtr gramAtA(int tag) const override;
    MatrixPtr gramAAt(int tag) const override;

    std::vector<T> storage;
};

extern template class Dense<float>;
extern template class Dense<double>;
extern template class DenseMat<float>;
extern template class DenseMat<double>;

std::shared_ptr<DenseMat<float>> makeDenseMatFloat(int rows, int cols, std::vector<float> elements);
std::shared_ptr<DenseMat<double>> makeZeroDenseMat(const kp::MatrixShape& shape);

}  // namespace trelm
