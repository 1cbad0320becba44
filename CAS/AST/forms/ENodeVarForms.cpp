#include "CAS/AST/forms/ENodeVarForms.h"

#include <cstddef>
#include <utility>

#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/AST/nodes/ENodeTolerance.h"
#include "CAS/storage/SliceIndices.h"

namespace kp {

namespace {

bool isExprWith(const ENode* n, int op) { return n != nullptr && n->type == kExprNode && n->exprOP == op; }

bool isElementwiseKind(const ENode* n) { return n->attrKind >= kAttrNone && n->attrKind <= kAttrNonpos; }

bool isElemMul(const ENode* n) { return isExprWith(n, kOpElemMul) || isExprWith(n, kOpElemMulN); }

// Steps down a chain of negations; `negations` counts them.
const ENode* stripNegations(const ENode* n, int& negations) {
    negations = 0;
    while (isExprWith(n, kOpNeg) && !n->children.empty()) {
        n = n->children[0];
        ++negations;
    }
    return n;
}

const ENode* stripNegations(const ENode* n) {
    int ignored = 0;
    return stripNegations(n, ignored);
}

Var varOf(const ENode* n) {
    const Var* v = n != nullptr ? static_cast<const Var*>(n->data) : nullptr;
    return v != nullptr ? *v : Var();
}

std::vector<double> coefficientsOf(const ENode* constant) {
    if (isScalarConstant(constant)) return {getDouble(constant)};
    return constant->tensorValues();
}

void negate(std::vector<double>& v) { scaleValues(v, -1.0); }

// The constants of a ".*" of three or more operands multiplied together.
void multiplyInto(std::vector<double>& coefs, bool& first, const ENode* c) {
    if (first) {
        coefs = coefficientsOf(c);
        first = false;
    } else if (isScalarConstant(c)) {
        const double x = getDouble(c);
        for (double& e : coefs) e *= x;
    } else if (coefs.size() == 1) {
        const double x = coefs[0];
        coefs = c->tensorValues();
        for (double& e : coefs) e *= x;
    } else {
        const std::vector<double> t = c->tensorValues();
        for (std::size_t i = 0; i < coefs.size() && i < t.size(); ++i) coefs[i] *= t[i];
    }
}

ScaledVar scaledProduct(const ENode* n) {
    ScaledVar out;
    bool first = true;
    for (const ENode* c : n->children) {
        if (c->type == kVarNode) out.var = varOf(c);
        else multiplyInto(out.coefficients, first, c);
    }
    return out;
}

bool isScaledVarBody(const ENode* n) {
    if (n->type == kVarNode) return true;
    if (n->type != kExprNode) return false;
    const std::size_t count = n->children.size();
    if (isElemMul(n) && count == 2) return isConstNode(n->children[0]) && isVariable(n->children[1]);
    if (isElemMul(n) && count >= 3) {
        int vars = 0;
        for (const ENode* c : n->children) {
            if (isVariable(c)) ++vars;
            else if (!isConstNode(c)) return false;
        }
        return vars == 1;
    }
    if (isExprWith(n, kOpMatMul) && count == 2)
        return isScalarConstant(n->children[0]) && isVariable(n->children[1]);
    return false;
}

// The constant and the scaled variable of a two-operand sum that is a
// variable form, constant first; {nullptr, nullptr} otherwise.
std::pair<const ENode*, const ENode*> constantAndScaledVar(const ENode* n) {
    if (!isExprWith(n, kOpSum) || n->children.size() != 2) return {nullptr, nullptr};
    const ENode* a = n->children[0];
    const ENode* b = n->children[1];
    if (isConstNode(a) && isScaledVar(b)) return {a, b};
    if (isConstNode(b) && isScaledVar(a)) return {b, a};
    return {nullptr, nullptr};
}

// rhs[i] = v[i] - d[i], a one-value list spread over the other's elements.
bool differenceOf(const std::vector<double>& v, const std::vector<double>& d, std::vector<double>& rhs) {
    if (v.size() != d.size() && v.size() != 1 && d.size() != 1) return false;
    const std::size_t n = v.size() == 1 ? d.size() : v.size();
    rhs.resize(n);
    for (std::size_t i = 0; i < n; ++i) rhs[i] = v[v.size() == 1 ? 0 : i] - d[d.size() == 1 ? 0 : i];
    return true;
}

}  // namespace

bool isScaledVar(const ENode* n) {
    n = stripNegations(n);
    return n != nullptr && isScaledVarBody(n);
}

bool isVarForm(const ENode* n) {
    n = stripNegations(n);
    if (n == nullptr) return false;
    if (isExprWith(n, kOpSum)) return constantAndScaledVar(n).first != nullptr;
    return isScaledVarBody(n);
}

bool isVarGeZero(const ENode* n) {
    return isExprWith(n, kOpGeZero) && isElementwiseKind(n) && n->children.size() == 1 && isVarForm(n->children[0]);
}

bool isVarEqConstant(const ENode* n) {
    if (!isExprWith(n, kOpEq) || !isElementwiseKind(n) || n->children.size() != 2) return false;
    const ENode* a = n->children[0];
    const ENode* b = n->children[1];
    return (isVarForm(a) && isConstNode(b)) || (isConstNode(a) && isVarForm(b));
}

ScaledVar scaledVar(const ENode* n) {
    int negations = 0;
    n = stripNegations(n, negations);
    if (n == nullptr || !isScaledVarBody(n)) return {};
    ScaledVar out;
    if (n->type == kVarNode) out = {{1.0}, varOf(n)};
    else if (isElemMul(n) && n->children.size() == 2) out = {coefficientsOf(n->children[0]), varOf(n->children[1])};
    else if (isElemMul(n)) out = scaledProduct(n);
    else out = {{getDouble(n->children[0])}, varOf(n->children[1])};
    if (negations % 2 == 1) negate(out.coefficients);
    return out;
}

AffineVarForm affineVarForm(const ENode* n) {
    int negations = 0;
    n = stripNegations(n, negations);
    if (n == nullptr) return {};
    AffineVarForm out;
    if (auto [constant, scaled] = constantAndScaledVar(n); constant != nullptr) {
        ScaledVar s = scaledVar(scaled);
        out = AffineVarForm(std::move(s.coefficients), std::move(s.var), constant->tensorValues());
    } else if (isScaledVarBody(n)) {
        ScaledVar s = scaledVar(n);
        const std::vector<double> zeros(static_cast<std::size_t>(shapeSize(n->shape)), 0.0);
        out = AffineVarForm(std::move(s.coefficients), std::move(s.var), zeros);
    } else {
        return {};
    }
    if (negations % 2 == 1) {
        negate(out.offset);
        negate(out.coefficients);
    }
    return out;
}

BoundForm geBoundForm(const ENode* n) {
    if (!isVarGeZero(n)) return {};
    AffineVarForm f = affineVarForm(n->children[0]);
    negate(f.offset);
    return {std::move(f.offset), std::move(f.var), std::move(f.coefficients)};
}

BoundForm eqBoundForm(const ENode* n) {
    if (!isVarEqConstant(n)) return {};
    const bool formFirst = isVarForm(n->children[0]);
    const ENode* form = n->children[formFirst ? 0 : 1];
    const ENode* constant = n->children[formFirst ? 1 : 0];
    AffineVarForm f = affineVarForm(form);
    BoundForm out;
    if (!differenceOf(constant->tensorValues(), f.offset, out.rhs)) return {};
    out.var = std::move(f.var);
    out.coefficients = std::move(f.coefficients);
    return out;
}

VarGeParts varGeParts(const ENode* n) { return geBoundForm(n); }

VarEqParts varEqParts(const ENode* n) {
    BoundForm b = eqBoundForm(n);
    return {std::move(b.coefficients), std::move(b.rhs), std::move(b.var)};
}

}  // namespace kp
