/*
 * Recognises small shapes in expression trees, such as a scaled norm, a negated affine term, a
 * negative multiple of a square or two terms that cancel. The tests look at node kind, operator
 * and operand position, and the matching ones hand back the constant factor and the inner node
 * through reference parameters. Nothing is simplified first, so the same value written with its
 * operands in another order may not match. Inner nodes are returned as pointers into the tree, not
 * as copies.
 */
#include "CAS/AST/NodePatterns.h"

#include <cmath>

#include "CAS/AST/forms/ENodeLinearity.h"
#include "CAS/AST/nodes/ENodeManager.h"
#include "CAS/AST/nodes/ENodeOrder.h"
#include "CAS/AST/nodes/ENodePredicates.h"

namespace kp {

namespace {

bool isElemProduct(const ENode* n) {
    return n != nullptr && n->type == kExprNode && (n->exprOP == kOpElemMul || n->exprOP == kOpElemMulN);
}

bool isFun(const ENode* n, int kind) { return n != nullptr && n->type == kFunNode && n->funType == kind; }

// Compares exactly, unlike isNear: an exponent of 2.0000000001 does not count as 2.
bool isScalarConstValue(const ENode* n, double v) { return isScalarConstant(n) && getDouble(n) == v; }

// x^2 as one of the squared forms: square(x), gquad(x) with one operand,
// or pow(x, 2).
bool isSquaredForm(const ENode* q) {
    if (q == nullptr || q->children.empty()) return false;
    if (isFun(q, kFunSquare)) return true;
    if (isFun(q, kFunGQuad)) return q->children.size() == 1;
    return isFun(q, kFunPower) && q->children.size() >= 2 && isScalarConstValue(q->children[1], 2.0);
}

// negRoot(v, 2) over a scalar variable.
bool isSqrtOfScalarVar(const ENode* r) {
    return isFun(r, kFunNegRoot) && r->children.size() >= 2 && isScalarConstValue(r->children[1], 2.0) &&
           isVariable(r->children[0]) && isScalar(r->children[0]);
}

// p is q times -1: a product led by a -1 factor whose other operands are q
// itself (two operands) or q's own factors.
bool negatedCopy(const ENode* p, const ENode* q) {
    // isNegation also accepts a unary minus and a trailing -1, so the leading operand is tested
    // again before the operands are lined up by position.
    if (!isNegation(p) || p->type != kExprNode || p->children.empty() || !isNear(p->children[0], -1.0))
        return false;
    if (p->children.size() == 2 && equals(p->children.back(), q)) return true;
    if (q->type != kExprNode || q->exprOP != kOpElemMulN || q->children.size() + 1 != p->children.size())
        return false;
    // The factors of p sit one place later than those of q because of the leading -1: for p = -1 *
    // u * v and q = u * v, operand 1 is compared with operand 0 and operand 2 with operand 1.
    // Factors in another order do not match.
    for (std::size_t i = 0; i < q->children.size(); ++i)
        if (!equals(p->children[i + 1], q->children[i])) return false;
    return true;
}

// c .* rest and d .* rest with c + d exactly 0.
bool oppositeScaledCopies(const ENode* a, const ENode* b) {
    if (a->type != kExprNode || b->type != kExprNode || a->exprOP != kOpElemMulN || b->exprOP != kOpElemMulN)
        return false;
    if (a->children.size() != b->children.size() || a->children.size() < 2) return false;
    if (!isScalarConstant(a->children[0]) || !isScalarConstant(b->children[0])) return false;
    const double ca = getDouble(a->children[0]);
    // Factors 2.5 and -2.5 pass, nearly opposite ones do not. Zero is turned down by itself,
    // because two zero factors would also sum to 0.
    if (ca == 0.0 || ca + getDouble(b->children[0]) != 0.0) return false;
    for (std::size_t i = 1; i < a->children.size(); ++i)
        if (!equals(a->children[i], b->children[i])) return false;
    return true;
}

}  // namespace

// The tolerance is absolute, and a node that is not a scalar constant is near nothing.
bool isNear(const ENode* n, double v) { return isScalarConstant(n) && std::fabs(getDouble(n) - v) <= 1e-8; }

bool isNegation(const ENode* n) {
    if (n == nullptr || n->type != kExprNode) return false;
    if (n->exprOP == kOpNeg) return true;
    if (!isElemProduct(n) || n->children.empty()) return false;
    return isNear(n->children.front(), -1.0) || isNear(n->children.back(), -1.0);
}

// Finds k * max(x) or k * min(x) and returns the extremum node itself: 3 * max(x) gives k = 3 and
// the max node, -max(x) gives k = -1. On a null result k keeps its old value, so test the pointer
// before using it.
const ENode* scaledExtremum(const ENode* t, double& k) {
    auto whole = [](const ENode* f) {
        // An extremum with an integer argument, or with more than one operand, is not accepted.
        return (isFun(f, kFunMax) || isFun(f, kFunMin)) && f->intArgs.empty() && f->children.size() == 1;
    };
    if (t == nullptr) return nullptr;
    if (whole(t)) {
        k = 1.0;
        return t;
    }
    if (t->type == kExprNode && t->exprOP == kOpNeg && t->children.size() == 1 && whole(t->children[0])) {
        k = -1.0;
        return t->children[0];
    }
    // The constant must be the first operand; max(x) * 3 is not matched.
    if (isElemProduct(t) && t->children.size() == 2 && isScalarConstant(t->children[0]) && whole(t->children[1])) {
        k = getDouble(t->children[0]);
        return t->children[1];
    }
    return nullptr;
}

void ENode::addIntArg(int v) { intArgs.push_back(v); }
bool ENode::isAbs() const { return isFun(this, kFunAbs); }
bool ENode::isNorm() const { return isFun(this, kFunNorm); }
bool ENode::isNorm2() const { return isNorm() && !intArgs.empty() && intArgs[0] == 2; }
bool ENode::isInternalElemMul() const { return type == kExprNode && exprOP == kOpElemMulN; }
bool ENode::isConstScaled() const {
    return isElemProduct(this) && children.size() == 2 && isScalarConstant(children[0]);
}

// A node without children passes, as there is nothing to rule it out.
bool ENode::allDenseOrScalarConstant() const {
    for (const ENode* c : children)
        if (!isDenseConstant(c) && !isScalarConstant(c)) return false;
    return true;
}

// For a bare norm or absolute value the factor is 1; otherwise the constant must come first, as in
// 4 * norm(x), which gives k = 4. The sign is not tested, and k is written only on success.
bool ENode::normCoefficient(double& k) const {
    if (isNorm() || isAbs()) {
        k = 1.0;
        return true;
    }
    if (!isConstScaled() || !(children[1]->isNorm() || children[1]->isAbs())) return false;
    k = getDouble(children[0]);
    return true;
}

// Matches b * z with b < 0 and z affine. In the negation branch b and z are written before z is
// tested, so their values mean something only when the result is true.
bool ENode::negLinearTerm(double& b, ENode*& z) const {
    if (isNegation(this)) {
        b = -1.0;
        if (exprOP == kOpNeg)
            z = children.empty() ? nullptr : children[0];
        else
            z = isNear(children.front(), -1.0) ? children.back() : children.front();
        return z != nullptr && isLinear(z);
    }
    if (!isElemProduct(this) || children.size() != 2) return false;
    ENode* first = children[0];
    ENode* second = children[1];
    // Here the constant may stand on either side: -3 * z and z * -3 both give b = -3.
    if (isScalarConstant(first) && getDouble(first) < 0.0 && isLinear(second)) {
        b = getDouble(first);
        z = second;
        return true;
    }
    if (isScalarConstant(second) && getDouble(second) < 0.0 && isLinear(first)) {
        b = getDouble(second);
        z = first;
        return true;
    }
    return false;
}

bool ENode::negSquaredTerm(double& b, ENode*& x) const {
    if (!isElemProduct(this) || children.size() != 2) return false;
    const bool firstConst = isScalarConstant(children[0]);
    const ENode* c = firstConst ? children[0] : children[1];
    const ENode* q = firstConst ? children[1] : children[0];
    if (!isScalarConstant(c) || getDouble(c) >= 0.0) return false;
    // A sum around the square is looked through: -3 * sum(square(x)) gives b = -3 and the same x
    // as -3 * square(x), so the outputs do not tell the two apart.
    if ((q->type == kExprNode && q->exprOP == kOpSumAll) || isFun(q, kFunSumFor)) {
        if (q->children.empty()) return false;
        q = q->children[0];
    }
    if (!isSquaredForm(q)) return false;
    b = getDouble(c);
    x = q->children[0];
    return true;
}

// Matches a positive multiple of negRoot(v, 2) with v a scalar variable; the bare root counts as b
// = 1.
bool ENode::negSqrtVarTerm(double& b, ENode*& x) const {
    if (isSqrtOfScalarVar(this)) {
        b = 1.0;
        x = children[0];
        return true;
    }
    if (!isElemProduct(this) || children.empty()) return false;
    double product = 1.0;
    const ENode* root = nullptr;
    for (const ENode* c : children) {
        if (isScalarConstant(c)) {
            product *= getDouble(c);
            continue;
        }
        // A second root, or an operand that is neither a scalar constant nor a root, ends the
        // match.
        if (root != nullptr || !isFun(c, kFunNegRoot)) return false;
        root = c;
    }
    // Only the sign of the whole product counts, so -2 * negRoot(v, 2) * -3 is accepted with b =
    // 6. Written as a negated comparison, the test also turns down NaN.
    if (root == nullptr || !(product > 0.0) || !isSqrtOfScalarVar(root)) return false;
    b = product;
    x = root->children[0];
    return true;
}

// The negated copy is tried both ways round, since either term may be the one carrying the -1; the
// scaled form is symmetric and needs one try.
bool ENode::cancels(const ENode* other) const {
    if (other == nullptr) return false;
    return negatedCopy(this, other) || negatedCopy(other, this) || oppositeScaledCopies(this, other);
}

ENode* ENodeManager::newFalseConstraint() { return newGeConst(newScalar(-1.0), 0.0); }

// With equal lengths, shapes of fewer than two dimensions agree without any size being compared:
// {3} and {5} pass, and {3, 4} and {5, 4} pass on their second entries.
bool shapesSecondDimAgree(const std::vector<int>& a, const std::vector<int>& b) {
    if (a.size() == b.size()) return a.size() < 2 || a[1] == b[1];
    if (a.empty() || b.empty()) {
        const std::vector<int>& other = a.empty() ? b : a;
        // An empty shape agrees with a one-dimensional shape, or with one whose second size is 1:
        // {3, 1} passes and {3, 2} does not. The length test comes first and guards the access to
        // entry 1.
        return other.size() == 1 || other[1] == 1;
    }
    // A one-dimensional shape is not treated as a column here, so {3} and {3, 1} do not agree.
    if (a.size() == 1 || b.size() == 1) return false;
    return a[1] == b[1];
}

}  // namespace kp
