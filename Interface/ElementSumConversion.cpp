// The element sum of an objective term ("sum_for"), one 2-d window of its
// argument at a time.
//
// A broadcast operand of a sum (a scalar, or a smaller tensor repeated over
// the argument) enters the element sum once per element it is repeated
// over, whether it is linear or not.  An argument whose element sum the
// conversion does not know is refused: contributing nothing would change
// the objective.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "CAS/AST/ENode.h"
#include "CAS/AST/forms/ENodeLinearity.h"
#include "CAS/AST/forms/ENodeQuadTerms.h"
#include "CAS/AST/forms/ENodeToLinear.h"
#include "CAS/AST/forms/ENodeToValue.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/AST/nodes/ENodeValidity.h"
#include "CAS/storage/SliceIndices.h"
#include "CAS/values/ValueArith.h"
#include "Interface/ObjectiveConversion.h"
#include "Interface/ProximalTrans.h"
#include "matrices/Dense.h"
#include "runtime/Exception.h"

namespace kp {

namespace {

const char* const kSource = "Interface/ASTToRawModel";
// Refusals of arguments whose element sum is not known.
const char* const kOwnSource = "Interface/ElementSumConversion";

void combine(ConversionResult& into, ConversionResult&& r) {
    for (auto& f : r.functions) into.functions.push_back(std::move(f));
    into.constant += r.constant;
}

// s * the sum of the window's elements of a linear node.
ConversionResult summedLinear(double s, const ENode* n, const SliceRange& w) {
    Linear form = n->toLinear(w);
    form.simplify();
    Linear sum = form.sumElements();
    sum.scale(s);
    return linearToPieces(std::move(sum));
}

// How an operand c of the argument u enters u's element sum over window w:
// the window to read c through and the number of times each of those
// elements repeats.
struct OperandReading {
    SliceRange window;
    double times = 1.0;
};

OperandReading readingOf(const ENode* c, const ENode* u, const SliceRange& w) {
    const std::uint64_t count = shapeSize(w.empty() ? u->shape : broadcastSlice(u->shape, w));
    if (isScalar(c)) return {SliceRange(), static_cast<double>(count)};
    if (c->shape == u->shape) return {w, 1.0};
    // A smaller tensor repeated over the window: the part of it the window
    // reads, each element as often as the window repeats it.
    SliceRange own = broadcastOperandRange(u, w, c);
    const std::uint64_t read = shapeSize(own.empty() ? c->shape : broadcastSlice(c->shape, own));
    if (read == 0 || count % read != 0)
        ZORV_RAISE(ObjNotScalarError, kOwnSource, 60,
                   "in a sum of the objective, an operand of the shape " + plainShapeText(c->shape) +
                       " does not repeat evenly over the shape " + plainShapeText(u->shape));
    return {std::move(own), static_cast<double>(count / read)};
}

// ---- weights of a broadcast product ----

// Row-major position k of `shape` (at most two dims) read through an
// operand of shape `own` broadcast over it (trailing dims aligned, extents
// of 1 repeated): the operand's own row-major position.
std::uint64_t broadcastPosition(const std::vector<int>& own, const std::vector<int>& shape, std::uint64_t k) {
    const int cols = shape.size() == 2 ? shape[1] : (shape.size() == 1 ? shape[0] : 1);
    const std::uint64_t c = static_cast<std::uint64_t>(cols > 0 ? cols : 1);
    // The (row, column) of k, the last dimension being the columns.
    const std::uint64_t row = shape.size() == 2 ? k / c : 0, col = shape.empty() ? 0 : k % c;
    if (own.empty()) return 0;
    if (own.size() == 1) return own[0] == 1 ? 0 : col;
    const std::uint64_t r = own[0] == 1 ? 0 : row, j = own[1] == 1 ? 0 : col;
    return r * static_cast<std::uint64_t>(own[1]) + j;
}

// Element e (row-major over `own`) of a constant's value, whichever way a
// vector's value is laid out.
double elementOf(const Value& v, const std::vector<int>& own, std::uint64_t e) {
    if (own.size() == 2) {
        const auto c = static_cast<std::uint64_t>(own[1]);
        return readOperand(v, static_cast<int>(e / c), static_cast<int>(e % c));
    }
    if (v.rows * v.cols == 1) return readOperand(v, 0, 0);
    return v.rows == 1 ? readOperand(v, 0, static_cast<int>(e)) : readOperand(v, static_cast<int>(e), 0);
}

bool atMostTwoDims(const ENode* n) { return n->shape.size() <= 2; }

// Whether the constant factors of n in the product u pair with n's
// elements one to one; otherwise their weights are gathered first.
bool pairsElementWise(const std::vector<const ENode*>& factors, const ENode* n) {
    if (isScalar(n)) return true;
    for (const ENode* c : factors)
        if (!isScalar(c) && c->shape != n->shape) return false;
    return true;
}

// The weight of each element of n in the element sum of u = c1 .* ... .* n:
// the products of the factors' elements broadcast over u, summed over the
// elements of u that read that element of n.  The value has n's matrix
// shape.
std::shared_ptr<Value> gatheredWeights(const std::vector<const ENode*>& factors, const ENode* n, const ENode* u) {
    std::vector<std::shared_ptr<Value>> values;
    for (const ENode* c : factors) values.push_back(c->toValue(SliceRange()));
    const MatrixShape ns(n->shape);
    std::vector<double> weights(static_cast<std::size_t>(ns.rows) * static_cast<std::size_t>(ns.cols), 0.0);
    const std::uint64_t count = shapeSize(u->shape);
    for (std::uint64_t k = 0; k < count; ++k) {
        double w = 1.0;
        for (std::size_t f = 0; f < factors.size(); ++f)
            w *= elementOf(*values[f], factors[f]->shape, broadcastPosition(factors[f]->shape, u->shape, k));
        // n's row-major position to its column-major storage.
        const std::uint64_t e = broadcastPosition(n->shape, u->shape, k);
        const std::uint64_t i = n->shape.size() == 2 ? e / static_cast<std::uint64_t>(ns.cols) : e;
        const std::uint64_t j = n->shape.size() == 2 ? e % static_cast<std::uint64_t>(ns.cols) : 0;
        weights[static_cast<std::size_t>(i + j * static_cast<std::uint64_t>(ns.rows))] += w;
    }
    return std::make_shared<trelm::DenseMat<double>>(ns.rows, ns.cols, std::move(weights));
}

// The coefficient the constant factors give n under window w: their
// element-wise product when it pairs with n's elements, else the weights
// gathered over the broadcast product u (a [1, k] row of weights times a
// function of a [k] vector, say).
std::shared_ptr<Value> factorCoefficient(const std::vector<const ENode*>& factors, const ENode* n, const ENode* u,
                                         const SliceRange& w) {
    const bool gather = w.empty() && !pairsElementWise(factors, n) && atMostTwoDims(u) && atMostTwoDims(n) &&
                        std::all_of(factors.begin(), factors.end(), atMostTwoDims);
    if (gather) return gatheredWeights(factors, n, u);
    std::shared_ptr<Value> coef;
    for (const ENode* c : factors) {
        // Over the whole product, a smaller factor is laid out over u's window.
        const std::shared_ptr<Value> v = n->shape == u->shape ? broadcastOperandValue(u, w, c) : c->toValue(w);
        coef = coef ? dotTimes(coef, v) : v;
    }
    return coef;
}

class ElementSum {
  public:
    ElementSum(double scale, RawModel& model, ProductAccumulator& acc, int& nextVarId)
        : s_(scale), model_(model), acc_(acc), nextVarId_(nextVarId) {}

