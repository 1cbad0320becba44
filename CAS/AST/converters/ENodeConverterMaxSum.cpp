// The builders of "maximum", "sum_for" and "trace": affine in their
// argument up to one kink, so each becomes basic functions of the kinds
// maxPos0 or identity plus a constant that carries the part of the node
// without variable.
#include <memory>
#include <utility>
#include <vector>

#include "CAS/AST/ENode.h"
#include "CAS/AST/converters/ENodeConverterKinds.h"
#include "CAS/values/ValueArith.h"
#include "CAS/values/ValueReshape.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/ProximalLib/BasicPFunKernels.h"
#include "Model/ZORV/ProximalLib/BasicPFunModelOps.h"

namespace kp {

namespace {

// v laid over x's shape: a 1 x 1 constant stays as it is; a value of x's
// element count is reshaped; anything else is tiled.
ValuePtr overShapeOf(const Var& x, ValuePtr v) {
    if (v->rows == 1 && v->cols == 1 && v->constant) return v;
    if (v->rows == x.rows() && v->cols == x.cols()) return v;
    if (v->rows * v->cols == x.rows() * x.cols()) return valueReshape(v, MatrixShape(x.rows(), x.cols()));
    return tileValue(x.rows(), x.cols(), v);
}

// The sum over the form's elements of y (times coef when there is one).
double weightedSum(const Linear& form, const Value& y, const Value* coef) {
    double sum = 0.0;
    for (int i = 0; i < form.cols(); ++i) {
        for (int j = 0; j < form.rows(); ++j) {
            const double e = readOperand(y, j, i);
            sum += coef == nullptr ? e : e * readOperand(*coef, j, i);
        }
    }
    return sum;
}

}  // namespace

// sum_e max(x_e, y_e) = sum_e y_e + sum_e max(0, x_e - y_e).
template <>
ConversionResult ENodeConverter<12>::build(RawModel&, int&) {
    Linear l(args[0]);
    const std::vector<Var> vars = l.variables();
    if (vars.empty()) return refused();
    const Var& x = vars.front();
    auto f = std::make_shared<BasicPFun>(kMaxPos0Kind);
    const ValuePtr y = overShapeOf(x, args[1].coefficientSum());
    ConversionResult r;
    if (!y->isZero()) {
        r.constant = weightedSum(l, *y, coef.get());
        l.addScaledValue(-1.0, y);
    }
    const std::pair<Linear, Linear> parts = affineParts(l, x);
    f->setVars({x});
    f->normalizeVar();
    f->setScale(parts.first.coefficientSum());
    if (!parts.second.isZero()) {
        f->setOffset(constantTimesValue(-1.0, overShapeOf(x, parts.second.coefficientSum())));
    }
    r.functions.push_back(std::move(f));
    return r;
}

// The sum of all elements of a * x + o: a times the sum of x, plus o's
// elements summed over the form's shape.
template <>
ConversionResult ENodeConverter<16>::build(RawModel&, int&) {
    const Linear& l = args[0];
    const std::vector<Var> vars = l.variables();
    if (vars.empty()) return refused();
    const Var& x = vars.front();
    auto f = std::make_shared<BasicPFun>(kIdentityKind, x);
    const std::pair<Linear, Linear> parts = affineParts(l.combineTerms(), x);
    f->setScale(parts.first.coefficientSum());
    ConversionResult r;
    if (!parts.second.isZero()) r.constant = valueSum(tileValue(l.rows(), l.cols(), parts.second.coefficientSum()));
    r.functions.push_back(std::move(f));
    return r;
}

// One identity function per variable term of the trace form.
template <>
ConversionResult ENodeConverter<22>::build(RawModel&, int&) {
    std::pair<std::vector<BasicPFun>, double> pieces = linearToBasicPFuns(args[0].trace());
    ConversionResult r;
    for (BasicPFun& p : pieces.first) r.functions.push_back(std::make_shared<BasicPFun>(p));
    r.constant = pieces.second;
    return r;
}

}  // namespace kp
