#include "CAS/AST/forms/ENodeQuadTerms.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <unordered_map>
#include <utility>

#include "CAS/AST/forms/ENodeElementForms.h"
#include "CAS/AST/forms/ENodeLinearity.h"
#include "CAS/AST/forms/ENodeToLinear.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/Linear.h"
#include "CAS/linear/LinearCoefTable.h"
#include "CAS/storage/SliceIndices.h"
#include "runtime/Exception.h"

namespace kp {

namespace {

using Products = std::vector<LinearProduct>;

// A node read as a whole rather than one of its elements.
constexpr int kWhole = -1;

// One list to work out: a node, or one element of it (row-major).
struct Request {
    const ENode* node;
    int element;
};

// How a node's list is made: its own products, then the lists of `parts`
// in order, each scaled.  A part scaled as a whole list (`asList`) is
// dropped by a factor of 0; otherwise each product is scaled, a 0 leaving
// it in place with empty forms.
struct Part {
    Request from;
    double scale;
    bool asList;
};

struct Plan {
    Products own;
    std::vector<Part> parts;
};

void listScale(Products& list, double s) {
    if (s == 0.0) {
        list.clear();
    } else if (s != 1.0) {
        for (LinearProduct& p : list) p.scale(s);
    }
}

void transposeTerms(Linear& f) {
    for (LinTerm& t : f.terms) t.transpose();
}

// Forms multiplied element by element pair their elements in matrix
// order: a [k] vector's form is a column, a [1, k] row's a row, so of two
// such factors of one product the right one is turned to the left one's
// orientation.
void orientLike(const Linear& left, Linear& right) {
    if (left.rows() == right.rows() || left.rows() != right.cols() || left.cols() != right.rows()) return;
    if (left.rows() != 1 && left.cols() != 1) return;
    transposeTerms(right);
}

LinearProduct productOf(Linear left, Linear right) {
    LinearProduct p;
    p.factor = 1.0;
    p.left = std::move(left);
    p.right = std::move(right);
    return p;
}

const ENode* child(const ENode* n, std::size_t k) { return k < n->children.size() ? n->children[k] : nullptr; }

int extentAt(const std::vector<int>& shape, std::size_t d) { return d < shape.size() ? shape[d] : 1; }

// The element of `c` that element k of its parent (of shape `outer`) reads
// when c broadcasts to it: dims of extent 1 repeat, shapes align at the end.
int broadcastElement(const ENode* c, const std::vector<int>& outer, int k) {
    if (k == kWhole || isScalar(c)) return kWhole;
    if (c->shape == outer) return k;
    const std::vector<int> at = unravelIndex(outer, k);
    const std::size_t lead = outer.size() > c->shape.size() ? outer.size() - c->shape.size() : 0;
    std::vector<int> inner(c->shape.size(), 0);
    for (std::size_t d = 0; d < inner.size(); ++d)
        inner[d] = c->shape[d] == 1 || d + lead >= at.size() ? 0 : at[d + lead];
    return static_cast<int>(flatIndexOf(c->shape, inner));
}

// Whether every term of the form has the form's shape: a smaller term is
// broadcast over the form, which its coefficient table does not repeat.
bool hasOnlyWholeTerms(const Linear& f) {
    const MatrixShape whole(f.rows(), f.cols());
    for (const LinTerm& t : f.terms)
        if (!(t.shape() == whole)) return false;
    return true;
}

// Every element of a linear node, each read through its own window.
std::vector<Linear> elementByElement(const ENode* n) {
    std::vector<int> all(static_cast<std::size_t>(shapeSize(n->shape)));
    for (std::size_t k = 0; k < all.size(); ++k) all[k] = static_cast<int>(k);
    return perElementForms(n, all);
}

// Every element of a linear node as a 1 x 1 form, in row-major order.  When
// the node's canonical form is laid out as the node (a matrix node's form of
// its shape, a vector node's a row or a column) and every term has the
// form's shape, one coefficient table gives every element its entries;
// otherwise each element is read through its own window.
std::vector<Linear> rowMajorElementForms(const ENode* n) {
    Linear f;
    try {
        // A whole form may fail where its elements do not: a constant
        // broadcast inside an element-wise product has no whole value.
        f = n->linearize();
    } catch (const DimConsistentException&) {
        return elementByElement(n);
    }
    f.simplify();
    const auto count = static_cast<std::size_t>(shapeSize(n->shape));
    const bool laidOut = n->shape.size() == 2 ? f.rows() == n->shape[0] && f.cols() == n->shape[1]
                                              : (f.rows() == 1 || f.cols() == 1);
    if (!laidOut || !hasOnlyWholeTerms(f) ||
        static_cast<std::size_t>(f.rows()) * static_cast<std::size_t>(f.cols()) != count)
        return elementByElement(n);
    const LinearCoefTable table = f.toTriplets();
    std::vector<LinearCoefTable> parts(count);
    for (const LinearCoefEntry& e : table.entries) {
        LinearCoefEntry one = e;
        one.row = 0;
        one.col = 0;
        parts[static_cast<std::size_t>(e.row) * static_cast<std::size_t>(table.cols) + static_cast<std::size_t>(e.col)]
            .entries.push_back(std::move(one));
    }
    std::vector<Linear> out;
    out.reserve(count);
    for (const LinearCoefTable& t : parts) out.push_back(linearFromTriplets(t));
    return out;
}

class QuadReader {
public:
    // Set when every element of a node is read (an element sum).
    bool everyElement = false;

