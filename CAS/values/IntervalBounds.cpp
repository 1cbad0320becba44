/*
 * Builds, tests and transforms pairs of lower and upper bound values that enclose a matrix element
 * by element. The tests first check validity, then hand a predicate to one shared walk that reads
 * both bounds by broadcasting and stops at the first deciding element. The linear operations
 * compute new bound values and swap the pointers in the record, so a record sharing the old values
 * keeps its bounds. Reshaping alone copies element by element into matrices it allocates itself.
 */
#include "CAS/values/IntervalBounds.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "CAS/values/ValueArith.h"
#include "matrices/Dense.h"

namespace kp {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

ValuePtr filledDense(const MatrixShape& shape, double x) {
    return std::make_shared<trelm::DenseMat<double>>(shape, x);
}

// Calls f(lower, upper) for every element of a valid interval, columns outer
// and rows inner, until f returns false.  Returns false when f stopped the
// walk.
template <class F>
bool everyElement(const IntervalBounds& I, F&& f) {
    const MatrixShape s = intervalShape(I);
    for (int j = 0; j < s.cols; ++j)
        for (int i = 0; i < s.rows; ++i)
            if (!f(lowerAt(I, i, j), upperAt(I, i, j))) return false;
    return true;
}

// Both factors are widened before the multiplication, so a product beyond the range of int does
// not overflow.
std::int64_t elementCount(const MatrixShape& s) {
    return static_cast<std::int64_t>(s.rows) * static_cast<std::int64_t>(s.cols);
}

}  // namespace

bool IntervalBounds::isValid(const IntervalBounds& I) {
    // The null tests must come first, since the later checks dereference both pointers.
    if (!I.lower || !I.upper) return false;
    if (!I.lower->valid || !I.upper->valid) return false;
    if (!I.lower->isDimConsistent() || !I.upper->isDimConsistent()) return false;
    return I.lower->shape().isBroadcastCompatible(I.upper->shape());
}

MatrixShape intervalShape(const IntervalBounds& I) {
    // A 1 x 1 lower bound says nothing about the extent, so upper decides: lower 1 x 1 with upper
    // 3 x 2 gives 3 x 2.
    if (I.lower && !I.lower->isScalarShape()) return I.lower->shape();
    if (I.upper) return I.upper->shape();
    if (I.lower) return I.lower->shape();
    return MatrixShape(1, 1);
}

double lowerAt(const IntervalBounds& I, int i, int j) { return readOperand(*I.lower, i, j); }
double upperAt(const IntervalBounds& I, int i, int j) { return readOperand(*I.upper, i, j); }

IntervalBounds unboundedInterval(const MatrixShape& shape) {
    return {filledDense(shape, -kInf), filledDense(shape, kInf)};
}

IntervalBounds pointInterval(const MatrixShape& shape, double x) {
    return {filledDense(shape, x), filledDense(shape, x)};
}

IntervalBounds emptyInterval(const MatrixShape& shape) { return {filledDense(shape, 1.0), filledDense(shape, 0.0)}; }

IntervalBounds copyValuePair(const IntervalBounds& I) { return {I.lower, I.upper}; }

bool isEmptyInterval(const IntervalBounds& I) {
    if (!IntervalBounds::isValid(I)) return false;  // unknown, not empty
    // The predicate asks for "not crossed", so a NaN end, whose comparison is false, lets the walk
    // go on. With no elements nothing can cross, and the answer is false.
    return !everyElement(I, [](double lo, double hi) { return !(lo > hi + kIntervalTolerance); });
}

bool isPointInterval(const IntervalBounds& I) {
    if (!IntervalBounds::isValid(I)) return false;
    // Written as the positive statement, so that a NaN difference fails it.
    return everyElement(I, [](double lo, double hi) { return std::fabs(lo - hi) <= kIntervalTolerance; });
}

bool isPointIntervalAt(const IntervalBounds& I, double x) {
    if (!IntervalBounds::isValid(I)) return false;
    return everyElement(I, [x](double lo, double hi) { return lo == x && hi == x; });
}

