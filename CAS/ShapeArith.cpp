/*
 * Decides whether shapes can meet in a sum, an element-wise product or a matrix product, and works
 * out the shape that results. The two-dimensional rules settle 1 x 1 operands first and pass the
 * remaining broadcasts to the list functions. Those compare entries from the last one backwards,
 * so shapes of different lengths line up at their inner end. Tests and result functions are
 * separate: the matrix product results do not check inner dimensions, so a caller that needs the
 * check must ask the matching test first.
 */
#include "CAS/ShapeArith.h"

#include <algorithm>
#include <cstddef>

#include "runtime/Exception.h"

namespace kp {

namespace {

// Entry at right-aligned position p (0 = last entry), or 1 when the shape
// has run out of entries there.
int alignedEntry(const NdShape& s, std::size_t p) {
    // For [2, 3, 4], position 0 is 4, position 2 is 2 and position 3 is 1. Testing p first keeps
    // the unsigned subtraction from wrapping.
    return p < s.size() ? s[s.size() - 1 - p] : 1;
}

std::size_t longestLength(const NdShapeList& shapes) {
    std::size_t n = 0;
    for (const auto& s : shapes) n = std::max(n, s.size());
    return n;
}

// The first right-aligned position where two entries other than 1 differ,
// or -1 when the shapes broadcast.
long firstBroadcastConflict(const NdShapeList& shapes) {
    const std::size_t n = longestLength(shapes);
    for (std::size_t p = 0; p < n; ++p) {
        // Holds the first entry other than 1 at this position; later ones must equal it. [2, 1, 4]
        // and [3, 1] have no conflict, while [2, 3] and [4, 3] conflict at position 1.
        int seen = 1;
        for (const auto& s : shapes) {
            if (p >= s.size()) continue;
            const int e = s[s.size() - 1 - p];
            if (e == 1) continue;
            if (seen == 1) {
                seen = e;
            } else if (e != seen) {
                return static_cast<long>(p);
            }
        }
    }
    return -1;
}

NdShape dims2(const MatrixShape& s) { return NdShape{s.rows, s.cols}; }

}  // namespace

bool MatrixShape::isOperandCompatible(int operatorCode, const MatrixShape& right) const {
    switch (operatorCode) {
        case kMatMulOperator:
            // A 1 x 1 operand acts as a scalar factor, so the inner dimensions need not match.
            if (isScalarShape() || right.isScalarShape()) return true;
            return cols == right.rows;
        case kPlusOperator:
        case kDotTimesOperator:
            if (isScalarShape() || right.isScalarShape()) return true;
            return shapesBroadcastable(NdShapeList{dims2(*this), dims2(right)});
        default:
            return false;
    }
}

MatrixShape resultShape(const MatrixShape& left, int operatorCode, const MatrixShape& right) {
    switch (operatorCode) {
        case kPlusOperator:
        case kDotTimesOperator:
            if (left.isScalarShape()) return right;
            if (right.isScalarShape()) return left;
            // The temporary list selects the rvalue constructor, which reads the first two
            // entries; two shapes of two entries broadcast to exactly two, so these are rows and
            // columns.
            return MatrixShape(broadcastShapes(NdShapeList{dims2(left), dims2(right)}));
        case kMatMulOperator:
            if (left.isScalarShape()) return right;
            if (right.isScalarShape()) return left;
            return MatrixShape(left.rows, right.cols);
        default:
            return MatrixShape();
    }
}

bool shapesBroadcastable(const NdShapeList& shapes) {
    if (shapes.size() < 2) return true;
    return firstBroadcastConflict(shapes) < 0;
}

bool shapeBroadcastsTo(NdShape&& a, NdShape&& b) {
    const NdShape x = std::move(a), y = std::move(b);
    // A moved-from vector has no guaranteed content, so clear() is what leaves the caller's shape
    // empty as promised.
    a.clear();
    b.clear();
    if (x.empty() || y.empty()) return true;
    // Entries beyond the shorter shape would meet an implied 1 and cannot conflict. The test is
    // symmetric: [3] and [1] pass in either order.
    const std::size_t n = std::min(x.size(), y.size());
    for (std::size_t p = 0; p < n; ++p) {
        const int ex = alignedEntry(x, p), ey = alignedEntry(y, p);
        if (ex != ey && ex != 1 && ey != 1) return false;
    }
    return true;
}

bool shapesMatmulCompatible(NdShape&& a, NdShape&& b) {
    const NdShape x = std::move(a), y = std::move(b);
    a.clear();
    b.clear();
    if (x.empty() || y.empty()) return false;
    if (x.size() == 1) {
        // A two-entry y has its row count at index 0, the same place as the only entry of a
        // one-entry y, so one comparison serves both.
        if (y.size() <= 2) return x[0] == y[0];
        return x[0] == y[y.size() - 2];
    }
    if (x.size() == 2 && y.size() == 1) return x[1] == y[0];
    const int e = x.back();
    if (y.size() == 1) return e == y[0];
    if (e != y[y.size() - 2]) return false;
    // Both shapes have at least two entries by now, so the subtractions cannot wrap. For [5, 1, 2,
    // 3] and [4, 3, 6] the inner 3s agree, and the batch parts [5, 1] and [4] pair 1 with 4 and 5
    // with an implied 1, so the product is allowed.
    const std::size_t bx = x.size() - 2, by = y.size() - 2;
    const std::size_t n = std::max(bx, by);
    for (std::size_t p = 0; p < n; ++p) {
        const int ex = p < bx ? x[bx - 1 - p] : 1;
        const int ey = p < by ? y[by - 1 - p] : 1;
        if (ex != ey && ex != 1 && ey != 1) return false;
    }
    return true;
}

NdShape broadcastShapePair(NdShape&& a, NdShape&& b) {
    NdShape x = std::move(a), y = std::move(b);
    a.clear();
    b.clear();
    if (x.empty()) return y;
    if (y.empty()) return x;
    const std::size_t n = std::max(x.size(), y.size());
    NdShape out(n, 1);
    for (std::size_t p = 0; p < n; ++p) {
        const int ex = alignedEntry(x, p), ey = alignedEntry(y, p);
        int r;
        // A 1 gives way even to a smaller extent: 1 with 0, or 0 with 1, gives 0, which is why the
        // next branch excludes ey == 1. Unequal extents such as 3 and 5 give 5 rather than an
        // error.
        if (ex == 1) {
            r = ey;
        } else if (ex < ey && ey != 1) {
            r = ey;
        } else {
            r = ex;
        }
        out[n - 1 - p] = r;
    }
    return out;
}

NdShape broadcastShapes(const NdShapeList& shapes) {
    if (shapes.empty()) return NdShape{};
    // A single shape is returned as it is, without going through the maximum below.
    if (shapes.size() == 1) return shapes.front();
    if (firstBroadcastConflict(shapes) >= 0)
        ZORV_RAISE(kp::BroadcastingDimException, "CAS/MatrixShape", 740,
                   "operands whose shapes do not broadcast against each other (each extent must match or be 1)");
    const std::size_t n = longestLength(shapes);
    NdShape out(n, 1);
    for (std::size_t p = 0; p < n; ++p) {
        // After the conflict check, extents of at least 1 hold at most one value other than 1 at a
        // position, so the maximum picks that value. [2, 1, 4] and [3, 1] give [2, 3, 4].
        int largest = 1;
        for (const auto& s : shapes)
            if (p < s.size()) largest = std::max(largest, s[s.size() - 1 - p]);
        out[n - 1 - p] = largest;
    }
    return out;
}

bool sameExtentsButUnitAxes(const NdShape& a, const NdShape& b) {
    // Order is kept, so [1, 3, 4] matches [3, 1, 4], but [3, 4] does not match [4, 3].
    NdShape x, y;
    for (int e : a)
        if (e != 1) x.push_back(e);
    for (int e : b)
        if (e != 1) y.push_back(e);
    return x == y;
}

NdShape matmulResultShape(const NdShape& a, const NdShape& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    if (a.size() == 1) {
        // Two one-entry operands form an inner product, and the empty shape stands for its scalar
        // result.
        if (b.size() == 1) return NdShape{};
        if (b.size() == 2) return NdShape{b[1]};
        // A one-entry left operand contributes no row dimension: the result
        // is b's batch entries followed by b's last entry.
        NdShape out(b.begin(), b.end() - 2);
        // [3] with [5, 3, 4] gives [5, 4].
        out.push_back(b.back());
        return out;
    }
    // [5, 2, 3] with [3] gives [5, 2].
    if (b.size() == 1) {
        // A one-entry right operand contributes no column dimension: the
        // product's inner dimension is dropped, as in the two-entry case.
        return NdShape(a.begin(), a.end() - 1);
    }
    return matmulBatchShape(a, b);
}

NdShape matmulBatchShape(const NdShape& a, const NdShape& b) {
    // The floor of 2 keeps n - 1 and n - 2 valid indexes even for shorter input.
    const std::size_t n = std::max<std::size_t>(std::max(a.size(), b.size()), 2);
    NdShape out(n, 1);
    out[n - 1] = alignedEntry(b, 0);
    out[n - 2] = alignedEntry(a, 1);
    const std::size_t ba = a.size() > 2 ? a.size() - 2 : 0;
    const std::size_t bb = b.size() > 2 ? b.size() - 2 : 0;
    const std::size_t nb = n - 2;
    // Fills the batch entries from the innermost outwards. [5, 1, 2, 3] with [4, 3, 6] gets 2 and
    // 6 as its last two entries, then 4 and 5 here, which makes [5, 4, 2, 6].
    for (std::size_t p = 0; p < nb; ++p) {
        const int ea = p < ba ? a[ba - 1 - p] : 1;
        const int eb = p < bb ? b[bb - 1 - p] : 1;
        int r;
        if (ea == eb) {
            r = ea;
        } else if (ea == 1) {
            r = eb;
        } else if (eb == 1) {
            r = ea;
        } else {
            // The conflict is recorded in the shape instead of being raised, so the caller has to
            // look for -1.
            r = -1;
        }
        out[nb - 1 - p] = r;
    }
    return out;
}

}  // namespace kp
