// Compressed-sparse-column matrices in single and double precision.
//
// trelm::sparse::CSCData is the precision-neutral interface (element-type
// test and the three arrays); CSC<T> holds non-owning array pointers and
// implements every slot that only reads or rewrites the arrays; VecCSC<T>
// owns the arrays in three vectors and is the class that is created.
//
// Shape of an owning matrix: cols = colPtrVec.size() - 1 and rows = largest
// stored row + 1.  A larger row count is recorded by an explicit 0 at row
// rows - 1 of the last column (growRows).  A matrix with no stored entry is
// a valid zero matrix; it keeps the row count it had (1 when new).
//
// T is float or double; both are instantiated in CSC.cpp and CSCGram.cpp.
#pragma once

#include <memory>
#include <vector>

#include "matrices/Matrix.h"

namespace trelm::sparse {

template <class T>
class VecCSC;

class CSCData : public Matrix {
public:
    ~CSCData() override;
    virtual bool isDouble() const = 0;
    virtual const int* colPtr() const = 0;
    virtual const int* rowIdx() const = 0;
    // Both return the same values pointer; pick the one matching isDouble().
    virtual float* floatValues() const = 0;
    virtual double* doubleValues() const = 0;

protected:
    explicit CSCData(int kind);
    CSCData(const CSCData&) = default;
};

template <class T>
class CSC : public CSCData {
public:
    ~CSC() override;

    double at(int i, int j) const override;
    // The array invariants against the shape.
    bool isDimConsistent() const override;
    MatrixPtr clone() const override;  // empty: a bare view cannot copy itself
    MatrixPtr vectorize(bool columnMajor) const override;
    // Every stored entry, explicit zeros included; the tag is not read.
    void appendTriplets(std::vector<int>& r, std::vector<int>& c,
                        std::vector<double>& v) const override;
    // Nonzero values only, within the triangle of the tag.
    void toCSC(std::vector<int>& colStarts, std::vector<int>& rowIndices,
               std::vector<double>& values, int tag) const override;
    void growRows(int r) override;  // no effect on a view
    void growCols(int c) override;
    void scale(double s) override;
    std::int64_t nnz() const override;  // stored entries
    bool atMostOneNonzeroPerRow() const override;
    int rowNnz(int i) const override;
    int colNnz(int j) const override;
    void addToDense(double a, double b, DenseData& B) const override;
    void axpyCol(int j, double a, double b, double* y) const override;
    void axpyRow(int i, double a, double b, double* y) const override;
    // yReady set: y is used as it stands and b is ignored.
    void multiplyFloat(const float* x, float a, float b, float* y, bool yReady) const override;
    void multiplyDouble(const double* x, double a, double b, double* y, bool yReady) const override;
    void multiplyTransFloat(const float* x, float a, float b, float* y, bool yReady) const override;
    void multiplyTransDouble(const double* x, double a, double b, double* y,
                             bool yReady) const override;
    // Only nonzero dot products are stored; the result's tag stays 0.
    MatrixPtr gramAtA(int tag) const override;
    MatrixPtr gramAAt(int tag) const override;
    void scaleRows(double s, const double* v) override;
    void scaleCols(double s, const double* v) override;

    bool isDouble() const override;
    const int* colPtr() const override { return colPtr_; }
    const int* rowIdx() const override { return rowIdx_; }
    float* floatValues() const override;
    double* doubleValues() const override;

    // colPtr[0] == 0, column pointers non-decreasing, rows >= 0 and strictly
    // ascending within each column (not compared with the row count).
    virtual bool isWellFormed() const;

    // A new owning matrix holding the transpose, explicit zeros included;
    // its shape is (largest column with an entry + 1) x (largest row + 1).
    std::shared_ptr<VecCSC<T>> transposed() const;

protected:
    explicit CSC(int kind);
    CSC(const CSC&) = default;

    int* colPtr_ = nullptr;
    int* rowIdx_ = nullptr;
    T* values_ = nullptr;
};

template <class T>
class VecCSC : public CSC<T> {
public:
    // 1 x 1, no stored entry, empty vectors.
    VecCSC();
    // Same id, shape, flags, kind and tag; vectors copied.
    VecCSC(const VecCSC& other);
    VecCSC& operator=(const VecCSC&) = delete;
    // setFromTriplets: (largest row + 1) x (largest column + 1).
    VecCSC(const std::vector<int>& rowIndices, const std::vector<int>& colIndices,
           const std::vector<double>& values);
    // An n x 1 column: the rows and values, then growRows(n).
    VecCSC(int n, const std::vector<int>& rowIndices, const std::vector<double>& values);
    ~VecCSC() override;

    MatrixPtr clone() const override;
    void growRows(int r) override;
    void growCols(int c) override;
    MatrixPtr gramAtA(int tag) const override;
    MatrixPtr gramAAt(int tag) const override;
    bool isWellFormed() const override;

    // Derives the shape from the vectors and re-points the arrays.  Raises
    // kp::DimConsistentException (line 84) when colPtrVec is empty, (line 91)
    // when it has no column.
    void syncArrays();
    // Replaces the content: entries sorted by column, row, value; a repeated
    // position sums its values (ascending); zero values stay stored.
    void setFromTriplets(const std::vector<int>& rowIndices, const std::vector<int>& colIndices,
                         const std::vector<double>& values);
    void setArrays(const std::vector<int>& colPtr, const std::vector<int>& rowIdx,
                   const std::vector<double>& values);
    // The same, taking the vectors over instead of copying them (the values
    // are rounded in place in single precision).
    void setArrays(std::vector<int>&& colPtr, std::vector<int>&& rowIdx, std::vector<double>&& values);
    // Copies of cols + 1 column pointers and colPtr[cols] rows and values;
    // the matrix keeps the given rows x cols.
    void assignCSC(int rows, int cols, const int* colPtr, const int* rowIdx, const double* values);

    // A^T A (or the triangle of the tag) as a new cols x cols matrix.
    std::unique_ptr<VecCSC<T>> computeGram(int tag) const;
    void transposeInPlace();
    // A A^T: a transposed copy's computeGram.
    std::shared_ptr<VecCSC<T>> gramOfTranspose(int tag) const;

    std::vector<int> colPtrVec;
    std::vector<int> rowIdxVec;
    std::vector<T> valueVec;
};

extern template class CSC<float>;
extern template class CSC<double>;
extern template class VecCSC<float>;
extern template class VecCSC<double>;

std::shared_ptr<VecCSC<double>> makeEmptyVecCSC();

// left * right of two small matrices given by their stored entries; rows is
// the left operand's row count, cols the right operand's column count.  The
// class of the result is chosen by buildMatrixFromTriplets.
MatrixPtr cscTimesCsc(const MatrixTriplets& left, const MatrixTriplets& right, int rows, int cols);

}  // namespace trelm::sparse
