// What makes an expression tree fail its node checks, in the caller's
// words: the node (a function by its name and id) and the check's reason.
#include <set>
#include <string>
#include <vector>

#include "CAS/AST/ENode.h"
#include "CAS/AST/ENodeConverter.h"
#include "CAS/AST/nodes/ENodeCodes.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/AST/nodes/ENodeValidity.h"

namespace kp {

namespace {

// The null test comes first because sumReason passes a null pointer when the node has no first
// operand.
std::string labelOf(const ENode* n) {
    if (n == nullptr) return "a missing operand";
    if (n->type == kFunNode) return functionLabel(n);
    if (n->type == kExprNode) return "the operator " + exprOPName(n->exprOP);
    if (n->type == kVarNode) return "the variable " + n->name;
    if (n->type == kParamNode) return "a parameter";
    return "a constant";
}

// Counts only extents above 1, so unit axes do not make a stack: [1, 3, 4] gives 2 and still reads
// as a matrix, while [2, 3, 4] gives 3 and is treated as a stack.
int nonUnitAxes(const std::vector<int>& shape) {
    int k = 0;
    for (int d : shape) k += d > 1 ? 1 : 0;
    return k;
}

// Operands are numbered from 1 for the reader, and a null one is written as missing instead of
// being read. Shapes {2, 3} and {} give "argument 1 [2, 3], argument 2 [] (one number)".
std::string operandShapes(const ENode* n) {
    std::string s;
    for (std::size_t k = 0; k < n->children.size(); ++k) {
        if (k > 0) s += ", ";
        s += "argument " + std::to_string(k + 1) + " " +
             (n->children[k] != nullptr ? plainShapeText(n->children[k]->shape) : std::string("missing"));
    }
    return s;
}

std::string sumReason(const ENode* n) {
    const ENode* c = n->children.empty() ? nullptr : n->children[0];
    std::string why = "its argument " + labelOf(c) + " is neither one number nor taken element by element, so its "
                      "sum is not known";
    // The hint is added only when the summed function itself works on a stack, which takes two
    // levels of operands; each level is tested for null or empty before it is read.
    if (c != nullptr && c->type == kFunNode && !c->children.empty() && c->children[0] != nullptr &&
        nonUnitAxes(c->children[0]->shape) > 2)
        why += " (over the stack " + plainShapeText(c->children[0]->shape) +
               " it gives one value per matrix; add up the function of each matrix, taken as a slice)";
    return why;
}

// Goes from the most specific wording to the most general. The semidefinite case precedes the
// stack case, so a stack inside such a constraint still gets the square-matrix reason; without a
// first operand only the general text remains.
std::string shapeReason(const ENode* n) {
    const ENode* a = n->children.empty() ? nullptr : n->children[0];
    if (n->type == kFunNode && n->funType == kFunIndicatorPSD && a != nullptr)
        return "a semidefinite constraint (sense NSD or PSD) takes square matrices, and its sides have the shape " +
               plainShapeText(a->shape);
    if (n->type == kFunNode && a != nullptr && nonUnitAxes(a->shape) > 2)
        return "it takes a vector or a matrix, and argument 1 has the shape " + plainShapeText(a->shape) +
               ", a stack of matrices; apply it to each matrix (a slice) and add the results";
    return "the shapes of its operands do not fit it (" + operandShapes(n) + ")";
}

// Takes the number counted from 1. Checks without a sentence of their own (1, 4, 5 and 8) are
// reported by name.
std::string checkReason(int check, const ENode* n) {
    switch (check) {
        case 2: return "a parameter must be bound before the solve";
        case 3: return "its shape " + plainShapeText(n->shape) + " has an extent below 1";
        case 6: return "it has the wrong number of operands (" + std::to_string(n->children.size()) + ")";
        case 7: return "it divides by a number within 1e-8 of 0";
        case 9: return sumReason(n);
        case 10: return shapeReason(n);
        case 11: return "a reshape must keep the number of elements";
        default: return std::string("it fails the check ") + nodeCheckName(check);
    }
}

// Marking a node before descending lists a shared subtree once. Null operands are dropped here, so
// the caller has to look for them through their parents.
void collect(const ENode* n, std::set<const ENode*>& seen, std::vector<const ENode*>& order) {
    if (n == nullptr || !seen.insert(n).second) return;
    for (const ENode* c : n->children) collect(c, seen, order);
    order.push_back(n);  // operands before the nodes that use them
}

}  // namespace

std::string plainShapeText(const std::vector<int>& shape) {
    if (shape.empty()) return "[] (one number)";
    std::string s = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) s += (i ? ", " : "") + std::to_string(shape[i]);
    return s + "]";
}

std::string invalidTreeReason(const ENode* root) {
    if (root == nullptr) return "the expression is missing";
    std::set<const ENode*> seen;
    std::vector<const ENode*> order;
    collect(root, seen, order);
    const std::vector<NodeCheck> checks = buildNodeChecks();
    for (const ENode* n : order) {
        // The list counts from 0 and the checks from 1, hence the + 1: k = 6 is check 7, the
        // divisor.
        for (std::size_t k = 0; k < checks.size(); ++k)
            if (!checks[k](n)) return labelOf(n) + " is refused: " + checkReason(static_cast<int>(k) + 1, n);
        // Reached only once the node has passed every check itself.
        for (const ENode* c : n->children)
            if (c == nullptr) return labelOf(n) + " is refused: an operand is missing";
    }
    return {};
}

}  // namespace kp
