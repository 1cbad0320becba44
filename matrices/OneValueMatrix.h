// trelm::OneValueMatrix: rows x cols elements, all equal to one value.
//
// Value folding produces it for reshaped 1 x 1 values and broadcast
// constants; a scaled sum with both factors 0 is one of value 0.  Its clone
// is rebuilt (a new id).
#pragma once

#include "matrices/Matrix.h"

namespace trelm {

class OneValueMatrix : public Matrix {
public:
    OneValueMatrix(double value, int rows, int cols);
    ~OneValueMatrix() override;

    double value() const { return value_; }

    double at(int i, int j) const override;
    MatrixPtr clone() const override;
    MatrixPtr vectorize(bool columnMajor) const override;
    // Every element row by row, also when the value is 0.
    void appendTriplets(std::vector<int>& r, std::vector<int>& c,
                        std::vector<double>& v) const override;
    void toCSC(std::vector<int>& colStarts, std::vector<int>& rowIndices,
               std::vector<double>& values, int tag) const override;
    void growRows(int m) override;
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
    // a v sum(x) + b y; yReady ignored; y unread when b is 0.
    void multiplyFloat(const float* x, float a, float b, float* y, bool yReady) const override;
    void multiplyDouble(const double* x, double a, double b, double* y, bool yReady) const override;
    void multiplyTransFloat(const float* x, float a, float b, float* y, bool yReady) const override;
    void multiplyTransDouble(const double* x, double a, double b, double* y,
                             bool yReady) const override;
    MatrixPtr gramAtA(int tag) const override;
    MatrixPtr gramAAt(int tag) const override;
    // "v" when 1 x 1, else "all(v)@[rows * cols]".
    std::ostream& dump(std::ostream& os, const kp::DumpOptions* mode) const override;

private:
    double value_;
};

}  // namespace trelm
