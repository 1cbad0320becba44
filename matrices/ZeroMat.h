// trelm::ZeroMat: a matrix of a known shape whose every element is 0.
//
// It stores nothing; every slot answers in closed form.  Linear forms use it
// as a place-holder of a known shape, and the triplet builders return it when
// there is no element to store.
#pragma once

#include <memory>

#include "matrices/Matrix.h"

namespace trelm {

class ZeroMat : public Matrix {
public:
    ZeroMat(int rows, int cols);
    ZeroMat(const ZeroMat&) = default;  // same id
    ~ZeroMat() override;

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
    std::int64_t nnz() const override;
    bool atMostOneNonzeroPerRow() const override;
    int rowNnz(int i) const override;
    int colNnz(int j) const override;
    void addToDense(double a, double b, DenseData& B) const override;
    // y := b * y; untouched when b is 1, zero-filled unread when b is 0.
    void axpyCol(int j, double a, double b, double* y) const override;
    void axpyRow(int i, double a, double b, double* y) const override;
    void multiplyFloat(const float* x, float a, float b, float* y, bool yReady) const override;
    void multiplyDouble(const double* x, double a, double b, double* y, bool yReady) const override;
    void multiplyTransFloat(const float* x, float a, float b, float* y, bool yReady) const override;
    void multiplyTransDouble(const double* x, double a, double b, double* y,
                             bool yReady) const override;
    MatrixPtr gramAtA(int tag) const override;
    MatrixPtr gramAAt(int tag) const override;
    // "zero(rows,cols)"; the dump options are not read.
    std::ostream& dump(std::ostream& os, const kp::DumpOptions* mode) const override;
};

std::shared_ptr<ZeroMat> makeZeroMat(int rows, int cols);

// y[0..n) := b * y: skipped when b is 1, zero-filled without reading y when
// b is 0 (so a NaN in y does not survive a zero factor).
void scaleVector(double* y, int n, double b);
void scaleVector(float* y, int n, float b);

}  // namespace trelm
