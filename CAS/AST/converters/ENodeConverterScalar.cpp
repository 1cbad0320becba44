// The builders of the parametrised element-wise kinds ("^", "-x^(1/q)",
// "huber", "bathtub", "squared_bathtub", "scalene", "squaredHinge"), of
// "max" and "min", and of "in_range".
//
// Each function is wanted of the affine argument alpha * x + o of one
// variable x: over x itself when the argument is the bare variable, else
// inside a pre-composition wrapper given alpha and o's per-element values.
// An argument without variable has no function to build; it is refused
// with a null function so that the objective conversion reports it.  A
// huber, bathtub, squared_bathtub or scalene parameter that differs between
// elements is built from basic kinds with per-element scales and offsets;
// the other classes hold a parameter as one number and refuse such a one
// by name.
#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "CAS/AST/ENode.h"
#include "CAS/AST/bounds/ENodeBounds.h"
#include "CAS/AST/converters/ConversionProblem.h"
#include "CAS/AST/converters/ENodeConverterKinds.h"
#include "CAS/values/IntervalBounds.h"
#include "CAS/values/ValueArith.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/ProximalLib/indicators/VarBoundIndicator.h"
#include "Model/ZORV/ProximalLib/norms/MaxMin.h"
#include "Model/ZORV/ProximalLib/precomp/PreComp.h"
#include "Model/ZORV/ProximalLib/scalar/Bathtub.h"
#include "Model/ZORV/ProximalLib/scalar/Huber.h"
#include "Model/ZORV/ProximalLib/scalar/NegativeRoot.h"
#include "Model/ZORV/ProximalLib/scalar/Power.h"
#include "Model/ZORV/ProximalLib/scalar/SquaredBathtub.h"
#include "Model/ZORV/ProximalLib/scalar/SquaredHinge.h"
#include "Model/ZORV/ProximalLib/scalar/Thresholder.h"
#include "matrices/Dense.h"

