// The walk of the objective tree.  Scales pass down through parentheses,
// negations, sums, differences and constant factors; every node the walk
// stops at is converted by convertNode or convertElementSum.
//
// Objective trees can be as deep as the model's expression chains, so the
// walk keeps its pending nodes on an explicit stack, visiting them in the
// order a recursive walk would (each node before its operands, operands
// left to right) and appending their results in that order.
#include "Interface/ObjectiveConversion.h"

#include <optional>
#include <utility>
#include <vector>

#include "CAS/AST/ASTProblem.h"
#include "CAS/AST/ENode.h"
#include "CAS/AST/converters/ConversionProblem.h"
#include "CAS/AST/forms/ENodeLinearity.h"
#include "CAS/AST/forms/ENodeToValue.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/values/ValueArith.h"
#include "Interface/ConvSquaresConversion.h"
#include "Interface/ProximalTrans.h"
#include "runtime/Exception.h"

namespace kp {

namespace {

const char* const kSource = "Interface/ASTToRawModel";

[[noreturn]] void refuseNotScalar(int line) {
    ZORV_RAISE(ObjNotScalarError, kSource, line,
               "a part of the objective is not one number and is not summed; wrap it in sum(...)");
}
[[noreturn]] void refuseNode(int line) {
    ZORV_RAISE(CPythonGetError, kSource, line,
               "a part of the objective has no form the solver takes (a transpose, slice, reshape or concatenation of "
               "a part that is not linear, a product of two non-constant factors, or an equality)");
}

bool hasNullFunction(const ConversionResult& r) {
    for (const auto& f : r.functions)
        if (!f) return true;
    return false;
}

// A node still to convert with its scale.  A failed conversion (a null
// function) inside the right operand of a sum or difference, or inside a
// child of an n-ary sum, is refused at the line of the nearest such
// ancestor; elsewhere it is passed on to the caller (line 0).
struct Pending {
    double scale;
    const ENode* node;
    int nullLine;
};

class ObjectiveWalk {
  public:
    ObjectiveWalk(RawModel& model, ProductAccumulator& acc, int& nextVarId)
        : model_(model), acc_(acc), nextVarId_(nextVarId) {}

    ConversionResult run(double scale, const ENode* node) {
        pending_.push_back({scale, node, 0});
        while (!pending_.empty()) {
            const Pending p = pending_.back();
            pending_.pop_back();
            visit(p);
        }
        return std::move(result_);
    }

  private:
    void visit(const Pending& given) {
        if (given.scale == 0.0) return;
        const ENode* n = given.node;
        // A constraint in objective form is an indicator, 0 or +infinity: a
        // maximisation negates the caller's objective, never the constraint.
        const ASTProblem* problem = conversionProblem();
        Pending p = given;
        if (p.scale < 0.0 && problem != nullptr && problem->isConstraintTerm(n)) p.scale = -p.scale;
        // Before the quadratic expansion, which would form the convolution's
        // Gram matrix explicitly.
        if (std::optional<ConversionResult> conv = convertConvolutionSquares(p.scale, n))
            return take(p, std::move(*conv));
        if (analysis_.isLinear(n) || analysis_.isQuadratic(n))
            return take(p, convertWholeNode(false, p.scale, n, model_, acc_, nextVarId_));
        switch (n->type) {
            case kScalarConstNode:
                refuseNode(670);
            case kSliceSpecNode:
                refuseNotScalar(673);
            case kShapeArgNode:
                refuseNotScalar(676);
            case kSparseConstNode:
                refuseNotScalar(679);
            case kDenseConstNode:
                refuseNotScalar(682);
            case kParamNode:
                refuseNotScalar(685);
            case kVarNode:
                refuseNotScalar(688);
            case kExprNode:
                return expression(p);
            case kFunNode:
                return take(p, convertWholeNode(false, p.scale, n, model_, acc_, nextVarId_));
            default:
                refuseNotScalar(838);
        }
    }

    void expression(const Pending& p) {
        const ENode* n = p.node;
        const double s = p.scale;
        switch (n->exprOP) {
            case kOpParen:
                return later(s, child(n, 0), p.nullLine);
            case kOpNeg:
                return later(-s, child(n, 0), p.nullLine);
            case kOpTranspose:
                refuseNode(700);
            case kOpSlice:
                refuseNode(703);
            case kOpConcat:
                refuseNode(706);
            case kOpReshape:
                refuseNode(709);
            case kOpAdd:
            case kOpSub:
                // The right operand is pushed first so that the left one
                // is converted first.
                later(n->exprOP == kOpAdd ? s : -s, child(n, 1), n->exprOP == kOpAdd ? 718 : 732);
                return later(s, child(n, 0), p.nullLine);
            case kOpSum:
                for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) later(s, *it, 745);
                return;
            case kOpDiv:
                refuseNotScalar(760);
            case kOpElemMul:
            case kOpMatMul:
                if (!isScalarConstant(child(n, 0))) refuseNode(n->exprOP == kOpElemMul ? 754 : 764);
                return later(getDouble(child(n, 0)) * s, child(n, 1), p.nullLine);
            case kOpElemMulN:
                return product(p);
            case kOpSumAll:
                return take(p, convertElementSum(s, n, model_, acc_, nextVarId_));
            case kOpGeZero:
                return;
            case kOpEq:
                refuseNode(829);
            default:
                refuseNotScalar(838);
        }
    }

    // c0 .* c1 .* ... .* cL: constant factors before a last factor.
    void product(const Pending& p) {
        const ENode* n = p.node;
        if (n->children.empty()) refuseNotScalar(838);
        const ENode* last = n->children.back();
        double s = p.scale;
        std::shared_ptr<Value> coef;
        bool onlyScalars = true;
        for (std::size_t k = 0; k + 1 < n->children.size(); ++k) {
            const ENode* c = n->children[k];
            if (isScalarConstant(c)) {
                s *= getDouble(c);
                continue;
            }
            onlyScalars = false;
            if (!isConstant(c)) refuseNode(809);
            const std::shared_ptr<Value> v = c->toValue(SliceRange());
            coef = coef ? dotTimes(coef, v) : v;
        }
        if (onlyScalars) return later(s, last, p.nullLine);
        if (!analysis_.isSeparable(last)) refuseNode(809);
        take(p, convertNode(true, s, coef, last, SliceRange(), model_, acc_, nextVarId_));
    }

    static const ENode* child(const ENode* n, std::size_t k) {
        if (k >= n->children.size()) refuseNotScalar(838);
        return n->children[k];
    }

    void later(double scale, const ENode* node, int nullLine) { pending_.push_back({scale, node, nullLine}); }

    void take(const Pending& p, ConversionResult&& r) {
        if (p.nullLine != 0 && hasNullFunction(r)) raiseFailedConversion(kSource, p.nullLine);
        for (auto& f : r.functions) result_.functions.push_back(std::move(f));
        result_.constant += r.constant;
    }

    RawModel& model_;
    ProductAccumulator& acc_;
    int& nextVarId_;
    std::vector<Pending> pending_;
    ConversionResult result_;
    // One analysis for the whole walk: it keeps its answers per node, so the
    // affinity tests cost one visit per node however deep the tree.
    NodeAnalysis analysis_;
};

}  // namespace

ConversionResult convertObjective(double scale, const ENode* node, RawModel& model, ProductAccumulator& acc,
                                  int& nextVarId) {
    return ObjectiveWalk(model, acc, nextVarId).run(scale, node);
}

}  // namespace kp
