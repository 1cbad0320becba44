// trelm::ScaleMatrix: s times the n x n identity.
//
// The quadratic model of a scalar proximal function is one; it stores only
// the factor and answers every slot from it.  Its clone and Gram products
// are rebuilt (a new id).
#pragma once

#include "matrices/Matrix.h"

namespace trelm {

class ScaleMatrix : public Matrix, public RowPermutationAble, public kp::ValueCommonCRTP<ScaleMatrix> {
public:
    ScaleMatrix(double s, int n);
    ~ScaleMatrix() override;

    double factor() const { return factor_; }

    bool isZero() const override;  // s == 0
    double at(int i, int j) const override;
    MatrixPtr clone() const override;
    // An n^2 x 1 coordinate column; both orders give the same positions.
    MatrixPtr vectorize(bool columnMajor) const override;
    void appendTriplets(std::vector<int>& r, std::vector<int>& c,
                        std::vector<double>& v) const override;
    void toCSC(std::vector<int>& colStarts, std::vector<int>& rowIndices,
               std::vector<double>& values, int tag) const override;
    void growRows(int m) override;  // both grow to m x m
    void growCols(int m) override;
    void scale(double x) override;
    bool isInvertible() const override;
    std::int64_t nnz() const override;
    bool atMostOneNonzeroPerRow() const override;
    int rowNnz(int i) const override;
    int colNnz(int j) const override;
    void addToDense(double a, double b, DenseData& B) const override;
    void axpyCol(int j, double a, double b, double* y) const override;
    void axpyRow(int i, double a, double b, double* y) const override;
    // y := a s x + b y (yReady ignored; y unread when b is 0).
    void multiplyFloat(const float* x, float a, float b, float* y, bool yReady) const override;
    void multiplyDouble(const double* x, double a, double b, double* y, bool yReady) const override;
    void multiplyTransFloat(const float* x, float a, float b, float* y, bool yReady) const override;
    void multiplyTransDouble(const double* x, double a, double b, double* y,
                             bool yReady) const override;
    MatrixPtr gramAtA(int tag) const override;  // ScaleMatrix(s * s, n)
    MatrixPtr gramAAt(int tag) const override;
    // "s" when 1 x 1, else "s@[n * n]".
    std::ostream& dump(std::ostream& os, const kp::DumpOptions* mode) const override;

    RowEntry rowEntry(int i) const override;  // (i, s)

private:
    double factor_;
};

}  // namespace trelm
