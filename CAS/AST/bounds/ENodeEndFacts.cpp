#include "CAS/AST/bounds/ENodeEndFacts.h"

#include <cmath>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "CAS/AST/ASTProblem.h"
#include "CAS/AST/ENode.h"
#include "CAS/AST/bounds/ENodeBounds.h"
#include "CAS/AST/forms/ENodeLinearity.h"
#include "CAS/AST/nodes/ENodePredicates.h"

namespace kp {

namespace {

// Facts are worked out this far down a tree and no further: each level
// bounds its operands afresh.
constexpr int kMaxDepth = 48;

struct End {
    double lo;
    double hi;
};

// The ends of every element of I, read over `shape` (a 1 x 1 bound or a
// dimension of size 1 repeats), column by column.
std::vector<End> endsOver(const IntervalBounds& I, const MatrixShape& shape) {
    std::vector<End> out;
    out.reserve(static_cast<std::size_t>(shape.rows) * static_cast<std::size_t>(shape.cols));
    for (int c = 0; c < shape.cols; ++c)
        for (int r = 0; r < shape.rows; ++r) out.push_back({lowerAt(I, r, c), upperAt(I, r, c)});
    return out;
}

bool isZeroOrInfinite(double v) { return v == 0.0 || std::isinf(v); }

// An interval's shape may stand for a larger one only by broadcasting a
// 1 x 1 bound; any other pairing of shapes is not read here.
bool readableOver(const IntervalBounds& I, const MatrixShape& shape) {
    if (!I.isValid()) return false;
    const MatrixShape s = intervalShape(I);
    return s.isScalarShape() || (s.rows == shape.rows && s.cols == shape.cols);
}

EndFacts swapped(const EndFacts& f) { return {f.upperOpen, f.lowerOpen, f.upperExact, f.lowerExact}; }

// A scaling is exact when the factor is a power of two (no underflow in
// sight) or the ends are all 0 or infinite.
bool isPowerOfTwo(double c) {
    if (!std::isfinite(c) || c == 0.0) return false;
    int e = 0;
    return std::frexp(std::fabs(c), &e) == 0.5;
}

class FactFinder {
public:
    explicit FactFinder(const ASTProblem& p) : problem_(p) {}

    EndFacts of(const ENode* n, int depth) {
        if (n == nullptr || depth > kMaxDepth) return {};
        if (isConstant(n)) return {false, false, true, true};
        switch (n->type) {
            case kVarNode: return variable(n);
            case kExprNode: return expression(n, depth);
            case kFunNode: return function(n, depth);
            default: return {};
        }
    }

private:
    IntervalBounds boundsOf(const ENode* n) const { return bounds(problem_, n, false); }

    // An infinite end is never reached; a variable's finite bound is.
    EndFacts variable(const ENode* n) const {
        const IntervalBounds I = boundsOf(n);
        if (!I.isValid()) return {};
        EndFacts f{true, true, true, true};
        for (const End& e : endsOver(I, intervalShape(I))) {
            f.lowerOpen = f.lowerOpen && e.lo == -INFINITY;
            f.upperOpen = f.upperOpen && e.hi == INFINITY;
        }
        return f;
    }

    EndFacts expression(const ENode* n, int depth) {
        const ENode* a = n->children.empty() ? nullptr : n->children[0];
        switch (n->exprOP) {
            case kOpParen:
            case kOpTranspose:
            case kOpSlice:
            case kOpReshape: return of(a, depth + 1);
            case kOpNeg: return swapped(of(a, depth + 1));
            case kOpAdd:
            case kOpSum: return signedSum(n, std::vector<double>(n->children.size(), 1.0), depth);
            case kOpSub: return signedSum(n, {1.0, -1.0}, depth);
            case kOpSumAll: return sumOfElements(n, depth);
            case kOpDiv: return division(n, depth);
            case kOpElemMul:
            case kOpElemMulN:
            case kOpMatMul: return scaling(n, depth);
            default: return {};
        }
    }

