/*
 * Computes what slice windows select from n-dimensional shapes and rewrites windows for other
 * shapes, working on integer lists alone and never touching element data. Helpers read a window
 * entry by entry with defaults for short lists, and the public functions build new windows one
 * dimension at a time. Two views of a selection exist side by side: broadcastSlice gives the full
 * list of extents with repeats, while resultShape folds the kept axes into a matrix without them.
 * broadcastAxesOf repeats the axis rules of resultShape, so the two must change together.
 */
#include "CAS/BroadcastSlice.h"

#include <algorithm>

#include "runtime/Exception.h"

namespace kp {

namespace {

constexpr const char* kSource = "CAS/BroadcastSlice";

// Entries of a window read safely: a list shorter than start reads as a
// dropped dimension with step 1 and repeat 1.
int startAt(const SliceRange& w, std::size_t d) { return d < w.start.size() ? w.start[d] : 0; }
int stopAt(const SliceRange& w, std::size_t d) { return d < w.stop.size() ? w.stop[d] : -1; }
int stepAt(const SliceRange& w, std::size_t d) { return d < w.step.size() ? w.step[d] : 1; }
int repeatAt(const SliceRange& w, std::size_t d) { return d < w.repeat.size() ? w.repeat[d] : 1; }

// Truncating division; a zero divisor gives 0.
long long quot(long long a, long long b) { return b == 0 ? 0 : a / b; }

// Number of selected indices of a kept dimension: (step + stop - start - 1) / step.
long long indexCount(long long start, long long stop, long long step) {
    // Rounds up for a positive step: start 0, stop 5, step 2 gives (2 + 5 - 0 - 1) / 2 = 3, the
    // indices 0, 2 and 4. Step 0 gives 0 through quot, and a negative step can give a negative
    // count that callers must handle.
    return quot(step + stop - start - 1, step);
}

void appendDim(SliceRange& w, int start, int stop, int step, int repeat) {
    w.start.push_back(start);
    w.stop.push_back(stop);
    w.step.push_back(step);
    w.repeat.push_back(repeat);
}

void appendDimOf(SliceRange& out, const SliceRange& w, std::size_t d) {
    appendDim(out, startAt(w, d), stopAt(w, d), stepAt(w, d), repeatAt(w, d));
}

// Size contributed by window dimension d to broadcastSlice; false when the
// dimension is dropped.  Raises at `line` for a kept dimension that selects
// nothing.
bool contributedSize(const SliceRange& w, std::size_t d, int line, int& size) {
    const int start = startAt(w, d), stop = stopAt(w, d), step = stepAt(w, d), repeat = repeatAt(w, d);
    if (stop >= 0) {
        if (start >= stop)
            ZORV_RAISE(DimConsistentException, kSource, line,
                       "a slice selects no element along axis " + std::to_string(d) + " (start " +
                           std::to_string(start) + ", stop " + std::to_string(stop) + ")");
        const long long count = indexCount(start, stop, step);
        // A negative count becomes extent 0, so the axis is still kept. Otherwise the repeat
        // multiplies the count: three indices with repeat 2 give 6.
        size = count < 0 ? 0 : static_cast<int>(repeat * count);
        return true;
    }
    // A dropped dimension comes back when it is tiled: the single index 4 with repeat 3
    // contributes an axis of size 3.
    if (repeat > 1) {
        size = repeat;
        return true;
    }
    return false;
}

}  // namespace

bool intVectorLess(const std::vector<int>& a, const std::vector<int>& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

void SliceRange::push(int first, int last, int stride, int times) { appendDim(*this, first, last, stride, times); }

bool SliceRange::operator<(const SliceRange& o) const {
    // Each list decides only when it differs, so two windows are equivalent in this order exactly
    // when they are equal, as an ordered container key requires.
    if (start != o.start) return intVectorLess(start, o.start);
    if (stop != o.stop) return intVectorLess(stop, o.stop);
    if (step != o.step) return intVectorLess(step, o.step);
    return intVectorLess(repeat, o.repeat);
}

std::string SliceRange::toString() const {
    std::string s = "[";
    for (std::size_t d = 0; d < start.size(); ++d) {
        if (d > 0) s += ", ";
        s += std::to_string(start[d]);
        const int p = stepAt(*this, d), r = repeatAt(*this, d), e = stopAt(*this, d);
        // The stop is printed only for step 1 and repeat 1. Windows 0 to 6 and 0 to 8, both with
        // step 2, therefore print alike as 0:2, so the text cannot serve as a key.
        if (p == 1 && r == 1) {
            if (e != -1) s.append(":").append(std::to_string(e));
        } else if (r == 1) {
            s.append(":").append(std::to_string(p));
        } else {
            s.append(":").append(std::to_string(p)).append(":").append(std::to_string(r));
        }
    }
    return s + "]";
}

SliceRange transposeSliceRange(const SliceRange& window) {
    SliceRange t = window;
    // A window with fewer than two dimensions has nothing to exchange and is returned unchanged.
    if (t.start.size() >= 2 && t.stop.size() >= 2 && t.step.size() >= 2) {
        std::swap(t.start[0], t.start[1]);
        std::swap(t.stop[0], t.stop[1]);
        std::swap(t.step[0], t.step[1]);
    }
    return t;
}

SliceRange SliceRange::alignTo(const std::vector<int>& shape) const {
    SliceRange out;
    if (start.empty()) return out;
    const std::size_t wl = start.size(), sl = shape.size();
    const std::size_t n = sl < wl ? sl : wl;
    // A longer window loses its leading entries: [2, 0:3, 4] on shape {5, 6} has offset 1 and
    // becomes [0:3, 4]. A shorter one has offset 0 and is matched from the front.
    const std::size_t offset = sl < wl ? wl - sl : 0;
    for (std::size_t i = 0; i < n; ++i) {
        // An axis of extent 1 can only be read at index 0, so whatever the window asked of it, its
        // repeat included, is replaced.
        if (i < sl && shape[i] == 1)
            appendDim(out, 0, -1, 1, 1);
        else
            appendDimOf(out, *this, offset + i);
    }
    return out;
}

bool SliceRange::isWithin(const std::vector<int>& shape) const {
    if (shape.empty()) return true;
    const std::size_t wl = start.size(), sl = shape.size();
    const std::size_t offset = wl > sl ? wl - sl : 0;
    for (std::size_t i = 0; i < sl && offset + i < wl; ++i) {
        if (shape[i] < 2) continue;
        // Stop is exclusive, so on extent 3 a stop of 3 fits while a start of 3 does not. A
        // negative stop marks a dropped axis and passes the second test.
        if (startAt(*this, offset + i) >= shape[i] || stopAt(*this, offset + i) > shape[i]) return false;
    }
    return true;
}

MatrixShape SliceRange::resultShape(const std::vector<int>& shape) const {
    if (shape.empty()) return MatrixShape();
    std::vector<int> sizes;
    bool row = false;
    for (std::size_t d = 0; d < start.size(); ++d) {
        const int b = start[d], e = stopAt(*this, d), p = stepAt(*this, d);
        // Remembers that an axis was dropped before the first kept one, which decides the
        // orientation of a vector: [4, 0:3] gives 1 x 3, but [0:3, 4] gives 3 x 1.
        if (sizes.empty() && e < 0) row = true;
        // Start 0, stop 5, step 2 passes because 0 + 2 <= 5, and counts (5 - 0 - 1) / 2 + 1 = 3.
        // Axes failing the test add no size.
        if (e > 0 && p != 0 && static_cast<long long>(b) + p <= e)
            sizes.push_back(static_cast<int>(quot(static_cast<long long>(e) - b - 1, p) + 1));
    }
    // Axes past the end of the window are taken whole; one of extent 1 is treated like a dropped
    // axis.
    for (std::size_t d = start.size(); d < shape.size(); ++d) {
        if (shape[d] > 1)
            sizes.push_back(shape[d]);
        else if (sizes.empty())
            row = true;
    }
    if (row && sizes.size() == 1) return MatrixShape(1, sizes[0]);
    switch (sizes.size()) {
        case 0: return MatrixShape(1, 1);
        case 1: return MatrixShape(sizes[0], 1);
        // With more than two kept axes only the last two form the matrix; broadcastAxesOf reports
        // such a selection as unknown if an earlier axis has several indices.
        default: return MatrixShape(sizes[sizes.size() - 2], sizes[sizes.size() - 1]);
    }
}

SliceRange SliceRange::subSlice(int first, int last) const {
    SliceRange out;
    const int n = dims();
    // Limits outside the window are clamped. If nothing remains, the result is the empty window,
    // which other functions here read as selecting everything.
    first = std::max(first, 0);
    last = std::min(last, n);
    for (int d = first; d < last; ++d) appendDimOf(out, *this, static_cast<std::size_t>(d));
    return out;
}

std::vector<int> broadcastSlice(const std::vector<int>& shape, const SliceRange& window) {
    if (shape.empty()) return {};
    // Only dimensions present in all four lists count. The sizes below come from the window alone
    // and are not compared with the extents of the shape; isWithin is the separate test for that.
    const std::size_t a = std::min({window.start.size(), window.stop.size(), window.step.size(),
                                    window.repeat.size()});
    if (a == 0 || window.start.empty()) return shape;
    const std::size_t n = shape.size();
    std::vector<int> out;
    int size = 0;

    // The extra leading window entries act on implied axes of one element, hence the limit on
    // their stop. Shape {3} with [0:1, 0:3] gives {1, 3}, and a repeat of 4 on the first entry
    // gives {4, 3}.
    if (n < a) {
        const std::size_t lead = a - n;
        for (std::size_t d = 0; d < lead; ++d) {
            if (window.stop[d] > 1)
                ZORV_RAISE(DimConsistentException, kSource, 636,
                           "a slice reaches past the single element of a broadcast axis " + std::to_string(d));
            if (contributedSize(window, d, 636, size)) out.push_back(size);
        }
        for (std::size_t d = lead; d < a; ++d)
            if (contributedSize(window, d, 675, size)) out.push_back(size);
        return out;
    }
    if (n == 1) {
        if (contributedSize(window, 0, 883, size)) out.push_back(size);
        return out;
    }
    if (n == 2 && a == 1) {
        if (contributedSize(window, 0, 775, size)) out.push_back(size);
        out.push_back(shape[1]);
        return out;
    }
    if (n == 2 && a == 2) {
        for (std::size_t d = 0; d < 2; ++d) {
            const int b = window.start[d], e = window.stop[d], p = window.step[d], r = window.repeat[d];
            if (e >= 0) {
                // This case differs from contributedSize: an empty selection returns an empty list
                // instead of raising, and an axis with a negative count is left out instead of
                // getting size 0. Two dropped axes without repeats also end in an empty list.
                if (b >= e) return {};
                const long long s = r * indexCount(b, e, p);
                if (s >= 0) out.push_back(static_cast<int>(s));
            } else if (r > 1) {
                out.push_back(r);
            }
        }
        return out;
    }
    for (std::size_t d = 0; d < a; ++d)
        if (contributedSize(window, d, 724, size)) out.push_back(size);
    // Axes the window does not reach keep their full extent: shape {2, 3, 4} with window [1] gives
    // {3, 4}.
    for (std::size_t d = a; d < n; ++d) out.push_back(shape[d]);
    return out;
}

SliceRange composeSlices(const std::vector<int>& shape, const SliceRange& s, const SliceRange& w) {
    struct Entry { int start, stop, step; };
    std::vector<Entry> list;
    std::size_t r = 0;
    // The list describes s over the entire shape, trailing axes being added as full ranges. r
    // counts the axes that survive s, which are the ones w can address.
    for (std::size_t d = 0; d < s.start.size(); ++d) {
        list.push_back({s.start[d], stopAt(s, d), stepAt(s, d)});
        if (stopAt(s, d) > 0) ++r;
    }
    for (std::size_t d = s.start.size(); d < shape.size(); ++d) {
        list.push_back({0, shape[d], 1});
        ++r;
    }

    SliceRange out;
    const std::size_t wl = w.start.size();
    std::size_t first = 0;
    if (wl > r) {
        // When w has more dimensions than survived, the surplus leading ones have no axis in s and
        // are copied as they are.
        first = wl - r;
        for (std::size_t d = 0; d < first; ++d) appendDimOf(out, w, d);
    }
    std::size_t k = 0;
    for (std::size_t d = first; d < wl; ++d) {
        const long long ws = w.start[d], we = stopAt(w, d), wt = stepAt(w, d), wr = repeatAt(w, d);
        // Axes that s dropped are invisible to w, so they are copied through before the next entry
        // of w is matched.
        while (k < list.size() && list[k].stop < 0) {
            appendDim(out, list[k].start, list[k].stop, 1, 1);
            ++k;
        }
        if (k >= list.size()) continue;
        const long long ls = list[k].start, le = list[k].stop, lt = list[k].step;
        if (we < 1) {
            // w picks one index of a stepped axis: with s as 2:10 in steps of 2, index 3 maps to 2
            // + 3 * 2 = 8.
            appendDim(out, static_cast<int>(ls + ws * lt), -1, 1, static_cast<int>(wr));
        } else if (quot(le - ls - 1, lt) != 0) {
            appendDim(out, static_cast<int>(ls + ws * lt), static_cast<int>(ls + we * lt),
                      static_cast<int>(wt * lt), static_cast<int>(wr));
        } else {
            // The axis holds a single index, so a wider range in w means broadcasting: its count
            // turns into a repeat. Axis 4:5 seen through 0:3 stays 4:5 with repeat 3.
            appendDim(out, static_cast<int>(ls), static_cast<int>(le), static_cast<int>(lt),
                      static_cast<int>(wr * (quot(we - ws - 1, wt) + 1)));
        }
        ++k;
    }
    // Axes w did not reach are kept as s left them, so an empty w yields s extended to all axes of
    // the shape.
    for (; k < list.size(); ++k) {
        if (list[k].stop < 0)
            appendDim(out, list[k].start, list[k].stop, 1, 1);
        else
            appendDim(out, list[k].start, list[k].stop, list[k].step, 1);
    }
    return out;
}

SliceRange broadcastOperandWindow(const std::vector<int>& shape, const SliceRange& window,
                                  const std::vector<int>& own) {
    if (window.empty() || own == shape) return window;
    if (own.size() > shape.size() || static_cast<std::size_t>(window.dims()) > shape.size())
        return window.alignTo(own);
    const std::size_t lead = shape.size() - own.size();
    SliceRange out;
    for (std::size_t i = 0; i < own.size(); ++i) {
        const std::size_t a = lead + i;
        // Only an axis that is really repeated is pinned to index 0. If the entity's extent is 1
        // too, the window's own entry is used, so a kept axis stays kept. Shape {4, 3}, operand
        // {1, 3} and window [2, 0:2] give [0, 0:2].
        if (own[i] == 1 && shape[a] != 1)
            appendDim(out, 0, -1, 1, 1);
        else if (a < static_cast<std::size_t>(window.dims()))
            appendDimOf(out, window, a);
        else
            appendDim(out, 0, own[i], 1, 1);
    }
    return out;
}

BroadcastAxes broadcastAxesOf(const std::vector<int>& shape, const SliceRange& window, const std::vector<int>& own) {
    BroadcastAxes out;
    if (own.size() > shape.size()) {
        out.known = false;
        return out;
    }
    // The axes resultShape counts, with their sizes.
    std::vector<std::size_t> axes;
    std::vector<int> sizes;
    bool row = false;
    for (std::size_t d = 0; d < shape.size(); ++d) {
        if (d < window.start.size()) {
            const int b = window.start[d], e = stopAt(window, d), p = stepAt(window, d);
            if (axes.empty() && e < 0) row = true;
            if (e > 0 && p != 0 && static_cast<long long>(b) + p <= e) {
                axes.push_back(d);
                sizes.push_back(static_cast<int>(quot(static_cast<long long>(e) - b - 1, p) + 1));
            }
        } else if (shape[d] > 1) {
            axes.push_back(d);
            sizes.push_back(shape[d]);
        } else if (axes.empty()) {
            row = true;
        }
    }
    const std::size_t lead = shape.size() - own.size();
    // Besides answering, this clears known when the operand's extent is neither 1 nor the
    // entity's. An axis of one selected index, or one the operand lacks, cannot vary.
    const auto varies = [&](std::size_t k) {
        const std::size_t a = axes[k];
        if (sizes[k] <= 1 || a < lead) return false;
        const int e = own[a - lead];
        if (e != 1 && e != shape[a]) out.known = false;
        return e > 1;
    };
    const std::size_t n = axes.size();
    for (std::size_t k = 0; k + 2 < n; ++k)
        if (sizes[k] > 1) out.known = false;
    if (n == 1) {
        (row ? out.cols : out.rows) = varies(0);
    } else if (n >= 2) {
        // The last two axes are the matrix rows and columns. For shape {4, 3}, an operand {3} and
        // a full window, axis 0 is missing from the operand and axis 1 matches, so rows is false
        // and cols is true.
        out.rows = varies(n - 2);
        out.cols = varies(n - 1);
    }
    return out;
}

std::vector<SliceRange> matrixSlicesOf(const std::vector<int>& shape) {
    if (shape.size() <= 2) return {SliceRange{}};
    const std::size_t lead = shape.size() - 2;
    // The loop below emits a window before it tests any index, so a shape with an empty leading
    // axis has to leave here.
    for (std::size_t d = 0; d < lead; ++d)
        if (shape[d] <= 0) return {};
    std::vector<SliceRange> out;
    std::vector<int> idx(lead, 0);
    for (;;) {
        SliceRange w;
        for (std::size_t d = 0; d < lead; ++d) appendDim(w, idx[d], -1, 1, 1);
        appendDim(w, 0, shape[lead], 1, 1);
        appendDim(w, 0, shape[lead + 1], 1, 1);
        out.push_back(std::move(w));
        // Row-major: the last leading index varies fastest.
        std::size_t d = lead;
        // Counts like an odometer: an index that reaches its extent returns to 0 and carries
        // outward, and a carry out of axis 0 ends the function. Shape {2, 2, 3, 4} gives four
        // windows, led by (0,0), (0,1), (1,0) and (1,1).
        while (d > 0) {
            --d;
            if (++idx[d] < shape[d]) break;
            idx[d] = 0;
            if (d == 0) return out;
        }
    }
}

void advanceIndex(SliceRange& window, const std::vector<int>& shape) {
    const std::size_t n = window.start.size();
    if (n == 0 || shape.size() != n || window.stop.size() != n) return;
    window.start[n - 1] += 1;
    // Carries while an axis has just reached its extent: on shape {2, 3}, (0,2) becomes (0,3) and
    // then (1,0). From (1,2) the result is (2,0), so a caller can detect the end by start[0]
    // reaching shape[0]. Stopping at k = 1 also keeps the unsigned k - 1 from wrapping.
    for (std::size_t k = n - 1; k >= 1; --k) {
        window.stop[k] = -1;
        if (window.start[k] != shape[k]) {
            window.stop[k - 1] = -1;
            return;
        }
        window.start[k - 1] += 1;
        window.start[k] = 0;
    }
}

}  // namespace kp
