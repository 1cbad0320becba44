/*
 * Keeps a separable function of one variable as a kind code with three parameter values, and
 * answers structural questions about it: valid, convex, zero, affine, and its linear and constant
 * parts. The constructors begin with default parameters, and those given a variable call
 * normalizeVar, which turns a variable of several columns and its larger parameters into columns.
 * The element-wise reads by row depend on that layout. The weight stays apart from coef, so
 * isConvex, affineConstant and linearCoefficients multiply it in themselves.
 */
#include "Model/ZORV/ProximalLib/BasicPFun.h"

#include <cmath>
#include <utility>

#include "CAS/ScalarValue.h"
#include "CAS/values/ValueArith.h"
#include "CAS/values/ValueReshape.h"
#include "matrices/Matrix.h"
#include "matrices/ToMatrix.h"
#include "runtime/Exception.h"

namespace kp {

bool isScalarParam(const Value& v) { return v.rows == 1 && v.cols == 1 && v.constant; }

namespace {

// Ignores the constant flag, unlike isScalarParam: layout depends on the shape alone, while
// standing for many elements also needs the flag.
bool isOneByOne(const Value& v) { return v.rows == 1 && v.cols == 1; }

// v in x's shape: reshaped (logical column-major, the order a flattened
// variable keeps) when it has x's element count, else tiled over x; a
// 1 x 1 value, or one already in x's shape, as it is.
ValuePtr laidOver(ValuePtr v, const Var& x) {
    // Without a valid view there is no shape to lay the value over, so it is returned unchanged.
    if (!x.hasValidView() || isOneByOne(*v) || (v->rows == x.rows() && v->cols == x.cols())) return v;
    const long long count = static_cast<long long>(v->rows) * v->cols;
    // Over a 6 x 1 variable, a 2 x 3 value is reshaped and its element (0, 1) lands in row 2. A
    // value with another element count is tiled instead.
    if (count == static_cast<long long>(x.rows()) * x.cols()) return valueReshape(v, x.shape());
    return tileValue(x.rows(), x.cols(), std::move(v));
}

// Element i of a parameter: a scalar stands for every element.
double paramAt(const Value& v, int i) { return isScalarParam(v) ? v.at(0, 0) : v.at(i, 0); }

// Calls f(element) for every element, column by column; a scalar parameter
// gives its one element.
template <class F>
bool anyElement(const Value& v, F f) {
    // The walk stops at the first element for which f is true; a value without elements gives
    // false.
    if (isScalarParam(v)) return f(v.at(0, 0));
    for (int j = 0; j < v.cols; ++j)
        for (int i = 0; i < v.rows; ++i)
            if (f(v.at(i, j))) return true;
    return false;
}

}  // namespace

// ---- construction ----

BasicPFun::BasicPFun() { setDefaultParams(); }

BasicPFun::BasicPFun(int k) : BasicPFun() { kind = k; }

BasicPFun::BasicPFun(int k, ValuePtr a, ValuePtr b, ValuePtr c) : BasicPFun() {
    scale = trelm::toMatrix(a, true);
    offset = trelm::toMatrix(b, true);
    coef = trelm::toMatrix(c, true);
    kind = k;
    normalizeVar();
}

// normalizeVar is virtual, but called from a constructor it runs this class's version. The first
// call already makes the variable a column, so the second returns at its column test.
BasicPFun::BasicPFun(int k, ValuePtr a, const Var& x) : BasicPFun() {
    scale = trelm::toMatrix(a, true);
    if (vars.empty()) vars.push_back(x);
    else vars.front() = x;
    normalizeVar();
    kind = k;
    normalizeVar();
}

BasicPFun::BasicPFun(int k, const Var& x) : BasicPFun() {
    if (vars.empty()) vars.push_back(x);
    else vars.front() = x;
    normalizeVar();
    kind = k;
    normalizeVar();
}

BasicPFun::BasicPFun(const BasicPFun& other) = default;

// The source keeps its variable and weight but loses its parameters, so methods that dereference
// them, such as isZero, must not be called on it before new ones are set.
BasicPFun::BasicPFun(BasicPFun&& other) noexcept
    : BatchScalarProxFun(static_cast<const BatchScalarProxFun&>(other)),
      kind(other.kind),
      scale(std::move(other.scale)),
      offset(std::move(other.offset)),
      coef(std::move(other.coef)) {}

BasicPFun::~BasicPFun() = default;

std::shared_ptr<ProximalFunction> BasicPFun::clone() const { return std::make_shared<BasicPFun>(*this); }

std::shared_ptr<BasicPFun> makeSharedBasicPFun(const BasicPFun& f) { return std::make_shared<BasicPFun>(f); }

std::string BasicPFun::name() const { return basicKindName(kind); }

// The set holds pointers, so a value shared by two parameters is inserted once; null parameters
// are skipped.
void BasicPFun::collectParams(std::set<ValuePtr>& params) const {
    for (const ValuePtr& p : {scale, offset, coef})
        if (p) params.insert(p);
}

// The operators apply the weight, so convexity is judged on weight * c: a
// negative weight over a positive c is just as non-convex as a negative c.
bool BasicPFun::isConvex() const {
    if (kind == kIdentityKind || kind == kZeroKind) return true;
    if (!coef) return true;
    // Needs its own test because comparisons with NaN are false, so the element check below would
    // report the function as convex.
    if (std::isnan(weight)) return false;
    const double w = weight;
    return !anyElement(*coef, [w](double c) { return w * c < 0.0; });
}

// ---- setters ----

void BasicPFun::setScale(ValuePtr&& a) { scale = std::move(a); }
void BasicPFun::setScaleValue(double a) { scale = makeCheckedScalarValue(a); }
// Stored as given, without the layout step of setOffset; isValid is what later compares the shape
// with the variable.
void BasicPFun::setCoef(ValuePtr&& c) { coef = std::move(c); }
void BasicPFun::setCoefValue(double c) { coef = makeCheckedScalarValue(c); }
void BasicPFun::setOffsetValue(double b) { offset = makeCheckedScalarValue(b); }

// The layout uses the variable present at the time of the call, so set the variable first; a later
// change of variable does not lay the offset out again.
void BasicPFun::setOffset(ValuePtr b) {
    offset = b ? laidOver(std::move(b), getVar()) : std::move(b);
}

void BasicPFun::setDefaultParams() {
    scale = makeCheckedScalarValueInt(1);
    offset = makeCheckedScalarValueInt(0);
    coef = makeCheckedScalarValueInt(1);
}

// ---- normalisation ----

void BasicPFun::normalizeVar() {
    Var x = getVar();
    if (x.cols() <= 1) return;
    x.flattenToColumn();
    vars.front() = x;
    // The variable is now a column, so this inner call returns at the column test and the
    // reshaping below runs once. For a column variable the parameters are not reshaped at all.
    normalizeVar();
    const int n = x.rows();
    for (ValuePtr* p : {&scale, &offset, &coef})
        if (*p && !isOneByOne(**p)) *p = valueReshape(*p, MatrixShape(n, 1));
}

// ---- structural tests ----

int BasicPFun::rows() const {
    int n = vars.empty() ? 0 : vars.front().rows();
    for (const ValuePtr& p : {scale, offset, coef})
        if (p && p->rows > n) n = p->rows;
    return n;
}

// The null checks come first because the later loops dereference the three parameters.
bool BasicPFun::isValid() const {
    for (const ValuePtr& p : {scale, offset, coef})
        if (!p || !p->valid || !p->isDimConsistent() || p->hasVar()) return false;
    if (vars.empty() || !vars.front().hasValidView()) return false;
    const Var& x = vars.front();
    for (const ValuePtr& p : {scale, offset, coef})
        if (!isOneByOne(*p) && (p->rows != x.rows() || p->cols != x.cols())) return false;
    // An unknown kind code makes this false, so it gets the same c >= 0 requirement as the
    // indicator kinds.
    const bool coefMayBeNegative = kind >= 0 && kind < kBasicKindCount && !isIndicatorKind(kind);
    if (!coefMayBeNegative && anyElement(*coef, [](double c) { return c < 0.0; })) return false;
    return true;
}

// For an indicator with a = 0 the argument is the constant -b, so the question is whether -b lies
// in the set: b = -0.5 gives 0.5, inside [0, 1]. Except for the equality kind, a b that is not
// scalar answers false, even if each element would qualify.
bool BasicPFun::isStructurallyZero() const {
    if (!isIndicatorKind(kind)) return coef->isZero() || kind == kZeroKind;
    if (!scale->isZero()) return false;
    const bool scalarB = isScalarParam(*offset);
    const double b = scalarB ? offset->at(0, 0) : 0.0;
    switch (kind) {
        case kIndBox01Kind: return scalarB && b >= -1.0 && b <= 0.0;
        case kIndEq0Kind: return offset->isZero();
        case kIndGe0Kind: return scalarB && b <= 0.0;
        default: return scalarB && b >= 0.0;  // indLe0
    }
}

bool BasicPFun::isZero() const {
    if (isStructurallyZero()) return true;
    if (!scale->isZero()) return false;
    // An unknown kind with a zero scale counts as zero; the check also keeps such a code away from
    // scalarKindValue.
    if (kind < 0 || kind >= kBasicKindCount) return true;
    for (int i = 0; i < offset->rows; ++i)
        if (!(scalarKindValue(kind, -paramAt(*offset, i)) == 0.0)) return false;
    return true;
}

bool BasicPFun::isAffine() const {
    return coef->isZero() || isStructurallyZero() || scale->isZero() || kind == kIdentityKind ||
           kind == kZeroKind;
}

// The sums run over c and b as given; the weight multiplies the result, as
// it multiplies the function in every operator.
double BasicPFun::affineConstant() const {
    // Only the identity kind contributes here, also where isAffine is true for another reason such
    // as a zero scale.
    if (kind != kIdentityKind || offset->isZero()) return 0.0;
    const bool cs = isScalarParam(*coef), bs = isScalarParam(*offset);
    double sum = 0.0;
    if (cs && bs) {
        const Var x = firstVar();
        // One product stands for the whole sum: 3 elements with c = 2 and b = 4 sum to 24, and a
        // weight of 0.5 makes the result -12.
        sum = x.rows() * x.cols() * coef->at(0, 0) * offset->at(0, 0);
    } else if (cs || bs) {
        // Walks the operand that has elements and multiplies by the scalar one.
        const Value& walk = cs ? *offset : *coef;
        const double k = cs ? coef->at(0, 0) : offset->at(0, 0);
        for (int j = 0; j < walk.cols; ++j)
            for (int i = 0; i < walk.rows; ++i) sum += k * walk.at(i, j);
    } else {
        for (int j = 0; j < coef->cols; ++j)
            for (int i = 0; i < coef->rows; ++i) sum += coef->at(i, j) * readOperand(*offset, i, j);
    }
    return -(weight * sum);
}

std::vector<double> BasicPFun::linearCoefficients() const {
    std::vector<double> out = elementCoefficients();
    for (double& e : out) e *= weight;
    return out;
}

std::vector<double> BasicPFun::elementCoefficients() const {
    const Var x = firstVar();
    const int n = x.rows() * x.cols();
    std::vector<double> out(static_cast<std::size_t>(n > 0 ? n : 0), 0.0);
    if (isZero() || coef->isZero() || scale->isZero() || kind != kIdentityKind) return out;
    const bool cs = isScalarParam(*coef), as = isScalarParam(*scale);
    if (cs && as) {
        const double k = coef->at(0, 0) * scale->at(0, 0);
        for (double& e : out) e = k;
        return out;
    }
    // Walks coef unless coef is the scalar one, so the loop covers the larger operand.
    const Value& walk = cs ? *scale : *coef;
    for (int j = 0; j < walk.cols; ++j)
        for (int i = 0; i < walk.rows; ++i) {
            // Column-major position: element (1, 2) of a value with 4 rows goes to 9. Positions
            // past the variable's element count are dropped, and those not reached stay 0.
            const long long at = static_cast<long long>(j) * walk.rows + i;
            if (at >= n) continue;
            const double p = cs   ? scale->at(i, j) * coef->at(0, 0)
                             : as ? coef->at(i, j) * scale->at(0, 0)
                                  : coef->at(i, j) * readOperand(*scale, i, j);
            out[static_cast<std::size_t>(at)] = p;
        }
    return out;
}

// ---- scaling ----

void BasicPFun::scaleWeight(ValuePtr s) {
    // The factor goes into coef and weight keeps its value, so linearCoefficients and
    // affineConstant pick up both.
    if (!s || !coef) return;
    // The variable is already flattened to a column: a factor in the shape
    // the variable had is laid out over that column the same way (logical
    // column-major), so each factor meets its own element.
    coef = valueDotTimes(1.0, 0, coef, 0, laidOver(std::move(s), getVar()));
}

}  // namespace kp