bool isNonNegativeInterval(const IntervalBounds& I) {
    if (!IntervalBounds::isValid(I)) return false;
    return everyElement(I, [](double lo, double hi) {
        // The first condition keeps out crossed ends: [1, 0] has a lower end above 0 but fails 1
        // <= 0 + 1e-30.
        return lo <= hi + kIntervalTolerance && lo >= -kIntervalTolerance;
    });
}

bool hasUnboundedBelow(const IntervalBounds& I) {
    if (!IntervalBounds::isValid(I)) return false;
    return !everyElement(I, [](double lo, double) { return lo != -kInf; });
}

void scaleInterval(IntervalBounds& I, double a) {
    if (!IntervalBounds::isValid(I) || std::isnan(a)) return;
    if (a >= 0) {
        I.lower = constantTimesValue(a, I.lower);
        I.upper = constantTimesValue(a, I.upper);
        return;
    }
    // The old lower end is kept because the next line overwrites it while the new upper end still
    // needs it: [1, 3] times -2 becomes [-6, -2].
    ValuePtr oldLower = I.lower;
    I.lower = constantTimesValue(a, I.upper);
    I.upper = constantTimesValue(a, oldLower);
}

void negateInterval(IntervalBounds& I) {
    if (!IntervalBounds::isValid(I)) return;
    // Both products exist before either end is replaced, so an exception from one of them leaves
    // the interval unchanged.
    ValuePtr negLower = constantTimesValue(-1.0, I.lower);
    ValuePtr negUpper = constantTimesValue(-1.0, I.upper);
    I.lower = std::move(negUpper);
    I.upper = std::move(negLower);
}

void addScaledInterval(IntervalBounds& I, double x, const IntervalBounds& other) {
    if (!IntervalBounds::isValid(I) || !IntervalBounds::isValid(other)) return;
    if (!(x > 0) && !(x < 0)) return;  // 0 or NaN
    // A negative factor turns other's upper end into the lower one.
    const ValuePtr& toLower = x > 0 ? other.lower : other.upper;
    // For example, [0, 1] plus -2 times [1, 3] gives 0 - 6 = -6 and 1 - 2 = -1.
    const ValuePtr& toUpper = x > 0 ? other.upper : other.lower;
    I.lower = valuePlus(I.lower, constantTimesValue(x, toLower));
    I.upper = valuePlus(I.upper, constantTimesValue(x, toUpper));
}

void transposeInterval(IntervalBounds& I) {
    if (!IntervalBounds::isValid(I)) return;
    I.lower = valueTranspose(I.lower);
    I.upper = valueTranspose(I.upper);
}

void reshapeInterval(IntervalBounds& I, const MatrixShape& shape) {
    if (!IntervalBounds::isValid(I)) return;
    const MatrixShape src = intervalShape(I);
    // Equal counts keep every target index in range. When both are 0 the loops below do not run,
    // so the division by shape.cols is never reached with 0 columns.
    if (elementCount(src) != elementCount(shape)) {
        I = unboundedInterval(shape);
        return;
    }
    auto lo = std::make_shared<trelm::DenseMat<double>>(shape, 0.0);
    auto hi = std::make_shared<trelm::DenseMat<double>>(shape, 0.0);
    std::int64_t k = 0;
    for (int i = 0; i < src.rows; ++i)
        for (int j = 0; j < src.cols; ++j, ++k) {
            // From 2 x 3 to 3 x 2, source element (1, 0) has k = 3 and lands at row 3 / 2 = 1,
            // column 3 % 2 = 1.
            const int ti = static_cast<int>(k / shape.cols);
            const int tj = static_cast<int>(k % shape.cols);
            lo->set(ti, tj, lowerAt(I, i, j));
            hi->set(ti, tj, upperAt(I, i, j));
        }
    // The ends are replaced only after the loops, which still read the old bounds through I.
    I.lower = std::move(lo);
    I.upper = std::move(hi);
}

}  // namespace kp
