// trelm::RowPermutationMatrix: at most one element per row, (c_i, v_i) for
// row i; and the functions that reason about that structure.
//
// Every row records a column, also a row whose value is 0 (rows made by
// growing or conversion record column 0).  Entries of value 0 are stored
// entries for nnz, rowNnz and colNnz.
#pragma once

#include <memory>
#include <vector>

#include "matrices/Matrix.h"

namespace trelm {

class RowPermutationMatrix : public Matrix, public RowPermutationAble {
public:
    // One entry per row; the columns are not validated.
    RowPermutationMatrix(int rows, int cols, std::vector<RowEntry> entries);
    RowPermutationMatrix(const RowPermutationMatrix&) = default;  // same id
    ~RowPermutationMatrix() override;

    const std::vector<RowEntry>& entries() const { return entries_; }

    double at(int i, int j) const override;
    MatrixPtr clone() const override;
    // Nonzero entries only.
    MatrixPtr vectorize(bool columnMajor) const override;
    void appendTriplets(std::vector<int>& r, std::vector<int>& c,
                        std::vector<double>& v) const override;
    // Counting sort by column over the nonzero entries of the tag's triangle.
    void toCSC(std::vector<int>& colStarts, std::vector<int>& rowIndices,
               std::vector<double>& values, int tag) const override;
    void growRows(int m) override;
    void growCols(int m) override;
    void scale(double x) override;
    bool isInvertible() const override;
    std::int64_t nnz() const override;  // rows
    bool atMostOneNonzeroPerRow() const override;
    int rowNnz(int i) const override;
    int colNnz(int j) const override;
    void addToDense(double a, double b, DenseData& B) const override;
    void axpyCol(int j, double a, double b, double* y) const override;
    void axpyRow(int i, double a, double b, double* y) const override;
    // y := a A x + b y (yReady ignored; y unread when b is 0).
    void multiplyFloat(const float* x, float a, float b, float* y, bool yReady) const override;
    void multiplyDouble(const double* x, double a, double b, double* y, bool yReady) const override;
    // yReady honoured: y is used as it stands.
    void multiplyTransFloat(const float* x, float a, float b, float* y, bool yReady) const override;
    void multiplyTransDouble(const double* x, double a, double b, double* y,
                             bool yReady) const override;
    // A diagonal matrix of the squared values summed per column.
    MatrixPtr gramAtA(int tag) const override;
    // v_h v_l wherever rows h and l share a column, as a compressed column.
    MatrixPtr gramAAt(int tag) const override;

    RowEntry rowEntry(int i) const override;

private:
    std::vector<RowEntry> entries_;
};

std::shared_ptr<RowPermutationMatrix> makeRowPermutationMatrix(int rows, int cols,
                                                               const std::vector<RowEntry>& entries);

// The matrix itself when it is RowPermutationAble, else a row-permutation
// matrix of the first nonzero of every row (later nonzeros are dropped).
MatrixPtr toRowPermutationMatrix(const MatrixPtr& m);

// True when the value equals c * I for some c (a 1 x 1 constant included).
bool isScaledIdentity(const kp::Value& v);
bool isScaledIdentity(const kp::ValuePtr& v);  // false for a null pointer

}  // namespace trelm
