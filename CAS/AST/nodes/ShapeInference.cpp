#include "CAS/AST/nodes/ShapeInference.h"

#include <utility>
#include <vector>

#include "CAS/AST/ENode.h"
#include "CAS/BroadcastSlice.h"
#include "CAS/ShapeArith.h"

namespace kp {

namespace {

using Shape = std::vector<int>;

const Shape& childShape(const ENode* n, std::size_t i) { return n->children[i]->shape; }

void inferTranspose(ENode* n) {
    const ENode* a = n->children[0];
    if (isScalar(a)) n->shape.clear();
    else if (a->shape.size() == 1) n->shape = a->shape;
    else n->shape.assign(a->shape.rbegin(), a->shape.rend());  // all axes reversed, as the tensors do
}

void inferSlice(ENode* n) {
    const ENode* spec = n->children.back();
    if (n->children.size() < 2 || spec->type != kSliceSpecNode || spec->data == nullptr) return;
    n->shape = broadcastSlice(childShape(n, 0), *static_cast<const SliceRange*>(spec->data));
}

void inferConcat(ENode* n) {
    if (n->intArgs.empty()) return;  // no axis: the operand checks refuse such a node
    const int axis = n->intArgs[0];
    if (axis < 0) return;
    Shape shape = childShape(n, 0);
    int total = 0;
    for (const ENode* c : n->children) {
        if (c->shape.size() > shape.size()) shape = c->shape;
        total += static_cast<int>(c->shape.size()) > axis ? c->shape[static_cast<std::size_t>(axis)] : 1;
    }
    if (axis < static_cast<int>(shape.size())) shape[static_cast<std::size_t>(axis)] = total;
    else if (total >= 2) {
        shape.resize(static_cast<std::size_t>(axis) + 1, 0);
        shape[static_cast<std::size_t>(axis)] = total;
    }
    n->shape = std::move(shape);
}

void inferBroadcastChain(ENode* n) {
    if (n->children.size() < 2) return;
    Shape acc = childShape(n, 0);
    for (std::size_t i = 1; i < n->children.size(); ++i)
        acc = broadcastShapePair(std::move(acc), Shape(childShape(n, i)));
    n->shape = std::move(acc);
}

void inferMatMul(ENode* n) {
    if (n->children.size() != 2) return;
    const ENode* a = n->children[0];
    const ENode* b = n->children[1];
    // A one-element operand scales the other.  Where the shapes multiply as
    // matrices all the same, the product has the matrix product's shape, as
    // the model's expression rows have it (a one-element stack of more axes
    // lends the product its batch axes).  A one-element constant may have
    // become a number of no axes meanwhile: the product then keeps the view
    // it had of the other operand's elements.
    const bool scales = isScalar(a) || isScalar(b);
    if (scales && !shapesMatmulCompatible(Shape(a->shape), Shape(b->shape))) {
        const Shape& other = isScalar(a) ? b->shape : a->shape;
        if (n->shape.empty() || !sameExtentsButUnitAxes(n->shape, other)) n->shape = other;
    } else {
        n->shape = matmulResultShape(a->shape, b->shape);
    }
}

void inferExpr(ENode* n) {
    if (n->children.empty()) return;
    switch (n->exprOP) {
        case kOpParen:
        case kOpNeg:
        case kOpGeZero: n->shape = childShape(n, 0); break;
        case kOpTranspose: inferTranspose(n); break;
        case kOpSlice: inferSlice(n); break;
        case kOpConcat: inferConcat(n); break;
        case kOpReshape: n->shape = n->children.back()->shape; break;
        case kOpAdd:
        case kOpSub:
        case kOpSum:
        case kOpElemMul:
        case kOpElemMulN: inferBroadcastChain(n); break;
        case kOpDiv:
            // The model divides element-wise with broadcasting: a scalar over
            // a tensor has the tensor's shape.
            if (n->children.size() == 2)
                n->shape = broadcastShapePair(Shape(childShape(n, 0)), Shape(childShape(n, 1)));
            break;
        case kOpMatMul: inferMatMul(n); break;
        case kOpSumAll: n->shape.clear(); break;
        case kOpEq:
            if (n->children.size() == 2) n->shape = isScalar(n->children[0]) ? childShape(n, 1) : childShape(n, 0);
            break;
        default: break;
    }
}

// Kinds whose children must broadcast together before any rule applies.
bool broadcastsChildren(int f) {
    return (f >= 0 && f <= 19) || (f >= 21 && f <= 23) || f == 25 || f == 26 || (f >= 38 && f <= 40);
}

// Kinds whose shape is the broadcast of their children.
bool takesBroadcast(int f) {
    return (f >= 0 && f <= 12) || f == 14 || f == 15 || f == 26 || (f >= 38 && f <= 40);
}

bool isScalarKind(int f) { return f == 13 || (f >= 16 && f <= 25) || f == 27 || f == 28; }

void inferDiag(ENode* n) {
    const ENode* a = n->children[0];
    if (isScalar(a)) n->shape.clear();
    else if (a->shape.size() == 1) n->shape = {a->shape[0], a->shape[0]};
    else if (a->shape.size() == 2 && a->shape[0] == a->shape[1]) n->shape = {a->shape[0]};
}

void inferValidConv(ENode* n) {
    const Shape& a = childShape(n, 0);
    const Shape& k = n->children.back()->shape;
    if (a.size() < 2 || k.size() < 2) {
        n->shape.clear();
        return;
    }
    const int r = a[0] - k[0] + 1, c = a[1] - k[1] + 1;
    if (r < 0 || c < 0) n->shape.clear();
    else n->shape = {r, c};
}

void inferFun(ENode* n) {
    if (n->children.empty()) return;
    const int f = n->funType;
    Shape h;
    if (broadcastsChildren(f)) {
        NdShapeList all;
        for (const ENode* c : n->children) all.push_back(c->shape);
        h = broadcastShapes(all);
    }
    if (takesBroadcast(f)) n->shape = std::move(h);
    else if (isScalarKind(f)) n->shape.clear();
    else if (f == kFunDiag) inferDiag(n);
    else if (f == kFunConv2dSame || f == kFunCorr2dSame) {
        if (n->children.size() == 2) n->shape = childShape(n, 0);
    } else if (f == kFunConv2dValid || f == kFunCorr2dValid) inferValidConv(n);
    else if (f == kFunSqrt) n->shape = childShape(n, 0);
}

}  // namespace

void inferShape(ENode* node) {
    if (node == nullptr) return;
    if (node->type == kExprNode) inferExpr(node);
    else if (node->type == kFunNode) inferFun(node);
}

void inferShapes(ENode* node) {
    for (ENode* c : node->children) inferShape(c);
    inferShape(node);
}

}  // namespace kp
