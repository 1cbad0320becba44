// Variable forms: constants times one variable block plus a constant,
// c .* x + d, and the constraints that bound one variable block.
//
// Coefficient and offset lists are in the flat (row-major) element order of
// the node's shape; a list of one value stands for that value at every
// element.  An empty record (empty lists and an empty Var) means the node is
// not of that form.  Negation chains are followed by a loop, so any depth
// of "-" is fine.
#pragma once

#include <vector>

#include "CAS/AST/ENode.h"
#include "CAS/storage/Var.h"

namespace kp {

// coefficients .* var
struct ScaledVar {
    std::vector<double> coefficients;
    Var var;
};

// coefficients .* var + offset
struct AffineVarForm {
    std::vector<double> offset;
    Var var;
    std::vector<double> coefficients;

    AffineVarForm() = default;
    // Note the argument order: coefficients, var, offset.
    AffineVarForm(std::vector<double> coefs, Var x, std::vector<double> off)
        : offset(std::move(off)), var(std::move(x)), coefficients(std::move(coefs)) {}
};

// coefficients .* var compared with rhs (">=" or "==" by the constraint).
struct BoundForm {
    std::vector<double> rhs;
    Var var;
    std::vector<double> coefficients;
};

// The same readings under the names the bound-absorbing passes use:
// varGeParts gives (m, x, a) for a.*x + d >= 0 with m = -d, varEqParts gives
// (a, r, x) for a.*x + d == c with r = c - d.
using VarGeParts = BoundForm;
struct VarEqParts {
    std::vector<double> a;
    std::vector<double> r;
    Var x;
};

// A variable; a negation of one; a ".*" of a constant and a variable (two
// operands: constant first), or of one variable and one-element or dense
// constants (more operands); a "*" of a one-element constant and a variable.
bool isScaledVar(const ENode* n);
// isScaledVar, a negation of a variable form, or an n-ary sum of exactly
// two operands, a constant (isConstNode) and a scaled variable in either
// order.  A two-operand "+" is not a variable form.
bool isVarForm(const ENode* n);
// ">=0" (element-wise kind) over a variable form.
bool isVarGeZero(const ENode* n);
// "==" (element-wise kind) between a variable form and a constant
// (isConstNode), in either order.
bool isVarEqConstant(const ENode* n);

// The decompositions; empty for nodes that are not of the form.
ScaledVar scaledVar(const ENode* n);
AffineVarForm affineVarForm(const ENode* n);
// c .* x >= -d for an isVarGeZero node.
BoundForm geBoundForm(const ENode* n);
// c .* x == v - d for an isVarEqConstant node.  A list of one value on
// either side is spread over the other side's elements; lists of two
// different lengths above one give the empty record (a broadcast that does
// not bound the variable element by element).
BoundForm eqBoundForm(const ENode* n);
VarGeParts varGeParts(const ENode* n);
VarEqParts varEqParts(const ENode* n);

}  // namespace kp