    // sum of s_k * operand_k: an end is out of reach when the end of one
    // operand it is made of is, and exact when at most one of those ends
    // is a finite number other than 0 (adding 0 rounds nothing), or when
    // it is infinite.
    EndFacts signedSum(const ENode* n, const std::vector<double>& signs, int depth) {
        if (signs.size() != n->children.size()) return {};
        const IntervalBounds R = boundsOf(n);
        if (!R.isValid()) return {};
        const MatrixShape shape = intervalShape(R);
        EndFacts f{false, false, true, true};
        std::vector<int> nonZeroLower(static_cast<std::size_t>(shape.rows) * shape.cols, 0);
        std::vector<int> nonZeroUpper(nonZeroLower.size(), 0);
        for (std::size_t k = 0; k < n->children.size(); ++k) {
            const ENode* c = n->children[k];
            const IntervalBounds I = boundsOf(c);
            if (!readableOver(I, shape)) return {};
            EndFacts g = of(c, depth + 1);
            if (signs[k] < 0) g = swapped(g);
            f.lowerOpen = f.lowerOpen || g.lowerOpen;
            f.upperOpen = f.upperOpen || g.upperOpen;
            f.lowerExact = f.lowerExact && g.lowerExact;
            f.upperExact = f.upperExact && g.upperExact;
            const std::vector<End> ends = endsOver(I, shape);
            for (std::size_t e = 0; e < ends.size(); ++e) {
                const double lo = signs[k] < 0 ? -ends[e].hi : ends[e].lo;
                const double hi = signs[k] < 0 ? -ends[e].lo : ends[e].hi;
                nonZeroLower[e] += lo != 0.0 ? 1 : 0;
                nonZeroUpper[e] += hi != 0.0 ? 1 : 0;
            }
        }
        const std::vector<End> result = endsOver(R, shape);
        for (std::size_t e = 0; e < result.size(); ++e) {
            if (nonZeroLower[e] > 1 && !std::isinf(result[e].lo)) f.lowerExact = false;
            if (nonZeroUpper[e] > 1 && !std::isinf(result[e].hi)) f.upperExact = false;
        }
        return f;
    }

    EndFacts sumOfElements(const ENode* n, int depth) {
        const ENode* a = n->children.empty() ? nullptr : n->children[0];
        const IntervalBounds I = boundsOf(a);
        const IntervalBounds R = boundsOf(n);
        if (!I.isValid() || !R.isValid()) return {};
        const std::vector<End> ends = endsOver(I, intervalShape(I));
        if (ends.empty()) return {};
        EndFacts f = of(a, depth + 1);
        int lowerTerms = 0, upperTerms = 0;
        for (const End& e : ends) {
            lowerTerms += e.lo != 0.0 ? 1 : 0;
            upperTerms += e.hi != 0.0 ? 1 : 0;
        }
        const double lo = lowerAt(R, 0, 0), hi = upperAt(R, 0, 0);
        if (lowerTerms > 1 && !std::isinf(lo)) f.lowerExact = false;
        if (upperTerms > 1 && !std::isinf(hi)) f.upperExact = false;
        return f;
    }

    // factor * operand: the ends keep their facts for a positive factor and
    // trade them for a negative one; a factor of 0 gives the point 0.
    EndFacts scaled(const ENode* a, double factor, bool factorExact, int depth) {
        if (factor == 0.0) return {false, false, true, true};
        EndFacts f = of(a, depth + 1);
        if (!factorExact) {
            const IntervalBounds I = boundsOf(a);
            bool zeroOrInf = I.isValid();
            if (zeroOrInf)
                for (const End& e : endsOver(I, intervalShape(I)))
                    zeroOrInf = zeroOrInf && isZeroOrInfinite(e.lo) && isZeroOrInfinite(e.hi);
            f.lowerExact = f.lowerExact && zeroOrInf;
            f.upperExact = f.upperExact && zeroOrInf;
        }
        return factor > 0 ? f : swapped(f);
    }

    // A product whose other operands are all one-element constants.
    EndFacts scaling(const ENode* n, int depth) {
        const ENode* other = nullptr;
        double factor = 1.0;
        bool exact = true;
        for (const ENode* c : n->children) {
            if (c == nullptr) return {};
            if (isScalarConstant(c)) {
                const double v = getDouble(c);
                exact = exact && (isPowerOfTwo(v) || v == 0.0);
                factor *= v;
            } else if (other == nullptr) {
                other = c;
            } else {
                return {};
            }
        }
        if (other == nullptr) return {false, false, true, true};
        if (std::isnan(factor)) return {};
        return scaled(other, factor, exact, depth);
    }

    EndFacts division(const ENode* n, int depth) {
        if (n->children.size() != 2 || !isScalarConstant(n->children[1])) return {};
        const double d = getDouble(n->children[1]);
        if (d == 0.0 || std::isnan(d)) return {};
        return scaled(n->children[0], 1.0 / d, isPowerOfTwo(d), depth);
    }

