// Affinity of expression trees: whether a node is affine in the variables
// (isLinear), a scalar that is at most quadratic (isQuadratic), or splits
// element by element (isSeparable).
//
// Each answer depends on the answers for some children, so a naive
// evaluation recurses as deep as the tree and, on trees that share
// sub-expressions, visits a shared node once per path.  Here every answer
// is worked out bottom-up with an explicit stack and kept per node: one
// question costs one visit per distinct node it needs, whatever the depth.
//
// A NodeAnalysis keeps its answers between questions; use one across many
// questions about a tree that does not change in the meantime (a rewrite
// makes its answers stale).  The free functions use a fresh one per call.
#pragma once

#include <cstdint>
#include <vector>

#include "CAS/AST/ENode.h"
#include "CAS/AST/nodes/NodePointerTable.h"

namespace kp {

class NodeAnalysis {
public:
    // Affine in the variables: constants and variables; sums and
    // differences of affine operands; the unary operators, the sum of all
    // elements, sum_for, trace and diag through their first operand only; a
    // division by a one-element constant; products with at most one operand
    // that is not a constant; convolutions of a constant and an affine
    // operand.  Slices, shapes, parameters, constraints and other functions
    // are not.
    bool isLinear(const ENode* n);
    // isLinear with every operand of a concatenation affine as well: the
    // nodes whose linear form can be built whatever their later operands.
    bool isStrictlyLinear(const ENode* n);
    // A scalar that is at most quadratic: affine, or products of constant
    // factors with one quadratic or two affine operands, divisions by a
    // one-element constant, and unary operators, slices, reshapes and sums
    // of quadratic scalars.
    bool isQuadratic(const ENode* n);
    // Splits element by element: affine or scalar nodes, the element-wise
    // function kinds, sums and differences of separable operands, and
    // negations and products whose leading operands are affine (".*" of two
    // operands: constant) and whose last operand is separable.
    bool isSeparable(const ENode* n);

private:
    enum class Question { Linear, StrictlyLinear, Quadratic, Separable };
    // One flat table per question: a question is asked of many small
    // trees, and a node-based map would allocate per node answered.
    using Memo = NodePointerTable<std::int8_t>;

    bool answer(Question q, const ENode* root);
    Memo& memoOf(Question q);
    // Children whose answer the rule for n reads (pushed onto `out`).
    void needs(Question q, const ENode* n, std::vector<const ENode*>& out);
    // The rule for n, with the answers for needs(q, n) already known.
    bool rule(Question q, const ENode* n);
    bool known(Question q, const ENode* n);

    bool linearRule(Question q, const ENode* n);
    bool quadraticRule(const ENode* n);
    bool separableRule(const ENode* n);

    Memo linear_, strictlyLinear_, quadratic_, separable_;
};

bool isLinear(const ENode* n);
bool isQuadratic(const ENode* n);
bool isSeparable(const ENode* n);

}  // namespace kp
