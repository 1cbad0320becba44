/*
 * Decides whether an expression or function node can be computed now from its constant operands,
 * and builds the node that replaces it. The work is split into tests and folds: exprFoldable and
 * funFoldable check operand counts, kinds and shapes, and foldExpr and foldFun then rely on those
 * checks without repeating them, so a change to one side usually needs the matching change on the
 * other. Operand values are read as flat row-major lists, spread to a common shape where operands
 * differ, computed, and packed again through the node manager. No state is kept here between
 * calls.
 */
#include "CAS/AST/passes/ConstantFolding.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "CAS/AST/nodes/ENodeManager.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/storage/SliceIndices.h"
#include "runtime/CallDeadline.h"
#include "tensor/Tensor.h"
#include "tensor/TensorMatmul.h"

namespace kp {

namespace {

using Shape = std::vector<int>;
using Values = std::vector<double>;
using Scalar = std::optional<double>;  // nullopt: outside the domain

// Elements for which in_range or KL_div has no finite value get this, so one bad element does not
// turn the whole node into the false constraint.
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- operand reading ----

bool isConstOrScalar(const ENode* n) { return isConstNode(n) || isScalarConstant(n); }

// Goes with operandShape: a scalar constant gives one value and the empty shape, so the two must
// keep testing for scalars in the same way.
Values valuesOf(const ENode* n) { return isScalarConstant(n) ? Values{getDouble(n)} : n->constantValues(); }

// The shape an operand has for broadcasting: a one-element constant acts
// as a scalar whatever dims it carries.
Shape operandShape(const ENode* n) { return isScalarConstant(n) ? Shape{} : n->shape; }

// {1, 1, 3} becomes {3} and {1, 1} becomes the empty shape. Leading 1s do not change the row-major
// order of the values, so dropping them loses nothing.
Shape withoutLeadingOnes(Shape s) {
    while (!s.empty() && s.front() == 1) s.erase(s.begin());
    return s;
}

// Right-aligned broadcasting of `from` onto `to`.
bool broadcastsTo(const Shape& from, const Shape& to) {
    // Leading 1s are dropped only when `from` has more dims than `to`: {1, 1, 3} fits {3}, whereas
    // {2, 3} still has two dims and is refused on the next line.
    const Shape f = from.size() > to.size() ? withoutLeadingOnes(from) : from;
    if (f.size() > to.size()) return false;
    const std::size_t off = to.size() - f.size();
    for (std::size_t i = 0; i < f.size(); ++i)
        if (f[i] != 1 && f[i] != to[off + i]) return false;
    return true;
}

// An operand's values spread over `to` (broadcastsTo must hold).
Values spread(const ENode* n, const Shape& to) {
    // Computes a source stride for each target dim and gives size-1 dims stride 0, so their single
    // value repeats. For a {2, 1} operand over {2, 3} the strides are {1, 0}: target index 4
    // splits into row 1 and column 1, and reads v[1].
    const Values v = valuesOf(n);
    const std::size_t count = static_cast<std::size_t>(shapeSize(to));
    if (v.size() == 1) return Values(count, v[0]);
    const Shape from = withoutLeadingOnes(operandShape(n));
    // This subtraction is unsigned, so an operand with more dims than `to` after the trimming
    // would wrap around. The broadcastsTo precondition rules that out.
    const std::size_t rank = to.size(), off = rank - from.size();
    std::vector<std::size_t> stride(rank, 0);
    std::size_t s = 1;
    for (std::size_t i = rank; i-- > 0;) {
        const int fi = i >= off ? from[i - off] : 1;
        stride[i] = fi == 1 ? 0 : s;
        s *= static_cast<std::size_t>(fi);
    }
    Values out(count, 0.0);
    for (std::size_t idx = 0; idx < count; ++idx) {
        std::size_t rest = idx, src = 0;
        for (std::size_t i = rank; i-- > 0;) {
            const std::size_t d = static_cast<std::size_t>(to[i]);
            // The last dim is peeled off first, which is what makes the flat index row-major.
            src += (rest % d) * stride[i];
            rest /= d;
        }
        // An operand that stores fewer values than its shape calls for reads as 0 past its end
        // instead of running out of bounds.
        out[idx] = src < v.size() ? v[src] : 0.0;
    }
    return out;
}

// Operands that are not constant are passed over, since foldSum keeps them as they are and spreads
// only the constants.
bool allBroadcastTo(const ENode* node, const Shape& to) {
    for (const ENode* c : node->children)
        if (isConstOrScalar(c) && !broadcastsTo(operandShape(c), to)) return false;
    return true;
}

// The broadcast of the operands' shapes, when they have one.
std::optional<Shape> jointShape(const ENode* node) {
    // Grows `acc` on the left to the longest operand and lets each size 1 give way to the other
    // operand's size. {2, 1} with {3} goes from {2, 1} to {2, 3}; {3} with {4} has no joint shape.
    // Leading 1s are trimmed from each operand first, so the result never starts with a 1, which
    // resultShape depends on.
    Shape acc;
    for (const ENode* c : node->children) {
        const Shape s = withoutLeadingOnes(operandShape(c));
        if (s.size() > acc.size()) acc.insert(acc.begin(), s.size() - acc.size(), 1);
        const std::size_t off = acc.size() - s.size();
        for (std::size_t i = 0; i < s.size(); ++i) {
            int& a = acc[off + i];
            if (a == 1) a = s[i];
            else if (s[i] != 1 && s[i] != a) return std::nullopt;
        }
    }
    return acc;
}

// The shape a broadcast result takes: the node's own when it differs from
// the joint shape only by leading 1s (same values in the same order), so a
// row stays a row.
Shape resultShape(const ENode* node, const Shape& joint) {
    // With a joint shape of {3}, a node of shape {1, 3} keeps {1, 3}, while a node of shape {3, 1}
    // gets {3}.
    return withoutLeadingOnes(node->shape) == joint ? node->shape : joint;
}

Tensor tensorFrom(const ENode* n) {
    Values v = valuesOf(n);
    const Shape dims = operandShape(n);
    return makeDenseTensor(static_cast<int>(dims.size()), dims.data(), v.data(), true);
}

// ---- results ----

ENode* pack(ENodeManager& m, const Values& v, const Shape& shape) {
    // A single value becomes a scalar node and its shape is dropped; an empty list becomes the
    // scalar 0.
    if (v.size() > 1) return m.newConstant(v, shape);
    return m.newScalar(v.empty() ? 0.0 : v[0]);
}

ENode* packTensor(ENodeManager& m, Tensor t, const Shape& shape) { return m.newTensorConstant(&t, shape); }

// An empty Scalar means the argument lay outside the function's domain, and the entire node
// becomes the false constraint.
ENode* packScalar(ENodeManager& m, Scalar v) { return v ? m.newScalar(*v) : m.newFalseConstraint(); }

std::size_t childCount(const ENode* n) { return n->children.size(); }
const ENode* child(const ENode* n, std::size_t i) { return n->children[i]; }
bool firstIsConst(const ENode* n) { return childCount(n) >= 1 && isConstNode(child(n, 0)); }

// ---- isFoldable ----

bool productFoldable(const ENode* n) {
    if (childCount(n) != 2 || !n->allDenseOrScalarConstant()) return false;
    const ENode* a = child(n, 0);
    const ENode* b = child(n, 1);
    // A scalar factor multiplies a constant of any shape, so no shape test is needed, even for a
    // matrix product.
    if (isScalarConstant(a) || isScalarConstant(b)) return true;
    // foldProduct dereferences jointShape without testing it, so factors that do not broadcast
    // together have to be refused here.
    if (n->exprOP != kOpMatMul) return jointShape(n).has_value();
    // A 2 x 3 by 3 x 4 product passes; a constant vector with one dim does not, whatever its
    // length.
    return a->shape.size() == 2 && b->shape.size() == 2 && a->shape[1] == b->shape[0];
}

bool exprFoldable(const ENode* n) {
    switch (n->exprOP) {
        case kOpNeg: return firstIsConst(n);
        case kOpTranspose:
        // A scalar operand need not be constant here: the transpose or the element sum of a scalar
        // is that scalar, and foldExpr returns the operand itself. The trace and diagonal cases of
        // funFoldable work the same way.
        case kOpSumAll: return childCount(n) >= 1 && (isScalar(child(n, 0)) || isConstNode(child(n, 0)));
        case kOpAdd:
        // One constant alone has nothing to merge with. The shape test covers the constants only,
        // and it is the precondition of the spread call in foldSum.
        case kOpSum: return countConstantChildren(n) > 1 && allBroadcastTo(n, n->shape);
        case kOpDiv:
            return childCount(n) == 2 && isConstNode(child(n, 0)) && isScalarConstant(child(n, 1)) &&
                   broadcastsTo(operandShape(child(n, 0)), n->shape);
        case kOpElemMul:
        case kOpElemMulN:
        case kOpMatMul: return productFoldable(n);
        default: return false;
    }
}

// Every operand a constant, all broadcasting together, and the node's
// shape is their broadcast.
bool elementwiseFoldable(const ENode* n, std::size_t count) {
    if (childCount(n) != count) return false;
    for (const ENode* c : n->children)
        if (!isConstOrScalar(c)) return false;
    // foldElementwise dereferences the joint shape unchecked, so this test must stay in step with
    // it.
    return jointShape(n).has_value();
}

// Needs no joint shape test: the operands after the first are scalars with the empty shape, which
// broadcasts with anything.
bool firstConstThenScalars(const ENode* n, std::size_t count) {
    if (childCount(n) != count || !isConstOrScalar(child(n, 0))) return false;
    for (std::size_t i = 1; i < count; ++i)
        if (!isScalarConstant(child(n, i))) return false;
    return true;
}

bool funFoldable(const ENode* n) {
    switch (n->funType) {
        case kFunAbs:
        case kFunExp:
        case kFunSquaredHinge:
        case kFunLog:
        case kFunNegLog:
        case kFunNegEntropy:
        case kFunInverse:
        case kFunSqrt: return firstIsConst(n);
        // A threshold that is not a constant would be read as 1.
        case kFunHuber: return firstIsConst(n) && (childCount(n) < 2 || isScalarConstant(child(n, 1)));
        case kFunPower:
        case kFunNegRoot: return childCount(n) == 2 && isConstNode(child(n, 0)) && isScalarConstant(child(n, 1));
        case kFunInRange: return elementwiseFoldable(n, 3);
        case kFunLogistic:
            // The scalar rule in foldFun computes log(exp(v) + 1) and never reads a second
            // operand, so a second operand is accepted only when it is exactly 1.
            return firstIsConst(n) &&
                   (childCount(n) == 1 || (isScalarConstant(child(n, 1)) && getDouble(child(n, 1)) == 1.0));
        case kFunMaximum:
        case kFunKLDiv: return elementwiseFoldable(n, 2);
        case kFunSquare: return childCount(n) == 1 && isConstNode(child(n, 0));
        case kFunTrace: return childCount(n) >= 1 && (isScalar(child(n, 0)) || isConstNode(child(n, 0)));
        case kFunDiag:
            // Only vectors and matrices have a diagonal to read.
            return childCount(n) >= 1 &&
                   (isScalar(child(n, 0)) || (isConstNode(child(n, 0)) && child(n, 0)->shape.size() <= 2));
        case kFunBathtub:
        case kFunSquaredBathtub: return firstConstThenScalars(n, 2);
        case kFunScalene: return firstConstThenScalars(n, 3);
        default: return false;
    }
}

// ---- operators ----

ENode* foldSum(ENodeManager& m, ENode* n) {
    // Scalars are collected in `s` and added to every element at the end, while dense constants
    // are added element by element. For shape {2}, 3 + x + [1, 2] becomes x + [4, 5].
    double s = 0.0;
    Values acc(static_cast<std::size_t>(shapeSize(n->shape)), 0.0);
    std::vector<ENode*> rest;
    for (ENode* c : n->children) {
        if (isScalarConstant(c)) {
            s += getDouble(c);
        } else if (isDenseConstant(c)) {
            const Values v = spread(c, n->shape);
            for (std::size_t i = 0; i < acc.size(); ++i) acc[i] += v[i];
        } else {
            rest.push_back(c);
        }
    }
    for (double& a : acc) a += s;
    rest.push_back(m.newConstant(acc, n->shape));
    // The node is changed in place and returned, unlike the other folds, which give back another
    // node. The remaining operands keep their order and the merged constant comes last.
    n->replaceChildren(rest);
    return n;
}

ENode* foldProduct(ENodeManager& m, ENode* n) {
    const ENode* x = child(n, 0);
    const ENode* y = child(n, 1);
    const bool xs = isScalarConstant(x), ys = isScalarConstant(y);
    if (xs && ys) return m.newScalar(getDouble(x) * getDouble(y));
    if (xs || ys) {
        const double c = getDouble(xs ? x : y);
        const ENode* other = xs ? y : x;
        Values v = valuesOf(other);
        for (double& e : v) e *= c;
        return m.newConstant(v, other->shape);
    }
    if (n->exprOP == kOpMatMul) {
        TensorResult r = tensorMatmul(tensorFrom(x), tensorFrom(y));
        if (!r.ok) return n;
        // The dims are taken before the tensor is moved: written as arguments of one call, the
        // move could happen first and leave nothing to read. The transpose case in foldExpr
        // follows the same order.
        const Shape dims = r.value.dimsVector();
        return packTensor(m, std::move(r.value), dims);
    }
    const Shape to = *jointShape(n);
    const Values a = spread(x, to), b = spread(y, to);
    Values v(a.size());
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = a[i] * b[i];
    return m.newConstant(v, resultShape(n, to));
}

ENode* foldExpr(ENodeManager& m, ENode* n) {
    ENode* x = n->children[0];
    switch (n->exprOP) {
        case kOpNeg:
            if (isScalarConstant(x)) return m.newScalar(-getDouble(x));
            return packTensor(m, tensorFrom(x).negate(), n->shape);
        case kOpTranspose: {
            if (isScalar(x)) return x;
            Tensor t = tensorFrom(x).transpose();
            const Shape dims = t.dimsVector();
            return packTensor(m, std::move(t), dims);
        }
        case kOpSumAll:
            if (isScalar(x)) return x;
            return m.newScalar(tensorFrom(x).sum());
        case kOpAdd:
        case kOpSum: return foldSum(m, n);
        case kOpDiv: {
            const double y = getDouble(child(n, 1));
            if (isScalarConstant(x)) return m.newScalar(getDouble(x) / y);
            Values v = spread(x, n->shape);
            for (double& e : v) e /= y;
            return m.newConstant(v, n->shape);
        }
        // Only the three product operators can arrive here, because exprFoldable refuses every
        // other operator not listed above.
        default: return foldProduct(m, n);
    }
}

// ---- functions ----

Scalar negRootOf(double v, double q) {
    if (std::fabs(q) < 1e-30) return std::nullopt;
    // Doubles of size 1 or more lie much further apart than 1e-30, so for them this tolerance
    // amounts to an exact integer test.
    const bool integer = std::fabs(q - std::nearbyint(q)) < 1e-30;
    if (integer && q > 0 && v < 0) return std::nullopt;
    // Written as !(v > 0) so that a NaN base is refused along with zero and negative ones. With q
    // = -1, v = 0 is refused and v = 4 gives -0.25.
    if (integer && q < 0 && !(v > 0)) return std::nullopt;
    // An odd integer root of a negative base is not reached (refused above),
    // so pow is exact enough here.
    return -std::pow(v, 1.0 / q);
}

double huberOf(double v, double mth) {
    const double a = std::fabs(v);
    // Quadratic up to the threshold and linear beyond it: with mth = 1, 0.5 gives 0.125 and 3
    // gives 2.5. Both branches equal mth * mth / 2 at the threshold, so the value does not jump.
    return mth >= a ? v * v / 2.0 : mth * a - mth * mth / 2.0;
}

Scalar reciprocalOf(double v) {
    if (v == 0.0) return std::nullopt;
    // NaN has to leave before the clipping below: std::max(0.0, NaN) returns 0.0, which would turn
    // it into 1e30.
    if (std::isnan(v)) return v;
    // Negative values are clipped to 0, so -2 gives 1e30 and not -0.5, while 4 gives 0.25.
    const double pos = std::max(0.0, v);
    return pos == 0.0 ? 1e30 : 1.0 / pos;
}

double klOf(double x, double y) {
    // Handled apart because 0 * log(0) is NaN in floating point, while the limit is 0. Zero or
    // negative y, negative x and NaN all fall through to infinity.
    if (x == 0.0 && y > 0.0) return 0.0;
    if (x > 0.0 && y > 0.0) return x * std::log(x / y);
    return kInf;
}

// The per-element kinds over operands broadcast to one shape.
template <class Fn>
ENode* foldElementwise(ENodeManager& m, const ENode* n, Fn fn) {
    // After this every argument list has the same length, so `fn` can read args[k][i] for any
    // operand k without looking at shapes.
    const Shape to = *jointShape(n);
    std::vector<Values> args;
    for (const ENode* c : n->children) args.push_back(spread(c, to));
    const std::size_t count = static_cast<std::size_t>(shapeSize(to));
    Values out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = fn(args, i);
    return pack(m, out, resultShape(n, to));
}

// A kind with a scalar rule applied to each value of the first operand
// (scalar operands: the rule with its domain check).
template <class Fn>
ENode* foldEachValue(ENodeManager& m, const ENode* n, Fn fn) {
    const ENode* x = child(n, 0);
    if (isScalarConstant(x)) return packScalar(m, fn(getDouble(x)));
    Values v = valuesOf(x);
    // In a tensor, an element for which the rule has no value becomes NaN and the others are kept;
    // only a scalar operand can produce the false constraint here.
    for (double& e : v) e = fn(e).value_or(std::numeric_limits<double>::quiet_NaN());
    return m.newConstant(v, n->shape);
}

ENode* foldDiag(ENodeManager& m, ENode* n) {
    ENode* x = n->children[0];
    if (isScalar(x)) return x;
    const Values v = valuesOf(x);
    // A vector becomes the diagonal of a new matrix, whereas a matrix, further down, has its
    // diagonal read out.
    if (x->shape.size() == 1) return m.newDiagConstant(v);
    const std::size_t rows = static_cast<std::size_t>(x->shape[0]), cols = static_cast<std::size_t>(x->shape[1]);
    const std::size_t k = std::min(rows, cols);
    Values d(k);
    // Row-major position of element (i, i): for a 2 x 3 matrix holding 1 to 6, k is 2 and
    // positions 0 and 4 give 1 and 5.
    for (std::size_t i = 0; i < k; ++i) d[i] = v[i * cols + i];
    // The node's own shape is kept when it holds exactly k elements; otherwise the result is a k x
    // 1 column.
    const Shape shape = shapeSize(n->shape) == k ? n->shape : Shape{static_cast<int>(k), 1};
    return m.newConstant(d, shape);
}

// Kinds whose scalar case has a domain rule and whose tensor case is a
// kernel of the tensor library.
template <class Scal, class Kernel>
ENode* foldKernel(ENodeManager& m, const ENode* n, Scal scalar, Kernel kernel) {
    // The domain rule `scalar` applies to scalar constants only; a tensor goes to `kernel` whole,
    // without a check of its elements here.
    const ENode* x = child(n, 0);
    if (isScalarConstant(x)) return packScalar(m, scalar(getDouble(x)));
    return packTensor(m, kernel(tensorFrom(x)), n->shape);
}

ENode* foldFun(ENodeManager& m, ENode* n) {
    const ENode* x = child(n, 0);
    // A lambda and not a value, so that kinds with one operand never touch child 1.
    auto second = [&] { return getDouble(child(n, 1)); };
    switch (n->funType) {
        case kFunAbs:
            return foldKernel(m, n, [](double v) -> Scalar { return std::fabs(v); }, [](Tensor t) { return t.abs(); });
        case kFunExp:
            return foldKernel(m, n, [](double v) -> Scalar { return std::exp(v); }, [](Tensor t) { return t.exp(); });
        case kFunLog:
            return foldKernel(
                m, n, [](double v) -> Scalar { return v > 0 ? Scalar(std::log(v)) : std::nullopt; },
                [](Tensor t) { return t.log(); });
        case kFunNegLog:
            return foldKernel(
                m, n, [](double v) -> Scalar { return v > 0 ? Scalar(-std::log(v)) : std::nullopt; },
                [](Tensor t) { return t.negLog(); });
        case kFunSqrt:
            return foldKernel(
                m, n, [](double v) -> Scalar { return v >= 0 ? Scalar(std::sqrt(v)) : std::nullopt; },
                [](Tensor t) { return t.sqrt(); });
        case kFunNegEntropy:
            return foldKernel(
                m, n,
                [](double v) -> Scalar {
                    if (v < 0) return std::nullopt;
                    // v * log(v) at 0 would be 0 times minus infinity, which is NaN, so the limit
                    // 0 is returned directly.
                    return v == 0 ? 0.0 : v * std::log(v);
                },
                [](Tensor t) { return t.xLogX(); });
        case kFunInverse: return foldKernel(m, n, reciprocalOf, [](Tensor t) { return t.reciprocal(); });
        case kFunLogistic:
            return foldKernel(
                m, n, [](double v) -> Scalar { return std::log(std::exp(v) + 1.0); },
                [](Tensor t) { return t.logistic(); });
        case kFunSquaredHinge:
            return foldKernel(
                m, n,
                [](double v) -> Scalar {
                    // The hinge is 0 from v = 1 upwards; v = 0.25 gives 0.75 squared, or 0.5625.
                    const double r = std::max(1.0 - v, 0.0);
                    return r * r;
                },
                [](Tensor t) { return t.squaredHinge(); });
        case kFunSquare:
            if (isScalarConstant(x)) return m.newScalar(getDouble(x) * getDouble(x));
            return foldEachValue(m, n, [](double v) -> Scalar { return v * v; });
        case kFunHuber: {
            // The threshold applies to tensors as well as to scalars.
            const double mth = childCount(n) >= 2 ? second() : 1.0;
            return foldEachValue(m, n, [mth](double v) -> Scalar { return huberOf(v, mth); });
        }
        case kFunPower: {
            const double p = second();
            return foldEachValue(m, n, [p](double v) -> Scalar { return std::pow(v, p); });
        }
        case kFunNegRoot: {
            const double q = second();
            if (!isScalarConstant(x)) {
                // A root index near 0 is wrong for every element at once, so the whole node
                // becomes false. Beyond that, negRootOf's refusals are not applied to tensors:
                // with q = 2 an element of -4 becomes NaN.
                if (std::fabs(q) < 1e-30) return m.newFalseConstraint();
                return foldEachValue(m, n, [q](double v) -> Scalar { return -std::pow(v, 1.0 / q); });
            }
            return packScalar(m, negRootOf(getDouble(x), q));
        }
        case kFunInRange:
            return foldElementwise(m, n, [](const std::vector<Values>& a, std::size_t i) {
                // The operands are the value, the lower end and the upper end, both ends included.
                // A NaN in any of them fails a comparison and gives infinity.
                return a[0][i] >= a[1][i] && a[0][i] <= a[2][i] ? 0.0 : kInf;
            });
        case kFunMaximum:
            return foldElementwise(
                m, n, [](const std::vector<Values>& a, std::size_t i) { return std::max(a[0][i], a[1][i]); });
        case kFunKLDiv:
            return foldElementwise(
                m, n, [](const std::vector<Values>& a, std::size_t i) { return klOf(a[0][i], a[1][i]); });
        case kFunTrace:
            if (isScalar(x)) return n->children[0];
            return m.newScalar(tensorFrom(x).trace());
        case kFunDiag: return foldDiag(m, n);
        case kFunBathtub: {
            const double e = second();
            return foldElementwise(m, n, [e](const std::vector<Values>& a, std::size_t i) {
                // The width `e` is captured as a scalar, so only a[0] is read, although the second
                // operand is spread too. With e = 1, -3 gives 2 and 0.5 gives 0.
                return std::max(std::fabs(a[0][i]) - e, 0.0);
            });
        }
        case kFunSquaredBathtub: {
            const double e = second();
            return foldElementwise(m, n, [e](const std::vector<Values>& a, std::size_t i) {
                const double r = std::max(std::fabs(a[0][i]) - e, 0.0);
                // Half the square of the excess over `e`: with e = 1, -3 has an excess of 2 and
                // gives 2.
                return r * 0.5 * r;
            });
        }
        case kFunScalene: {
            const double lo = second(), hi = getDouble(child(n, 2));
            return foldElementwise(m, n, [lo, hi](const std::vector<Values>& a, std::size_t i) {
                // `lo` is the slope for negative values and `hi` the slope from 0 upwards: with lo
                // = -1 and hi = 2, -3 gives 3 and 4 gives 8.
                return a[0][i] < 0 ? lo * a[0][i] : hi * a[0][i];
            });
        }
        default: return n;
    }
}

}  // namespace

bool isFoldable(const ENode* node) {
    if (node == nullptr) return false;
    if (node->type == kExprNode) return exprFoldable(node);
    if (node->type == kFunNode) return funFoldable(node);
    return false;
}

ENode* foldConstant(ENodeManager& manager, ENode* node) {
    // Everything below depends on this test: the folds read child 0, and in some cases child 1 or
    // 2, without checking that it exists. It also handles a null node, which is returned as it
    // came.
    if (!isFoldable(node)) return node;
    // Folding a large constant walks and stores it whole several times;
    // inside the call those passes look at the deadline as the
    // simplification's.
    const DeadlineStage stage("while simplifying the problem");
    // isFoldable accepts two node types only, so a node that is not an expression here is a
    // function node.
    if (node->type == kExprNode) return foldExpr(manager, node);
    return foldFun(manager, node);
}

}  // namespace kp
