// Construction, shape, membership and the predicates of kp::Constraint.
#include "CAS/linear/Constraint.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "CAS/ScalarValue.h"
#include "CAS/values/RoundingTolerance.h"
#include "CAS/values/ValueArith.h"
#include "CAS/values/ValueReshape.h"

namespace kp {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTol = 1e-30;

// A bound moved from a constant smaller than the form (a row or a column
// repeated over it, as a broadcast operand of a sum leaves it) is laid over
// every element of the form, so that each element reads its own bound.
ValuePtr laidOverForm(ValuePtr v, const Linear& form) {
    // For a 3 x 4 form, a 3 x 1 bound is tiled to 3 x 4; untiled, boundAt would read it at columns
    // 1 to 3, which it does not have. A 1 x 1 bound stays small, and a shape that cannot be
    // repeated this way, such as 2 x 1, is passed through without raising.
    const int r = form.rows(), c = form.cols();
    if ((v->rows == 1 && v->cols == 1) || (v->rows == r && v->cols == c)) return v;
    if ((v->rows == 1 || v->rows == r) && (v->cols == 1 || v->cols == c)) return tileValue(r, c, std::move(v));
    return v;
}

// The constant moved to the bound side of "form (sense) number": number - c,
// or -1 * c for the number 0 (the checked 0 on a homogeneous form).
ValuePtr movedBound(const Linear& form, double number) {
    // For the form 2*x + 3, the number 7 gives the bound 7 - 3 = 4, and the number 0 gives -1 * 3
    // = -3.
    if (number != 0.0) return laidOverForm(constantMinusValue(number, form.constantValue()), form);
    if (!form.isHomogeneous()) return laidOverForm(constantTimesValue(-1.0, form.constantValue()), form);
    return makeCheckedScalarValueInt(0);
}

}  // namespace

Constraint::Constraint()
    : lo(makeCheckedScalarValue(-kInf)), hi(makeCheckedScalarValue(kInf)) {}

Constraint::Constraint(const Var& x, const Var& y) : Constraint() {
    form.addVarTerm(1.0, x);
    form.addVarTerm(-1.0, y);
    hi = makeCheckedScalarValueInt(0);
    lo = hi;
}

Constraint::Constraint(double l, const Var& x, double h) : Constraint() {
    form.addVarTerm(1.0, x);
    lo = makeCheckedScalarValue(l);
    hi = makeCheckedScalarValue(h);
}

Constraint::Constraint(double l, Linear&& f, double h) : Constraint() {
    form = std::move(f);
    // Simplification comes first because the homogeneity test and the constant read below must see
    // the final constant part.
    form.simplify();
    if (form.isHomogeneous()) {
        lo = makeCheckedScalarValue(l);
        hi = makeCheckedScalarValue(h);
    } else {
        const ValuePtr c = form.constantValue();
        // With l = 1, h = 5 and c = 2 the bounds become -1 and 3. An infinite bound stays infinite
        // for a finite c.
        lo = laidOverForm(constantMinusValue(l, c), form);
        hi = laidOverForm(constantMinusValue(h, c), form);
    }
    // This must follow the bound computation, which still reads the constant part that is dropped
    // here.
    form.removeConstantPart();
}

Constraint::Constraint(Linear&& f, int s, double number) : Constraint() {
    form = std::move(f);
    form.simplify();
    ValuePtr v = movedBound(form, number);
    // Only the side named by the sense is replaced; the other keeps the infinity set by the
    // delegated default constructor.
    boundBySense(s, std::move(v));
    form.removeConstantPart();
}

void Constraint::boundBySense(int s, ValuePtr v) {
    if (s == 0) {
        hi = v;
        lo = hi;
    } else if (s == 1) {
        hi = std::move(v);
    } else {
        lo = std::move(v);
    }
}

Constraint::Constraint(ValuePtr l, Linear&& f, ValuePtr h)
    : form(std::move(f)), lo(std::move(l)), hi(std::move(h)) {}

Constraint::Constraint(const Constraint& other) = default;

// The bounds are copied rather than moved, so the source still points to its lo and hi, and rows()
// and cols(), which dereference both, keep working on it.
Constraint::Constraint(Constraint&& other) noexcept
    : form(std::move(other.form)), lo(other.lo), hi(other.hi), coverState(other.coverState),
      elementBounds(other.elementBounds) {
    other.form.terms.clear();
}

Constraint& Constraint::operator=(const Constraint& other) = default;