    ConversionResult window(const ENode* u, const SliceRange& w) {
        if (isLinear(u)) return summedLinear(s_, u, w);
        if (isFunNode(u) || isQuadratic(u)) return node(s_, nullptr, u, w);
        if (!isExprNode(u))
            ZORV_RAISE(ObjNotScalarError, kOwnSource, 72,
                       "a sum of the objective holds a part of the shape " + plainShapeText(u->shape) +
                           " whose element sum is not known");
        if (w.empty() && u->exprOP != kOpMatMul && isElementwiseQuadratic(u)) {
            elementProducts(u);
            return {};
        }
        switch (u->exprOP) {
            case kOpElemMul:
                return node(s_, factorCoefficient({u->children.at(0)}, u->children.at(1), u, w), u->children.at(1), w);
            case kOpElemMulN:
                return product(u, w);
            case kOpAdd:
            case kOpSum:
                return operands(u, w);
            case kOpMatMul:
                if (isStackedProduct(u))
                    stackedProduct(u, w);
                else
                    matrixProduct(u);
                return {};
            // A negation, a difference or any other operator of non-linear
            // parts: no element sum is known for it.
            default:
                ZORV_RAISE(
                    ObjNotScalarError, kOwnSource, 81,
                    "a sum of the objective holds the operator " + exprOPName(u->exprOP) +
                        " over parts that are not linear, whose element sum is not known; sum each part on its own");
        }
    }

  private:
    ConversionResult node(double s, std::shared_ptr<Value> coef, const ENode* n, const SliceRange& w) {
        return convertNode(true, s, std::move(coef), n, w, model_, acc_, nextVarId_);
    }

