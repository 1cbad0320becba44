// What the converter builders share: auxiliary variables, per-element
// coefficients, the affine split of an argument, the shapes of a builder's
// result, and the scale and coefficient rules applied after every builder.
#include <stdexcept>
#include <string>
#include <utility>

#include "CAS/AST/converters/ENodeConverterKinds.h"
#include "CAS/AST/nodes/ENodeCodes.h"
#include "CAS/ScalarValue.h"
#include "CAS/values/ValueArith.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/rawmodel/RawModel.h"

namespace kp {

namespace {

bool hasVariableTerm(const Linear& f) {
    for (const LinTerm& t : f.terms) {
        if (t.hasVar()) return true;
    }
    return false;
}

// Rewrites coef * L * x * R as 1 * w * R with w = coef * L * x a new
// auxiliary variable, so that the outer variable's defining equality holds
// no sandwich term.
void splitSandwichTerm(LinTerm& t, RawModel& model, int& nextVarId) {
    model.splitSandwich(t, nextVarId);
    nextVarId += 1;
}

ValuePtr negated(const ValuePtr& v) { return v == nullptr ? nullptr : constantTimesValue(-1.0, v); }

// s * c with a missing c read as 1.
ValuePtr scaledOuter(double s, const ValuePtr& c) {
    return c == nullptr ? makeScalarValue(s) : constantTimesValue(s, c);
}

}  // namespace

Var auxVariableOf(const Linear& form, RawModel& model, int& nextVarId) {
    Linear g(form);
    for (LinTerm& t : g.terms) {
        if (t.kind() == 3) splitSandwichTerm(t, model, nextVarId);
    }
    Var v = model.addAuxVar(std::move(g), nextVarId);
    nextVarId += 1;
    return v;
}

Linear makeAuxVariable(const Linear& form, RawModel& model, int& nextVarId) {
    if (!hasVariableTerm(form) || form.isSingleBareVariable()) return form;
    return Linear(auxVariableOf(form, model, nextVarId));
}

std::vector<double> elementCoefficients(const Var& x, const ValuePtr& v) {
    const int rows = x.isEmpty() ? 0 : x.rows();
    const int cols = x.isEmpty() ? 0 : x.cols();
    std::vector<double> out(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    const bool sameShape = v->rows == rows && v->cols == cols;
    for (int i = 0; i < cols; ++i) {
        for (int j = 0; j < rows; ++j) {
            out[static_cast<std::size_t>(j + i * rows)] = sameShape ? readOperand(*v, j, i) : v->at(0, 0);
        }
    }
    return out;
}

double ArgumentSplit::alpha() const { return a == nullptr ? 0.0 : a->at(0, 0); }

ArgumentSplit splitArgument(const Linear& form) {
    ArgumentSplit s;
    const std::vector<Var> vars = form.variables();
    if (vars.empty()) return s;
    s.hasVar = true;
    s.x = vars.front();
    const Linear g = form.combineTerms();
    const std::pair<Linear, Linear> parts = affineParts(g, s.x);
    s.a = parts.first.coefficientSum();
    s.o = parts.second.coefficientSum();
    s.offsetZero = parts.second.isZero();
    return s;
}

bool isBare(const ArgumentSplit& s) { return s.offsetZero && s.alpha() == 1.0; }

std::vector<double> offsetsOrNone(const ArgumentSplit& s, bool& none) {
    none = s.offsetZero || s.o->isZero();
    return none ? std::vector<double>() : elementCoefficients(s.x, s.o);
}

ConversionResult single(std::shared_ptr<ProximalFunction> f, double constant) {
    ConversionResult r;
    r.functions.push_back(std::move(f));
    r.constant = constant;
    return r;
}

ConversionResult refused() { return single(nullptr); }

void applyConversionScale(ProximalFunction& f, double s) {
    auto* b = dynamic_cast<BasicPFun*>(&f);
    if (b == nullptr) {
        f.weight = s * f.weight;
        return;
    }
    const bool flips = s < 0.0 && (b->kind == kMaxPos0Kind || b->kind == kMinNeg0Kind);
    if (!flips) {
        b->setCoef(scaledOuter(s, b->coef));
        return;
    }
    // s c max(0, a x - b) = (-s) c min(0, (-a) x - (-b)): the outer
    // coefficient keeps its sign, so the function stays convex.
    b->kind = b->kind == kMaxPos0Kind ? kMinNeg0Kind : kMaxPos0Kind;
    b->setScale(b->scale == nullptr ? makeScalarValue(-1.0) : constantTimesValue(-1.0, b->scale));
    b->setOffset(negated(b->offset));
    b->setCoef(scaledOuter(-s, b->coef));
}

void applyConversionCoefficient(ProximalFunction& f, const ValuePtr& coef) {
    auto* batch = dynamic_cast<BatchScalarProxFun*>(&f);
    if (batch == nullptr) return;
    if (coef->rows == 1 && coef->cols == 1 && coef->constant) {
        f.weight = coef->at(0, 0) * f.weight;
        return;
    }
    batch->scaleWeight(coef);
}

}  // namespace kp
