/*
 * Builds the operators of the norm-ball indicators in two layers. An inner layer makes a projector
 * and a membership test for a ball as small callables that capture the shape, axis and radius by
 * value. An outer layer wraps them: projectionOp and indicatorOp adapt the double forms,
 * projectionOpF and indicatorOpF add the widening for floats. The class methods only read their
 * current fields and join the two layers, so later edits to a ball do not reach an operator
 * already handed out. The numerical work is in the functions of NormBallProjections.h, except for
 * the column and row L1 projections, which go through the Linf norm.
 */
#include "Model/ZORV/ProximalLib/indicators/NormBall.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <ostream>
#include <utility>
#include <vector>

#include "Model/ZORV/ProximalLib/indicators/NormBallProjections.h"
#include "Model/ZORV/ProximalLib/norms/Linf.h"
#include "Model/ZORV/ProximalLib/norms/MaxMin.h"

namespace kp {

namespace {

// The dimensions an operator keeps once the variable itself is out of reach. A zero or negative
// dimension counts as no entries, so a negative int is never converted into a huge std::size_t.
struct Shape {
    int rows = 0;
    int cols = 0;
    std::size_t count() const { return rows > 0 && cols > 0 ? std::size_t(rows) * std::size_t(cols) : 0; }
};

// Reads the first variable at the time of the call, which is what fixes the shape for the life of
// the operator built from it.
Shape shapeOf(const ProximalFunction& f) {
    const Var x = f.firstVar();
    return {x.rows(), x.cols()};
}

// Operators from a projection project(double* x) and a membership test
// holds(const double* x) over the shape's values.  The single-precision
// forms run the double ones on a widened copy.
template <class Project>
ProxOp projectionOp(Project project) {
    // The step is dropped because the proximal point of a function that is 0 or infinite is the
    // nearest point of the set, whatever positive factor multiplies it.
    return [project](double, double* x) { project(x); };
}

template <class Project>
ProxOpF projectionOpF(Shape s, Project project) {
    // The count is worked out once, when the operator is built; the caller's array must hold that
    // many values. If the projection throws, the write-back below is not reached and the float
    // array keeps its contents.
    return [n = s.count(), project](float, float* x) {
        std::vector<double> wide(x, x + n);
        project(wide.data());
        std::transform(wide.begin(), wide.end(), x, [](double v) { return static_cast<float>(v); });
    };
}

template <class Holds>
ValueOp indicatorOp(Holds holds) {
    // The test's verdict becomes the two values of an indicator. The array is only read, so the
    // operator can be run on a candidate point without disturbing it.
    return [holds](const double* x) { return holds(x) ? 0.0 : std::numeric_limits<double>::infinity(); };
}

template <class Holds>
ValueOpF indicatorOpF(Shape s, Holds holds) {
    return [n = s.count(), holds](const float* x) {
        const std::vector<double> wide(x, x + n);
        return holds(wide.data()) ? 0.0f : std::numeric_limits<float>::infinity();
    };
}

// ---- L1Ball ----

// Moreau's identity: X minus the proximal point of r * (the dual norm),
// here kp::Linf per column or row with weight 1.
std::function<void(double*)> l1ByMoreau(const Var& x, int axis, double r) {
    // The dual is a local that is gone by the time the returned lambda runs, so the operator taken
    // from it has to stand on its own. The axis is set before proxOp() is asked for, since the
    // constructor call does not pass one.
    Linf dual(1.0, x);
    dual.axis = axis;
    const ProxOp linf = dual.proxOp();
    const std::size_t n = Shape{x.rows(), x.cols()}.count();
    // The radius serves as the step of the dual's proximal operator. A negative radius becomes
    // step 0, where the proximal point is X itself and the difference is the origin.
    const double b = std::max(r, 0.0);
    return [linf, n, b](double* v) {
        // The operator overwrites v, so the start values are copied first. For a column (3, 1) and
        // radius 2 the proximal point is (1, 1), and the difference (2, 0) has absolute sum 2.
        const std::vector<double> start(v, v + n);
        linf(b, v);
        for (std::size_t i = 0; i < n; ++i) v[i] = start[i] - v[i];
    };
}

// Chooses the route by axis: groups go through the dual norm, the whole array through the sorted
// flat projection.
std::function<void(double*)> l1Projector(const Var& x, int axis, double r) {
    if (axis == 0 || axis == 1) return l1ByMoreau(x, axis, r);
    // The refusal waits until the operator runs: building it succeeds, and checkMaxAxis then
    // throws before the array is touched.
    if (axis != -1) return [axis](double*) { checkMaxAxis(axis); };
    return [s = Shape{x.rows(), x.cols()}, r](double* v) { projectL1BallFlat(v, s.rows, s.cols, r); };
}

// Takes any axis, unlike l1Projector: inL1Ball has a meaning for values other than 0 and 1, so
// nothing is refused here.
auto l1Holds(Shape s, int axis, double r) {
    return [s, axis, r](const double* v) { return inL1Ball(v, s.rows, s.cols, axis, r); };
}

// ---- L2Ball ----

auto l2Projector(Shape s, int axis, double r) {
    // The axis is passed on unchecked, because projectL2Ball gives every value of it a meaning.
    return [s, axis, r](double* v) { projectL2Ball(v, s.rows, s.cols, axis, r); };
}

auto l2Holds(Shape s, int axis, double r) {
    return [s, axis, r](const double* v) { return inL2Ball(v, s.rows, s.cols, axis, r); };
}

// ---- LinfBall ----

auto linfProjector(Shape s, double r) {
    return [s, r](double* v) { projectLinfBall(v, s.rows, s.cols, r); };
}

auto linfHolds(Shape s, double r) {
    return [s, r](const double* v) { return inLinfBall(v, s.rows, s.cols, r); };
}

// ---- NuclearNormBall ----

auto nuclearProjector(Shape s, double r) {
    return [s, r](double* v) { projectNuclearNormBall(v, s.rows, s.cols, r); };
}

auto nuclearHolds(Shape s, double r) {
    return [s, r](const double* v) { return inNuclearNormBall(v, s.rows, s.cols, r); };
}

// Shared text form of the balls. The axis is not printed, so two L2 balls that differ only in
// their axis look the same in a dump.
std::ostream& printBall(std::ostream& os, const char* name, const Var& x, double r) {
    return os << name << "( " << x.toString() << ", " << r << " )";
}

}  // namespace

// ---- L1Ball ----

L1Ball::L1Ball(Var x, double r) : radius(r) { vars.push_back(std::move(x)); }
L1Ball::~L1Ball() = default;

// The copy takes the variable, radius and axis along; operators obtained from the original
// captured values and do not depend on either object.
std::shared_ptr<ProximalFunction> L1Ball::clone() const { return std::make_shared<L1Ball>(*this); }
std::string L1Ball::name() const { return "L1Ball"; }
// The radius is a plain double and not a ValuePtr, so there is no parameter to report.
void L1Ball::collectParams(std::set<ValuePtr>&) const {}
// Passes the variable rather than its shape, since the column and row route has to construct a
// Linf over it.
ProxOp L1Ball::proxOp() { return projectionOp(l1Projector(firstVar(), axis, radius)); }
ProxOpF L1Ball::proxOpF() { return projectionOpF(shapeOf(*this), l1Projector(firstVar(), axis, radius)); }
ValueOp L1Ball::valueOp() { return indicatorOp(l1Holds(shapeOf(*this), axis, radius)); }
ValueOpF L1Ball::valueOpF() { return indicatorOpF(shapeOf(*this), l1Holds(shapeOf(*this), axis, radius)); }

std::ostream& L1Ball::print(std::ostream& os, const DumpOptions*) const {
    return printBall(os, "L1Ball", firstVar(), radius);
}

// ---- L2Ball ----

L2Ball::L2Ball(Var x, double r) : radius(r) { vars.push_back(std::move(x)); }
// The axis is stored as given, with no check; its meaning is settled when an operator runs.
L2Ball::L2Ball(Var x, double r, int a) : radius(r), axis(a) { vars.push_back(std::move(x)); }
L2Ball::~L2Ball() = default;

std::shared_ptr<ProximalFunction> L2Ball::clone() const { return std::make_shared<L2Ball>(*this); }
std::string L2Ball::name() const { return "L2Ball"; }
void L2Ball::collectParams(std::set<ValuePtr>&) const {}
ProxOp L2Ball::proxOp() { return projectionOp(l2Projector(shapeOf(*this), axis, radius)); }
ProxOpF L2Ball::proxOpF() { return projectionOpF(shapeOf(*this), l2Projector(shapeOf(*this), axis, radius)); }
ValueOp L2Ball::valueOp() { return indicatorOp(l2Holds(shapeOf(*this), axis, radius)); }
ValueOpF L2Ball::valueOpF() { return indicatorOpF(shapeOf(*this), l2Holds(shapeOf(*this), axis, radius)); }

std::ostream& L2Ball::print(std::ostream& os, const DumpOptions*) const {
    return printBall(os, "L2Ball", firstVar(), radius);
}

// ---- LinfBall ----

LinfBall::LinfBall(Var x, double r) : radius(r) { vars.push_back(std::move(x)); }
LinfBall::~LinfBall() = default;

std::shared_ptr<ProximalFunction> LinfBall::clone() const { return std::make_shared<LinfBall>(*this); }
std::string LinfBall::name() const { return "LinfBall"; }
void LinfBall::collectParams(std::set<ValuePtr>&) const {}
// The axis field is not handed over, as the bound on the largest entry does not depend on it.
ProxOp LinfBall::proxOp() { return projectionOp(linfProjector(shapeOf(*this), radius)); }
ProxOpF LinfBall::proxOpF() { return projectionOpF(shapeOf(*this), linfProjector(shapeOf(*this), radius)); }
ValueOp LinfBall::valueOp() { return indicatorOp(linfHolds(shapeOf(*this), radius)); }
ValueOpF LinfBall::valueOpF() { return indicatorOpF(shapeOf(*this), linfHolds(shapeOf(*this), radius)); }

std::ostream& LinfBall::print(std::ostream& os, const DumpOptions*) const {
    return printBall(os, "LinfBall", firstVar(), radius);
}

// ---- NuclearNormBall ----

NuclearNormBall::NuclearNormBall(Var x, double r) : radius(r) { vars.push_back(std::move(x)); }
NuclearNormBall::~NuclearNormBall() = default;

std::shared_ptr<ProximalFunction> NuclearNormBall::clone() const { return std::make_shared<NuclearNormBall>(*this); }
std::string NuclearNormBall::name() const { return "NuclearNormBall"; }
void NuclearNormBall::collectParams(std::set<ValuePtr>&) const {}
ProxOp NuclearNormBall::proxOp() { return projectionOp(nuclearProjector(shapeOf(*this), radius)); }

ProxOpF NuclearNormBall::proxOpF() {
    return projectionOpF(shapeOf(*this), nuclearProjector(shapeOf(*this), radius));
}

// Each evaluation computes the singular values afresh, so this test costs far more than the
// entrywise ones.
ValueOp NuclearNormBall::valueOp() { return indicatorOp(nuclearHolds(shapeOf(*this), radius)); }

ValueOpF NuclearNormBall::valueOpF() {
    return indicatorOpF(shapeOf(*this), nuclearHolds(shapeOf(*this), radius));
}

std::ostream& NuclearNormBall::print(std::ostream& os, const DumpOptions*) const {
    return printBall(os, "NuclearNormBall", firstVar(), radius);
}

}  // namespace kp