namespace kp {

namespace {

using FunctionPtr = std::shared_ptr<ProximalFunction>;

// One overload set of wrapper makers as a function object.
#define ZORV_WRAPPER(maker) [](auto&&... a) { return maker(std::forward<decltype(a)>(a)...); }

// o's elements over x, kept alive for the wrapper's constructor (which
// copies them).
struct Offsets {
    explicit Offsets(const ArgumentSplit& s) {
        if (!s.offsetZero) values = elementCoefficients(s.x, s.o);
        present = !s.offsetZero;
    }
    PreCompOffsets get() const { return present ? &values : nullptr; }
    std::vector<double> values;
    bool present = false;
};

// The element-wise family: F(1, x, params...) over the bare variable, else
// the wrapper (alpha, offsets or none, 1, x, params...).
template <class F, class Wrap, class... Params>
ConversionResult elementwise(const Linear& arg, Wrap wrap, Params... params) {
    const ArgumentSplit s = splitArgument(arg);
    if (!s.hasVar) return refused();
    if (isBare(s)) return single(std::make_shared<F>(1.0, s.x, params...));
    const Offsets b(s);
    return single(wrap(s.alpha(), b.get(), 1.0, s.x, params...));
}

// "max" and "min": the wrapper drops offsets whose value is zero.
template <class F, class Wrap>
ConversionResult extremum(const ENode& n, const Linear& arg, Wrap wrap) {
    const ArgumentSplit s = splitArgument(arg);
    if (!s.hasVar) return refused();
    const bool withAxis = !n.intArgs.empty();
    const int axis = withAxis ? n.intArgs.front() : -1;
    if (isBare(s)) {
        if (withAxis) return single(std::make_shared<F>(1.0, s.x, axis));
        return single(std::make_shared<F>(1.0, s.x));
    }
    bool noOffset = false;
    const std::vector<double> values = offsetsOrNone(s, noOffset);
    const PreCompOffsets b = noOffset ? nullptr : &values;
    if (withAxis) return single(wrap(s.alpha(), b, 1.0, s.x, axis));
    return single(wrap(s.alpha(), b, 1.0, s.x));
}

// A parameter of an element function, which the classes hold as one
// number: a constant of one element, or of several equal ones.  One that
// differs between elements is refused by name rather than read as one of
// its entries (or as 0), which would solve another function.
double uniformParameter(const Linear& f, const char* function) {
    const ValuePtr v = f.constantValue();
    if (!v || v->rows * v->cols <= 1) return v && v->rows * v->cols == 1 ? v->at(0, 0) : f.constant;
    const double first = v->at(0, 0);
    for (int j = 0; j < v->cols; ++j)
        for (int i = 0; i < v->rows; ++i)
            if (!(v->at(i, j) == first)) {
                std::ostringstream text;
                text << "\"" << function
                     << "\": a parameter that differs between elements is not supported; give one value";
                throw std::domain_error(text.str());
            }
    return first;
}

// A parameter of several elements that are not all equal.
bool differsBetweenElements(const Linear& f) {
    const ValuePtr v = f.constantValue();
    if (!v || v->rows * v->cols <= 1) return false;
    const double first = v->at(0, 0);
    for (int j = 0; j < v->cols; ++j)
        for (int i = 0; i < v->rows; ++i)
            if (!(v->at(i, j) == first)) return true;
    return false;
}

[[noreturn]] void refuseParameter(const char* function, const char* why) {
    std::ostringstream text;
    text << "\"" << function << "\": " << why;
    throw std::domain_error(text.str());
}

// A column of values, one per element in the variable's storage order.
ValuePtr columnOf(std::vector<double> values) {
    const int n = static_cast<int>(values.size());
    return std::make_shared<trelm::DenseMat<double>>(n, 1, std::move(values));
}

// An argument u = alpha x + o and a parameter d of x's shape, read per
// element of x (storage order): d_i, and o_i (0 without offset).  A
// parameter of another shape, or one with an element that is negative
// (zero too unless `zeroAllowed`) or not finite, is refused by name.
struct ElementParameters {
    Var x;
    double alpha = 1.0;
    std::vector<double> d, o;
};
ElementParameters elementParameters(const ArgumentSplit& s, const Linear& param, const char* function,
                                    bool zeroAllowed) {
    const ValuePtr v = param.constantValue();
    if (v->rows != s.x.rows() || v->cols != s.x.cols())
        refuseParameter(function, "a parameter that differs between elements must have the argument's shape");
    ElementParameters e{s.x, s.alpha(), elementCoefficients(s.x, v), {}};
    bool noOffset = false;
    e.o = offsetsOrNone(s, noOffset);
    if (noOffset) e.o.assign(e.d.size(), 0.0);
    for (double di : e.d)
        if (!std::isfinite(di) || di < 0.0 || (di == 0.0 && !zeroAllowed))
            refuseParameter(function, zeroAllowed ? "a parameter that differs between elements must be >= 0 and "
                                                    "finite in every element"
                                                  : "a parameter that differs between elements must be positive "
                                                    "and finite in every element");
    return e;
}

// c_i h(a_i x_i - b_i) of a basic kind, the three given per element.
std::shared_ptr<BasicPFun> basicPerElement(int kind, const Var& x, std::vector<double> a, std::vector<double> b,
                                           std::vector<double> c) {
    auto f = std::make_shared<BasicPFun>(kind, x);
    f->setScale(columnOf(std::move(a)));
    f->setOffset(columnOf(std::move(b)));
    f->setCoef(columnOf(std::move(c)));
    return f;
}

// huber(u, d) with a threshold d_i of its own per element:
// huber_d(u) = d^2 huber_1(u / d) for d > 0, so it is the basic Huber kind
// c_i h(a_i x_i - b_i) with a_i = alpha / d_i, b_i = -o_i / d_i and
// c_i = d_i^2, every element at its own scale.
ConversionResult huberPerElement(const Linear& arg, const Linear& param) {
    const ArgumentSplit s = splitArgument(arg);
    if (!s.hasVar) return refused();
    const ElementParameters e = elementParameters(s, param, "huber", false);
    const std::size_t n = e.d.size();
    std::vector<double> a(n), b(n), c(n);
    for (std::size_t i = 0; i < n; ++i) {
        a[i] = e.alpha / e.d[i];
        b[i] = -e.o[i] / e.d[i];
        c[i] = e.d[i] * e.d[i];
    }
    return single(basicPerElement(kHuberKind, e.x, std::move(a), std::move(b), std::move(c)));
}

// bathtub(u, d) = max(|u| - d, 0) with d_i >= 0 of its own per element is
// max(u - d, 0) + max(-u - d, 0): at most one side is positive.  The
// squared form, 1/2 max(|u| - d, 0)^2, squares each side: 1/2 of the
// squared hinge max(1 - v, 0)^2 with v = 1 + d -+ u.  Two basic pieces of
// x, each with its offsets.
ConversionResult bathtubPerElement(const Linear& arg, const Linear& param, bool squared) {
    const ArgumentSplit s = splitArgument(arg);
    if (!s.hasVar) return refused();
    const ElementParameters e = elementParameters(s, param, squared ? "squared_bathtub" : "bathtub", true);
    const std::size_t n = e.d.size();
    ConversionResult r;
    for (double side : {1.0, -1.0}) {
        // The side's term max(side u - d, 0) (squared): side u - d is
        // side alpha x - (d - side o).
        std::vector<double> a(n), b(n);
        for (std::size_t i = 0; i < n; ++i) {
            a[i] = side * e.alpha;
            b[i] = e.d[i] - side * e.o[i];
            if (squared) {
                // max(t, 0)^2 = max(1 - v, 0)^2 with v = 1 - t = -a x + (1 + b).
                a[i] = -a[i];
                b[i] = -(1.0 + b[i]);
            }
        }
        // The squared form is 1/2 max(|u| - d, 0)^2.
        r.functions.push_back(basicPerElement(squared ? kSquaredHingeKind : kMaxPos0Kind, e.x, std::move(a),
                                              std::move(b), std::vector<double>(n, squared ? 0.5 : 1.0)));
    }
    return r;
}

// The values of a parameter per element of x: one value for all, or a
// value of x's shape read in x's storage order; anything else is refused.
std::vector<double> valuesOverElements(const Var& x, const Linear& param, const char* function) {
    const ValuePtr v = param.constantValue();
    const std::size_t n = static_cast<std::size_t>(x.rows()) * static_cast<std::size_t>(x.cols());
    if (!v || v->rows * v->cols <= 1) return std::vector<double>(n, v ? v->at(0, 0) : param.constant);
    if (v->rows != x.rows() || v->cols != x.cols())
        refuseParameter(function, "a parameter that differs between elements must have the argument's shape");
    return elementCoefficients(x, v);
}

// scalene(u; a, b) = a u (u < 0), b u (u >= 0) with a_i, b_i of their own
// per element is a u + (b - a) max(u, 0): the identity and max(., 0)
// kinds, each c_i h(alpha x_i + o_i).  b_i < a_i would make it concave
// there, which no piece solves.
ConversionResult scalenePerElement(const Linear& arg, const Linear& lowSlope, const Linear& highSlope) {
    const ArgumentSplit s = splitArgument(arg);
    if (!s.hasVar) return refused();
    const std::vector<double> a = valuesOverElements(s.x, lowSlope, "scalene");
    const std::vector<double> b = valuesOverElements(s.x, highSlope, "scalene");
    bool noOffset = false;
    std::vector<double> o = offsetsOrNone(s, noOffset);
    const std::size_t n = a.size();
    if (noOffset) o.assign(n, 0.0);
    std::vector<double> rise(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(a[i]) || !std::isfinite(b[i]) || b[i] < a[i])
            refuseParameter("scalene", "slopes that differ between elements need a <= b, both finite, in every "
                                       "element");
        rise[i] = b[i] - a[i];
    }
    std::vector<double> minusO(n);
    for (std::size_t i = 0; i < n; ++i) minusO[i] = -o[i];
    ConversionResult r;
    r.functions.push_back(basicPerElement(kIdentityKind, s.x, std::vector<double>(n, s.alpha()), minusO, a));
    r.functions.push_back(
        basicPerElement(kMaxPos0Kind, s.x, std::vector<double>(n, s.alpha()), std::move(minusO), std::move(rise)));
    return r;
}

bool isEvenInteger(double p) { return std::isfinite(p) && std::fmod(p, 2.0) == 0.0; }

// The power class is |u|^p; it equals u^p for every u only when p is an
// even integer, and otherwise only where u >= 0.  Solving x^3 as |x|^3 over
// x >= -1 would report a wrong optimum, so any other exponent needs the
// argument known to be non-negative from the problem's bounds.
void requireNonNegativeBase(const ENode& n, double p) {
    if (isEvenInteger(p)) return;
    const ASTProblem* problem = conversionProblem();
    if (problem != nullptr && !n.children.empty() &&
        isNonNegativeInterval(bounds(*problem, n.children.front(), false))) {
        return;
    }
    std::ostringstream text;
    text << "\"^\": u^" << p
         << " is solved as |u|^p, which differs from u^p where u < 0; the base must be known to be >= 0 "
            "(bound it, or use an even integer exponent)";
    throw std::domain_error(text.str());
}

// u^p with an exponent p_i of its own per element of x: one power piece
// per distinct value, each weighted 1 at the elements holding that value
// and 0 elsewhere (a zero weight leaves an element to the other pieces).
// Every value is taken as a single exponent would be: it must be finite,
// and the base known to be >= 0 unless the value is an even integer.
ConversionResult powerPerElement(const ENode& n, const Linear& arg, const Linear& exponent) {
    const ArgumentSplit s = splitArgument(arg);
    if (!s.hasVar) return refused();
    const std::vector<double> p = valuesOverElements(s.x, exponent, "^");
    for (double pi : p)
        if (!std::isfinite(pi)) refuseParameter("^", "an exponent that differs between elements must be finite");
    std::vector<double> distinct = p;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    const Offsets b(s);
    ConversionResult r;
    for (double value : distinct) {
        requireNonNegativeBase(n, value);
        std::vector<double> mask(p.size());
        for (std::size_t i = 0; i < p.size(); ++i) mask[i] = p[i] == value ? 1.0 : 0.0;
        ProximalFunctionPtr f = isBare(s) ? std::make_shared<Power>(1.0, s.x, value)
                                          : makePreBathPower(s.alpha(), b.get(), 1.0, s.x, value);
        auto* batch = dynamic_cast<BatchScalarProxFun*>(f.get());
        if (batch == nullptr) return refused();
        batch->scaleWeight(columnOf(std::move(mask)));
        r.functions.push_back(f);
    }
    return r;
}

}  // namespace