    // Element functions.  `increasing` ones map each end of the argument to
    // the same end; exactAt(v, r) says that r is f(v) without rounding.
    EndFacts function(const ENode* n, int depth) {
        const ENode* a = n->children.empty() ? nullptr : n->children[0];
        if (a == nullptr) return {};
        switch (n->funType) {
            case kFunExp:
                return increasing(n, a, depth, [](double v, double r) {
                    return std::isinf(r) || (v == -INFINITY && r == 0.0) || (v == 0.0 && r == 1.0);
                });
            case kFunLog:
                return increasing(n, a, depth,
                                  [](double v, double r) { return std::isinf(r) || (v == 1.0 && r == 0.0); });
            case kFunSqrt:
                return increasing(n, a, depth, [](double v, double r) {
                    return std::isinf(r) || (v <= 0.0 && r == 0.0) || (v > 0.0 && std::fma(r, r, -v) == 0.0);
                });
            case kFunLogistic: {
                double c = 1.0;
                if (n->children.size() >= 2) {
                    if (!isScalarConstant(n->children[1])) return {};
                    c = getDouble(n->children[1]);
                }
                return increasing(n, a, depth, [c](double v, double r) {
                    return std::isinf(r) || (v == -INFINITY && c == 1.0 && r == 0.0);
                });
            }
            case kFunNegRoot: {
                // -v^(1/q): decreasing in v >= 0.
                if (n->children.size() < 2 || !isScalarConstant(n->children[1])) return {};
                const double q = getDouble(n->children[1]);
                return monotone(n, a, depth, true, [q](double v, double r) {
                    return std::isinf(r) || (v <= 0.0 && r == 0.0) || (q == 2.0 && v > 0.0 && std::fma(r, r, -v) == 0.0);
                });
            }
            case kFunAbs: return magnitude(n, a, depth, false);
            case kFunSquare: return magnitude(n, a, depth, true);
            case kFunGQuad: return n->children.size() == 1 ? sumOfSquares(n, a, depth) : EndFacts{};
            default: return {};
        }
    }

    // f monotone where defined: an increasing one maps each end of the
    // argument to the same end, a decreasing one to the other.  Below the
    // domain of log the lower end is -inf (never reached); below that of a
    // root the end is 0, which an argument reaching below 0 may also reach
    // at 0, so it is not out of reach.
    EndFacts increasing(const ENode* n, const ENode* a, int depth, const std::function<bool(double, double)>& exactAt) {
        return monotone(n, a, depth, false, exactAt);
    }
    EndFacts monotone(const ENode* n, const ENode* a, int depth, bool decreasing,
                      const std::function<bool(double, double)>& exactAt) {
        const IntervalBounds I = boundsOf(a);
        const IntervalBounds R = boundsOf(n);
        if (!I.isValid() || !R.isValid()) return {};
        const MatrixShape shape = intervalShape(R);
        if (!readableOver(I, shape)) return {};
        const EndFacts g = decreasing ? swapped(of(a, depth + 1)) : of(a, depth + 1);
        const bool root = n->funType == kFunSqrt || n->funType == kFunNegRoot;
        const std::vector<End> args = endsOver(I, shape), res = endsOver(R, shape);
        EndFacts f{true, true, g.lowerExact, g.upperExact};
        for (std::size_t e = 0; e < res.size(); ++e) {
            // The argument's ends in the order of the result's ends.
            const double toLower = decreasing ? args[e].hi : args[e].lo;
            const double toUpper = decreasing ? args[e].lo : args[e].hi;
            const bool argReachesBelow = root && args[e].lo < 0.0;
            const bool lowerFromDomain = argReachesBelow && !decreasing;
            const bool upperFromDomain = argReachesBelow && decreasing;
            f.lowerOpen = f.lowerOpen && (res[e].lo == -INFINITY ||
                                          (!lowerFromDomain && (g.lowerOpen || std::isinf(toLower))));
            f.upperOpen = f.upperOpen && (res[e].hi == INFINITY ||
                                          (!upperFromDomain && (g.upperOpen || std::isinf(toUpper))));
            f.lowerExact = f.lowerExact && (res[e].lo == -INFINITY || exactAt(toLower, res[e].lo));
            f.upperExact = f.upperExact && (res[e].hi == INFINITY || exactAt(toUpper, res[e].hi));
        }
        return f;
    }

    // |x| or x^2: the lower end comes from the argument's end nearest 0, or
    // is 0 (reachable) when the argument spans 0; the upper end from the
    // farther end.
    EndFacts magnitude(const ENode* n, const ENode* a, int depth, bool squared) {
        const IntervalBounds I = boundsOf(a);
        const IntervalBounds R = boundsOf(n);
        if (!I.isValid() || !R.isValid()) return {};
        const MatrixShape shape = intervalShape(R);
        if (!readableOver(I, shape)) return {};
        const EndFacts g = of(a, depth + 1);
        const std::vector<End> args = endsOver(I, shape), res = endsOver(R, shape);
        auto exactOf = [squared](double v, double r) {
            return std::isinf(r) || (squared ? std::fma(v, v, -r) == 0.0 : std::fabs(v) == r);
        };
        const bool lowOpen = g.lowerOpen, highOpen = g.upperOpen;
        EndFacts f{true, true, true, true};
        for (std::size_t e = 0; e < res.size(); ++e) {
            const double lo = args[e].lo, hi = args[e].hi;
            if (lo >= 0.0) {
                f.lowerOpen = f.lowerOpen && (lowOpen || std::isinf(lo));
                f.lowerExact = f.lowerExact && g.lowerExact && exactOf(lo, res[e].lo);
            } else if (hi <= 0.0) {
                f.lowerOpen = f.lowerOpen && (highOpen || std::isinf(hi));
                f.lowerExact = f.lowerExact && g.upperExact && exactOf(hi, res[e].lo);
            } else {
                f.lowerOpen = false;
                f.lowerExact = f.lowerExact && res[e].lo == 0.0;
            }
            const bool fromLow = std::fabs(lo) >= std::fabs(hi), fromHigh = std::fabs(hi) >= std::fabs(lo);
            f.upperOpen = f.upperOpen && (res[e].hi == INFINITY || ((!fromLow || lowOpen) && (!fromHigh || highOpen)));
            const double far = fromLow ? lo : hi;
            f.upperExact = f.upperExact && (fromLow ? g.lowerExact : g.upperExact) && exactOf(far, res[e].hi);
        }
        return f;
    }

