// Model-side operations of kp::BasicPFun: the affine function as a linear
// form, the value fixed by known elements, the restriction to the elements
// that are not fixed, the removal of the identity kind's offset, and a linear
// form split back into identity pieces.
//
// Every one of them reads c as weight * c, as the operators do, so the
// constants they move into the objective are the function's own.
#include <utility>
#include <vector>

#include "Model/ZORV/ProximalLib/BasicPFunModelOps.h"
#include "CAS/Linear.h"
#include "CAS/ScalarValue.h"
#include "CAS/linear/LinTerm.h"
#include "CAS/linear/LinearCoefTable.h"
#include "CAS/storage/IndexRange.h"
#include "CAS/values/ValueArith.h"
#include "CAS/values/ValueReshape.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/ProximalLib/BasicPFunRules.h"
#include "matrices/Dense.h"
#include "runtime/Exception.h"

namespace kp {

namespace {

using detail::paramAt;

ValuePtr weightedCoef(const BasicPFun& f) { return constantTimesValue(f.weight, f.coef); }

// sum_i c_i h(-b_i) over the n elements (a scalar c or b stands for every
// element).
double constantPartOf(const BasicPFun& f, const Value& c, int n) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += paramAt(c, i) * scalarKindValue(f.kind, -paramAt(*f.offset, i));
    return s;
}

// (c .* a)' x - c'b over n elements; a scalar a, b or c is tiled first, so
// both parts are 1 x 1.
void addIdentityTerms(Linear& form, const BasicPFun& f, const ValuePtr& c, int n) {
    const Var x = f.firstVar();
    if (n == 1) {
        form.addTerm(premultiplyTerm(c, makeProductTerm(f.scale, x)));
        if (!f.offset->isZero()) form.addConstantValue(constantTimesValue(-1.0, valueTimes(c, f.offset)));
        return;
    }
    const ValuePtr cn = tileValue(n, 1, c);
    const ValuePtr coefficient = valueTranspose(valueDotTimes(1.0, 0, tileValue(n, 1, f.scale), 0, cn));
    form.addTerm(makeProductTerm(coefficient, x));
    if (!f.offset->isZero())
        form.addConstantValue(constantTimesValue(-1.0, valueTimes(valueTranspose(cn), tileValue(n, 1, f.offset))));
}

IndexRangeList rangesOf(const Var& x) {
    IndexRangeList r = x.ranges();
    normalizeRanges(r);
    return r;
}

// Element (i, j) of v, a dimension of 1 broadcast.
double broadcastAt(const Value& v, int i, int j) { return v.at(v.rows == 1 ? 0 : i, v.cols == 1 ? 0 : j); }

double columnSum(const Value& v, int k) {
    double s = 0.0;
    for (int i = 0; i < v.rows; ++i) s += v.at(i, k);
    return s;
}

double rowSum(const Value& v, int j) {
    double s = 0.0;
    for (int c = 0; c < v.cols; ++c) s += v.at(j, c);
    return s;
}

// The weight of element (k, j) of the variable in the element sum of t:
// 1'(L x R)1 = sum_kj (L'1)_k x_kj (R 1)_j, and L .* x or <L, x> weigh each
// element by L's.
double elementWeight(const LinTerm& t, int k, int j) {
    double w = t.coef;
    if (t.left && t.leftOp == kTermMatrixProduct) w *= columnSum(*t.left, k);
    else if (t.left) w *= broadcastAt(*t.left, k, j);
    if (t.right) w *= rowSum(*t.right, j);
    return w;
}

// a with a'vec(x) the element sum of t, counted `times` times.  A one-row
// product on a column variable takes its coefficient transposed.
ValuePtr pieceScale(const LinTerm& t, int times) {
    const int n = t.var.rows(), m = t.var.cols();
    const bool plain = !t.right && (!t.left || t.leftOp == kTermMatrixProduct);
    if (plain && times == 1 && m == 1 && t.rows() == 1) return valueTranspose(t.coefficientValue());
    if (plain && !t.left) return makeCheckedScalarValue(t.coef * times);
    // The function lays a matrix variable out as one column in the view's
    // logical column-major order (transposed views included).
    std::vector<double> a(static_cast<std::size_t>(n) * static_cast<std::size_t>(m));
    for (int j = 0; j < m; ++j)
        for (int k = 0; k < n; ++k)
            a[static_cast<std::size_t>(k + j * n)] = elementWeight(t, k, j) * times;
    return std::make_shared<trelm::DenseMat<double>>(n * m, 1, std::move(a));
}

bool onlyPlainProducts(const Linear& f) {
    for (const LinTerm& t : f.terms)
        if (!t.isPlainProduct()) return false;
    return true;
}

}  // namespace