    // The list of one element of root (kWhole: of root as one number).
    Products read(const ENode* root, int element = kWhole) {
        std::vector<Frame> stack;
        stack.push_back({{root, element}, {}, 0, false});
        std::vector<Products> done;
        while (!stack.empty()) {
            if (!stack.back().expanded) {
                Frame& f = stack.back();
                f.expanded = true;
                f.base = done.size();
                f.plan = planFor(f.request);
                // Pushed in reverse so that the parts finish in order (the
                // requests are copied first: pushing moves the frames).
                std::vector<Request> parts;
                for (const Part& p : f.plan.parts) parts.push_back(p.from);
                for (auto it = parts.rbegin(); it != parts.rend(); ++it) stack.push_back({*it, {}, 0, false});
                continue;
            }
            Frame f = std::move(stack.back());
            stack.pop_back();
            Products list = std::move(f.plan.own);
            for (std::size_t k = 0; k < f.plan.parts.size(); ++k) {
                Products& part = done[f.base + k];
                const Part& how = f.plan.parts[k];
                if (how.asList) listScale(part, how.scale);
                else
                    for (LinearProduct& p : part) p.scale(how.scale);
                list.insert(list.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
            }
            done.resize(f.base);
            done.push_back(std::move(list));
        }
        return std::move(done.back());
    }

private:
    struct Frame {
        Request request;
        Plan plan;
        std::size_t base;
        bool expanded;
    };

    Plan planFor(Request r) {
        const ENode* n = r.node;
        if (n == nullptr) return {};
        if (isScalar(n)) r.element = kWhole;
        // A concatenation with a quadratic later operand passes isLinear
        // but has no linear form: its elements are read one by one below.
        if (analysis_.isStrictlyLinear(n)) {
            LinearProduct p;
            p.factor = 1.0;
            p.linear = formAt(n, r.element);
            Plan plan;
            plan.own.push_back(std::move(p));
            return plan;
        }
        if (n->type != kExprNode || n->exprOP > kOpMatMul || n->children.empty() || child(n, 0) == nullptr) return {};
        return byOperator(n, r.element);
    }

    // A part read at the element of c that element k of n reads.
    static Part through(const ENode* n, const ENode* c, int k, double scale, bool asList) {
        return {{c, broadcastElement(c, n->shape, k)}, scale, asList};
    }
    static Plan onePart(Part p) {
        Plan plan;
        plan.parts.push_back(std::move(p));
        return plan;
    }

    Plan byOperator(const ENode* n, int k) {
        const ENode* a = child(n, 0);
        const ENode* b = child(n, 1);
        switch (n->exprOP) {
            case kOpParen: return onePart(through(n, a, k, 1.0, true));
            case kOpNeg: return onePart(through(n, a, k, -1.0, false));
            case kOpTranspose: return rearranged(a, transposedElement(n, k));
            case kOpSlice: return rearranged(a, slicedElement(a, b, k));
            case kOpConcat: return concatenated(n, k);
            case kOpReshape: return rearranged(a, k == kWhole ? (isScalar(a) ? kWhole : -2) : k);
            case kOpAdd:
            case kOpSub: {
                Plan plan = onePart(through(n, a, k, 1.0, false));
                if (b != nullptr) plan.parts.push_back(through(n, b, k, n->exprOP == kOpAdd ? 1.0 : -1.0, false));
                return plan;
            }
            case kOpSum: {
                Plan plan;
                for (const ENode* c : n->children)
                    if (c != nullptr) plan.parts.push_back(through(n, c, k, 1.0, false));
                return plan;
            }
            case kOpDiv:
                if (b == nullptr) return {};
                return onePart(through(n, a, k, 1.0 / getDouble(b), true));
            case kOpElemMul: return twoOperandProduct(n, a, b, k);
            case kOpElemMulN: return naryProduct(n, k);
            default: return matrixProduct(n, a, b, k);
        }
    }

    // Transposes, slices, reshapes and concatenations only move elements:
    // the element read is one element of an operand.  A negative element
    // other than kWhole marks a selection with no single element.
    static Plan rearranged(const ENode* a, int element) {
        if (a == nullptr || (element < 0 && element != kWhole)) return {};
        return onePart({{a, element}, 1.0, true});
    }

    static int transposedElement(const ENode* n, int k) {
        if (k == kWhole || n->shape.size() < 2) return k;
        if (n->shape.size() > 2) return -2;
        const int rows = n->shape[0], cols = n->shape[1];
        return (k % cols) * rows + k / cols;
    }

    static int slicedElement(const ENode* a, const ENode* spec, int k) {
        if (spec == nullptr || spec->type != kSliceSpecNode || spec->data == nullptr) return -2;
        if (isScalar(a)) return kWhole;
        const std::vector<int> picked = sliceIndices(a->shape, *static_cast<const SliceRange*>(spec->data));
        if (k == kWhole) return picked.size() == 1 ? picked[0] : -2;
        return static_cast<std::size_t>(k) < picked.size() ? picked[static_cast<std::size_t>(k)] : -2;
    }

    // Operands of at most two dims joined along rows (axis 0) or columns.
    static Plan concatenated(const ENode* n, int k) {
        if (k == kWhole) {
            // A one-element result has one operand with an element.
            const ENode* only = nullptr;
            for (const ENode* c : n->children) {
                if (c == nullptr || shapeSize(c->shape) == 0) continue;
                if (only != nullptr) return {};
                only = c;
            }
            return rearranged(only, kWhole);
        }
        if (n->shape.size() > 2) return {};
        const bool alongRows = n->shape.size() < 2 || n->intArgs.empty() || n->intArgs[0] == 0;
        const int cols = extentAt(n->shape, 1);
        int i = k / cols, j = k % cols;
        for (const ENode* c : n->children) {
            if (c == nullptr || c->shape.size() > 2) return {};
            const int r = extentAt(c->shape, 0), cc = extentAt(c->shape, 1);
            int& along = alongRows ? i : j;
            if (along >= (alongRows ? r : cc)) {
                along -= alongRows ? r : cc;
                continue;
            }
            return rearranged(c, isScalar(c) ? kWhole : i * cc + j);
        }
        return {};
    }

    Plan twoOperandProduct(const ENode* n, const ENode* a, const ENode* b, int k) {
        if (b == nullptr) return {};
        if (isScalarConstant(a) && isScalarConstant(b)) return naryProduct(n, k);
        const int ka = broadcastElement(a, n->shape, k), kb = broadcastElement(b, n->shape, k);
        if (!isConstant(a)) {
            if (!isConstant(b)) {
                return elementProduct(formAt(a, ka), formAt(b, kb), 1.0);
            }
            return onePart({{a, ka}, numberAt(b, kb), true});
        }
        return onePart({{b, kb}, numberAt(a, ka), true});
    }

    // Constant factors multiply into one number; one other operand gives
    // its list, two give one product.  More than two have no rule: the
    // list would have to drop a factor.
    Plan naryProduct(const ENode* n, int k) {
        double c = 1.0;
        std::vector<Request> aside;
        for (const ENode* x : n->children) {
            if (x == nullptr) continue;
            const int kx = broadcastElement(x, n->shape, k);
            if (isScalarConstant(x) || (isConstant(x) && kx != kWhole)) c *= numberAt(x, kx);
            else aside.push_back({x, kx});
        }
        if (aside.size() == 1) return onePart({aside[0], c, true});
        if (aside.size() != 2) return {};
        return elementProduct(formAt(aside[0].node, aside[0].element), formAt(aside[1].node, aside[1].element), c);
    }

    // One element-wise product of two forms, scaled by c.
    static Plan elementProduct(Linear left, Linear right, double c) {
        orientLike(left, right);
        Plan plan;
        plan.own.push_back(productOf(std::move(left), std::move(right)));
        if (c != 1.0) plan.own.back().scale(c);
        return plan;
    }

    Plan matrixProduct(const ENode* n, const ENode* a, const ENode* b, int k) {
        if (b == nullptr) return {};
        if (isScalarConstant(a)) return onePart(through(n, b, k, getDouble(a), true));
        if (isScalarConstant(b)) return onePart(through(n, a, k, getDouble(b), true));
        if (isStackedProduct(n)) return stackedProduct(n, k);
        Linear f = a->linearize();
        Linear g = b->linearize();
        Plan plan;
        if (k == kWhole) {
            // A row times a column: the inner product.
            if (f.rows() != 1) transposeTerms(f);
            if (g.cols() != 1) transposeTerms(g);
            plan.own.push_back(productOf(std::move(f), std::move(g)));
            return plan;
        }
        // One element of a matrix product: a row of the left factor times a
        // column of the right one, a vector factor oriented as in the
        // linear forms of products.
        if (f.cols() == 1 && g.rows() != 1) transposeTerms(f);
        if (f.cols() != 1 && g.rows() == 1) transposeTerms(g);
        const int cols = g.cols();
        if (static_cast<std::uint64_t>(f.rows()) * static_cast<std::uint64_t>(cols) != shapeSize(n->shape)) return {};
        plan.own.push_back(productOf(f.row(k / cols), g.column(k % cols)));
        return plan;
    }

    // Element k of a product of stacks: row i of the left operand's matrix
    // t times column j of the right one's.
    static Plan stackedProduct(const ENode* n, int k) {
        if (k == kWhole && shapeSize(n->shape) != 1) return {};
        const StackedProduct sp = stackedProductOf(n);
        const auto per = static_cast<std::size_t>(sp.rows) * static_cast<std::size_t>(sp.cols);
        const auto flat = static_cast<std::size_t>(k == kWhole ? 0 : k);
        const std::size_t t = flat / per, within = flat % per;
        const Linear f = stackedOperandForm(n, 0, t);
        const Linear g = stackedOperandForm(n, 1, t);
        if (f.rows() != sp.rows || g.cols() != sp.cols) return {};
        Plan plan;
        plan.own.push_back(productOf(f.row(static_cast<int>(within / static_cast<std::size_t>(sp.cols))),
                                     g.column(static_cast<int>(within % static_cast<std::size_t>(sp.cols)))));
        return plan;
    }

    Linear formAt(const ENode* n, int k) {
        if (k == kWhole) return n->linearize();
        if (!everyElement) return std::move(perElementForms(n, {k}).front());
        auto it = elementForms_.find(n);
        if (it == elementForms_.end()) it = elementForms_.emplace(n, rowMajorElementForms(n)).first;
        return it->second.at(static_cast<std::size_t>(k));
    }

    // The value a constant factor contributes at element k.
    double numberAt(const ENode* n, int k) {
        if (k == kWhole || isScalarConstant(n)) return getDouble(n);
        auto it = constants_.find(n);
        if (it == constants_.end()) it = constants_.emplace(n, n->constantValues()).first;
        return it->second.at(static_cast<std::size_t>(k));
    }

    NodeAnalysis analysis_;
    // An element sum reads every element of its operands: their element
    // forms and constant values are worked out once per node.
    std::unordered_map<const ENode*, std::vector<Linear>> elementForms_;
    std::unordered_map<const ENode*, std::vector<double>> constants_;
};

bool atMostTwoDims(const ENode* n) { return n->shape.size() <= 2; }

// The operands of a product that are not constants.
std::vector<const ENode*> nonConstantOperands(const ENode* n) {
    std::vector<const ENode*> out;
    for (const ENode* c : n->children)
        if (c != nullptr && !isConstant(c)) out.push_back(c);
    return out;
}

}  // namespace

bool isElementwiseQuadratic(const ENode* root) {
    NodeAnalysis analysis;
    std::vector<const ENode*> todo{root};
    while (!todo.empty()) {
        const ENode* n = todo.back();
        todo.pop_back();
        if (n == nullptr || !atMostTwoDims(n)) return false;
        if (analysis.isStrictlyLinear(n)) continue;
        if (n->type != kExprNode || n->children.empty()) return false;
        const ENode* a = child(n, 0);
        const ENode* b = child(n, 1);
        switch (n->exprOP) {
            case kOpParen:
            case kOpNeg:
            case kOpTranspose:
            case kOpReshape:
            case kOpSlice: todo.push_back(a); break;
            case kOpConcat:
            case kOpAdd:
            case kOpSub:
            case kOpSum:
                for (const ENode* c : n->children) todo.push_back(c);
                break;
            case kOpDiv:
                if (b == nullptr || !isScalarConstant(b)) return false;
                todo.push_back(a);
                break;
            case kOpElemMul:
            case kOpElemMulN: {
                const std::vector<const ENode*> others = nonConstantOperands(n);
                if (others.size() == 1) todo.push_back(others[0]);
                else if (others.size() != 2 || !analysis.isStrictlyLinear(others[0]) ||
                         !analysis.isStrictlyLinear(others[1]))
                    return false;
                break;
            }
            case kOpMatMul:
                // One element reads a row and a column of the linear forms.
                if (b == nullptr) return false;
                if (isScalarConstant(a)) todo.push_back(b);
                else if (isScalarConstant(b)) todo.push_back(a);
                else if (!analysis.isStrictlyLinear(a) || !analysis.isStrictlyLinear(b)) return false;
                break;
            default: return false;
        }
    }
    return true;
}

std::vector<LinearProduct> elementSumQuadTerms(const ENode* node) {
    QuadReader reader;
    reader.everyElement = true;
    Products out;
    const auto count = static_cast<int>(shapeSize(node->shape));
    if (isScalar(node)) return reader.read(node);
    for (int k = 0; k < count; ++k) {
        Products part = reader.read(node, k);
        out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    return out;
}

std::vector<LinearProduct> ENode::toQuadTerms() const { return QuadReader().read(this); }

}  // namespace kp
