// Reading the caller's model into expression trees.
//
// Each expression of the model becomes one node (or a small group of nodes
// for the functions that are spelled through others, such as minimum or
// sqrt), each operand a child.  An expression used by several others is
// read once and shared, and the reader walks the model with its own stack,
// so neither wide sharing nor long chains of expressions cost more than one
// visit per expression.  Leaves (constants, variables, parameters) are made
// per use; the leaves of one constant share its tensor handle, which the
// snapshot entry keeps.
//
// A built-in function whose operands are all stored constants becomes the
// constant of its value.
//
// Failures raise kp::CPythonGetError with the reader's position; a missing
// variable storage raises std::out_of_range.
#pragma once

#include <map>
#include <vector>

#include "CAS/AST/nodes/ENodeManager.h"
#include "CAS/AST/reading/CModelSnapshot.h"

namespace kp {

class ModelTreeReader {
public:
    ModelTreeReader(ENodeManager& manager, ApiModel* model, CModelSnapshot& snapshot);

    // The node of an operand (ref, operand kind).  A slice row becomes a
    // slice-window node, a shape row a shape-argument node.
    ENode* readOperand(int ref, int kind);
    ENode* readExpression(int index);
    // The objective's tree; raises when the model has none.
    ENode* readObjective();
    // Constraint i as (lhs - rhs) >= 0, (rhs - lhs) >= 0 or lhs == rhs; the
    // semidefinite senses carry attribute kind PSD on the ">=0" node.
    ENode* readConstraint(int i);
    std::vector<ENode*> readConstraints();

private:
    struct ExprRecord {
        int opr = 0;
        std::vector<int> refs;
        std::vector<int> kinds;
    };

    const ExprRecord& record(int index);
    ENode* build(int index, const ExprRecord& rec);
    ENode* buildOperator(int index, const ExprRecord& rec);
    ENode* buildOneTensorFunction(int index, const ExprRecord& rec);
    ENode* buildTwoArgFunction(int index, const ExprRecord& rec);
    ENode* buildVariadic(int index, const ExprRecord& rec);
    ENode* buildUdf(int index, const ExprRecord& rec);
    // A built-in function of stored constants only, evaluated through the
    // function registry into a constant leaf (abs(-3) is the scalar 3, so
    // no later stage has to take a function of constants for a function of
    // variables); null when some operand is not a stored constant or the
    // registry cannot evaluate the call.
    ENode* evaluateConstantCall(const ExprRecord& rec);
    // An operand of fewer than two dims reshaped to one row.
    ENode* asRow(ENode* operand);
    ENode* funNodeOf(int index, int funType, std::vector<ENode*> children);
    std::vector<ENode*> operands(const ExprRecord& rec, std::size_t n);
    ENode* leaf(int ref, int kind);

    ENodeManager& manager_;
    ApiModel* model_;
    CModelSnapshot& snapshot_;
    std::map<int, ENode*> built_;
    std::map<int, ExprRecord> records_;
};

}  // namespace kp
