/*
 * Turns a window over a multi-dimensional shape (start, stop, step and repeat per dimension) into
 * the storage positions it selects, as single indices or as ranges. sliceIndices and sliceToRanges
 * share walk, which fixes one index per dimension in a prefix and recurses until the caller's leaf
 * finishes that prefix. sliceIndices numbers all dimensions with the last index running fastest;
 * sliceToRanges does so for the leading dimensions but lays the last two out column by column
 * through tailRanges, so the two numberings differ. shapeSize, rowMajorStrides and flatIndexOf
 * report overflow as 0.
 */
#include "CAS/storage/SliceIndices.h"

#include <algorithm>
#include <limits>

namespace kp {

namespace {

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kMax32 = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());

std::uint64_t widen(std::int64_t v) { return static_cast<std::uint64_t>(v); }

// Lets stop, step and repeat be shorter than start: walk reads a missing stop as -1 (a single
// index) and a missing step or repeat as 1.
int entry(const std::vector<int>& l, std::size_t d, int fallback) { return d < l.size() ? l[d] : fallback; }

// Calls f(c) for c = start, start + step, ... below stop.  A step of 0 or
// below selects nothing (the walk would never end).
template <class F>
void forEachSelected(long long start, long long stop, long long step, F&& f) {
    if (step <= 0) return;
    // The counter is wider than int, so adding step close to the int limit cannot overflow before
    // the comparison with stop ends the loop.
    for (long long c = start; c < stop; c += step) f(static_cast<int>(c));
}

template <class T>
void appendTimes(std::vector<T>& out, const std::vector<T>& part, long long times) {
    // part must not be out itself, since inserting a vector's own elements into it invalidates the
    // iterators being read; callers that repeat out copy it first.
    for (long long k = 0; k < times; ++k) out.insert(out.end(), part.begin(), part.end());
}

// The walk over the window's dimensions shared by both enumerations: `leaf`
// (prefix, out) finishes a prefix and answers true, or answers false to let
// the walk descend into the next dimension.
template <class T, class Leaf>
void walk(const std::vector<int>& shape, const SliceRange& w, std::vector<int>& prefix, std::vector<T>& out,
          const Leaf& leaf) {
    // The leaf has to answer true at the latest when the prefix is as long as w.start, because
    // w.start[d] is read below without a bounds test.
    if (leaf(prefix, out)) return;
    const std::size_t d = prefix.size();
    const int start = w.start[d];
    const int stop = entry(w.stop, d, -1);
    const int step = entry(w.step, d, 1);
    const int repeat = entry(w.repeat, d, 1);
    std::vector<T> collected;
    // A repeated dimension gathers its output separately and copies it at the end, so nested
    // repeats multiply: 2 outside and 3 inside give six copies. Otherwise the output goes straight
    // to out.
    std::vector<T>& target = repeat > 1 ? collected : out;

    if (stop < 0) {
        prefix.push_back(start);
        walk(shape, w, prefix, target, leaf);
        prefix.pop_back();
    } else if (entry(shape, d, 1) == 1) {
        // A broadcast dimension: the one element, once per selected index.
        prefix.push_back(start);
        // With more than one selected index the inner walk would give the same result each time,
        // so it runs once and is copied: start 0, stop 3, step 1 gives three copies.
        if (static_cast<long long>(start) + step < stop) {
            std::vector<T> once;
            walk(shape, w, prefix, once, leaf);
            forEachSelected(start, stop, step, [&](int) { target.insert(target.end(), once.begin(), once.end()); });
        } else {
            walk(shape, w, prefix, target, leaf);
        }
        prefix.pop_back();
    } else {
        forEachSelected(start, stop, step, [&](int c) {
            prefix.push_back(c);
            walk(shape, w, prefix, target, leaf);
            prefix.pop_back();
        });
    }
    if (repeat > 1) appendTimes(out, collected, repeat);
}

// A scalar entity seen through a window: a shape of ones.
std::vector<int> effectiveShape(const std::vector<int>& shape, const SliceRange& w) {
    // Without the ones, a scalar's flat indices would all be 0 and blockOf would return the empty
    // range [0, 0); with shape {1} and prefix {0} it returns [0, 1).
    if (!shape.empty() || w.empty()) return shape;
    return std::vector<int>(w.start.size(), 1);
}

// [flatIndexOf(prefix), flatIndexOf(prefix with its last entry + 1)).
std::pair<std::uint64_t, std::uint64_t> blockOf(const std::vector<int>& shape, std::vector<int>& prefix) {
    // The prefix needs at least one entry. For shape {2, 3, 4} and prefix {1, 2} the strides are
    // 12, 4, 1, giving [20, 24). The raised entry may equal its dimension's size, which works
    // because flatIndexOf does not compare entries with the shape.
    const std::uint64_t b = flatIndexOf(shape, prefix);
    ++prefix.back();
    const std::uint64_t e = flatIndexOf(shape, prefix);
    --prefix.back();
    return {b, e};
}

void pushUnit(IndexRangeList& out, long long x) { out.push_back({widen(x), widen(x + 1)}); }

// Storage ranges of a tail of one or two dimensions under a sub-window.
IndexRangeList tailRanges(const std::vector<int>& tail, SliceRange sub) {
    IndexRangeList out;
    if (sub.empty()) {
        out.push_back({0, shapeSize(tail)});
        return out;
    }
    // A negative stop means the single index start; rewriting it as start + 1 lets the loops below
    // treat it like any other span. sub is a by-value copy, so the caller's window is untouched.
    for (std::size_t d = 0; d < sub.start.size(); ++d)
        if (d < sub.stop.size() && sub.stop[d] < 0) sub.stop[d] = sub.start[d] + 1;
    const int s0 = sub.start[0], e0 = entry(sub.stop, 0, s0 + 1), p0 = entry(sub.step, 0, 1);
    // Held at 1 or more because r0 counts the copies written, and a repeat of 0 would otherwise
    // drop the selection.
    const long long r0 = std::max(1, entry(sub.repeat, 0, 1));

    if (tail.size() == 2) {
        const long long R = tail[0], C = tail[1];
        if (sub.start.size() >= 2) {
            const int s1 = sub.start[1], e1 = entry(sub.stop, 1, s1 + 1), p1 = entry(sub.step, 1, 1);
            const long long r1 = entry(sub.repeat, 1, 1);
            // Columns are the outer loop, so the output follows the stored order: in a 2 x 3 tail,
            // rows [0, 2) of columns [1, 3) give 2, 3, 4, 5, joined to [2, 6). A dimension of size
            // 1 is broadcast: its index is left out of x.
            forEachSelected(s1, e1, p1, [&](int b) {
                IndexRangeList column;
                forEachSelected(s0, e0, p0, [&](int c) {
                    long long x;
                    if (R == 1 && C == 1)
                        x = 0;
                    else if (R == 1)
                        x = b;
                    else if (C == 1)
                        x = c;
                    else
                        x = c + b * R;
                    pushUnit(column, x);
                });
                appendTimes(out, column, r0);
            });
            normalizeRanges(out);
            if (r1 > 1) {
                const IndexRangeList once = out;
                appendTimes(out, once, r1 - 1);
            }
            return out;
        }
        // The window covers just the row dimension, so every column is taken: row 1 of a 2 x 3
        // tail gives 1, 3, 5.
        for (long long i = 0; i < C; ++i)
            forEachSelected(s0, e0, p0, [&](int d) {
                for (long long k = 0; k < r0; ++k) pushUnit(out, R == 1 ? i : d + i * R);
            });
        normalizeRanges(out);
        return out;
    }

    const int N = tail.empty() ? 1 : tail[0];
    if (N == 1) {
        // A single element is broadcast: [0, 1) is listed once per selected index, whatever the
        // index is.
        forEachSelected(s0, e0, p0, [&](int) { out.push_back({0, 1}); });
    } else if (p0 == 1) {
        // The test keeps an empty or inverted span from becoming a range.
        if (s0 < e0) out.push_back({widen(s0), widen(e0)});
    } else {
        forEachSelected(s0, e0, p0, [&](int c) { pushUnit(out, c); });
        normalizeRanges(out);
    }
    // out already holds the first copy, so r0 - 1 more are added.
    if (r0 > 1) {
        const IndexRangeList once = out;
        appendTimes(out, once, r0 - 1);
    }
    return out;
}

}  // namespace

