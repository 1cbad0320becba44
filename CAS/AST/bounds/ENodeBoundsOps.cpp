// Interval bounds of expression nodes (operator codes 0-15).
//
// Every rule reads its operands through childBounds, so an operand nothing
// is known of arrives as (-inf, +inf) and the result stays sound; a result
// that cannot be formed (shapes that do not meet, a divisor that may be 0)
// is likewise "nothing known" and never the empty interval, which would
// claim the expression has no value at all.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "CAS/AST/ASTProblem.h"
#include "CAS/AST/ENode.h"
#include "CAS/AST/bounds/ENodeBounds.h"
#include "CAS/AST/bounds/ENodeBoundsSupport.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/AST/nodes/ENodeValidity.h"
#include "CAS/AST/reading/ConstantEntries.h"
#include "CAS/storage/SliceIndices.h"
#include "CAS/storage/Var.h"
#include "CAS/values/IntervalArith.h"
#include "CAS/values/RoundingTolerance.h"
#include "runtime/Exception.h"

namespace kp {

namespace {

constexpr const char* kSource = "CAS/AST/ENodeBounds";
// A scalar right-hand side this close to 0 is taken as 0 by "==".
constexpr double kZeroRhsTolerance = 1e-8;

struct Ctx {
    const ASTProblem& problem;
    const ENode* node;
    bool ignore;

