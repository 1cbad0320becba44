// Interval bounds of leaves (constants, variables) and the dispatch on the
// node type.
#include "CAS/AST/bounds/ENodeBounds.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "CAS/AST/ASTProblem.h"
#include "CAS/AST/CModelHelper.h"
#include "CAS/AST/ENode.h"
#include "CAS/AST/bounds/ENodeBoundsSupport.h"
#include "CAS/AST/reading/ConstantEntries.h"
#include "CAS/ScalarValue.h"
#include "CAS/storage/SliceIndices.h"
#include "CAS/storage/Var.h"
#include "matrices/Dense.h"

namespace kp {

namespace {

// Beyond this nesting the evaluator stops descending and says "nothing
// known": a sound answer that keeps very deep model chains off the end of
// the stack.
constexpr int kMaxBoundsDepth = 400;

// Intervals already computed during one outermost call, per node and mode.
// Trees share subtrees, and a graph of doublings has 2^n paths to its
// leaves: bounding each node once keeps the cost at one visit per node.
using Memo = std::unordered_map<const ENode*, IntervalBounds>;
struct CallState {
    int depth = 0;
    Memo memo[2];
    // The problem of an open KeptBounds window: its memo outlives the
    // outermost call.
    const ASTProblem* keptFor = nullptr;
};
thread_local CallState callState;

void clearMemo() {
    callState.memo[0].clear();
    callState.memo[1].clear();
}

// Enters one level; the outermost level owns the memo and empties it on
// the way out, so bounds changed between calls are always read afresh,
// unless a window keeps them for this problem.
struct Level {
    explicit Level(const ASTProblem& problem) {
        // A call for another problem than the window's starts afresh.
        if (callState.depth++ == 0 && callState.keptFor != nullptr && callState.keptFor != &problem) {
            callState.keptFor = nullptr;
            clearMemo();
        }
    }
    ~Level() {
        if (--callState.depth == 0 && callState.keptFor == nullptr) clearMemo();
    }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
};

// Copies `from` into `to` (a dense matrix of shape s, as unboundedInterval
// makes it) when `from` is a dense matrix of shape s; false, `to` unchanged,
// otherwise.
bool copyDenseBound(const Value& from, const MatrixShape& s, Value& to) {
    const auto* source = dynamic_cast<const trelm::DenseMat<double>*>(&from);
    auto* target = dynamic_cast<trelm::DenseMat<double>*>(&to);
    if (source == nullptr || target == nullptr || from.shape() != s || to.shape() != s) return false;
    if (source->storage.size() != target->storage.size()) return false;
    std::copy(source->storage.begin(), source->storage.end(), target->storage.begin());
    return true;
}

// A copy of I in new values of its own, evaluated: callers may write into
// what they get, and no chain of lazy sums outlives the call that made it.
IntervalBounds detachedCopy(const IntervalBounds& I) {
    if (!I.isValid()) return IntervalBounds{};
    const MatrixShape s = intervalShape(I);
    if (s.isScalarShape()) return scalarInterval(lowerAt(I, 0, 0), upperAt(I, 0, 0));
    IntervalBounds R = unboundedInterval(s);
    // Bounds held as plain dense matrices of the interval's shape are copied
    // whole; any other bound is read element by element.
    if (copyDenseBound(*I.lower, s, *R.lower) && copyDenseBound(*I.upper, s, *R.upper)) return R;
    for (int c = 0; c < s.cols; ++c)
        for (int r = 0; r < s.rows; ++r) {
            R.lower->set(r, c, lowerAt(I, r, c));
            R.upper->set(r, c, upperAt(I, r, c));
        }
    return R;
}

IntervalBounds computeBounds(const ASTProblem& problem, const ENode* node, bool ignoreVarBounds);

// Writes [lo, hi] at column-major position p of an interval with `rows` rows.
void setAt(IntervalBounds& R, int rows, std::int64_t p, double lo, double hi) {
    const int r = static_cast<int>(p % rows), c = static_cast<int>(p / rows);
    R.lower->set(r, c, lo);
    R.upper->set(r, c, hi);
}

// A constant's values (row-major, as nodes hold them) as a point interval.
IntervalBounds constantBounds(const ENode* node) {
    const MatrixShape S = boundsShape(node);
    if (node->shape.size() <= 2) {
        // Up to two dimensions the element (r, c) of row-major number f sits
        // at r + c * rows; elements a sparse constant does not store are 0.
        IntervalBounds R = pointInterval(S, 0.0);
        const ConstantEntries e = constantEntries(node);
        for (std::size_t k = 0; k < e.index.size(); ++k) {
            const int r = static_cast<int>(e.index[k] / S.cols), c = static_cast<int>(e.index[k] % S.cols);
            R.lower->set(r, c, e.value[k]);
            R.upper->set(r, c, e.value[k]);
        }
        return R;
    }
    IntervalBounds R = unboundedInterval(S);
    const std::vector<double> V = node->constantValues();
    const std::vector<std::int64_t> at = intervalPositions(node->shape);
    const std::int64_t cells = static_cast<std::int64_t>(S.rows) * S.cols;
    for (std::size_t f = 0; f < V.size() && f < at.size(); ++f)
        if (at[f] >= 0 && at[f] < cells) setAt(R, S.rows, at[f], V[f], V[f]);
    return R;
}

IntervalBounds variableBounds(const ASTProblem& problem, const ENode* node, bool ignoreVarBounds) {
    const MatrixShape S = boundsShape(node);
    IntervalBounds R = unboundedInterval(S);
    if (ignoreVarBounds || node->getData() == nullptr) return R;
    const Var& x = *static_cast<const Var*>(node->getData());
    const Memory& m = x.memory();
    // Storage indices in storage order, which is the interval's column-major
    // order (a column for three or more dimensions).
    const std::vector<std::int64_t> s = x.elementIndices();
    const std::int64_t cells = static_cast<std::int64_t>(S.rows) * S.cols;
    for (std::int64_t k = 0; k < cells && k < static_cast<std::int64_t>(s.size()); ++k) {
        const auto i = static_cast<std::size_t>(s[static_cast<std::size_t>(k)]);
        setAt(R, S.rows, k, problem.lowerBound(m, i), problem.upperBound(m, i));
    }
    return R;
}

}  // namespace

MatrixShape boundsShape(const std::vector<int>& dims) {
    if (dims.size() <= 2) return MatrixShape(std::vector<int>(dims));
    return MatrixShape(static_cast<int>(shapeSize(dims)), 1);
}

MatrixShape boundsShape(const ENode* node) { return boundsShape(node->shape); }

std::vector<std::int64_t> intervalPositions(const std::vector<int>& dims) {
    const auto n = static_cast<std::size_t>(shapeSize(dims));
    std::vector<double> rowMajor(n);
    std::iota(rowMajor.begin(), rowMajor.end(), 0.0);
    // rowMajorToStorage puts at storage index s the row-major number of the
    // element stored there; inverted, it gives each element its place.
    const std::vector<double> atStorage = rowMajorToStorage(dims, rowMajor);
    std::vector<std::int64_t> out(n, -1);
    for (std::size_t s = 0; s < atStorage.size(); ++s) {
        const auto f = static_cast<std::size_t>(atStorage[s]);
        if (f < n) out[f] = static_cast<std::int64_t>(s);
    }
    return out;
}

IntervalBounds childBounds(const ASTProblem& problem, const ENode* child, bool ignoreVarBounds) {
    IntervalBounds I = bounds(problem, child, ignoreVarBounds);
    if (!I.isValid()) return unboundedInterval(child ? boundsShape(child) : MatrixShape(1, 1));
    return I;
}

IntervalBounds bounds(const ASTProblem& problem, const ENode* node, bool ignoreVarBounds) {
    if (node == nullptr || callState.depth >= kMaxBoundsDepth) return IntervalBounds{};
    Level level(problem);
    Memo& memo = callState.memo[ignoreVarBounds ? 1 : 0];
    auto hit = memo.find(node);
    if (hit != memo.end()) return detachedCopy(hit->second);
    IntervalBounds I = detachedCopy(computeBounds(problem, node, ignoreVarBounds));
    memo.emplace(node, detachedCopy(I));
    return I;
}

namespace {

IntervalBounds computeBounds(const ASTProblem& problem, const ENode* node, bool ignoreVarBounds) {
    switch (node->type) {
        case kScalarConstNode: return scalarPointInterval(getDouble(node));
        case kSparseConstNode:
        case kDenseConstNode: return constantBounds(node);
        case kVarNode: return variableBounds(problem, node, ignoreVarBounds);
        case kExprNode: return exprBounds(problem, node, ignoreVarBounds);
        case kFunNode: return funBounds(problem, node, ignoreVarBounds);
        default: return IntervalBounds{};
    }
}

}  // namespace

KeptBounds::KeptBounds(const ASTProblem& problem) {
    if (callState.depth == 0) clearMemo();
    callState.keptFor = &problem;
}

KeptBounds::~KeptBounds() {
    callState.keptFor = nullptr;
    if (callState.depth == 0) clearMemo();
}

void KeptBounds::forget(const ENode* node) {
    callState.memo[0].erase(node);
    callState.memo[1].erase(node);
}

IntervalBounds scalarPointInterval(double x) { return scalarInterval(x, x); }

IntervalBounds scalarInterval(double lo, double hi) {
    IntervalBounds I{makeCheckedScalarValue(lo), makeCheckedScalarValue(hi)};
    I.lower->writable = true;
    I.upper->writable = true;
    return I;
}

}  // namespace kp
