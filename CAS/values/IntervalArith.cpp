#include "CAS/values/IntervalArith.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "CAS/ScalarValue.h"
#include "CAS/ShapeArith.h"
#include "CAS/values/RoundingTolerance.h"
#include "matrices/Dense.h"
#include "matrices/ToMatrix.h"

namespace kp {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Two column-major buffers of one shape, turned into the dense bounds of a
// new interval at the end.
struct BoundBuffers {
    explicit BoundBuffers(const MatrixShape& s)
        : shape(s), lo(static_cast<std::size_t>(s.rows) * static_cast<std::size_t>(s.cols)), hi(lo.size()) {}

    void put(int i, int j, double l, double h) {
        const std::size_t k = static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * shape.rows;
        lo[k] = l;
        hi[k] = h;
    }
    IntervalBounds finish() {
        return {std::make_shared<trelm::DenseMat<double>>(shape, std::move(lo)),
                std::make_shared<trelm::DenseMat<double>>(shape, std::move(hi))};
    }

    MatrixShape shape;
    std::vector<double> lo, hi;
};

// Smallest and largest of four corner products; a NaN among them makes
// both NaN, since the element's range is then not known.
std::pair<double, double> cornerRange(double ll, double lh, double hl, double hh) {
    if (std::isnan(ll) || std::isnan(lh) || std::isnan(hl) || std::isnan(hh)) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan};
    }
    return {std::fmin(std::fmin(ll, lh), std::fmin(hl, hh)), std::fmax(std::fmax(ll, lh), std::fmax(hl, hh))};
}

// A 1 x 1 point factor p turns the product into a scaling of the other
// interval, without reading its elements: scaling by p != 0 keeps an empty
// interval empty.  A zero point gives exactly 0, as the corner rule does,
// instead of 0 * infinity where the other interval is unbounded; only then
// is the other interval read, to keep an empty one empty.
IntervalBounds scaledByPoint(double p, const IntervalBounds& other, const MatrixShape& shape) {
    if (p == 0.0) return isEmptyInterval(other) ? emptyInterval(shape) : pointInterval(shape, 0.0);
    IntervalBounds r = copyValuePair(other);
    scaleInterval(r, p);
    return r;
}

IntervalBounds cornerProducts(const IntervalBounds& a, const IntervalBounds& b, const MatrixShape& shape) {
    BoundBuffers out(shape);
    for (int i = 0; i < shape.cols; ++i)
        for (int j = 0; j < shape.rows; ++j) {
            // Every bound has its interval's shape or is 1 x 1, and each
            // interval's shape broadcasts to the result's: the reads fold an
            // index of a dimension of size 1 to 0 and stay inside each bound.
            const double al = lowerAt(a, j, i), ah = upperAt(a, j, i);
            const double bl = lowerAt(b, j, i), bh = upperAt(b, j, i);
            const auto [l, h] =
                cornerRange(cornerProduct(al, bl), cornerProduct(al, bh), cornerProduct(ah, bl), cornerProduct(ah, bh));
            out.put(j, i, l, h);
        }
    return out.finish();
}

std::pair<double, double> reciprocalOf(double lo, double hi) {
    if (hi < 0 || lo > 0) return {1.0 / hi, 1.0 / lo};
    if (hi == 0 && lo < 0) return {-kIntervalInfinity, 1.0 / lo};
    if (lo == 0 && hi > 0) return {1.0 / hi, kIntervalInfinity};
    return {-kIntervalInfinity, kIntervalInfinity};
}

// The truth interval of one element, given the rounding scales of the
// terms summed into its lower and upper ends; a NaN end leaves the outcome
// open.
using TruthRule = std::pair<int, int> (*)(double lo, double hi, double loScale, double hiScale);

// Ends crossed by a rounding meet at one point; false when they cross by
// more (the element has no value).
bool meetWithinRounding(double& lo, double& hi, double scale) {
    if (exceedsBeyondRounding(lo, hi, scale)) return false;
    meetCrossedBounds(lo, hi);
    return true;
}

std::pair<int, int> nonNegativeTruth(double lo, double hi, double loScale, double hiScale) {
    if (std::isnan(lo) || std::isnan(hi)) return {0, 1};
    if (!meetWithinRounding(lo, hi, std::max(loScale, hiScale))) return {1, 0};
    if (lo >= 0) return {1, 1};
    // The largest value below 0 by more than its rounding: never.
    if (exceedsBeyondRounding(0.0, hi, hiScale)) return {1, 0};
    return {0, 1};
}

std::pair<int, int> equalsZeroTruth(double lo, double hi, double loScale, double hiScale) {
    if (std::isnan(lo) || std::isnan(hi)) return {0, 1};
    if (!meetWithinRounding(lo, hi, std::max(loScale, hiScale))) return {1, 0};
    if (std::fabs(lo) <= kIntervalTolerance && std::fabs(hi) <= kIntervalTolerance) return {1, 1};
    if (exceedsBeyondRounding(lo, 0.0, loScale) || exceedsBeyondRounding(0.0, hi, hiScale)) return {1, 0};
    return {0, 1};
}