    IntervalBounds child(std::size_t k) const {
        if (k >= node->children.size()) return unboundedInterval(boundsShape(node));
        return childBounds(problem, node->children[k], ignore);
    }
    MatrixShape shape() const { return boundsShape(node); }
    IntervalBounds unknown() const { return unboundedInterval(shape()); }
};

std::int64_t cellCount(const MatrixShape& s) { return static_cast<std::int64_t>(s.rows) * s.cols; }

// I read at every element of `target`, or "nothing known" when I's shape
// does not broadcast to it (each dimension equal or 1).
IntervalBounds fitTo(const IntervalBounds& I, const MatrixShape& target) {
    const MatrixShape s = intervalShape(I);
    if (s == target || s.isScalarShape()) return I;
    const bool rowsFit = s.rows == target.rows || s.rows == 1;
    const bool colsFit = s.cols == target.cols || s.cols == 1;
    IntervalBounds R = unboundedInterval(target);
    if (!rowsFit || !colsFit) return R;
    for (int c = 0; c < target.cols; ++c)
        for (int r = 0; r < target.rows; ++r) {
            R.lower->set(r, c, lowerAt(I, r, c));
            R.upper->set(r, c, upperAt(I, r, c));
        }
    return R;
}

// R + x * other, broadcast to the node's shape when the two differ.
void addTerm(IntervalBounds& R, double x, IntervalBounds other, const MatrixShape& target) {
    const MatrixShape a = intervalShape(R), b = intervalShape(other);
    if (!a.isBroadcastCompatible(b)) {
        R = fitTo(R, target);
        other = fitTo(other, target);
    }
    addScaledInterval(R, x, other);
}

IntervalBounds sumBounds(const Ctx& c) {
    IntervalBounds R = c.child(0);
    for (std::size_t k = 1; k < c.node->children.size(); ++k) addTerm(R, 1.0, c.child(k), c.shape());
    return R;
}

IntervalBounds differenceBounds(const Ctx& c) {
    IntervalBounds R = c.child(0);
    addTerm(R, -1.0, c.child(1), c.shape());
    return R;
}

bool isNearZeroConstant(const ENode* n) {
    if (n == nullptr || !isScalarConstant(n)) return false;
    const double v = getDouble(n);
    return v - kZeroRhsTolerance <= 0 && v + kZeroRhsTolerance >= 0;
}

// The rounding scales of a truth operator's argument (RoundingTolerance.h):
// for the lower and the upper end of every element, the largest magnitude
// among the ends summed into it.  The argument's sums and differences are
// walked down (`roots` with their signs) and each summand's and each
// partial sum's end is counted at the end of the whole it adds to: a
// difference of two large terms that cancel rounds at the size of the
// terms, not of the small result.  Bounds are memoised, so the walk costs a
// read of each node's bounds.
TermScale termScaleOf(const Ctx& c, std::vector<std::pair<const ENode*, bool>> roots) {
    const MatrixShape s = c.shape();
    TermScale out{Eigen::MatrixXd::Zero(s.rows, s.cols), Eigen::MatrixXd::Zero(s.rows, s.cols)};
    std::vector<std::pair<const ENode*, bool>> stack = std::move(roots);
    std::set<std::pair<const ENode*, bool>> seen;
    while (!stack.empty()) {
        const auto [n, negated] = stack.back();
        stack.pop_back();
        if (n == nullptr || !seen.insert({n, negated}).second) continue;
        const IntervalBounds I = childBounds(c.problem, n, c.ignore);
        const MatrixShape ns = intervalShape(I);
        if ((ns.rows == 1 || ns.rows == s.rows) && (ns.cols == 1 || ns.cols == s.cols))
            for (int j = 0; j < s.cols; ++j)
                for (int i = 0; i < s.rows; ++i) {
                    const double lo = finiteSize(lowerAt(I, i, j)), hi = finiteSize(upperAt(I, i, j));
                    out.first(i, j) = std::max(out.first(i, j), negated ? hi : lo);
                    out.second(i, j) = std::max(out.second(i, j), negated ? lo : hi);
                }
        if (!isExprNode(n)) continue;
        if (n->exprOP == kOpAdd || n->exprOP == kOpSum) {
            for (const ENode* k : n->children) stack.emplace_back(k, negated);
        } else if (n->exprOP == kOpSub && n->children.size() == 2) {
            stack.emplace_back(n->children[0], negated);
            stack.emplace_back(n->children[1], !negated);
        }
    }
    return out;
}

IntervalBounds equalityBounds(const Ctx& c) {
    IntervalBounds R = c.child(0);
    const ENode* last = c.node->children.empty() ? nullptr : c.node->children.back();
    std::vector<std::pair<const ENode*, bool>> roots;
    if (!c.node->children.empty()) roots.emplace_back(c.node->children[0], false);
    if (c.node->children.size() > 1 && !isNearZeroConstant(last)) {
        addTerm(R, -1.0, c.child(1), c.shape());
        roots.emplace_back(c.node->children[1], true);
    }
    if (!R.isValid()) return R;
    const TermScale scale = termScaleOf(c, std::move(roots));
    intervalOfEqualsZeroScaled(R, scale);
    return R;
}

IntervalBounds truthOfNonNegative(const Ctx& c) {
    IntervalBounds R = c.child(0);
    if (!R.isValid()) return R;
    std::vector<std::pair<const ENode*, bool>> roots;
    if (!c.node->children.empty()) roots.emplace_back(c.node->children[0], false);
    const TermScale scale = termScaleOf(c, std::move(roots));
    intervalOfNonNegativeScaled(R, scale);
    return R;
}

// Every element of the divisor keeps clear of 0.
bool clearOfZero(const IntervalBounds& D) {
    const MatrixShape s = intervalShape(D);
    for (int j = 0; j < s.cols; ++j)
        for (int i = 0; i < s.rows; ++i) {
            const double lo = lowerAt(D, i, j), hi = upperAt(D, i, j);
            if (!(lo >= kIntervalTolerance || hi <= -kIntervalTolerance)) return false;
        }
    return true;
}

// N / D as N .* (1 ./ D): the quotient's ends depend on the signs of both,
// so the numerator alone is not simply scaled by 1 / lower(D).
IntervalBounds divisionBounds(const Ctx& c) {
    IntervalBounds N = c.child(0);
    if (isEmptyInterval(N)) return N;
    IntervalBounds D = c.child(1);
    if (isEmptyInterval(D)) return D;
    if (!clearOfZero(D)) return c.unknown();
    return multiplyIntervals(N, reciprocalInterval(D));
}

IntervalBounds elementProductBounds(const Ctx& c) {
    IntervalBounds P = c.child(0);
    for (std::size_t k = 1; k < c.node->children.size(); ++k) P = multiplyIntervals(P, c.child(k));
    return P;
}

// Row count of a bound pair: the larger of its two members.
int rowsOf(const IntervalBounds& I) { return std::max(I.lower->shape().rows, I.upper->shape().rows); }

// The stored entries of a constant factor as (row, column, value), rows
// and columns of its interval, optionally transposed; sorted by row, then
// column (byColumn: by column, then row).
struct FactorEntry {
    int row, col;
    double value;
};

std::vector<FactorEntry> factorEntries(const ENode* n, bool transpose, bool byColumn) {
    const MatrixShape s = boundsShape(n);
    const ConstantEntries e = constantEntries(n);
    std::vector<FactorEntry> out;
    out.reserve(e.index.size());
    // The entries come in index order, so the row is worked out again only
    // where a new one begins.
    const std::int64_t cols = s.cols;
    std::int64_t rowStart = 0, rowEnd = 0;
    int r = 0;
    for (std::size_t k = 0; k < e.index.size(); ++k) {
        const std::int64_t i = e.index[k];
        if (i < rowStart || i >= rowEnd) {
            r = static_cast<int>(i / cols);
            rowStart = static_cast<std::int64_t>(r) * cols;
            rowEnd = rowStart + cols;
        }
        const int col = static_cast<int>(i - rowStart);
        out.push_back(transpose ? FactorEntry{col, r, e.value[k]} : FactorEntry{r, col, e.value[k]});
    }
    auto before = [byColumn](const FactorEntry& x, const FactorEntry& y) {
        return byColumn ? (x.col != y.col ? x.col < y.col : x.row < y.row)
                        : (x.row != y.row ? x.row < y.row : x.col < y.col);
    };
    if (!std::is_sorted(out.begin(), out.end(), before)) std::sort(out.begin(), out.end(), before);
    return out;
}

// A sparse constant of at most two dimensions: its interval would be its
// whole rows x cols grid, while only its stored entries matter.
bool isSparseFactor(const ENode* n) { return n != nullptr && n->type == kSparseConstNode && n->shape.size() <= 2; }

// [L, U] += the corner range of a * b over their intervals, as the dense
// rule adds it.
void addCornerRange(double al, double au, double bl, double bu, double& L, double& U) {
    const double p[4] = {cornerProduct(al, bl), cornerProduct(al, bu), cornerProduct(au, bl), cornerProduct(au, bu)};
    L += *std::min_element(p, p + 4);
    U += *std::max_element(p, p + 4);
}

// addCornerRange(v, v, bl, bu, L, U) with its four corners two pairs of
// equal products: the same minimum and maximum, NaNs included, from two.
void addPointRange(double v, double bl, double bu, double& L, double& U) {
    const double p = cornerProduct(v, bl), q = cornerProduct(v, bu);
    L += q < p ? q : p;
    U += p < q ? q : p;
}

// A * B with A a sparse constant: the dense rule over its stored entries.
// An element A does not store adds the corner range of 0, exactly 0, so
// each sum meets the same terms in the same order and ends on the same
// value.
IntervalBounds sparseLeftProductBounds(const Ctx& c) {
    const ENode* left = c.node->children[0];
    IntervalBounds B = c.child(1);
    if (isEmptyInterval(B)) return B;
    MatrixShape a = boundsShape(left), b = intervalShape(B);
    const bool bOneRow = rowsOf(B) == 1;
    const bool transposeA = a.cols == 1 && a.rows > 1 && !bOneRow;
    if (transposeA) {
        a = MatrixShape(a.cols, a.rows);
    } else if (a.cols > 1 && bOneRow) {
        transposeInterval(B);
        b = MatrixShape(b.cols, b.rows);
    }
    if (a.cols != b.rows) return c.unknown();
    // Stored in row order, the factor is read where it lies; transposed or
    // stored any other way, as a sorted copy.
    const StoredEntries stored = transposeA ? StoredEntries{} : storedEntriesInOrder(left);
    const std::vector<FactorEntry> entries =
        stored.inPlace ? std::vector<FactorEntry>{} : factorEntries(left, transposeA, false);
    const std::size_t entryCount = stored.inPlace ? stored.count : entries.size();
    const std::int64_t storedCols = boundsShape(left).cols;
    // f(row, col, value) for each entry, rows ascending, then columns.
    auto forEachEntry = [&](auto&& f) {
        if (!stored.inPlace) {
            for (const FactorEntry& e : entries) f(e.row, e.col, e.value);
            return;
        }
        std::int64_t rowStart = 0, rowEnd = 0;
        int r = 0;
        for (std::size_t k = 0; k < stored.count; ++k) {
            const auto at = static_cast<std::int64_t>(stored.index[k]);
            if (at < rowStart || at >= rowEnd) {
                r = static_cast<int>(at / storedCols);
                rowStart = static_cast<std::int64_t>(r) * storedCols;
                rowEnd = rowStart + storedCols;
            }
            f(r, static_cast<int>(at - rowStart), stored.value[k]);
        }
    };
    IntervalBounds R = unboundedInterval(MatrixShape(a.rows, b.cols));
    std::vector<double> L(static_cast<std::size_t>(a.rows)), U(static_cast<std::size_t>(a.rows));
    // With about as many entries as B has rows, column i of B's bounds is
    // read once into plain arrays rather than once per entry.
    const bool columnFirst = entryCount >= static_cast<std::size_t>(b.rows) / 8;
    std::vector<double> Bl(columnFirst ? static_cast<std::size_t>(b.rows) : 0), Bu(Bl.size());
    for (int i = 0; i < b.cols; ++i) {
        std::fill(L.begin(), L.end(), 0.0);
        std::fill(U.begin(), U.end(), 0.0);
        if (columnFirst) {
            for (int k = 0; k < b.rows; ++k) {
                Bl[static_cast<std::size_t>(k)] = lowerAt(B, k, i);
                Bu[static_cast<std::size_t>(k)] = upperAt(B, k, i);
            }
            forEachEntry([&](int row, int col, double value) {
                addPointRange(value, Bl[static_cast<std::size_t>(col)], Bu[static_cast<std::size_t>(col)],
                              L[static_cast<std::size_t>(row)], U[static_cast<std::size_t>(row)]);
            });
        } else {
            forEachEntry([&](int row, int col, double value) {
                addPointRange(value, lowerAt(B, col, i), upperAt(B, col, i), L[static_cast<std::size_t>(row)],
                              U[static_cast<std::size_t>(row)]);
            });
        }
        for (int j = 0; j < a.rows; ++j) {
            R.lower->set(j, i, L[static_cast<std::size_t>(j)]);
            R.upper->set(j, i, U[static_cast<std::size_t>(j)]);
        }
    }
    return R;
}

// A * B with B a sparse constant, as above.
IntervalBounds sparseRightProductBounds(const Ctx& c) {
    IntervalBounds A = c.child(0);
    if (isEmptyInterval(A)) return A;
    const ENode* right = c.node->children[1];
    MatrixShape a = intervalShape(A), b = boundsShape(right);
    const bool bOneRow = b.rows == 1;
    bool transposeB = false;
    if (a.cols == 1 && a.rows > 1 && !bOneRow) {
        transposeInterval(A);
        a = MatrixShape(a.cols, a.rows);
    } else if (a.cols > 1 && bOneRow) {
        transposeB = true;
        b = MatrixShape(b.cols, b.rows);
    }
    if (a.cols != b.rows) return c.unknown();
    const std::vector<FactorEntry> entries = factorEntries(right, transposeB, true);
    IntervalBounds R = unboundedInterval(MatrixShape(a.rows, b.cols));
    std::vector<double> L(static_cast<std::size_t>(a.rows)), U(static_cast<std::size_t>(a.rows));
    std::size_t next = 0;
    for (int i = 0; i < b.cols; ++i) {
        std::fill(L.begin(), L.end(), 0.0);
        std::fill(U.begin(), U.end(), 0.0);
        for (; next < entries.size() && entries[next].col == i; ++next) {
            const FactorEntry& e = entries[next];
            for (int j = 0; j < a.rows; ++j)
                addCornerRange(lowerAt(A, j, e.row), upperAt(A, j, e.row), e.value, e.value,
                               L[static_cast<std::size_t>(j)], U[static_cast<std::size_t>(j)]);
        }
        for (int j = 0; j < a.rows; ++j) {
            R.lower->set(j, i, L[static_cast<std::size_t>(j)]);
            R.upper->set(j, i, U[static_cast<std::size_t>(j)]);
        }
    }
    return R;
}

IntervalBounds matrixProductBounds(const Ctx& c) {
    if (c.node->children.size() >= 2) {
        if (isSparseFactor(c.node->children[0])) return sparseLeftProductBounds(c);
        if (isSparseFactor(c.node->children[1])) return sparseRightProductBounds(c);
    }
    IntervalBounds A = c.child(0);
    if (isEmptyInterval(A)) return A;
    IntervalBounds B = c.child(1);
    if (isEmptyInterval(B)) return B;
    MatrixShape a = intervalShape(A), b = intervalShape(B);
    const bool bOneRow = rowsOf(B) == 1;
    // Vectors are promoted so that the product is defined where it can be.
    if (a.cols == 1 && a.rows > 1 && !bOneRow) {
        transposeInterval(A);
        a = MatrixShape(a.cols, a.rows);
    } else if (a.cols > 1 && bOneRow) {
        transposeInterval(B);
        b = MatrixShape(b.cols, b.rows);
    }
    if (a.cols != b.rows) return c.unknown();
    IntervalBounds R = unboundedInterval(MatrixShape(a.rows, b.cols));
    for (int i = 0; i < b.cols; ++i)
        for (int j = 0; j < a.rows; ++j) {
            double L = 0.0, U = 0.0;
            for (int k = 0; k < a.cols; ++k) {
                const double al = lowerAt(A, j, k), au = upperAt(A, j, k);
                const double bl = lowerAt(B, k, i), bu = upperAt(B, k, i);
                const double p[4] = {cornerProduct(al, bl), cornerProduct(al, bu), cornerProduct(au, bl),
                                     cornerProduct(au, bu)};
                L += *std::min_element(p, p + 4);
                U += *std::max_element(p, p + 4);
            }
            R.lower->set(j, i, L);
            R.upper->set(j, i, U);
        }
    return R;
}

IntervalBounds sumAllBounds(const Ctx& c) {
    IntervalBounds X = c.child(0);
    if (isEmptyInterval(X)) return emptyInterval(c.shape());
    const MatrixShape s = intervalShape(X);
    double L = 0.0, U = 0.0;
    for (int j = 0; j < s.cols; ++j)
        for (int i = 0; i < s.rows; ++i) {
            L += lowerAt(X, i, j);
            U += upperAt(X, i, j);
        }
    return scalarInterval(L, U);
}

IntervalBounds concatBounds(const Ctx& c) {
    const std::size_t n = c.node->children.size();
    if (n == 0) return IntervalBounds{};
    const bool vertical = c.node->intArgs.empty() || c.node->intArgs[0] == 0;
    std::vector<IntervalBounds> parts;
    parts.reserve(n);
    int rows = 0, cols = 0;
    for (std::size_t k = 0; k < n; ++k) {
        parts.push_back(c.child(k));
        if (isEmptyInterval(parts.back())) return IntervalBounds{};
        const MatrixShape s = intervalShape(parts.back());
        if (k == 0 || vertical) rows = vertical ? rows + s.rows : s.rows;
        if (k == 0 || !vertical) cols = vertical ? s.cols : cols + s.cols;
    }
    if (n == 1) return parts[0];
    IntervalBounds R = unboundedInterval(MatrixShape(rows, cols));
    int offset = 0;
    for (const IntervalBounds& P : parts) {
        const MatrixShape s = intervalShape(P);
        // A part narrower than the result leaves the rest unknown; a wider
        // one is cut, so nothing is written outside the result.
        for (int cc = 0; cc < s.cols; ++cc)
            for (int r = 0; r < s.rows; ++r) {
                const int rr = vertical ? offset + r : r, col = vertical ? cc : offset + cc;
                if (rr >= rows || col >= cols) continue;
                R.lower->set(rr, col, lowerAt(P, r, cc));
                R.upper->set(rr, col, upperAt(P, r, cc));
            }
        offset += vertical ? s.rows : s.cols;
    }
    return R;
}

IntervalBounds reshapeBounds(const Ctx& c) {
    IntervalBounds X = c.child(0);
    if (isEmptyInterval(X)) return X;
    const ENode* src = c.node->children.at(0);
    const ENode* target = c.node->children.size() > 1 ? c.node->children.back() : c.node;
    // Intervals of three or more dimensions are columns in storage order,
    // not row-major; their elements are not moved about here.
    if (src->shape.size() > 2 || target->shape.size() > 2) return c.unknown();
    reshapeInterval(X, boundsShape(target->shape));
    return X;
}

// Column-major position in an interval of shape s of the element with
// row-major number f (one or two dimensions).
std::int64_t positionIn(const MatrixShape& s, std::int64_t f) { return f / s.cols + (f % s.cols) * s.rows; }

// The window's elements of a plain variable of at most two dimensions
// whose elements are one stretch of its block, read straight from the
// problem's bounds: a row constraint over x[i:i+2] costs its two elements,
// not a bound of every element of x.  Unknown (invalid) where that does
// not apply.
IntervalBounds variableSliceBounds(const Ctx& c, const std::vector<int>& picked, const MatrixShape& RS) {
    const ENode* src = c.node->children[0];
    if (src->type != kVarNode || src->getData() == nullptr || src->shape.size() > 2) return IntervalBounds{};
    const Var& x = *static_cast<const Var*>(src->getData());
    const IndexRangeList ranges = x.ranges();
    if (ranges.size() != 1 || static_cast<std::int64_t>(picked.size()) != cellCount(RS)) return IntervalBounds{};
    const MatrixShape xs = boundsShape(src);
    const auto count = static_cast<std::int64_t>(ranges.front().end - ranges.front().begin);
    IntervalBounds R = unboundedInterval(RS);
    if (c.ignore) return R;
    const Memory& m = x.memory();
    for (std::size_t k = 0; k < picked.size(); ++k) {
        const std::int64_t p = positionIn(xs, picked[k]);
        if (p >= cellCount(xs) || p >= count) continue;
        const auto i = static_cast<std::size_t>(ranges.front().begin + static_cast<std::uint64_t>(p));
        const std::int64_t q = positionIn(RS, static_cast<std::int64_t>(k));
        const int rr = static_cast<int>(q % RS.rows), cc = static_cast<int>(q / RS.rows);
        R.lower->set(rr, cc, c.problem.lowerBound(m, i));
        R.upper->set(rr, cc, c.problem.upperBound(m, i));
    }
    return R;
}

IntervalBounds sliceBounds(const Ctx& c) {
    if (c.node->children.size() > 1 && c.node->children[0] != nullptr && c.node->children[1] != nullptr &&
        c.node->children[1]->getData() != nullptr && c.node->children[0]->type == kVarNode) {
        const SliceRange& window = *static_cast<const SliceRange*>(c.node->children[1]->getData());
        const std::vector<int>& from = c.node->children[0]->shape;
        const std::vector<int> dims = broadcastSlice(from, window);
        const MatrixShape RS = boundsShape(dims);
        const std::vector<int> picked = sliceIndices(from, window);
        if (!picked.empty() && dims.size() <= 2) {
            IntervalBounds R = variableSliceBounds(c, picked, RS);
            if (R.isValid()) return R;
        }
    }
    IntervalBounds X = c.child(0);
    if (isEmptyInterval(X)) return X;
    const ENode* spec = c.node->children.size() > 1 ? c.node->children[1] : nullptr;
    if (spec == nullptr || spec->getData() == nullptr) return c.unknown();
    const SliceRange& window = *static_cast<const SliceRange*>(spec->getData());
    const std::vector<int>& from = c.node->children[0]->shape;
    const std::vector<int> dims = broadcastSlice(from, window);
    const MatrixShape RS = boundsShape(dims);
    IntervalBounds R = unboundedInterval(RS);
    const std::vector<int> picked = sliceIndices(from, window);
    // A window with an axis of no index selects nothing (its result shape
    // then reads as one element): there is no element to bound.
    if (picked.empty() && cellCount(RS) == 1) return c.unknown();
    // A window whose selection does not fill its own result is refused:
    // pairing the elements up any other way would bound the wrong ones.
    if (static_cast<std::int64_t>(picked.size()) != cellCount(RS))
        ZORV_RAISE(DimConsistentException, kSource, 240,
                   "a slice of the shape " + plainShapeText(from) + " selects " + std::to_string(picked.size()) +
                       " elements for a result of " + std::to_string(cellCount(RS)));
    const std::vector<std::int64_t> srcAt = intervalPositions(from);
    const std::vector<std::int64_t> dstAt = intervalPositions(dims);
    const MatrixShape xs = intervalShape(X);
    for (std::size_t k = 0; k < picked.size() && k < dstAt.size(); ++k) {
        const auto f = static_cast<std::size_t>(picked[k]);
        if (f >= srcAt.size()) continue;
        const std::int64_t p = srcAt[f], q = dstAt[k];
        const int r = static_cast<int>(p % xs.rows), col = static_cast<int>(p / xs.rows);
        if (p >= cellCount(xs) && !xs.isScalarShape()) continue;
        const int rr = static_cast<int>(q % RS.rows), cc = static_cast<int>(q / RS.rows);
        const bool scalar = xs.isScalarShape();
        R.lower->set(rr, cc, lowerAt(X, scalar ? 0 : r, scalar ? 0 : col));
        R.upper->set(rr, cc, upperAt(X, scalar ? 0 : r, scalar ? 0 : col));
    }
    return R;
}

IntervalBounds byCode(const Ctx& c) {
    switch (c.node->exprOP) {
        case kOpParen:
            return c.child(0);
        case kOpNeg: {
            IntervalBounds R = c.child(0);
            negateInterval(R);
            return R;
        }
        case kOpTranspose: {
            IntervalBounds R = c.child(0);
            transposeInterval(R);
            return R;
        }
        case kOpSlice:
            return sliceBounds(c);
        case kOpConcat:
            return concatBounds(c);
        case kOpReshape:
            return reshapeBounds(c);
        case kOpAdd:
        case kOpSum:
            return sumBounds(c);
        case kOpSub:
            return differenceBounds(c);
        case kOpDiv:
            return divisionBounds(c);
        case kOpElemMul:
        case kOpElemMulN:
            return elementProductBounds(c);
        case kOpMatMul:
            return matrixProductBounds(c);
        case kOpSumAll:
            return sumAllBounds(c);
        case kOpGeZero:
            return truthOfNonNegative(c);
        case kOpEq:
            return equalityBounds(c);
        default:
            return IntervalBounds{};
    }
}

}  // namespace

IntervalBounds exprBounds(const ASTProblem& problem, const ENode* node, bool ignoreVarBounds) {
    if (node == nullptr || node->exprOP < 0 || node->exprOP >= kExprOpCount) return IntervalBounds{};
    const Ctx c{problem, node, ignoreVarBounds};
    IntervalBounds R = byCode(c);
    if (R.isValid()) return R;
    // An operator with a rule that could not form its result knows nothing
    // of the elements; for the truth operators that is "may hold".
    R = c.unknown();
    if (node->exprOP == kOpGeZero || node->exprOP == kOpEq) intervalOfNonNegative(R);
    return R;
}

}  // namespace kp
