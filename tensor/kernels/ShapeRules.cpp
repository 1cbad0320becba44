/*
 * Works out the shape of a built-in function's result from its argument shapes alone. The norms
 * with an explicit ord, vapnik and trace share one helper that turns up to two dimensions into a
 * scalar and a stack into its leading extents. Rules that add extents do so in 64 bits and refuse
 * a sum above INT_MAX, since an extent is an int. A rule that can fail makes its tests first and
 * assigns the result last.
 */
#include "tensor/kernels/ShapeRules.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "runtime/ApiCodes.h"

namespace kernels {

namespace {

// The leading extents of a stack of matrices (all but the last two).
TensorShape leadingShape(const TensorShape& s) { return s.subShape(0, s.ndim() - 2); }

// A two-dimensional shape from 64-bit extents; false when one does not fit.
bool matrixShape(int64_t rows, int64_t cols, TensorShape& out) {
    // Only the upper end is tested, as the callers pass extents of 0 or more; a larger value would
    // not survive the casts below.
    if (rows > INT_MAX || cols > INT_MAX) return false;
    out = TensorShape(static_cast<int>(rows), static_cast<int>(cols));
    return true;
}

// Scalar for matrices and vectors (as `minDims` allows), leading extents for
// stacks, SHAPE_MISMATCHED below `minDims`.
int32_t batchedScalar(const TensorShape& x, int minDims, TensorShape& result) {
    if (x.ndim() < minDims) return SHAPE_MISMATCHED;
    // The test on 2 comes first because leadingShape would get a negative bound for a scalar or
    // vector. A (4, 3, 3) stack gives [4].
    result = x.ndim() <= 2 ? TensorShape() : leadingShape(x);
    return OKAY;
}

}  // namespace

int32_t sameShape(const ShapeList& args, TensorShape& result) {
    result = *args[0];
    return OKAY;
}

// broadcast changes the shape it is called on, so the attempt is made on a copy and result is
// touched only after success.
int32_t broadcastShape(const ShapeList& args, TensorShape& result) {
    TensorShape s = *args[0];
    if (!s.broadcast(*args[1])) return SHAPE_MISMATCHED;
    result = std::move(s);
    return OKAY;
}

int32_t broadcastShape3(const ShapeList& args, TensorShape& result) {
    TensorShape s = *args[0];
    if (!s.broadcast(*args[1]) || !s.broadcast(*args[2])) return SHAPE_MISMATCHED;
    result = std::move(s);
    return OKAY;
}

int32_t scalarShape(const ShapeList&, TensorShape& result) {
    result = TensorShape();
    return OKAY;
}

// These four rules differ only in the lowest rank they take: a scalar passes for ord 2, a vector
// for ord 1 and 'nuc', and 'fro' starts at matrices.
int32_t normOneShape(const ShapeList& args, TensorShape& result) { return batchedScalar(*args[0], 1, result); }
int32_t normTwoShape(const ShapeList& args, TensorShape& result) { return batchedScalar(*args[0], 0, result); }
int32_t normFroShape(const ShapeList& args, TensorShape& result) { return batchedScalar(*args[0], 2, result); }
int32_t normNucShape(const ShapeList& args, TensorShape& result) { return batchedScalar(*args[0], 1, result); }

int32_t vapnikShape(const ShapeList& args, TensorShape& result) {
    // epsilon is read as one number: it must have an element to read.
    if (args[1]->numel() == 0) return SHAPE_MISMATCHED;
    return batchedScalar(*args[0], 1, result);
}

// Unlike the norms above, this one refuses stacks, so success always means the shape without
// dimensions.
int32_t normDefaultShape(const ShapeList& args, TensorShape& result) {
    const int n = args[0]->ndim();
    if (n != 1 && n != 2) return SHAPE_MISMATCHED;
    result = TensorShape();
    return OKAY;
}

int32_t diagShape(const ShapeList& args, TensorShape& result) {
    const TensorShape& x = *args[0];
    switch (x.ndim()) {
        case 0:
            return SHAPE_MISMATCHED;
        case 1:
            result = TensorShape(x.dim(0), x.dim(0));
            return OKAY;
        case 2: {
            const int r = x.dim(0), c = x.dim(1);
            // The 1 x 1 case must come before the row and column cases, which would match it too:
            // it gives [1], its diagonal. A 1 x 4 row gives 4 x 4 and a 3 x 5 matrix gives [3].
            if (r == 1 && c == 1) result = TensorShape(1);
            else if (r == 1) result = TensorShape(c, c);
            else if (c == 1) result = TensorShape(r, r);
            else result = TensorShape(std::min(r, c));
            return OKAY;
        }
        default: {
            const int n = x.ndim();
            if (x.dim(n - 1) != x.dim(n - 2)) return SHAPE_MISMATCHED;
            TensorShape s = leadingShape(x);
            s.appendDim(x.dim(n - 1));
            result = std::move(s);
            return OKAY;
        }
    }
}

int32_t traceShape(const ShapeList& args, TensorShape& result) { return batchedScalar(*args[0], 0, result); }

int32_t logDetShape(const ShapeList& args, TensorShape& result) {
    const TensorShape& x = *args[0];
    const int n = x.ndim();
    // The rank test short-circuits, so dim is not asked for a negative axis when x is a scalar or
    // vector.
    if (n < 2 || x.dim(n - 1) != x.dim(n - 2)) return SHAPE_MISMATCHED;
    result = n == 2 ? TensorShape() : leadingShape(x);
    return OKAY;
}

int32_t hstackShape(const ShapeList& args, TensorShape& result) {
    if (args.size() < 2) return BAD_ARG_NUM;
    const TensorShape& first = *args[0];
    int64_t total = 0;
    // Up to one dimension the arguments are joined end to end, a scalar counting as one element:
    // [], [3] and [2] give [6]. The first argument picks the branch, and a later one of higher
    // rank fails.
    if (first.ndim() <= 1) {
        for (const TensorShape* s : args) {
            if (s->ndim() > 1) return SHAPE_MISMATCHED;
            total += s->ndim() == 0 ? 1 : s->dim(0);
        }
        if (total > INT_MAX) return SHAPE_MISMATCHED;
        result = TensorShape(static_cast<int>(total));
        return OKAY;
    }
    for (const TensorShape* s : args) {
        if (s->ndim() != first.ndim()) return SHAPE_MISMATCHED;
        // Axis 1 is the one being joined, so it alone may differ: (2, 3) and (2, 4) give (2, 7).
        for (int a = 0; a < first.ndim(); ++a)
            if (a != 1 && s->dim(a) != first.dim(a)) return SHAPE_MISMATCHED;
        total += s->dim(1);
    }
    if (total > INT_MAX) return SHAPE_MISMATCHED;
    TensorShape s = first;
    s[1] = static_cast<int>(total);
    result = std::move(s);
    return OKAY;
}

int32_t vstackShape(const ShapeList& args, TensorShape& result) {
    if (args.size() < 2) return BAD_ARG_NUM;
    // Scalars become 1 x 1 and vectors single rows, so a vector of 3 under a 2 x 3 matrix gives 3
    // x 3. After that, every axis but the first must agree.
    auto promote = [](const TensorShape& s) {
        if (s.ndim() == 0) return TensorShape(1, 1);
        if (s.ndim() == 1) return TensorShape(1, s.dim(0));
        return s;
    };
    TensorShape first = promote(*args[0]);
    int64_t total = 0;
    for (const TensorShape* arg : args) {
        TensorShape s = promote(*arg);
        if (s.ndim() != first.ndim()) return SHAPE_MISMATCHED;
        for (int a = 1; a < first.ndim(); ++a)
            if (s.dim(a) != first.dim(a)) return SHAPE_MISMATCHED;
        total += s.dim(0);
    }
    if (total > INT_MAX) return SHAPE_MISMATCHED;
    first[0] = static_cast<int>(total);
    result = std::move(first);
    return OKAY;
}

// An x of 5 x 4 and a k of 2 x 3 give 6 x 6. The sums need 64 bits because two int extents
// together can pass INT_MAX, which matrixShape then refuses.
int32_t convFullShape(const ShapeList& args, TensorShape& result) {
    const TensorShape& x = *args[0];
    const TensorShape& k = *args[1];
    if (x.ndim() != 2 || k.ndim() != 2) return SHAPE_MISMATCHED;
    // Two empty extents would give -1: the full result of nothing is empty.
    const int64_t rows = std::max<int64_t>(0, int64_t(x.dim(0)) + k.dim(0) - 1);
    const int64_t cols = std::max<int64_t>(0, int64_t(x.dim(1)) + k.dim(1) - 1);
    TensorShape s;
    if (!matrixShape(rows, cols, s)) return SHAPE_MISMATCHED;
    result = std::move(s);
    return OKAY;
}

int32_t convSameShape(const ShapeList& args, TensorShape& result) {
    if (args[0]->ndim() != 2 || args[1]->ndim() != 2) return SHAPE_MISMATCHED;
    result = *args[0];
    return OKAY;
}

int32_t convValidShape(const ShapeList& args, TensorShape& result) {
    const TensorShape& x = *args[0];
    const TensorShape& k = *args[1];
    if (x.ndim() != 2 || k.ndim() != 2) return SHAPE_MISMATCHED;
    const int64_t dr = int64_t(x.dim(0)) - k.dim(0);
    const int64_t dc = int64_t(x.dim(1)) - k.dim(1);
    // Either operand may be the larger one, but it must be so along both axes, hence the refusal
    // of opposite signs. 5 x 4 with 2 x 2 gives 4 x 3, and so does the swapped pair. A zero
    // difference goes with either sign.
    if (dr * dc < 0) return SHAPE_MISMATCHED;
    TensorShape s;
    if (!matrixShape(std::llabs(dr) + 1, std::llabs(dc) + 1, s)) return SHAPE_MISMATCHED;
    result = std::move(s);
    return OKAY;
}

int32_t tv1dShape(const ShapeList& args, TensorShape& result) {
    const TensorShape& x = *args[0];
    if (x.ndim() != 1 || args[2]->ndim() != 0) return SHAPE_MISMATCHED;
    // An empty x has no differences at all.
    const int differences = std::max(0, x.dim(0) - 1);
    // diffs is only the trial target for broadcasting w and is then dropped. An x of 6 elements
    // has 5 differences, so a w of [5] or [1] fits.
    TensorShape diffs(differences);
    const TensorShape& w = *args[1];
    if (!diffs.broadcast(w)) return SHAPE_MISMATCHED;
    // Every difference needs a weight, whatever the broadcast allows: a w
    // of shape (0, 5) broadcasts with [5] under some rules but holds none.
    if (differences > 0 && w.numel() == 0) return SHAPE_MISMATCHED;
    result = TensorShape();
    return OKAY;
}

int32_t tv2dShape(const ShapeList& args, TensorShape& result) {
    // p is read as one number: it must have an element to read.
    if (args[0]->ndim() != 2 || args[1]->numel() == 0) return SHAPE_MISMATCHED;
    result = TensorShape();
    return OKAY;
}

}  // namespace kernels