Linear BasicPFun::toLinear() const {
    if (!isAffine())
        ZORV_RAISE(OpMisMatchException, "Model/ZORV/ProximalLib/BasicPFun", 460,
                   "a piece taken as linear is not affine");
    const int n = rows();
    const ValuePtr c = weightedCoef(*this);
    Linear form;
    if (c->isZero() || kind != kIdentityKind) {
        if (!c->isZero() && kind != kZeroKind) form.constant += constantPartOf(*this, *c, n);
    } else {
        addIdentityTerms(form, *this, c, n);
    }
    form.simplify();
    return form;
}

double BasicPFun::valueAtFixed(const FixedValueMap& fixed) const {
    const Var x = firstVar();
    const auto table = fixed.find(x.memory());
    if (table == fixed.end()) return 0.0;
    double sum = 0.0;
    int k = 0;
    for (const IndexRange& r : rangesOf(x))
        for (std::uint64_t i = r.begin; i < r.end; ++i, ++k) {
            const auto v = table->second.find(static_cast<int>(i));
            if (v == table->second.end()) continue;
            const double arg = paramAt(*scale, k) * v->second - paramAt(*offset, k);
            sum += paramAt(*coef, k) * scalarKindValue(kind, arg);
        }
    return weight * sum;
}

bool BasicPFun::dropFixedElements(const FixedValueMap& fixed) {
    const Var x = firstVar();
    const auto table = fixed.find(x.memory());
    if (table == fixed.end()) return false;
    std::vector<std::int32_t> keptIndices;
    std::vector<int> keptPositions;
    int k = 0;
    for (const IndexRange& r : rangesOf(x))
        for (std::uint64_t i = r.begin; i < r.end; ++i, ++k)
            if (table->second.count(static_cast<int>(i)) == 0) {
                keptIndices.push_back(static_cast<std::int32_t>(i));
                keptPositions.push_back(k);
            }
    if (keptIndices.empty()) return true;
    scale = selectElements(scale, keptPositions);
    offset = selectElements(offset, keptPositions);
    coef = selectElements(coef, keptPositions);
    const int count = static_cast<int>(keptIndices.size());
    vars.front() = Var(x.memory(), rangesFromIndices(keptIndices), count, 1);
    normalizeVar();
    return false;
}

ValuePtr selectElements(const ValuePtr& v, const std::vector<int>& positions) {
    if (v->rows == 1 && v->cols == 1) return v;
    std::vector<double> e;
    e.reserve(positions.size());
    for (int p : positions) e.push_back(v->at(p, 0));
    const int n = static_cast<int>(e.size());
    return std::make_shared<trelm::DenseMat<double>>(n, 1, std::move(e));
}

void BasicPFun::dropOffset() {
    if (kind == kIdentityKind && !offset->isZero()) offset = makeCheckedScalarValue(0.0);
}

std::pair<std::vector<BasicPFun>, double> linearToBasicPFuns(Linear&& form) {
    if (!onlyPlainProducts(form)) form = linearFromTriplets(form.toTriplets());
    form.simplify();
    std::pair<std::vector<BasicPFun>, double> out{{}, 0.0};
    if (form.isZero()) return out;
    const int count = form.rows() * form.cols();
    out.second = count * form.constant;
    for (const LinTerm& t : form.terms) {
        // A 1 x 1 term of a larger form stands for every element.
        const int times = t.rows() * t.cols() == 1 ? count : 1;
        if (t.hasVar()) out.first.emplace_back(kIdentityKind, pieceScale(t, times), t.var);
        else out.second += times * valueSum(t.coefficientValue());
    }
    return out;
}

BasicPFun makeZeroPFunLike(const BasicPFun& other) {
    BasicPFun f;
    f.vars.push_back(other.firstVar());
    f.normalizeVar();
    f.kind = kZeroKind;
    return f;
}

}  // namespace kp
