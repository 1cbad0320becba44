#include "CAS/AST/ENodeConverter.h"

#include <utility>

#include "CAS/AST/ENode.h"
#include "CAS/AST/ENodeConverterKinds.h"
#include "CAS/AST/ENodeToLinear.h"
#include "Model/ZORV/ProximalLib/ProximalFunction.h"
#include "Model/ZORV/RawModel.h"

namespace kp {

namespace {

// Whether an argument can go to a builder as it is: at most one variable,
// and no term with an operand (a constant-matrix term counts: its matrix is
// a left operand).
bool isPlainArgument(const Linear& f) {
    if (f.variables().size() > 1) return false;
    for (const LinTerm& t : f.terms) {
        if (t.left != nullptr || t.right != nullptr) return false;
    }
    return true;
}

// "gquad" and "indicator_SOC" read their forms as linearised.
bool keepsArgumentsAsGiven(int kind) { return kind == 20 || kind == 25; }

}  // namespace

bool ENodeConverterBase::convert(bool isSumIn, double scaleIn, std::shared_ptr<Value> coefIn, const ENode* nodeIn,
                                 const SliceRange& slice, RawModel& model, int& nextVarId) {
    node = nullptr;
    scale = 1.0;
    coef = nullptr;
    args.clear();
    succeeded = false;
    functionList.clear();
    constantPart = 0.0;

    isSum = isSumIn;
    node = nodeIn;
    scale = scaleIn;
    coef = std::move(coefIn);
    return run(slice, model, nextVarId);
}

bool ENodeConverterBase::run(const SliceRange& slice, RawModel& model, int& nextVarId) {
    // A null node has no children to read; valid() reports it.
    if (node != nullptr) {
        for (const ENode* child : node->children) args.push_back(child->toLinear(slice));
    }
    if (!valid()) return false;
    if (!keepsArgumentsAsGiven(kind())) normalizeArguments(model, nextVarId);
    return takeResult(build(model, nextVarId));
}

void ENodeConverterBase::normalizeArguments(RawModel& model, int& nextVarId) {
    for (Linear& f : args) {
        if (isPlainArgument(f)) continue;
        f = makeAuxVariable(f, model, nextVarId);
    }
}

bool ENodeConverterBase::takeResult(ConversionResult&& result) {
    succeeded = true;
    for (std::shared_ptr<ProximalFunction>& f : result.functions) {
        if (f == nullptr) {
            succeeded = false;
            return false;
        }
        // A NaN scale is "not 1" too: the product makes the NaN visible.
        if (!(scale == 1.0)) applyConversionScale(*f, scale);
        if (coef != nullptr) applyConversionCoefficient(*f, coef);
        functionList.push_back(std::move(f));
    }
    constantPart = result.constant * scale;
    return true;
}

}  // namespace kp
