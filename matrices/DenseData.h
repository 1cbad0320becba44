// trelm::DenseData: the precision-neutral face of the dense matrices.
//
// Code that receives "some dense matrix" (the B of addToDense and of the
// dense update kernels, the dispatch on kind 6) reaches the column-major
// array through this layer: the leading dimension, the element-type test and
// the data pointer, handed out under both element types (the caller picks the
// one that matches isDouble()).
#pragma once

#include <cstdint>

#include "matrices/Matrix.h"

namespace trelm {

class DenseData : public Matrix {
public:
    ~DenseData() override;

    virtual bool isDouble() const = 0;
    // Both return the same pointer to element (0, 0).
    virtual float* floatData() const = 0;
    virtual double* doubleData() const = 0;

    // Element (i, j) lies at position i + j * ld.
    std::int64_t ld = 0;

protected:
    explicit DenseData(int kind);
    DenseData(const DenseData&) = default;
};

// Element at storage position p of B, widened to double.
double denseElement(const DenseData& B, std::int64_t p);
// Stores v at storage position p of B (rounded once into a float B).
void setDenseElement(DenseData& B, std::int64_t p, double v);
// B[p] += v, the sum formed in double and rounded once into a float B.
void addDenseElement(DenseData& B, std::int64_t p, double v);

// Raises kp::DimConsistentException unless B has at least A's rows and
// columns: an update of B with A writes A's whole extent into B.
void requireDenseCovers(const DenseData& B, const Matrix& A);

}  // namespace trelm
