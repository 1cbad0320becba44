/*
 * Supplies the tag tests and the default answers of the matrix base class: a valid, writable
 * constant leaf without variables or children. Most defaults are fixed results that a concrete
 * class overrides where it has more to say. The zero test, the printing and the triplet record
 * instead work through the virtual reads of the derived class.
 */
#include "matrices/Matrix.h"

#include <ostream>

#include "CAS/values/PrintValue.h"
#include "matrices/StoredEntries.h"

namespace trelm {

bool isLowerTag(int tag) {
    return tag == 1 || tag == 3 || tag == 4 || tag == 6 || tag == 8;
}

bool isUpperTag(int tag) { return tag == 2 || tag == 5 || tag == 7 || tag == 9; }

RowPermutationAble::~RowPermutationAble() = default;

Matrix::Matrix(int kind) : kind_(kind) {
    valid = true;
    constant = true;
    writable = true;
    depth = 1;
    leafCount = 1;
}

Matrix::Matrix(const Matrix& other) = default;
Matrix& Matrix::operator=(const Matrix& other) = default;
Matrix::~Matrix() = default;

// The shape is read at each call, so growing a 1 x 1 matrix changes its key although the id stays.
kp::valueKey Matrix::key() const {
    const bool oneByOne = rows == 1 && cols == 1;
    return kp::makeValueKey(id, oneByOne ? kp::kScalarValueCode : kp::kMatrixValueCode);
}

bool Matrix::hasVar() const { return false; }
bool Matrix::hasParam() const { return false; }
void Matrix::simplify() {}

bool Matrix::isZero() const {
    if (!constant) return false;
    // Matrices that pass this test are settled by the helper, without the rows * cols loop below.
    if (readsFirstTriplet(*this)) return !someReadIsNonZero(*this);
    const bool oneByOne = rows == 1 && cols == 1;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            const double v = oneByOne ? at(0, 0) : at(i, j);
            // Written as a negated equality so that a NaN counts as nonzero, while -0.0 still
            // counts as zero.
            if (!(v == 0.0)) return false;
        }
    return true;
}

bool Matrix::isScalar() const { return false; }
std::vector<kp::ValuePtr> Matrix::children() const { return {}; }
bool Matrix::leafEquals(const kp::ValuePtr&) const { return false; }
double Matrix::at(int, int) const { return 0.0; }
bool Matrix::isDimConsistent() const { return true; }
void Matrix::set(int, int, double) {}

bool Matrix::isInvertible() const { return false; }
void Matrix::scaleRows(double, const double*) {}
void Matrix::scaleCols(double, const double*) {}

std::ostream& Matrix::dump(std::ostream& os, const kp::DumpOptions* mode) const {
    if (mode != nullptr && mode->shortForm) return kp::Value::dump(os, mode);
    return kp::printValue(os, *this);
}

MatrixTriplets Matrix::toTriplets() const {
    std::vector<int> r, c;
    std::vector<double> v;
    appendTriplets(r, c, v);
    // The order follows the record's members: values, columns, rows.
    return MatrixTriplets{std::move(v), std::move(c), std::move(r)};
}

}  // namespace trelm