    // The sum of the squares of the elements: its lower end adds each
    // element's least square, out of reach when one of them is, and exact
    // when at most one is not 0 and that one is exact.  Its upper end is
    // left without facts.
    EndFacts sumOfSquares(const ENode* n, const ENode* a, int depth) {
        const IntervalBounds I = boundsOf(a);
        const IntervalBounds R = boundsOf(n);
        if (!I.isValid() || !R.isValid()) return {};
        const EndFacts g = of(a, depth + 1);
        EndFacts f{false, false, true, false};
        int nonZero = 0;
        for (const End& e : endsOver(I, intervalShape(I))) {
            if (e.lo * e.hi <= 0.0 && !(e.lo == 0.0 || e.hi == 0.0)) continue;  // spans 0: least square 0, reached
            const bool fromLow = e.lo >= 0.0;
            const double nearEnd = fromLow ? e.lo : e.hi;
            if ((fromLow ? g.lowerOpen : g.upperOpen) || std::isinf(nearEnd)) f.lowerOpen = true;
            if (nearEnd != 0.0) {
                ++nonZero;
                const double sq = nearEnd * nearEnd;
                if (!(fromLow ? g.lowerExact : g.upperExact) || std::fma(nearEnd, nearEnd, -sq) != 0.0)
                    f.lowerExact = false;
            }
        }
        if (nonZero > 1 && !std::isinf(lowerAt(R, 0, 0))) f.lowerExact = false;
        return f;
    }

    const ASTProblem& problem_;
};

// The argument g of a ">= 0" constraint (g >= 0), or of an equality
// g == t with t a one-element constant, and t (0 for ">= 0"); g null for
// any other node.
struct ConstraintSides {
    const ENode* g = nullptr;
    double t = 0.0;
};
ConstraintSides constraintSides(const ENode* c) {
    if (c == nullptr || !isExprNode(c) || c->children.empty()) return {};
    if (c->exprOP == kOpGeZero) return {c->children.size() == 1 ? c->children[0] : nullptr, 0.0};
    if (c->exprOP != kOpEq) return {};
    if (c->children.size() == 1) return {c->children[0], 0.0};
    const ENode* rhs = c->children.back();
    if (c->children.size() == 2 && isScalarConstant(rhs) && std::isfinite(getDouble(rhs)))
        return {c->children[0], getDouble(rhs)};
    return {};
}

}  // namespace

EndFacts endFacts(const ASTProblem& problem, const ENode* node) { return FactFinder(problem).of(node, 0); }

bool neverHoldsAtAnEnd(const ASTProblem& problem, const ENode* c) {
    const ConstraintSides sides = constraintSides(c);
    const ENode* g = sides.g;
    const double t = sides.t;
    // An affine argument has no end out of reach short of infinity, and
    // the linear constraints of a large model are many: they are left to
    // the closed intervals.
    if (g == nullptr || isLinear(g)) return false;
    const IntervalBounds I = bounds(problem, g, false);
    if (!I.isValid()) return false;
    const std::vector<End> ends = endsOver(I, intervalShape(I));
    const bool equality = c->exprOP == kOpEq;
    // Only an element at or just short of the value is worth the facts.
    const double nearby = 1e-6 * (1.0 + std::fabs(t));
    bool near = false;
    for (const End& e : ends)
        near = near || std::fabs(e.hi - t) < nearby || (equality && std::fabs(e.lo - t) < nearby);
    if (!near) return false;
    const EndFacts f = endFacts(problem, g);
    for (const End& e : ends) {
        if (std::isnan(e.lo) || std::isnan(e.hi)) continue;
        const bool below = f.upperExact && (e.hi < t || (e.hi == t && f.upperOpen));
        const bool above = equality && f.lowerExact && (e.lo > t || (e.lo == t && f.lowerOpen));
        if (below || above) return true;
    }
    return false;
}

}  // namespace kp
