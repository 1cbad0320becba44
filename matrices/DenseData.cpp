/*
 * Reads, stores and adds single elements of a dense matrix whose precision is known only at run
 * time, and checks shapes before an update. Each accessor tests isDouble() first, because both
 * data pointers name the same memory.
 */
#include "matrices/DenseData.h"

#include "runtime/Exception.h"

namespace trelm {

DenseData::DenseData(int kind) : Matrix(kind) {}
DenseData::~DenseData() = default;

double denseElement(const DenseData& B, std::int64_t p) {
    return B.isDouble() ? B.doubleData()[p] : static_cast<double>(B.floatData()[p]);
}

void setDenseElement(DenseData& B, std::int64_t p, double v) {
    if (B.isDouble())
        B.doubleData()[p] = v;
    else
        B.floatData()[p] = static_cast<float>(v);
}

void addDenseElement(DenseData& B, std::int64_t p, double v) {
    if (B.isDouble())
        B.doubleData()[p] += v;
    else
        B.floatData()[p] = static_cast<float>(static_cast<double>(B.floatData()[p]) + v);
}

void requireDenseCovers(const DenseData& B, const Matrix& A) {
    // A larger B passes: a 3 x 3 A fits a 5 x 4 B but not a 5 x 2 one.
    if (B.rows < A.rows || B.cols < A.cols)
        ZORV_RAISE(kp::DimConsistentException, "matrices/DenseData", 1,
                   "a dense matrix is smaller than the matrix added to it");
}

}  // namespace trelm