Constraint& Constraint::operator=(Constraint&& other) noexcept {
    // Without this test a self-move would reach the clear() below and lose the constraint's own
    // terms.
    if (this == &other) return *this;
    form.terms = std::move(other.form.terms);
    other.form.terms.clear();
    form.constant = other.form.constant;
    form.flag = other.form.flag;
    lo = other.lo;
    hi = other.hi;
    coverState = other.coverState;
    elementBounds = other.elementBounds;
    return *this;
}

Constraint::~Constraint() = default;

Constraint makeEqualityConstraint(const Linear& form, double number) { return Constraint(Linear(form), 0, number); }

Constraint makeGreaterEqualConstraint(const Linear& form, double number) {
    return Constraint(Linear(form), 2, number);
}

// ---- shape and membership ----

int Constraint::rows() const { return std::max({lo->rows, hi->rows, form.rows()}); }
int Constraint::cols() const { return std::max({lo->cols, hi->cols, form.cols()}); }

void Constraint::collectVars(std::set<Var>& out) const {
    for (const LinTerm& t : form.terms) out.insert(t.var);
}

std::set<Var> Constraint::varSet() const {
    std::set<Var> out;
    collectVars(out);
    return out;
}

void Constraint::collectParams(std::set<ValuePtr>& out) const {
    // The kp:: qualifier is needed because the member function of the same name hides the free
    // one.
    kp::collectParams(lo, out);
    kp::collectParams(hi, out);
    for (const LinTerm& t : form.terms)
        if (t.left) kp::collectParams(t.left, out);
}

std::vector<Memory> Constraint::memories() const {
    // Sorted and without repeats, as a set would give them, without a node
    // per term: most constraints have a term or two.
    std::vector<Memory> blocks;
    blocks.reserve(form.terms.size());
    for (const LinTerm& t : form.terms) blocks.push_back(t.var.memory());
    if (blocks.size() < 2) return blocks;
    // Sorting brings repeats together, since unique drops only adjacent ones: blocks B, A, B
    // become A, B, B and then A, B. Two blocks count as the same when neither orders before the
    // other, which is the equivalence std::set uses.
    std::stable_sort(blocks.begin(), blocks.end());
    blocks.erase(std::unique(blocks.begin(), blocks.end(),
                             [](const Memory& a, const Memory& b) { return !(a < b) && !(b < a); }),
                 blocks.end());
    return blocks;
}

ValuePtr Constraint::coefficientOf(const Var& x) const {
    // The search stops at the first match, so in an unsimplified form with two terms on x the
    // coefficients are not added up.
    for (const LinTerm& t : form.terms)
        if (t.isOnVar(x)) return t.coefficientValue();
    return makeCheckedScalarValueInt(0);
}

ValuePtr Constraint::coefficientOfMemory(const Memory& m) const {
    const Var whole(m);
    // The whole-block variable takes precedence, and the range variable is tried only when no term
    // is on it. If neither occurs, coefficientOf returns the scalar 0.
    for (const LinTerm& t : form.terms)
        if (t.isOnVar(whole)) return coefficientOf(whole);
    return coefficientOf(Var(m, IndexRangeList{{0, static_cast<std::uint64_t>(m.size)}}));
}

// ---- predicates ----

double Constraint::boundAt(const Value& b, int r, int c) {
    if (b.rows == 1 && b.cols == 1 && b.constant) return b.at(0, 0);
    return b.at(r, c);
}

namespace {

// Whether pred(lo, hi) holds at every element of the constraint.
template <class Pred>
bool everyElement(const Constraint& k, double (*read)(const Value&, int, int), Pred pred) {
    // The reader is passed in because boundAt is a private member that this free function cannot
    // name. A constraint with no elements satisfies any predicate.
    const int R = k.rows(), C = k.cols();
    for (int c = 0; c < C; ++c)
        for (int r = 0; r < R; ++r)
            if (!pred(read(*k.lo, r, c), read(*k.hi, r, c))) return false;
    return true;
}

// Reads the bound directly over its own shape, without broadcasting, so a 1 x 1 infinity is
// settled by one read however large the form is.
template <class Pred>
bool everyOwnElement(const Value& b, Pred pred) {
    for (int c = 0; c < b.cols; ++c)
        for (int r = 0; r < b.rows; ++r)
            if (!pred(b.at(r, c))) return false;
    return true;
}

}  // namespace