template <>
ConversionResult ENodeConverter<3>::build(RawModel&, int&) {
    if (differsBetweenElements(args[1])) return powerPerElement(*node, args[0], args[1]);
    const double p = uniformParameter(args[1], "^");
    requireNonNegativeBase(*node, p);
    return elementwise<Power>(args[0], ZORV_WRAPPER(makePreBathPower), p);
}

template <>
ConversionResult ENodeConverter<4>::build(RawModel&, int&) {
    return elementwise<NegativeRoot>(args[0], ZORV_WRAPPER(makePreBathNegativeRoot),
                                   uniformParameter(args[1], "-x^(1/q)"));
}

// The Huber parameter is chosen by the node's children: none with one; one
// that differs between elements takes the basic kind at a scale per element.
template <>
ConversionResult ENodeConverter<5>::build(RawModel&, int&) {
    if (node->children.size() < 2) return elementwise<Huber>(args[0], ZORV_WRAPPER(makePreBathHuber));
    if (differsBetweenElements(args[1])) return huberPerElement(args[0], args[1]);
    return elementwise<Huber>(args[0], ZORV_WRAPPER(makePreBathHuber), uniformParameter(args[1], "huber"));
}

template <>
ConversionResult ENodeConverter<6>::build(RawModel&, int&) {
    const ArgumentSplit s = splitArgument(args[0]);
    if (!s.hasVar) return refused();
    const double alpha = s.alpha();
    if (!s.offsetZero) {
        const Offsets b(s);
        return single(makePreBathSquaredHinge(alpha, b.get(), 1.0, s.x));
    }
    if (std::fabs(alpha - 1.0) < 1e-12) return single(std::make_shared<SquaredHinge>(s.x));
    return single(makePreBathSquaredHinge(alpha, nullptr, s.x));
}