double scaleAt(const Eigen::MatrixXd& scale, int i, int j) {
    if (scale.size() == 0) return 0.0;
    if (scale.size() == 1) return scale(0, 0);
    if (i >= scale.rows() || j >= scale.cols()) return 0.0;
    return scale(i, j);
}

std::pair<int, int> truthAt(TruthRule rule, double lo, double hi, const TermScale* scale, int i, int j) {
    if (scale == nullptr) return rule(lo, hi, 0.0, 0.0);
    return rule(lo, hi, scaleAt(scale->first, i, j), scaleAt(scale->second, i, j));
}

void applyTruthRule(IntervalBounds& I, TruthRule rule, const TermScale* scale) {
    if (!IntervalBounds::isValid(I)) return;
    const MatrixShape shape = intervalShape(I);
    I.lower = trelm::evalAsMatrix(I.lower, true);
    I.upper = trelm::evalAsMatrix(I.upper, true);
    if (I.lower->isScalarShape() && I.upper->isScalarShape()) {
        const auto [l, h] = truthAt(rule, I.lower->at(0, 0), I.upper->at(0, 0), scale, 0, 0);
        I.lower = makeCheckedScalarValueInt(l);
        I.lower->writable = true;
        I.upper = makeCheckedScalarValueInt(h);
        I.upper->writable = true;
        return;
    }
    BoundBuffers out(shape);
    for (int i = 0; i < shape.cols; ++i)
        for (int j = 0; j < shape.rows; ++j) {
            const auto [l, h] = truthAt(rule, lowerAt(I, j, i), upperAt(I, j, i), scale, j, i);
            out.put(j, i, l, h);
        }
    I = out.finish();
}

}  // namespace

IntervalBounds multiplyIntervals(const IntervalBounds& a, const IntervalBounds& b) {
    if (!IntervalBounds::isValid(a) || !IntervalBounds::isValid(b)) return {};
    const MatrixShape sa = intervalShape(a), sb = intervalShape(b);
    if (!sa.isOperandCompatible(kDotTimesOperator, sb)) return {};
    const MatrixShape shape = resultShape(sa, kDotTimesOperator, sb);
    // A point interval is never empty, so the point test may come first.
    if (sa.isScalarShape() && isPointInterval(a)) return scaledByPoint(lowerAt(a, 0, 0), b, shape);
    if (sb.isScalarShape() && isPointInterval(b)) return scaledByPoint(lowerAt(b, 0, 0), a, shape);
    if (isEmptyInterval(a) || isEmptyInterval(b)) return emptyInterval(shape);
    return cornerProducts(a, b, shape);
}

IntervalBounds reciprocalInterval(const IntervalBounds& I) {
    if (!IntervalBounds::isValid(I)) return {};
    const MatrixShape shape = intervalShape(I);
    BoundBuffers out(shape);
    for (int i = 0; i < shape.cols; ++i)
        for (int j = 0; j < shape.rows; ++j) {
            const auto [l, h] = reciprocalOf(lowerAt(I, j, i), upperAt(I, j, i));
            out.put(j, i, l, h);
        }
    return out.finish();
}

std::pair<Eigen::MatrixXd, Eigen::MatrixXd> absInterval(const IntervalBounds& I) {
    const MatrixShape shape = intervalShape(I);
    Eigen::MatrixXd minAbs = Eigen::MatrixXd::Zero(shape.rows, shape.cols);
    Eigen::MatrixXd maxAbs = Eigen::MatrixXd::Constant(shape.rows, shape.cols, kInf);
    if (!IntervalBounds::isValid(I)) return {std::move(minAbs), std::move(maxAbs)};
    for (int i = 0; i < shape.cols; ++i)
        for (int j = 0; j < shape.rows; ++j) {
            const double lo = lowerAt(I, j, i), hi = upperAt(I, j, i);
            const double al = std::fabs(lo), ah = std::fabs(hi);
            const bool oneSign = lo >= 0 || hi <= 0;
            minAbs(j, i) = oneSign ? (ah > al ? al : ah) : 0.0;
            maxAbs(j, i) = ah < al ? al : ah;
        }
    return {std::move(minAbs), std::move(maxAbs)};
}

void intervalOfNonNegative(IntervalBounds& I) { applyTruthRule(I, nonNegativeTruth, nullptr); }

void intervalOfEqualsZero(IntervalBounds& I) { applyTruthRule(I, equalsZeroTruth, nullptr); }

void intervalOfNonNegativeScaled(IntervalBounds& I, const TermScale& scale) {
    applyTruthRule(I, nonNegativeTruth, &scale);
}

void intervalOfEqualsZeroScaled(IntervalBounds& I, const TermScale& scale) {
    applyTruthRule(I, equalsZeroTruth, &scale);
}

}  // namespace kp
