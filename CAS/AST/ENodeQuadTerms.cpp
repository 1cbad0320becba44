/*
 * Breaks a quadratic expression down recursively into products of affine forms. The reader first
 * tests whether a node is affine and ends the descent there; otherwise the node's operator picks a
 * rule that reads the operands and joins, scales or pairs what comes back. Constant factors travel
 * outward: an enclosing operator rescales the list it received from below, so a product's scale is
 * complete only once the outermost call returns.
 */
#include "CAS/AST/ENodeQuadTerms.h"

#include <cstddef>
#include <utility>

#include "CAS/AST/ENodeLinearity.h"
#include "CAS/AST/ENodePredicates.h"
#include "CAS/AST/ENodeToLinear.h"
#include "CAS/Linear.h"

namespace kp {

namespace {

using Products = std::vector<LinearProduct>;

// Scaling a whole list: 0 empties it, 1 leaves it alone.
void listScale(Products& list, double s) {
    // A zero factor drops the products altogether, since an empty list sums to 0 as well.
    if (s == 0.0) {
        list.clear();
    } else if (s != 1.0) {
        for (LinearProduct& p : list) p.scale(s);
    }
}

void appendScaled(Products& out, Products list, double s) {
    for (LinearProduct& p : list) {
        p.scale(s);
        out.push_back(std::move(p));
    }
}

LinearProduct productOf(Linear left, Linear right) {
    LinearProduct p;
    p.factor = 1.0;
    p.left = std::move(left);
    p.right = std::move(right);
    return p;
}

void transposeTerms(Linear& f) {
    for (LinTerm& t : f.terms) t.transpose();
}

class QuadReader {
public:
    Products read(const ENode* n) {
        // Testing for affine first keeps a whole affine subtree as one entry: (x * y) + (2 * x +
        // 1) gives two entries, not three.
        if (analysis_.isLinear(n)) {
            LinearProduct p;
            p.factor = 1.0;
            p.linear = n->linearize();
            return {std::move(p)};
        }
        // The comparison relies on the order of the operator enumeration: an operator numbered
        // after kOpMatMul has no rule and yields the empty list.
        if (n->type != kExprNode || n->exprOP > kOpMatMul) return {};
        return byOperator(n);
    }

private:
    const ENode* child(const ENode* n, std::size_t k) {
        return k < n->children.size() ? n->children[k] : nullptr;
    }

    Products scaledList(const ENode* n, double s) {
        Products l = n != nullptr ? read(n) : Products();
        listScale(l, s);
        return l;
    }

    Products byOperator(const ENode* n) {
        const ENode* a = child(n, 0);
        const ENode* b = child(n, 1);
        if (a == nullptr) return {};
        switch (n->exprOP) {
            case kOpParen:
                return read(a);
            case kOpNeg: {
                Products l = read(a);
                for (LinearProduct& p : l) p.scale(-1.0);
                return l;
            }
            case kOpAdd:
            case kOpSub: {
                Products l = read(a);
                if (b != nullptr) appendScaled(l, read(b), n->exprOP == kOpAdd ? 1.0 : -1.0);
                return l;
            }
            case kOpSum: {
                Products l;
                for (const ENode* c : n->children)
                    if (c != nullptr) appendScaled(l, read(c), 1.0);
                return l;
            }
            case kOpDiv:
                // Division becomes a scale, so q / 4 multiplies the products of q by 0.25.
                return scaledList(a, 1.0 / getDouble(b));
            case kOpElemMul:
                return twoOperandProduct(n, a, b);
            case kOpElemMulN:
                return naryProduct(n);
            case kOpMatMul:
                return matrixProduct(a, b);
            default:
                return reshaping(n, a);
        }
    }

    // Transpose, index, concat and reshape keep the value of a scalar
    // operand of a scalar node; anything larger has no product list.
    Products reshaping(const ENode* n, const ENode* a) {
        if (isScalar(n) && isScalar(a) && a->type == kExprNode) return read(a);
        return {};
    }

    Products twoOperandProduct(const ENode* n, const ENode* a, const ENode* b) {
        if (b == nullptr) return {};
        if (isScalarConstant(a) && isScalarConstant(b)) return naryProduct(n);
        if (!isConstant(a)) {
            if (!isConstant(b)) return {productOf(a->linearize(), b->linearize())};
            return scaledList(a, getDouble(b));
        }
        return scaledList(b, getDouble(a));
    }

    Products naryProduct(const ENode* n) {
        double c = 1.0;
        std::vector<const ENode*> aside;
        for (const ENode* k : n->children) {
            if (k == nullptr) continue;
            if (isScalarConstant(k))
                c *= getDouble(k);
            else
                aside.push_back(k);
        }
        // The scalar constants are folded into c by now: 2 * x * 3 * y arrives with c = 6 and x
        // and y aside, and gives one product scaled by 6. A single operand left aside is read
        // again, because it may itself be quadratic.
        if (aside.size() == 1) return scaledList(aside[0], c);
        if (aside.size() == 2) {
            LinearProduct p = productOf(aside[0]->linearize(), aside[1]->linearize());
            p.scale(c);
            return {std::move(p)};
        }
        return matrixProduct(child(n, 0), child(n, 1));
    }

    Products matrixProduct(const ENode* a, const ENode* b) {
        if (a == nullptr || b == nullptr) return {};
        if (isScalarConstant(a)) return scaledList(b, getDouble(a));
        if (isScalarConstant(b)) return scaledList(a, getDouble(b));
        Linear f = a->linearize();
        Linear g = b->linearize();
        // The pair is kept as a row times a column: a 3 x 1 left factor is flipped to 1 x 3 and a
        // 1 x 3 right factor to 3 x 1, while factors already lying that way stay as they are.
        if (f.rows() != 1) transposeTerms(f);
        if (g.cols() != 1) transposeTerms(g);
        return {productOf(std::move(f), std::move(g))};
    }

    NodeAnalysis analysis_;
};

}  // namespace

std::vector<LinearProduct> ENode::toQuadTerms() const { return QuadReader().read(this); }

}  // namespace kp
