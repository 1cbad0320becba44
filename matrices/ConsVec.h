// trelm::ConsVec: a column of n equal elements.
//
// Bound vectors of the hyperplane indicator are kept this way.  Every slot
// answers from the one value; a clone (and the vectorised form) is a copy
// with the same id.
#pragma once

#include <memory>

#include "matrices/Matrix.h"

namespace trelm {

class ConsVec : public Matrix, public kp::ValueCommonCRTP<ConsVec> {
public:
    ConsVec(double value, int rows);
    ConsVec(const ConsVec&) = default;  // same id
    ~ConsVec() override;

    double value() const { return value_; }

    double at(int i, int j) const override;
    MatrixPtr clone() const override;
    MatrixPtr vectorize(bool columnMajor) const override;
    void appendTriplets(std::vector<int>& r, std::vector<int>& c,
                        std::vector<double>& v) const override;
    // An upper-triangle tag keeps row 0 only.
    void toCSC(std::vector<int>& colStarts, std::vector<int>& rowIndices,
               std::vector<double>& values, int tag) const override;
    void growRows(int m) override;
    void growCols(int m) override;  // stays one column
    void scale(double x) override;
    bool isInvertible() const override;
    std::int64_t nnz() const override;  // n, whatever the value
    bool atMostOneNonzeroPerRow() const override;
    int rowNnz(int i) const override;
    int colNnz(int j) const override;
    void addToDense(double a, double b, DenseData& B) const override;
    void axpyCol(int j, double a, double b, double* y) const override;
    void axpyRow(int i, double a, double b, double* y) const override;
    // yReady ignored; y unread when b is 0.
    void multiplyFloat(const float* x, float a, float b, float* y, bool yReady) const override;
    void multiplyDouble(const double* x, double a, double b, double* y, bool yReady) const override;
    void multiplyTransFloat(const float* x, float a, float b, float* y, bool yReady) const override;
    void multiplyTransDouble(const double* x, double a, double b, double* y,
                             bool yReady) const override;
    MatrixPtr gramAtA(int tag) const override;  // ScaleMatrix(v * v * n, 1)
    MatrixPtr gramAAt(int tag) const override;  // OneValueMatrix(v * v, n, n)
    // "v" when one row, else "v@[n*1]".
    std::ostream& dump(std::ostream& os, const kp::DumpOptions* mode) const override;

private:
    double value_;
};

std::shared_ptr<ConsVec> makeConsVec(double value, int rows);
std::shared_ptr<ConsVec> makeConsVecCopy(const ConsVec& other);

}  // namespace trelm