    // c0 .* ... .* cL: scalar factors scale, tensor constants weight the
    // last factor element by element.
    ConversionResult product(const ENode* u, const SliceRange& w) {
        if (u->children.empty())
            ZORV_RAISE(ObjNotScalarError, kOwnSource, 99, "a sum of the objective holds a product without factors");
        const ENode* last = u->children.back();
        double s = s_;
        std::vector<const ENode*> factors;
        bool onlyScalars = true, onlyConstants = true;
        for (std::size_t k = 0; k + 1 < u->children.size(); ++k) {
            const ENode* c = u->children[k];
            if (isScalarConstant(c)) {
                s *= getDouble(c);
                continue;
            }
            onlyScalars = false;
            if (!isConstant(c)) {
                onlyConstants = false;
                continue;
            }
            factors.push_back(c);
        }
        if (onlyScalars) return node(s, nullptr, last, w);
        if (onlyConstants && isSeparable(last)) return node(s, factorCoefficient(factors, last, u, w), last, w);
        return summedLinear(s_, u, w);
    }

    // The child rule of a sum: each operand's own element sum, a broadcast
    // operand counted once per element it covers.
    ConversionResult operands(const ENode* u, const SliceRange& w) {
        ConversionResult r;
        for (const ENode* c : u->children) {
            const OperandReading at = readingOf(c, u, w);
            const double s = s_ * at.times;
            const bool viaNode =
                !isLinear(c) && (isFunNode(c) || (isExprNode(c) && (c->exprOP == kOpNeg || c->exprOP == kOpElemMul ||
                                                                    c->exprOP == kOpElemMulN)));
            combine(r, viaNode ? node(s, nullptr, c, at.window) : summedLinear(s, c, at.window));
        }
        return r;
    }

    // The element sum of a node whose elements are at most quadratic (a
    // product of two affine operands beside constant factors of any
    // broadcasting shape, sums of such products): the products of its
    // elements one by one, each pairing the elements its operands give that
    // element, whatever the orientation of their forms.
    void elementProducts(const ENode* u) {
        for (LinearProduct& p : elementSumQuadTerms(u)) {
            p.scale(s_);
            acc_.products.push_back(std::move(p));
        }
    }

    // sum of the elements of A * B: one product of a row of A and a column
    // of B per element.
    void matrixProduct(const ENode* u) {
        if (u->shape.size() != 2) ZORV_RAISE(CPythonGetError, kSource, 624);
        const Linear fa = u->children.at(0)->linearize();
        const Linear fb = u->children.at(1)->linearize();
        for (int i = 0; i < u->shape[0]; ++i)
            for (int j = 0; j < u->shape[1]; ++j) {
                LinearProduct p;
                p.factor = 1.0;
                p.left = fa.row(i);
                p.right = fb.column(j);
                p.scale(s_);
                acc_.products.push_back(std::move(p));
            }
    }

    // The elements of a product of stacks that window w selects: row i of
    // the left operand's matrix t times column j of the right one's.
    void stackedProduct(const ENode* u, const SliceRange& w) {
        const StackedProduct sp = stackedProductOf(u);
        const auto per = static_cast<std::size_t>(sp.rows) * static_cast<std::size_t>(sp.cols);
        std::map<std::size_t, std::pair<Linear, Linear>> matrices;
        for (int k : sliceIndices(u->shape, w)) {
            const auto flat = static_cast<std::size_t>(k);
            const std::size_t t = flat / per, within = flat % per;
            auto it = matrices.find(t);
            if (it == matrices.end())
                it =
                    matrices.emplace(t, std::make_pair(stackedOperandForm(u, 0, t), stackedOperandForm(u, 1, t))).first;
            LinearProduct p;
            p.factor = 1.0;
            p.left = it->second.first.row(static_cast<int>(within / static_cast<std::size_t>(sp.cols)));
            p.right = it->second.second.column(static_cast<int>(within % static_cast<std::size_t>(sp.cols)));
            p.scale(s_);
            acc_.products.push_back(std::move(p));
        }
    }

    double s_;
    RawModel& model_;
    ProductAccumulator& acc_;
    int& nextVarId_;
};

}  // namespace

ConversionResult convertElementSum(double scale, const ENode* sumNode, RawModel& model, ProductAccumulator& acc,
                                   int& nextVarId) {
    const ENode* u = sumNode->children.at(0);
    ElementSum sum(scale, model, acc, nextVarId);
    ConversionResult result;
    for (const SliceRange& w : matrixSlicesOf(u->shape)) combine(result, sum.window(u, w));
    return result;
}

}  // namespace kp
