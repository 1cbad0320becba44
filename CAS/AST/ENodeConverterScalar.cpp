// The builders of the parametrised element-wise kinds ("^", "-x^(1/q)",
// "huber", "bathtub", "squared_bathtub", "scalene", "squaredHinge"), of
// "max" and "min", and of "in_range".
//
// Each function is wanted of the affine argument alpha * x + o of one
// variable x: over x itself when the argument is the bare variable, else
// inside a pre-composition wrapper given alpha and o's per-element values.
// An argument without variable has no function to build; it is refused
// with a null function so that the objective conversion reports it.
#include <cmath>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "CAS/AST/ConversionProblem.h"
#include "CAS/AST/ENode.h"
#include "CAS/AST/ENodeBounds.h"
#include "CAS/AST/ENodeConverterKinds.h"
#include "CAS/IntervalBounds.h"
#include "CAS/ValueArith.h"
#include "matrices/Dense.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/ProximalLib/Bathtub.h"
#include "Model/ZORV/ProximalLib/Huber.h"
#include "Model/ZORV/ProximalLib/MaxMin.h"
#include "Model/ZORV/ProximalLib/NegativeRoot.h"
#include "Model/ZORV/ProximalLib/PreComp.h"
#include "Model/ZORV/ProximalLib/Power.h"
#include "Model/ZORV/ProximalLib/SquaredBathtub.h"
#include "Model/ZORV/ProximalLib/SquaredHinge.h"
#include "Model/ZORV/ProximalLib/Thresholder.h"
#include "Model/ZORV/ProximalLib/VarBoundIndicator.h"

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

// huber(u, d) with a threshold d_i of its own per element:
// huber_d(u) = d^2 huber_1(u / d) for d > 0, so with u = alpha x + o it is
// the basic Huber kind c_i h(a_i x_i - b_i) with a_i = alpha / d_i,
// b_i = -o_i / d_i and c_i = d_i^2, every element at its own scale.
ConversionResult huberPerElement(const Linear& arg, const Linear& param) {
    const ArgumentSplit s = splitArgument(arg);
    if (!s.hasVar) return refused();
    const ValuePtr v = param.constantValue();
    if (v->rows != s.x.rows() || v->cols != s.x.cols())
        refuseParameter("huber", "a threshold that differs between elements must have the argument's shape");
    const std::vector<double> d = elementCoefficients(s.x, v);
    bool noOffset = false;
    const std::vector<double> o = offsetsOrNone(s, noOffset);
    const double alpha = s.alpha();
    std::vector<double> a(d.size()), b(d.size()), c(d.size());
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (!(d[i] > 0.0) || !std::isfinite(d[i]))
            refuseParameter("huber", "a threshold that differs between elements must be positive and finite in "
                                     "every element");
        a[i] = alpha / d[i];
        b[i] = noOffset ? 0.0 : -o[i] / d[i];
        c[i] = d[i] * d[i];
    }
    auto f = std::make_shared<BasicPFun>(kHuberKind, s.x);
    f->setScale(columnOf(std::move(a)));
    if (!noOffset) f->setOffset(columnOf(std::move(b)));
    f->setCoef(columnOf(std::move(c)));
    return single(std::move(f));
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

}  // namespace

template <>
ConversionResult ENodeConverter<3>::build(RawModel&, int&) {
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
    const double d = args.size() < 2 ? 1.0 : uniformParameter(args[1], "bathtub");
    return elementwise<Bathtub>(args[0], ZORV_WRAPPER(makePreBathBathtub), d);
}

template <>
ConversionResult ENodeConverter<39>::build(RawModel&, int&) {
    const double d = args.size() < 2 ? 1.0 : uniformParameter(args[1], "squared_bathtub");
    return elementwise<SquaredBathtub>(args[0], ZORV_WRAPPER(makePreBathSquaredBathtub), d);
}

template <>
ConversionResult ENodeConverter<40>::build(RawModel&, int&) {
    return elementwise<Thresholder>(args[0], ZORV_WRAPPER(makePreBathThresholder),
                                     uniformParameter(args[1], "scalene"), uniformParameter(args[2], "scalene"));
}

template <>
ConversionResult ENodeConverter<41>::build(RawModel&, int&) {
    return extremum<Min>(*node, args[0], ZORV_WRAPPER(makePreCompMin));
}

#undef ZORV_WRAPPER

}  // namespace kp
