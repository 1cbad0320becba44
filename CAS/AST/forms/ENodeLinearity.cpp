/*
 * Each question goes through answer(), which looks in that question's table, lets needs() list the
 * children that matter, and applies the rule once those are settled. needs() and the rules must be
 * changed together: a rule sees a child's answer only through known(), which cannot work out one
 * that was not pushed. The quadratic and separable sides also ask isLinear, which makes its own
 * walk over linear_, so walks nest at most one level deep.
 */
#include "CAS/AST/forms/ENodeLinearity.h"

#include <utility>

#include "CAS/AST/nodes/ENodePredicates.h"

namespace kp {

namespace {

constexpr std::int8_t kNo = 0;
constexpr std::int8_t kYes = 1;
// On the walk's stack and not yet answered; met again only through a cycle,
// where it reads as "no".
constexpr std::int8_t kPending = 2;

// A missing operand comes back as null, which known() reads as "no", so a malformed node is
// refused there rather than read out of bounds.
const ENode* child(const ENode* n, std::size_t i) { return i < n->children.size() ? n->children[i] : nullptr; }

bool isLeafConstantOrVar(const ENode* n) {
    return n->type == kScalarConstNode || n->type == kSparseConstNode || n->type == kDenseConstNode ||
           n->type == kVarNode;
}

// The range test relies on the convolution and correlation kinds staying contiguous in the enum.
bool isConvolution(int f) { return f >= kFunConv2dSame && f <= kFunCorr2dFull; }

// Function kinds that act element by element.
bool isElementwiseKind(int f) {
    // Both ranges take in whatever lies between their ends, so a new kind numbered inside one
    // counts as element-wise.
    return (f >= kFunZero && f <= kFunMaximum) || f == kFunInverse || f == kFunSquare || f == kFunKLDiv ||
           (f >= kFunBathtub && f <= kFunScalene);
}

void pushAll(const ENode* n, std::vector<const ENode*>& out) { out.insert(out.end(), n->children.begin(), n->children.end()); }

void pushFirst(const ENode* n, std::vector<const ENode*>& out) {
    if (!n->children.empty()) out.push_back(n->children[0]);
}

void pushFirstTwo(const ENode* n, std::vector<const ENode*>& out) {
    for (std::size_t i = 0; i < 2 && i < n->children.size(); ++i) out.push_back(n->children[i]);
}

void pushLast(const ENode* n, std::vector<const ENode*>& out) {
    if (!n->children.empty()) out.push_back(n->children.back());
}

void pushNonConstant(const ENode* n, std::vector<const ENode*>& out) {
    for (const ENode* c : n->children)
        if (!isConstant(c)) out.push_back(c);
}

std::size_t countNonConstant(const ENode* n) {
    std::size_t k = 0;
    for (const ENode* c : n->children) k += isConstant(c) ? 0 : 1;
    return k;
}

}  // namespace

// A table per question also keeps a nested isLinear from touching the table that a quadratic or
// separable walk is filling.
NodeAnalysis::Memo& NodeAnalysis::memoOf(Question q) {
    switch (q) {
        case Question::Linear: return linear_;
        case Question::StrictlyLinear: return strictlyLinear_;
        case Question::Quadratic: return quadratic_;
        default: return separable_;
    }
}

// A child without an entry reads as "no", the same as a pending one, so a child left out of
// needs() gives a wrong refusal and no error.
bool NodeAnalysis::known(Question q, const ENode* n) {
    if (n == nullptr) return false;
    const std::int8_t* a = memoOf(q).find(n);
    return a != nullptr && *a == kYes;
}

bool NodeAnalysis::rule(Question q, const ENode* n) {
    switch (q) {
        case Question::Linear:
        case Question::StrictlyLinear: return linearRule(q, n);
        case Question::Quadratic: return quadraticRule(n);
        default: return separableRule(n);
    }
}

bool NodeAnalysis::answer(Question q, const ENode* root) {
    if (root == nullptr) return false;
    Memo& memo = memoOf(q);
    if (const std::int8_t* a = memo.find(root); a != nullptr) return *a == kYes;
    std::vector<const ENode*> deps;
    needs(q, root, deps);
    // This result is not stored, so a later question about the same root runs the rule again.
    if (deps.empty()) return rule(q, root);  // leaves and the like: no bookkeeping

    // Post-order with an explicit stack: a node is answered after every
    // child its rule reads.
    std::vector<std::pair<const ENode*, bool>> stack{{root, false}};
    while (!stack.empty()) {
        // The pair is copied because pop_back destroys the entry it came from.
        auto [n, expanded] = stack.back();
        stack.pop_back();
        if (expanded) {
            memo[n] = rule(q, n) ? kYes : kNo;
            continue;
        }
        // A node can be stacked twice before it is answered, as x is for x + x; the second copy is
        // dropped here.
        if (!memo.insert(n).second) continue;
        memo[n] = kPending;
        stack.push_back({n, true});
        // needs() appends, so the children of the previous node must be cleared first.
        deps.clear();
        needs(q, n, deps);
        for (const ENode* d : deps)
            if (d != nullptr && memo.find(d) == nullptr) stack.push_back({d, false});
    }
    // The root's expanded entry lies at the bottom of the stack and is popped last, so its answer
    // is final here.
    return memo[root] == kYes;
}

void NodeAnalysis::needs(Question q, const ENode* n, std::vector<const ENode*>& out) {
    if (q == Question::Linear || q == Question::StrictlyLinear) {
        if (n->type == kExprNode) {
            const int op = n->exprOP;
            if (op == kOpConcat && q == Question::StrictlyLinear) pushAll(n, out);
            else if ((op >= kOpParen && op <= kOpReshape) || op == kOpSumAll || op == kOpDiv) pushFirst(n, out);
            else if (op == kOpAdd || op == kOpSub || op == kOpSum) pushAll(n, out);
            else if (op == kOpElemMul || op == kOpMatMul) pushFirstTwo(n, out);
            else if (op == kOpElemMulN) pushNonConstant(n, out);
        } else if (n->type == kFunNode) {
            const int f = n->funType;
            if (f == kFunSumFor || f == kFunTrace || f == kFunDiag) pushFirst(n, out);
            else if (isConvolution(f)) pushFirstTwo(n, out);
        }
        return;
    }
    if (q == Question::Quadratic) {
        // For these nodes quadraticRule decides without reading a child's quadratic answer, so
        // nothing is pushed.
        if (!isScalar(n) || n->type != kExprNode || isLinear(n)) return;
        const int op = n->exprOP;
        if (op == kOpDiv) pushFirst(n, out);
        else if (op == kOpElemMul || op == kOpElemMulN || op == kOpMatMul) {
            // Two non-constant factors are judged by isLinear instead, and any other count is
            // settled by the count alone.
            if (countNonConstant(n) == 1) pushNonConstant(n, out);
        } else if (op <= kOpSum && op != kOpConcat) pushAll(n, out);
        return;
    }
    if (isScalar(n) || n->type != kExprNode || isLinear(n)) return;
    const int op = n->exprOP;
    // The leading operands are tested with isConstant or isLinear, so just the last one needs an
    // entry in this table.
    if (op == kOpNeg || op == kOpElemMul || op == kOpElemMulN || op == kOpMatMul) pushLast(n, out);
    else if (op == kOpAdd || op == kOpSub || op == kOpSum) pushAll(n, out);
}

bool NodeAnalysis::linearRule(Question L, const ENode* n) {
    if (isLeafConstantOrVar(n)) return true;
    if (n->type == kFunNode) {
        const int f = n->funType;
        if (f == kFunSumFor || f == kFunTrace || f == kFunDiag) return known(L, child(n, 0));
        if (isConvolution(f))
            return (isConstant(child(n, 0)) && known(L, child(n, 1))) ||
                   (isConstant(child(n, 1)) && known(L, child(n, 0)));
        return false;
    }
    if (n->type != kExprNode) return false;
    switch (n->exprOP) {
        case kOpParen:
        case kOpNeg:
        case kOpTranspose:
        case kOpSlice:
        case kOpReshape:
        case kOpSumAll: return known(L, child(n, 0));
        case kOpConcat:
            // Only the first operand is examined, unless every one must be.
            if (L == Question::Linear) return known(L, child(n, 0));
            [[fallthrough]];
        case kOpAdd:
        case kOpSub:
        case kOpSum:
            // With no operands the loop finds nothing to refuse and the answer is yes; a null
            // operand makes it no.
            for (const ENode* c : n->children)
                if (!known(L, c)) return false;
            return true;
        case kOpDiv: return isScalarConstant(child(n, 1)) && known(L, child(n, 0));
        case kOpElemMul:
        case kOpMatMul:
            return (isConstant(child(n, 0)) && known(L, child(n, 1))) ||
                   (isConstant(child(n, 1)) && known(L, child(n, 0)));
        // For 2 .* x .* 3 only x is counted and the answer is yes; for x .* y the second operand
        // raises the count to 2 and it is no. Constants alone pass.
        case kOpElemMulN: {
            int others = 0;
            for (const ENode* c : n->children) {
                if (isConstant(c)) continue;
                if (!known(L, c) || ++others > 1) return false;
            }
            return true;
        }
        default: return false;
    }
}

bool NodeAnalysis::quadraticRule(const ENode* n) {
    constexpr Question Q = Question::Quadratic;
    if (!isScalar(n)) return false;
    if (isLinear(n)) return true;
    if (n->type != kExprNode) return false;
    const int op = n->exprOP;
    if (op == kOpConcat || op > kOpMatMul) return false;
    if (op == kOpDiv) return isScalarConstant(child(n, 1)) && known(Q, child(n, 0));
    // 3 * (x * y) leaves one non-constant factor and reads its quadratic answer; x * y leaves two,
    // both affine. In (x * y) * z the left factor is not affine, so the product is refused.
    if (op == kOpElemMul || op == kOpElemMulN || op == kOpMatMul) {
        std::vector<const ENode*> others;
        pushNonConstant(n, others);
        if (others.empty()) return true;
        if (others.size() == 1) return known(Q, others[0]);
        if (others.size() == 2) return isLinear(others[0]) && isLinear(others[1]);
        return false;
    }
    for (const ENode* c : n->children)
        if (!known(Q, c)) return false;
    return true;
}

bool NodeAnalysis::separableRule(const ENode* n) {
    constexpr Question S = Question::Separable;
    // A scalar has a single element, so it passes whatever it is built from.
    if (isScalar(n) || isLinear(n)) return true;
    // The kind alone decides; the function's arguments are not examined.
    if (n->type == kFunNode) return isElementwiseKind(n->funType);
    if (n->type != kExprNode) return false;
    const int op = n->exprOP;
    const std::size_t count = n->children.size();
    if (op == kOpNeg || op == kOpElemMulN || op == kOpMatMul || op == kOpElemMul) {
        if (count == 0) return false;
        // The loop stops before the last operand, so a negation, with its one operand, goes
        // straight to the final test. Order matters: for a vector x, 2 .* square(x) passes, but
        // square(x) .* 2 fails on its leading operand.
        for (std::size_t i = 0; i + 1 < count; ++i) {
            const ENode* c = n->children[i];
            if (op == kOpElemMul ? !isConstant(c) : !isLinear(c)) return false;
        }
        return known(S, n->children.back());
    }
    if (op == kOpAdd || op == kOpSub || op == kOpSum) {
        for (const ENode* c : n->children)
            if (!known(S, c)) return false;
        return true;
    }
    // Other operators, such as parentheses, transposes and slices, pass only through the affine or
    // scalar test at the top, even when their operand is separable.
    return false;
}

bool NodeAnalysis::isLinear(const ENode* n) { return answer(Question::Linear, n); }
bool NodeAnalysis::isStrictlyLinear(const ENode* n) { return answer(Question::StrictlyLinear, n); }
bool NodeAnalysis::isQuadratic(const ENode* n) { return answer(Question::Quadratic, n); }
bool NodeAnalysis::isSeparable(const ENode* n) { return answer(Question::Separable, n); }

bool isLinear(const ENode* n) { return NodeAnalysis().isLinear(n); }
bool isQuadratic(const ENode* n) { return NodeAnalysis().isQuadratic(n); }
bool isSeparable(const ENode* n) { return NodeAnalysis().isSeparable(n); }

}  // namespace kp
