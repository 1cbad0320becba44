/*
 * Backs the rule groups with shared node tests and builders, then joins the groups into one table
 * and runs it. The tests only read a node, while the builders create nodes through the manager
 * they are given. Both entry points, one for a single node and one for a whole tree, draw on the
 * same rule objects and dispatch, built on first use.
 */
#include "CAS/AST/SimplifyRules.h"

#include <cmath>

#include "CAS/AST/SimplifyRuleSupport.h"
#include "CAS/AST/nodes/ENodeManager.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/AST/nodes/ShapeInference.h"

namespace kp {

namespace simplify_rules {

bool isOp(const ENode* n, int op) { return n != nullptr && n->type == kExprNode && n->exprOP == op; }
bool isSumNode(const ENode* n) { return isOp(n, kOpAdd) || isOp(n, kOpSum); }
bool isProduct(const ENode* n) { return isOp(n, kOpElemMul) || isOp(n, kOpElemMulN); }
bool isFunKind(const ENode* n, int kind) { return n != nullptr && n->type == kFunNode && n->funType == kind; }
bool isElementSum(const ENode* n) { return isOp(n, kOpSumAll) || isFunKind(n, kFunSumFor); }
// The comparison is exact: a constant 2.0000001 is not equal to 2.
bool isConstValue(const ENode* n, double v) { return isScalarConstant(n) && getDouble(n) == v; }
std::size_t childCount(const ENode* n) { return n->children.size(); }

bool allValuesNonneg(const ENode* c) {
    if (!isConstant(c)) return false;
    // A scalar constant is read through getDouble, other constants through their value list.
    for (double v : isScalarConstant(c) ? std::vector<double>{getDouble(c)} : c->constantValues())
        if (!(v >= 0.0)) return false;
    return true;
}

ENode* newFun(ENodeManager& m, int kind, const std::vector<ENode*>& children) {
    ENode* n = m.newNode(kFunNode);
    n->funType = kind;
    n->appendChildren(children);
    inferShapes(n);
    return n;
}

ENode* newScaled(ENodeManager& m, double c, ENode* x) { return m.newMul(m.newScalar(c), x); }

ENode* sqrtConstant(ENodeManager& m, const ENode* c) {
    if (isScalarConstant(c)) return m.newScalar(std::sqrt(getDouble(c)));
    std::vector<double> v = c->constantValues();
    for (double& e : v) e = std::sqrt(e);
    return m.newConstant(v, c->shape);
}

// No shape is inferred here, unlike in newFun, so the caller has to see to it.
ENode* newConcatRows(ENodeManager& m, const std::vector<ENode*>& parts) {
    ENode* n = m.newNode(kExprNode);
    n->exprOP = kOpConcat;
    n->intArgs = {0};
    n->appendChildren(parts);
    return n;
}

// With two or more operands left, node itself is edited; with one, that operand is returned and
// node stays as it was.
ENode* sumWithRest(ENodeManager& m, ENode* node, std::vector<ENode*>& rest) {
    if (rest.empty()) return m.newScalar(0.0);
    if (rest.size() == 1) return rest[0];
    node->replaceChildren(rest);
    return node;
}

}  // namespace simplify_rules

ZeroDivisorException::ZeroDivisorException(std::string file, int line) : util::MyException(std::move(file), line, 1) {}

const char* ZeroDivisorException::what() const noexcept { return "division by a constant zero"; }

// The order of these calls is the order in which rules are tried.
RuleTable buildSimplifyRules() {
    RuleTable table;
    table.reserve(kSimplifyRuleCount);
    simplify_rules::addStructureRules(table);
    simplify_rules::addProductRules(table);
    simplify_rules::addFormRules(table);
    simplify_rules::addConstraintRules(table);
    return table;
}

namespace {

// The rules hold plain functions and no state, so one set of rule objects
// and their dispatch serve every tree (and every thread) for the life of
// the process.
struct SimplifyRuleSet {
    TransList rules = makeRuleObjects(buildSimplifyRules());
    // Must stay declared after rules: members initialise in declaration order, and the dispatch
    // holds positions in that list.
    RuleDispatch dispatch = makeDispatch(rules);
};

const SimplifyRuleSet& simplifyRuleSet() {
    static const SimplifyRuleSet set;
    return set;
}

}  // namespace

ENode* simplifyNode(ENodeManager& manager, ENode* node) {
    bool fired = false;
    const SimplifyRuleSet& set = simplifyRuleSet();
    return applyRuleObjects(manager, node, set.rules, set.dispatch, fired);
}

void ENode::simplify() {
    // The returned root can be dropped, since the tree is rewritten in place; a node without a
    // manager is left unchanged.
    const SimplifyRuleSet& set = simplifyRuleSet();
    if (manager != nullptr) applyRuleObjectsToTree(*manager, this, set.rules, set.dispatch);
}

}  // namespace kp