// An empty shape has size 1, a scalar's one element. The division tests for overflow before the
// product is formed.
std::uint64_t shapeSize(const std::vector<int>& shape) {
    std::uint64_t p = 1;
    for (int d : shape) {
        if (d <= 0) return 0;
        const std::uint64_t u = static_cast<std::uint64_t>(d);
        if (p > kMax64 / u) return 0;
        p *= u;
    }
    return p;
}

std::vector<std::uint64_t> rowMajorStrides(const std::vector<int>& shape) {
    std::vector<std::uint64_t> s(shape.size(), 0);
    // An empty shape has no last stride to set, and shape.size() - 1 would wrap around in the loop
    // below.
    if (shape.empty()) return s;
    s.back() = 1;
    for (std::size_t k = shape.size() - 1; k >= 1; --k) {
        const std::uint64_t size = widen(shape[k]);
        // Shape {2, 3, 4} gives strides {12, 4, 1}. Once a stride is 0, those of all dimensions
        // before it are 0 too.
        if (size == 0 || kMax64 / size < s[k])
            s[k - 1] = 0;
        else
            s[k - 1] = size * s[k];
    }
    return s;
}

// An index shorter than the shape addresses the first element of the block it names: {1} in shape
// {2, 3} gives 3. A negative entry or an overflow gives 0, the same value as the first element.
std::uint64_t flatIndexOf(const std::vector<int>& shape, const std::vector<int>& index) {
    const std::vector<std::uint64_t> strides = rowMajorStrides(shape);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < index.size(); ++i) {
        if (index[i] < 0) return 0;
        if (i >= strides.size()) continue;  // entries beyond the shape address nothing more
        const std::uint64_t v = static_cast<std::uint64_t>(index[i]);
        if (v != 0 && strides[i] > kMax64 / v) return 0;
        const std::uint64_t term = v * strides[i];
        if (sum > kMax64 - term) return 0;
        sum += term;
    }
    return sum;
}

