// Small tests and builders shared by the simplification rule groups, and
// the functions that append each group to the table.  Internal to the
// SimplifyRules*.cpp files.
#pragma once

#include <vector>

#include "CAS/AST/ENode.h"
#include "CAS/AST/RewriteEngine.h"

namespace kp {
namespace simplify_rules {

bool isOp(const ENode* n, int op);
bool isSumNode(const ENode* n);      // "+" or n-ary sum
bool isProduct(const ENode* n);      // ".*", either code
bool isFunKind(const ENode* n, int kind);
bool isElementSum(const ENode* n);   // sum of all elements, either form
bool isConstValue(const ENode* n, double v);  // a one-element constant equal to v
std::size_t childCount(const ENode* n);
// Every value of a constant (>= 0).
bool allValuesNonneg(const ENode* c);

ENode* newFun(ENodeManager& m, int kind, const std::vector<ENode*>& children);
// c .* x
ENode* newScaled(ENodeManager& m, double c, ENode* x);
// The element-wise square root of a constant with non-negative values.
ENode* sqrtConstant(ENodeManager& m, const ENode* c);
ENode* newConcatRows(ENodeManager& m, const std::vector<ENode*>& parts);
// No operand left: 0; one: that operand; otherwise the node with this list.
ENode* sumWithRest(ENodeManager& m, ENode* node, std::vector<ENode*>& rest);

// Scopes of the rules' matches (NodeScope): the node kinds the match tests
// above can hold on.
inline constexpr NodeScope kSumScope = NodeScope::exprOps({kOpAdd, kOpSum});          // isSumNode
inline constexpr NodeScope kProductScope = NodeScope::exprOps({kOpElemMul, kOpElemMulN});  // isProduct
inline constexpr NodeScope kElementSumScope = NodeScope::exprOps({kOpSumAll}) | NodeScope::funKinds({kFunSumFor});
inline constexpr NodeScope kGeZeroScope = NodeScope::exprOps({kOpGeZero});
inline constexpr NodeScope kEqScope = NodeScope::exprOps({kOpEq});
constexpr NodeScope opScope(int op) { return NodeScope::exprOps({op}); }
constexpr NodeScope funScope(int kind) { return NodeScope::funKinds({kind}); }

// The groups, appended in rule order.
void addStructureRules(RuleTable& table);   // 1-21
void addProductRules(RuleTable& table);     // 22-40
void addFormRules(RuleTable& table);        // 41-57
void addConstraintRules(RuleTable& table);  // 58-69

}  // namespace simplify_rules
}  // namespace kp
