/*
 * Drops zero objective pieces and folds pairs of linear ones. Folding leaves a zero-kind piece in
 * the second slot, so the list keeps its length until the caller runs the removal again.
 */
#include "Model/ZORV/graphform/LinearPieces.h"

#include <algorithm>
#include <memory>

#include "CAS/ScalarValue.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"

namespace kp {

namespace {

const BasicPFun* asBasic(const ProximalFunctionPtr& f) { return dynamic_cast<const BasicPFun*>(f.get()); }

bool isZeroBasic(const ProximalFunctionPtr& f) {
    const BasicPFun* b = asBasic(f);
    return b != nullptr && b->isZero();
}

bool hasNoOffset(const BasicPFun& f) { return f.offset == nullptr || f.offset->isZero(); }

bool isLinearBasic(const BasicPFun* f) { return f != nullptr && f->kind == kIdentityKind && hasNoOffset(*f); }

// One shared number when every entry agrees, else the column itself.
ValuePtr coefficientValue(std::vector<double> c) {
    // An empty list has no front to compare and takes the column form; so does one holding a NaN,
    // which never equals itself.
    const bool uniform = !c.empty() && std::all_of(c.begin(), c.end(), [&](double v) { return v == c.front(); });
    if (uniform) return makeScalarValue(c.front());
    return makeOneColMatrixValue(std::move(c));
}

}  // namespace

PieceIterator removeZeroBasicPieces(PieceIterator first, PieceIterator last) {
    return std::stable_partition(first, last, [](const ProximalFunctionPtr& f) { return !isZeroBasic(f); });
}

bool isLinearPairOnSameVar(const ProximalFunctionPtr& a, const ProximalFunctionPtr& b) {
    const BasicPFun* fa = asBasic(a);
    const BasicPFun* fb = asBasic(b);
    // A null piece or one of another class fails the cast and is rejected here, before its
    // variable is read.
    if (!isLinearBasic(fa) || !isLinearBasic(fb)) return false;
    return fa->firstVar() == fb->firstVar();
}

void mergeLinearPair(ProximalFunctionPtr& a, ProximalFunctionPtr& b) {
    const BasicPFun& fa = *asBasic(a);
    const BasicPFun& fb = *asBasic(b);
    std::vector<double> sum = fa.linearCoefficients();
    const std::vector<double> other = fb.linearCoefficients();
    // Coefficients {1, 2} and {3, 2} add up to {4, 4}, which coefficientValue then stores as the
    // single number 4.
    for (std::size_t i = 0; i < sum.size() && i < other.size(); ++i) sum[i] += other[i];

    auto merged = std::make_shared<BasicPFun>(kIdentityKind, fa.firstVar());
    merged->setCoef(coefficientValue(std::move(sum)));
    merged->meta = fa.meta;
    auto zero = std::static_pointer_cast<BasicPFun>(fb.clone());
    zero->kind = kZeroKind;
    // The slots are replaced last because fa and fb refer to the pieces they own.
    a = std::move(merged);
    b = std::move(zero);
}

}  // namespace kp
