// trelm::sparse::COO<double>: the coordinate matrix, the sparse form of small
// matrices.
//
// Its entries are SparseEntry records filled as (value, col, row), so they
// sort row-major.  After construction and after simplify() the list is
// normalised: sorted, one entry per position, no zero value (a list of fewer
// than two entries is left as it is).  The shape is set by the constructor
// and only grows afterwards; it may exceed the stored indices.
#pragma once

#include <vector>

#include "matrices/Matrix.h"
#include "matrices/SparseEntry.h"

namespace trelm::sparse {

template <class T>
class COO;

template <>
class COO<double> : public Matrix {
public:
    // One entry per position, normalised; the shape from the lists as given
    // (largest index + 1, 1 x 1 for empty lists).
    COO(const std::vector<int>& rowIndices, const std::vector<int>& colIndices,
        const std::vector<double>& values);
    // Takes over (value, col, row) records; the shape from what remains after
    // normalising (1 x 1 when nothing remains).
    explicit COO(std::vector<SparseEntry> entries);
    COO(const COO&) = default;  // same id
    ~COO() override;

    // Sort row-major, add up equal positions (ascending values), then drop
    // zero values; a list of fewer than two entries is left alone.
    void normalize();

    void simplify() override;  // normalize()
    double at(int i, int j) const override;
    MatrixPtr clone() const override;
    MatrixPtr vectorize(bool columnMajor) const override;
    void appendTriplets(std::vector<int>& r, std::vector<int>& c,
                        std::vector<double>& v) const override;
    void toCSC(std::vector<int>& colStarts, std::vector<int>& rowIndices,
               std::vector<double>& values, int tag) const override;
    void growRows(int r) override;
    void growCols(int c) override;
    void scale(double s) override;
    std::int64_t nnz() const override;  // nonzero values
    bool atMostOneNonzeroPerRow() const override;
    int rowNnz(int i) const override;  // entries, zero values included
    int colNnz(int j) const override;
    void addToDense(double a, double b, DenseData& B) const override;
    void axpyCol(int j, double a, double b, double* y) const override;
    void axpyRow(int i, double a, double b, double* y) const override;
    void multiplyFloat(const float* x, float a, float b, float* y, bool yReady) const override;
    void multiplyDouble(const double* x, double a, double b, double* y, bool yReady) const override;
    void multiplyTransFloat(const float* x, float a, float b, float* y, bool yReady) const override;
    void multiplyTransDouble(const double* x, double a, double b, double* y,
                             bool yReady) const override;
    // Coordinate matrices again, tag 0; the tag only selects the triangle
    // (any nonzero tag outside the lower set keeps the upper one).
    MatrixPtr gramAtA(int tag) const override;
    MatrixPtr gramAAt(int tag) const override;
    void scaleRows(double s, const double* v) override;
    void scaleCols(double s, const double* v) override;

    std::vector<SparseEntry> entries;

private:
    void setShapeFromEntries();
};

}  // namespace trelm::sparse