bool Constraint::isEquality() const {
    // Two equal infinities do not make an equality: their difference is NaN and both comparisons
    // fail. Near magnitude 1 neighbouring doubles differ by about 2e-16, so the tolerance matters
    // only between tiny values.
    return everyElement(*this, &boundAt, [](double l, double h) { return l - h >= -kTol && h - l >= -kTol; });
}

bool Constraint::isInfeasible() const {
    // One empty element interval is enough: no point satisfies the whole
    // constraint then.
    return !everyElement(*this, &boundAt, [](double l, double h) { return !exceedsBeyondRounding(l, h); });
}

bool Constraint::hasNoUpperBound() const {
    return everyOwnElement(*hi, [](double v) { return !(kInf > v); });
}

bool Constraint::hasNoLowerBound() const {
    return everyOwnElement(*lo, [](double v) { return !(v > -kInf); });
}

bool Constraint::hasFiniteBounds() const {
    return everyElement(*this, &boundAt, [](double l, double h) { return l > -kInf && h < kInf; });
}

bool Constraint::hasUniformKind() const {
    // With lo = [-infinity, 0] and hi = [1, 1] the first element has only an upper bound and the
    // second is ranged, so all four tests fail. One side absent everywhere is enough, even if the
    // other side mixes finite and infinite elements.
    return isEquality() || hasNoLowerBound() || hasNoUpperBound() || hasFiniteBounds();
}

bool Constraint::isScalarPlain() const { return rows() == 1 && cols() == 1 && form.hasOnlyScalarTerms(); }

bool Constraint::isTwoVarZeroEquality() const {
    if (!isScalarPlain()) return false;
    // Element (0, 0) is the only one to check, because isScalarPlain has already established a 1 x
    // 1 constraint.
    if (boundAt(*lo, 0, 0) != 0.0 || boundAt(*hi, 0, 0) != 0.0) return false;
    // Fewer terms pass too, so x == 0 qualifies as well as x - y == 0.
    if (form.terms.size() > 2) return false;
    return std::all_of(form.terms.begin(), form.terms.end(), [](const LinTerm& t) {
        return t.hasVar() && t.var.view->rows() == 1 && t.var.view->cols() == 1;
    });
}

bool Constraint::isAlwaysSatisfied() const {
    if (form.terms.empty())
        return everyElement(*this, &boundAt, [](double l, double h) {
            // The form is worth 0 here, so bounds -1 and 2 hold while 1 and 2 do not.
            return !exceedsBeyondRounding(l, 0.0) && !exceedsBeyondRounding(0.0, h);
        });
    // Only exact infinities count, so a bound of -1e30 or a NaN gives false, unlike
    // hasNoLowerBound, which takes NaN as absent.
    return everyElement(*this, &boundAt, [](double l, double h) { return l == -kInf && h == kInf; });
}

bool Constraint::isWellFormed() const {
    // Parameters are accepted in the bounds; only decision variables are refused there.
    if (!form.isWellFormed() || lo->hasVar() || hi->hasVar()) return false;
    const MatrixShape s(rows(), cols());
    return lo->shape().fitsOrScalar(s) && hi->shape().isBroadcastCompatible(s) && form.shape().fitsOrScalar(s);
}

int Constraint::sense() const {
    // The order decides overlapping cases: equality is tested first, and a constraint unbounded on
    // both sides reports 2 because the upper side is tested before the lower. Mixed kinds fall
    // through to 3, so 3 alone does not prove that every element is ranged.
    if (isEquality()) return 0;
    if (hasNoUpperBound()) return 2;
    if (hasNoLowerBound()) return 1;
    return 3;
}

bool Constraint::operator==(const Constraint& other) const {
    // Comparing shapes first lets one pair of indices serve both constraints.
    if (MatrixShape(rows(), cols()) != MatrixShape(other.rows(), other.cols())) return false;
    for (int c = 0; c < cols(); ++c)
        for (int r = 0; r < rows(); ++r) {
            // Bounds are compared by value after broadcasting, so a constant scalar 5 matches a 2
            // x 1 bound holding 5 and 5 when the overall shapes agree. A NaN bound makes a
            // constraint unequal even to itself. Neither coverState nor elementBounds takes part.
            if (!(boundAt(*lo, r, c) == boundAt(*other.lo, r, c))) return false;
            if (!(boundAt(*hi, r, c) == boundAt(*other.hi, r, c))) return false;
        }
    return form.equals(other.form);
}

}  // namespace kp
