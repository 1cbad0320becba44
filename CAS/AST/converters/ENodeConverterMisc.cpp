// The builders of "vapnik", "KL_div", "TV1D", "TV2D" and of user-defined
// functions ("UDF_PO").
//
// A node these builders cannot express exactly (no variable in the
// argument, an order the class does not know, too many weights) is refused
// with a null function, so that the objective conversion reports it rather
// than dropping the term.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "CAS/AST/ENode.h"
#include "CAS/AST/converters/ENodeConverterKinds.h"
#include "CAS/AST/reading/CModelSnapshot.h"
#include "CAS/ScalarValue.h"
#include "Model/ZORV/ProximalLib/TV1D.h"
#include "Model/ZORV/ProximalLib/TV2D.h"
#include "Model/ZORV/ProximalLib/norms/Vapnik.h"
#include "Model/ZORV/ProximalLib/precomp/PreComp.h"
#include "Model/ZORV/ProximalLib/scalar/Kullback.h"
#include "Model/ZORV/ProximalLib/udf/UDFProxFun.h"
#include "Model/ZORV/rawmodel/SubstituteAuxVar.h"

namespace kp {

namespace {

using FunctionPtr = std::shared_ptr<ProximalFunction>;

template <class... Params>
ConversionResult vapnikOf(const ArgumentSplit& s, Params... params) {
    if (isBare(s)) return single(std::make_shared<Vapnik>(1.0, s.x, params...));
    bool none = false;
    const std::vector<double> b = offsetsOrNone(s, none);
    return single(makePreCompVapnik(s.alpha(), none ? nullptr : &b, 1.0, s.x, params...));
}

// ---- total variation ----

// The per-difference weights of a signal of m elements: W's elements in
// column-major order, the rest 0.  False when W holds more than m - 1.
bool differenceWeights(const Value& w, int m, std::vector<double>& out) {
    const int n = m > 1 ? m - 1 : 0;
    if (w.rows * w.cols > n) return false;
    out.assign(static_cast<std::size_t>(n), 0.0);
    std::size_t k = 0;
    for (int i = 0; i < w.cols; ++i) {
        for (int j = 0; j < w.rows; ++j) out[k++] = w.at(j, i);
    }
    return true;
}

ConversionResult tv1dWithScalarWeight(const ArgumentSplit& s, double g, int p) {
    const double base = p == 1 ? g : std::pow(std::fabs(g), 1.0 / static_cast<double>(p));
    const double alpha = s.alpha();
    if (s.offsetZero) {
        // The differences of alpha * x are alpha times those of x.
        const double w = alpha == 1.0 ? base : base * std::fabs(alpha);
        if (p == 1) return single(std::make_shared<TV1D>(w, s.x));
        return single(std::make_shared<TV1D>(w, s.x, p));
    }
    const std::vector<double> b = elementCoefficients(s.x, s.o);
    if (p == 1) return single(makePreCompTV1D(alpha, &b, base, s.x));
    return single(makePreCompTV1D(alpha, &b, base, s.x, p));
}

ConversionResult tv1dWithWeightList(const ArgumentSplit& s, std::vector<double> weights, int p) {
    const double alpha = s.alpha();
    if (s.offsetZero) {
        const double w = alpha == 1.0 ? 1.0 : std::fabs(alpha);
        return single(std::make_shared<TV1D>(w, std::move(weights), s.x, p));
    }
    const std::vector<double> b = elementCoefficients(s.x, s.o);
    return single(makePreCompTV1D(alpha, &b, 1.0, weights, s.x, p));
}

// ---- user-defined functions ----

FunctionPtr userFunction(const UdfNodeData& r, std::vector<Var> vars) {
    return std::make_shared<UDFProxFun>(r.name, r.exprContext, std::move(vars), r.operandDimCounts, r.operandDims,
                                        r.valueFunction, nullptr, r.gradientFunction);
}

}  // namespace

template <>
ConversionResult ENodeConverter<19>::build(RawModel&, int&) {
    const ArgumentSplit s = splitArgument(args[0]);
    const std::size_t n = node->children.size();
    if (!s.hasVar || n == 0) return refused();
    if (!node->intArgs.empty()) {
        if (n < 2) return refused();
        return vapnikOf<double, int>(s, args[1].constant, node->intArgs.front());
    }
    if (n >= 2) return vapnikOf<double>(s, args[1].constant);
    return vapnikOf<>(s);
}

// A one-element argument of the divergence repeats over the other's
// elements, as in the kernel: a zero term of the other's shape gives its
// form that shape, so that its auxiliary variable has as many elements.
namespace {
void broadcastOver(Linear& f, const Linear& other) {
    if (f.rows() * f.cols() != 1 || other.rows() * other.cols() == 1) return;
    f.addConstantValue(makeZeroMat(other.rows(), other.cols()));
}

// The variable of a form that is one whole variable, as a column of its
// elements in logical order.  The divergence pairs the k-th stored element
// of one variable with the k-th of the other, while the two arguments pair
// element (i, j) with (i, j): a transposed view stores its elements in
// another order than it shows them.
Var logicalColumnOf(const Linear& f) {
    Var x = f.variables().front();
    x.flattenToColumn();
    return x;
}
}  // namespace

// The divergence class takes two whole variables of as many elements: each
// argument that is not one becomes an auxiliary variable.
template <>
ConversionResult ENodeConverter<26>::build(RawModel& model, int& nextVarId) {
    Linear x(args[0]);
    Linear y(args[1]);
    broadcastOver(x, y);
    broadcastOver(y, x);
    if (x.rows() * x.cols() != y.rows() * y.cols()) return refused();
    substituteAuxVar(x, model, nextVarId);
    substituteAuxVar(y, model, nextVarId);
    return single(std::make_shared<Kullback>(1.0, logicalColumnOf(x), logicalColumnOf(y)));
}

template <>
ConversionResult ENodeConverter<27>::build(RawModel&, int&) {
    const ArgumentSplit s = splitArgument(args[0]);
    if (!s.hasVar) return refused();
    const ValuePtr w = args[1].coefficientSum();
    const int p = node->intArgs.front();
    if (w->rows == 1 && w->cols == 1 && w->constant) return tv1dWithScalarWeight(s, w->at(0, 0), p);
    std::vector<double> weights;
    if (!differenceWeights(*w, s.x.rows() * s.x.cols(), weights)) return refused();
    return tv1dWithWeightList(s, std::move(weights), p);
}

template <>
ConversionResult ENodeConverter<28>::build(RawModel&, int&) {
    if (args[0].variables().size() != 1) return refused();
    const ArgumentSplit s = splitArgument(args[0]);
    // The order is read truncated toward zero; only 1 and 2 have a class.
    const double order = args.size() >= 2 ? std::trunc(args[1].constant) : 1.0;
    if (order != 1.0 && order != 2.0) return refused();
    const int p = static_cast<int>(order);
    const double alpha = s.alpha();
    if (s.offsetZero) {
        if (p == 1) return single(std::make_shared<TV2D>(std::fabs(alpha), s.x));
        return single(std::make_shared<TV2D>(std::fabs(alpha), s.x, 2));
    }
    const std::vector<double> b = elementCoefficients(s.x, s.o);
    if (p == 1) return single(makePreCompTV2D(alpha, &b, 1.0, s.x));
    return single(makePreCompTV2D(alpha, &b, 1.0, s.x, 2));
}

// Arguments with different scales cannot share one wrapper scale: each of
// them that is not a plain variable then gets an auxiliary variable, so
// that the function is made over plain variables and stays exact.
template <>
ConversionResult ENodeConverter<29>::build(RawModel& model, int& nextVarId) {
    std::vector<ArgumentSplit> splits;
    for (const Linear& f : args) {
        splits.push_back(splitArgument(f));
        if (!splits.back().hasVar) return refused();
    }
    const UdfNodeData& r = *static_cast<const UdfNodeData*>(node->getData());
    std::vector<Var> vars;
    bool allUnit = true;
    bool oneScale = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        vars.push_back(splits[i].x);
        allUnit = allUnit && isUnitBareVariable(args[i]);
        oneScale = oneScale && splits[i].alpha() == splits.front().alpha();
    }
    if (allUnit) return single(userFunction(r, vars));
    if (!oneScale) {
        for (std::size_t i = 0; i < args.size(); ++i) {
            Linear f(args[i]);
            substituteAuxVar(f, model, nextVarId);
            vars[i] = f.variables().front();
        }
        return single(userFunction(r, vars));
    }
    std::vector<double> b;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::vector<double> part = elementCoefficients(vars[i], args[i].constantValue());
        b.insert(b.end(), part.begin(), part.end());
    }
    return single(makePreCompUDF(splits.front().alpha(), &b, r.name, r.exprContext, vars, r.operandDimCounts,
                                 r.operandDims, r.valueFunction, nullptr, r.gradientFunction));
}

}  // namespace kp