// lower <= a * x + o <= upper, element by element, as bounds on x.
template <>
ConversionResult ENodeConverter<7>::build(RawModel&, int&) {
    const ArgumentSplit s = splitArgument(args[0]);
    if (!s.hasVar) return refused();
    const ValuePtr lower = valueMinus(args[1].coefficientSum(), s.o);
    const ValuePtr upper = valueMinus(args[2].coefficientSum(), s.o);
    return single(makeVarBoundIndicator(s.a, s.x, lower, upper));
}

template <>
ConversionResult ENodeConverter<13>::build(RawModel&, int&) {
    return extremum<Max>(*node, args[0], ZORV_WRAPPER(makePreCompMax));
}

template <>
ConversionResult ENodeConverter<38>::build(RawModel&, int&) {
    if (args.size() >= 2 && differsBetweenElements(args[1])) return bathtubPerElement(args[0], args[1], false);
    const double d = args.size() < 2 ? 1.0 : uniformParameter(args[1], "bathtub");
    return elementwise<Bathtub>(args[0], ZORV_WRAPPER(makePreBathBathtub), d);
}

template <>
ConversionResult ENodeConverter<39>::build(RawModel&, int&) {
    if (args.size() >= 2 && differsBetweenElements(args[1])) return bathtubPerElement(args[0], args[1], true);
    const double d = args.size() < 2 ? 1.0 : uniformParameter(args[1], "squared_bathtub");
    return elementwise<SquaredBathtub>(args[0], ZORV_WRAPPER(makePreBathSquaredBathtub), d);
}

template <>
ConversionResult ENodeConverter<40>::build(RawModel&, int&) {
    if (differsBetweenElements(args[1]) || differsBetweenElements(args[2]))
        return scalenePerElement(args[0], args[1], args[2]);
    return elementwise<Thresholder>(args[0], ZORV_WRAPPER(makePreBathThresholder),
                                     uniformParameter(args[1], "scalene"), uniformParameter(args[2], "scalene"));
}

template <>
ConversionResult ENodeConverter<41>::build(RawModel&, int&) {
    return extremum<Min>(*node, args[0], ZORV_WRAPPER(makePreCompMin));
}

#undef ZORV_WRAPPER

}  // namespace kp
