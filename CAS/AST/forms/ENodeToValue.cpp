#include "CAS/AST/forms/ENodeToValue.h"

#include <array>

#include "CAS/AST/CModelHelper.h"
#include "CAS/AST/nodes/ENodeManager.h"
#include "CAS/ScalarValue.h"
#include "runtime/Exception.h"

namespace kp {

namespace {

constexpr const char* kSource = "CAS/AST/ENode";
constexpr int kNotConstantLine = 1567;

// The raise line of an operator node, by exprOP 1 .. 15.
constexpr std::array<int, 15> kOperatorLines{1512, 1515, 1518, 1521, 1525, 1528, 1531, 1534,
                                             1541, 1538, 1551, 1544, 1548, 1554, 1557};

[[noreturn]] void notAConstant() {
    ZORV_RAISE(OpMisMatchException, kSource, kNotConstantLine,
               "a part that must be a constant (a number, a dense or sparse constant) holds a variable or a function");
}

ValuePtr scalarValueOf(const ENode* n) {
    ValuePtr v = makeScalarValue(n->value);
    if (!v || !v->valid || !v->isDimConsistent())
        ZORV_RAISE(DimConsistentException, "CAS/Value", 279, "a number of the model could not be taken as a value");
    return v;
}

// Tensor constants are read from the model table the node was registered
// in; a node outside a manager with a model has nothing to read from.
CModelSnapshot& snapshotOf(const ENode* n) {
    if (n->manager == nullptr || n->manager->snapshot == nullptr) notAConstant();
    return *n->manager->snapshot;
}

}  // namespace

std::shared_ptr<Value> ENode::toValue(const SliceRange& range) const {
    const ENode* n = this;
    // Parentheses are stepped through in a loop: a long chain of them
    // must not cost a stack frame each.
    while (n->type == kExprNode && n->exprOP == kOpParen) {
        if (n->children.empty() || n->children[0] == nullptr) notAConstant();
        n = n->children[0];
    }
    switch (n->type) {
        case kScalarConstNode:
            return scalarValueOf(n);
        case kSparseConstNode:
            return buildSparseConstant(n->manager == nullptr ? nullptr : n->manager->model, n->modelIndex,
                                       snapshotOf(n), range);
        case kDenseConstNode:
            return buildDenseConstant(n->manager == nullptr ? nullptr : n->manager->model, n->modelIndex,
                                      snapshotOf(n), range);
        case kExprNode:
            if (n->exprOP >= 1 && n->exprOP <= static_cast<int>(kOperatorLines.size()))
                ZORV_RAISE(CPythonGetError, kSource, kOperatorLines[static_cast<std::size_t>(n->exprOP - 1)],
                           "a part that must be a constant is the operator " + exprOPName(n->exprOP) +
                               " over operands that hold a variable");
            notAConstant();
        default:
            notAConstant();
    }
}

}  // namespace kp