// Undoes flatIndexOf by dividing out the largest stride first: in shape {2, 3, 4}, 23 is 1 * 12 +
// 2 * 4 + 3, giving {1, 2, 3}.
std::vector<int> unravelIndex(const std::vector<int>& shape, int flat) {
    const std::vector<std::uint64_t> strides = rowMajorStrides(shape);
    std::vector<int> index(shape.size(), 0);
    std::uint64_t f = widen(flat);
    for (std::size_t i = 0; i < strides.size(); ++i) {
        if (strides[i] == 0) continue;  // a dimension of size 0 has no elements
        index[i] = static_cast<int>(f / strides[i]);
        f %= strides[i];
    }
    return index;
}

// Two dimensions map directly. Any other shape is treated as one long column with the first index
// running fastest: {1, 0, 2} in shape {2, 3, 4} is 1 + 0 * 2 + 2 * 6 = 13, giving (13, 0). Input
// that cannot be mapped gives (0, 0).
std::pair<int, int> toMatrixIndex(const std::vector<int>& shape, const std::vector<int>& index) {
    if (shape.size() == 2) return {entry(index, 0, 0), entry(index, 1, 0)};
    for (int d : shape)
        if (d <= 0) return {0, 0};
    // The loop reads shape[i - 1], so the index may be at most one entry longer than the shape.
    if (index.size() > shape.size() + 1) return {0, 0};
    std::uint64_t m = 1, sum = 0;
    for (std::size_t i = 0; i < index.size(); ++i) {
        if (index[i] < 0) return {0, 0};
        if (i > 0) {
            const std::uint64_t d = static_cast<std::uint64_t>(shape[i - 1]);
            if (m > kMax64 / d) return {0, 0};
            m *= d;
        }
        const std::uint64_t v = static_cast<std::uint64_t>(index[i]);
        if (v != 0 && m > kMax64 / v) return {0, 0};
        if (sum > kMax64 - v * m) return {0, 0};
        sum += v * m;
    }
    if (sum > kMax32) return {0, 0};
    return {static_cast<int>(sum), 0};
}

std::vector<int> sliceIndices(const std::vector<int>& shapeIn, const SliceRange& window) {
    std::vector<int> out;
    if (window.empty()) {
        const std::int32_t count = static_cast<std::int32_t>(shapeSize(shapeIn));
        for (std::int32_t i = 0; i < count; ++i) out.push_back(i);
        return out;
    }
    const std::vector<int> shape = effectiveShape(shapeIn, window);
    const std::size_t wl = window.start.size();
    std::vector<int> prefix;
    walk(shape, window, prefix, out, [&](std::vector<int>& p, std::vector<int>& o) {
        if (p.size() != wl) return false;
        const auto [b, e] = blockOf(shape, p);
        // The results are 32-bit, so a block whose end does not fit adds nothing. For shape {2, 3}
        // and prefix {1} the block is [3, 6), adding 3, 4, 5.
        if (e <= kMax32)
            for (std::uint64_t i = b; i < e; ++i) o.push_back(static_cast<int>(i));
        return true;
    });
    return out;
}

IndexRangeList sliceToRanges(const std::vector<int>& shapeIn, const SliceRange& window) {
    if (window.empty()) return {IndexRange{0, shapeSize(shapeIn)}};
    const std::vector<int> shape = effectiveShape(shapeIn, window);
    const std::size_t wl = window.start.size();
    // Signed, because a shape with fewer than two dimensions makes this negative; the leaf then
    // finishes at once with an empty prefix.
    const long long matrixDims = static_cast<long long>(shape.size()) - 2;
    IndexRangeList out;
    std::vector<int> prefix;
    walk(shape, window, prefix, out, [&](std::vector<int>& p, IndexRangeList& o) {
        if (static_cast<long long>(p.size()) >= matrixDims) {
            const std::vector<int> tail(shape.begin() + static_cast<std::ptrdiff_t>(p.size()), shape.end());
            const IndexRangeList t =
                tailRanges(tail, window.subSlice(static_cast<int>(p.size()), static_cast<int>(wl)));
            const std::uint64_t offset = widen(static_cast<std::int32_t>(flatIndexOf(shape, p)));
            for (const IndexRange& r : t) o.push_back({r.begin + offset, r.end + offset});
            return true;
        }
        // The window ends before the last two dimensions are reached, so everything under the
        // prefix is one range: prefix {1} in shape {2, 3, 4, 5} gives [60, 120).
        if (p.size() == wl) {
            const auto [b, e] = blockOf(shape, p);
            o.push_back({b, e});
            return true;
        }
        return false;
    });
    // Ranges from neighbouring prefixes may touch, such as [0, 6) and [6, 12) in shape {2, 2, 3},
    // and are joined here.
    normalizeRanges(out);
    return out;
}

}  // namespace kp
