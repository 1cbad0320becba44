// The simplification rules of expression trees.
//
// 69 rewrite rules, tried in a fixed order by the rewrite engine
// (RewriteEngine.h), bring a tree into the normal form the problem passes
// and the function-node converters expect: n-ary sums and element-wise
// products, negation as a product with -1, folded constants
// (ConstantFolding.h), cancelled and collected terms, and squares, Gram
// products and norms recognised as gquad, norm, negEntropy, KL_div,
// logistic and squaredHinge nodes, scalar constraints recognised as
// second-order cones and norm balls, and an upper bound on a max (a lower
// bound on a min) as the same bound on every element, and an equality at
// the least value of abs, square or a norm as the inequality.
//
// The rules see canonical trees (ENodeOrder.h: scalar constants first,
// then tensor constants, variables, operators and functions), so several
// of them look only at the first or last operand.  Rewrites that would
// edit an operand node in place build a new operand instead, so a node
// shared with another part of the model is never changed behind its other
// parents' backs.
//
// The rules never return null themselves.  A division by a constant zero
// that folding cannot absorb raises kp::ZeroDivisorException.
#pragma once

#include "CAS/AST/RewriteEngine.h"

namespace kp {

class ZeroDivisorException : public util::MyException {
public:
    ZeroDivisorException(std::string file, int line);
    const char* what() const noexcept override;  // "division by a constant zero"
};

inline constexpr int kSimplifyRuleCount = 69;

// The table, in rule order; a fresh copy on every call.
RuleTable buildSimplifyRules();
// The rules on this one node (its subtree is not visited); the node
// rewritten in place, or null when the node simplified to zero.
ENode* simplifyNode(ENodeManager& manager, ENode* node);

}  // namespace kp
