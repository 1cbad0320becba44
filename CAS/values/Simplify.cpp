/*
 * Shrinks expression trees and compares them. simplifyValue picks a rule by the node's dynamic
 * type; the rule simplifies the operands first, which recurses into simplifyValue, then returns
 * either a replacement or the same node over its new operands. Nodes whose type has no rule come
 * back untouched. UnitaryOp::simplify and BinaryOp::simplify instead keep the node itself, replace
 * its operands and then refresh the constant flag, leaf count and depth. valueEquals reads depth
 * and leaf count to reject unequal trees before it looks at elements.
 */
#include "CAS/values/Simplify.h"

#include <algorithm>
#include <typeinfo>

#include "CAS/BinaryOp.h"
#include "CAS/MultiArgOp.h"
#include "CAS/ScalarValue.h"
#include "CAS/UnitaryOp.h"
#include "CAS/values/ValueArith.h"
#include "matrices/ConsVec.h"
#include "matrices/OneValueMatrix.h"
#include "matrices/ZeroMat.h"

namespace kp {

namespace {

template <class T>
T* as(const ValuePtr& v) {
    // Gives null when v is empty or holds another type. The raw pointer owns nothing, so v must
    // keep the node alive while it is used.
    return dynamic_cast<T*>(v.get());
}

void recomputeUnary(UnitaryOp& n) {
    n.writable = false;
    n.constant = n.child->constant;
    n.leafCount = n.child->leafCount;
    n.depth = n.child->depth + 1;
}

void recomputeBinary(BinaryOp& n) {
    n.writable = false;
    n.constant = n.left->constant && n.right->constant;
    n.leafCount = n.left->leafCount + n.right->leafCount;
    // One more than the deeper operand: depths 0 and 2 give 3.
    n.depth = std::max(n.left->depth, n.right->depth) + 1;
}

void simplifyOperands(BinaryOp& n) {
    n.setLeft(simplifyValue(n.left));
    n.setRight(simplifyValue(n.right));
}

// The constant test comes first, so isZero is asked of constant values only.
bool isZeroConstant(const Value& x) { return x.isConstantValue() && x.isZero(); }

ValuePtr simplifyConstantTimes(const ValuePtr& v, ConstantTimesOp& n) {
    n.setChild(simplifyValue(n.child));
    if (n.child->isConstantScalar()) return makeScalarValue(n.child->at(0, 0) * n.factor);
    // 2 * (3 * x) becomes 6 * x. Going through constantTimesValue also drops the factor when the
    // product is 1, so 2 * (0.5 * x) becomes x.
    if (auto* inner = as<ConstantTimesOp>(n.child)) return constantTimesValue(n.factor * inner->factor, inner->child);
    return v;
}

ValuePtr simplifyTranspose(const ValuePtr& v, TransposeOp& n) {
    n.setChild(simplifyValue(n.child));
    const ValuePtr& x = n.child;
    if (n.rows == 1 && n.cols == 1) return x;
    if (auto* inner = as<TransposeOp>(x)) return simplifyValue(inner->child);
    // The new matrix takes the operand's sides swapped: a 3 x 1 vector of one value turns into a 1
    // x 3 matrix of that value.
    if (auto* cv = as<trelm::ConsVec>(x)) return std::make_shared<trelm::OneValueMatrix>(cv->value(), x->cols, x->rows);
    if (auto* ov = as<trelm::OneValueMatrix>(x))
        return std::make_shared<trelm::OneValueMatrix>(ov->value(), x->cols, x->rows);
    if (as<trelm::ZeroMat>(x)) return makeZeroMat(x->cols, x->rows);
    return v;
}

ValuePtr simplifyTile(const ValuePtr& v, TitleOp& n) {
    n.setChild(simplifyValue(n.child));
    if (n.child->rows == n.rows && n.child->cols == n.cols) return simplifyValue(n.child);
    return v;
}

ValuePtr simplifyPlus(const ValuePtr& v, PlusOp& n) {
    simplifyOperands(n);
    const ValuePtr &l = n.left, &r = n.right;
    // Two constant scalars are added before the zero tests, so 0 + 5 yields a new scalar 5 here
    // rather than the operand.
    if (l->isConstantScalar() && r->isConstantScalar()) return makeScalarValue(l->at(0, 0) + r->at(0, 0));
    if (l->isVarFree() && l->isZero()) return simplifyValue(r);
    if (r->isVarFree() && r->isZero()) return simplifyValue(l);
    return v;
}

ValuePtr simplifyTimes(const ValuePtr& v, TimesOp& n) {
    simplifyOperands(n);
    const ValuePtr &l = n.left, &r = n.right;
    // Zero is tested before one, so 1 * 0 ends here and not in the rule that returns the other
    // operand.
    if (isZeroConstant(*l) || isZeroConstant(*r)) return makeCheckedScalarValueInt(0);
    if (l->isConstantScalar() && l->at(0, 0) == 1.0) return simplifyValue(r);
    if (r->isConstantScalar() && r->at(0, 0) == 1.0) return simplifyValue(l);
    if (l->isConstantScalar() && r->isConstantScalar()) return makeScalarValue(l->at(0, 0) * r->at(0, 0));
    return v;
}

ValuePtr simplifyDotTimes(const ValuePtr& v, DotTimesOp& n) {
    simplifyOperands(n);
    if (isZeroConstant(*n.left) || isZeroConstant(*n.right)) return makeCheckedScalarValueInt(0);
    return v;
}

}  // namespace

ValuePtr simplifyValue(ValuePtr v) {
    // Must precede typeid: applying it to a dereferenced null pointer of a polymorphic class
    // throws std::bad_typeid.
    if (!v) return v;
    // The six node classes with rules have no subclasses, so the dynamic
    // type names the rule; one type read is far cheaper than a failed cast
    // per class for the leaves, which most calls meet.
    const std::type_info& type = typeid(*v);
    // The exact type match is what makes the static_cast valid here and below. A subclass of one
    // of these classes would match no line and come back unsimplified.
    if (type == typeid(ConstantTimesOp)) return simplifyConstantTimes(v, static_cast<ConstantTimesOp&>(*v));
    if (type == typeid(TransposeOp)) return simplifyTranspose(v, static_cast<TransposeOp&>(*v));
    if (type == typeid(TitleOp)) return simplifyTile(v, static_cast<TitleOp&>(*v));
    if (type == typeid(PlusOp)) return simplifyPlus(v, static_cast<PlusOp&>(*v));
    if (type == typeid(TimesOp)) return simplifyTimes(v, static_cast<TimesOp&>(*v));
    if (type == typeid(DotTimesOp)) return simplifyDotTimes(v, static_cast<DotTimesOp&>(*v));
    return v;
}

bool valueEquals(const ValuePtr& a, const ValuePtr& b) {
    if (!a || !b) return false;
    if (a == b) return true;
    if (sameKey(a->key(), b->key())) return true;
    if (a->depth != b->depth || a->leafCount != b->leafCount) return false;
    if (a->shape() != b->shape()) return false;
    if (a->isLeaf()) return b->isLeaf() && a->leafEquals(b);
    if (a->rows == 1 && a->cols == 1 && a->constant && b->constant) return a->at(0, 0) == b->at(0, 0);
    // A 3 x 3 node (9 elements) is compared by value, a 2 x 5 node (10) by its operands. Elements
    // are compared with ==, so a NaN makes two distinct nodes unequal here unless their keys
    // matched above.
    if (static_cast<unsigned>(a->rows) * static_cast<unsigned>(a->cols) < 10u) {
        for (int i = 0; i < a->rows; ++i)
            for (int j = 0; j < a->cols; ++j)
                if (!(readOperand(*a, i, j) == readOperand(*b, i, j))) return false;
        return true;
    }
    const std::vector<ValuePtr> ca = a->children(), cb = b->children();
    if (ca.size() != cb.size()) return false;
    for (std::size_t k = 0; k < ca.size(); ++k)
        if (!valueEquals(ca[k], cb[k])) return false;
    return true;
}

// ---- the in-place simplification of the operator nodes ---------------------

void UnitaryOp::simplify() {
    setChild(simplifyValue(child));
    recomputeUnary(*this);
}

void ConstantTimesOp::simplify() {
    // Runs first so that the child tested below is already simplified and the node's own factor is
    // merged with the child's final one.
    UnitaryOp::simplify();
    if (auto* inner = as<ConstantTimesOp>(child)) {
        factor = inner->factor * factor;
        // Takes its own reference to the operand first, because assigning child may destroy inner
        // together with its child field.
        ValuePtr operand = inner->child;
        child = std::move(operand);
        // Needed a second time: with the inner node gone, the depth set by UnitaryOp::simplify is
        // too large.
        recomputeUnary(*this);
    }
}

void BinaryOp::simplify() {
    simplifyOperands(*this);
    recomputeBinary(*this);
}

// Leaves the node and its operands as they are; simplifyValue has no rule for this class either.
void ScalarParamTimesOp::simplify() {}

void ColBlockOp::simplify() {
    for (auto& op : operands) op = simplifyValue(op);
    update();
    const auto empty = [](const ValuePtr& op) { return op->rows == 0 || op->cols == 0; };
    const auto end = std::remove_if(operands.begin(), operands.end(), empty);
    if (end != operands.end()) {
        // remove_if keeps the order of the operands that stay but leaves the tail in an
        // unspecified state, so the tail has to go before update() looks at the list again.
        operands.erase(end, operands.end());
        update();
    }
}

}  // namespace kp
