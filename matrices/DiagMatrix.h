// trelm::DiagMatrix: an n x n diagonal matrix with its diagonal stored.
//
// Zeros on the diagonal are stored entries: nnz counts them and the exports
// keep them.  Its clone and Gram products are rebuilt (a new id).
#pragma once

#include <memory>
#include <vector>

#include "matrices/Matrix.h"

namespace trelm {

class DiagMatrix : public Matrix, public RowPermutationAble {
public:
    // An empty diagonal raises kp::DimConsistentException.
    explicit DiagMatrix(std::vector<double> diag);
    ~DiagMatrix() override;

    const std::vector<double>& diag() const { return diag_; }

    double at(int i, int j) const override;
    MatrixPtr clone() const override;
    MatrixPtr vectorize(bool columnMajor) const override;
    void appendTriplets(std::vector<int>& r, std::vector<int>& c,
                        std::vector<double>& v) const override;
    void toCSC(std::vector<int>& colStarts, std::vector<int>& rowIndices,
               std::vector<double>& values, int tag) const override;
    void growRows(int m) override;  // both grow the diagonal with zeros
    void growCols(int m) override;
    void scale(double x) override;
    bool isInvertible() const override;
    std::int64_t nnz() const override;  // n
    bool atMostOneNonzeroPerRow() const override;
    int rowNnz(int i) const override;
    int colNnz(int j) const override;
    void addToDense(double a, double b, DenseData& B) const override;
    void axpyCol(int j, double a, double b, double* y) const override;
    void axpyRow(int i, double a, double b, double* y) const override;
    // y := a d .* x + b y (yReady ignored; y unread when b is 0).
    void multiplyFloat(const float* x, float a, float b, float* y, bool yReady) const override;
    void multiplyDouble(const double* x, double a, double b, double* y, bool yReady) const override;
    void multiplyTransFloat(const float* x, float a, float b, float* y, bool yReady) const override;
    void multiplyTransDouble(const double* x, double a, double b, double* y,
                             bool yReady) const override;
    MatrixPtr gramAtA(int tag) const override;  // diagonal d^2
    MatrixPtr gramAAt(int tag) const override;

    RowEntry rowEntry(int i) const override;  // (i, d[i])

private:
    void growTo(int m);
    std::vector<double> diag_;
};

std::shared_ptr<DiagMatrix> makeDiagMatrix(const std::vector<double>& diag);

}  // namespace trelm
