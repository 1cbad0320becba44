/*
 * Sums the differences between neighbouring elements of a vector or matrix into one scalar. Both
 * entry points run the shape rule first and then read and check p, so the loops see only tested
 * extents and orders. For a matrix, dense input takes a plain double loop, while sparse input is
 * driven by its non-zero entries and must count each difference once. For a vector, a sparse x is
 * expanded into an array and one loop serves both forms.
 */
#include "tensor/kernels/TotalVariationKernels.h"

#include <climits>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/ApiCodes.h"

namespace kernels {

namespace {

// p of tv2d: truncated toward zero; outside the int range (NaN included) the
// smallest int.
int truncatedOrder(double p) {
    // The open limits admit whatever truncates into int, and the negated test sends NaN to INT_MIN
    // as well, since the cast is undefined outside them. The caller refuses INT_MIN; an order of
    // 1.9 becomes 1.
    if (!(p > -2147483649.0 && p < 2147483648.0)) return INT_MIN;
    return static_cast<int>(p);
}

double tv2dDense(const double* x, uint64_t r, uint64_t c, int p) {
    double sum = 0.0;
    if (p == 1) {
        for (uint64_t i = 0; i < r; ++i)
            for (uint64_t j = 1; j < c; ++j) sum += std::fabs(x[i * c + j] - x[i * c + j - 1]);
        for (uint64_t j = 0; j < c; ++j)
            for (uint64_t i = 1; i < r; ++i) sum += std::fabs(x[i * c + j] - x[(i - 1) * c + j]);
        return sum;
    }
    // A cell needs a right and a lower neighbour, so a single row or column sums to 0 here, though
    // p = 1 counts its differences.
    if (r < 2 || c < 2) return 0.0;
    for (uint64_t i = 0; i + 1 < r; ++i)
        for (uint64_t j = 0; j + 1 < c; ++j) {
            const double v = x[i * c + j];
            const double dx = x[i * c + j + 1] - v;
            const double dy = x[(i + 1) * c + j] - v;
            sum += std::sqrt(dx * dx + dy * dy);
        }
    return sum;
}

double tv2dSparse(const SparseTensor& s, uint64_t r, uint64_t c, int p) {
    // Explicitly held zeros are left out, so being in the map means being non-zero; the lookups
    // below read a missing key as 0.
    std::unordered_map<uint64_t, double> values;
    const CanonicalEntries entries(s);
    values.reserve(entries.size());
    for (uint64_t e = 0; e < entries.size(); ++e)
        if (entries.valueAt(e) != 0.0) values[entries.indexAt(e)] = entries.valueAt(e);
    auto at = [&](uint64_t i, uint64_t j) {
        auto it = values.find(i * c + j);
        return it == values.end() ? 0.0 : it->second;
    };
    auto stored = [&](uint64_t i, uint64_t j) { return values.count(i * c + j) != 0; };
    double sum = 0.0;
    if (p == 1) {
        // A difference is added from its right or lower end when that end is stored, and from the
        // other end only when it is not. In the row 0, 3, 5 the 3 adds |3 - 0| and leaves its
        // right side to the 5, which adds |5 - 3|: 5 in all.
        for (const auto& [k, v] : values) {
            const uint64_t i = k / c, j = k % c;
            if (j > 0) sum += std::fabs(v - at(i, j - 1));
            if (i > 0) sum += std::fabs(v - at(i - 1, j));
            if (j + 1 < c && !stored(i, j + 1)) sum += std::fabs(v);
            if (i + 1 < r && !stored(i + 1, j)) sum += std::fabs(v);
        }
        return sum;
    }
    if (r < 2 || c < 2) return 0.0;
    // An entry affects up to three cells: its own, the one above and the one to its left. The set
    // keeps a cell shared by several entries from being added twice. A lone 3 in the middle of a 3
    // x 3 matrix gives sqrt(18) + 3 + 3.
    std::unordered_set<uint64_t> anchors;
    for (const auto& entry : values) {
        const uint64_t i = entry.first / c, j = entry.first % c;
        if (i + 1 < r && j + 1 < c) anchors.insert(i * c + j);
        if (i > 0 && j + 1 < c) anchors.insert((i - 1) * c + j);
        if (i + 1 < r && j > 0) anchors.insert(i * c + j - 1);
    }
    for (uint64_t k : anchors) {
        const uint64_t i = k / c, j = k % c;
        const double v = at(i, j);
        const double dx = at(i, j + 1) - v;
        const double dy = at(i + 1, j) - v;
        sum += std::sqrt(dx * dx + dy * dy);
    }
    return sum;
}

}  // namespace

int32_t evalTv2d(ArgList& args, Tensor& result) {
    TensorShape shape;
    if (const int32_t code = tv2dShape(argumentShapes(args), shape); code != OKAY) return code;
    double order = 0.0;
    if (!scalarArgument(*args[1], order)) return SHAPE_MISMATCHED;
    const int p = truncatedOrder(order);
    if (p != 1 && p != 2) return BAD_ARG_TYPE;
    const Tensor& x = *args[0];
    const uint64_t r = static_cast<uint64_t>(x.dim(0)), c = static_cast<uint64_t>(x.dim(1));
    if (r < 1 || c < 1) {
        setScalarResult(result, 0.0);
        return OKAY;
    }
    const double v = x.isDense() ? tv2dDense(x.dense()->data(), r, c, p) : tv2dSparse(*x.sparse(), r, c, p);
    setScalarResult(result, v);
    return OKAY;
}

int32_t evalTv1d(ArgList& args, Tensor& result) {
    TensorShape shape;
    if (const int32_t code = tv1dShape(argumentShapes(args), shape); code != OKAY) return code;
    double p = 0.0;
    if (!scalarArgument(*args[2], p)) return SHAPE_MISMATCHED;
    // The negated first test also catches NaN, the second turns away fractions, and the last stops
    // infinity, which equals its own floor.
    if (!(p >= 0.0) || p != std::floor(p) || p > 2147483647.0) return BAD_ARG_TYPE;
    const Tensor& x = *args[0];
    const Tensor& w = *args[1];
    const uint64_t n = static_cast<uint64_t>(x.dim(0));
    const uint64_t differences = n > 0 ? n - 1 : 0;
    if (differences == 0) {
        setScalarResult(result, std::pow(0.0, 1.0 / p));
        return OKAY;
    }

    // The values of x in index order: a dense x directly, a sparse one
    // through its logical entries with implicit zeros between them.
    std::vector<double> xs;
    const double* values = nullptr;
    if (x.isDense()) {
        values = x.dense()->data();
    } else {
        xs.assign(n, 0.0);
        const CanonicalEntries entries(*x.sparse());
        for (uint64_t e = 0; e < entries.size(); ++e)
            if (entries.indexAt(e) < n) xs[entries.indexAt(e)] = entries.valueAt(e);
        values = xs.data();
    }
    // Element i of w broadcast to [n - 1]: w's only element, else element i
    // along its last axis.  Only what w holds is read: a w without enough
    // elements is refused, whatever the shape rule let through.
    const uint64_t wLast = w.numel() == 1 ? 1 : (w.ndim() == 0 ? 1 : static_cast<uint64_t>(w.dim(w.ndim() - 1)));
    // With 5 differences, a w of [5] gives wLast = 5, a w of [3] is refused, and a w of one
    // element serves for each difference.
    if (w.numel() == 0 || w.numel() < wLast || (wLast != 1 && wLast < differences)) return SHAPE_MISMATCHED;
    std::vector<double> weights(wLast, 0.0);
    if (w.isDense()) {
        for (uint64_t i = 0; i < wLast; ++i) weights[i] = w.dense()->data()[i];
    } else {
        const CanonicalEntries entries(*w.sparse());
        for (uint64_t e = 0; e < entries.size(); ++e)
            if (entries.indexAt(e) < wLast) weights[entries.indexAt(e)] = entries.valueAt(e);
    }
    // For x = 1, 4, 2 with weight 1 and p = 2 the sum is 9 + 4 = 13, and the root gives about
    // 3.606.
    double sum = 0.0;
    for (uint64_t i = 0; i < differences; ++i) {
        const double wi = wLast == 1 ? weights[0] : weights[i];
        sum += wi * std::pow(std::fabs(values[i + 1] - values[i]), p);
        // Tested inside the loop because a later term of minus infinity, from a negative weight,
        // would turn the sum into NaN and hide the overflow.
        if (sum == std::numeric_limits<double>::infinity()) return ALGEBRAIC_ERROR;
    }
    setScalarResult(result, std::pow(sum, 1.0 / p));
    return OKAY;
}

}  // namespace kernels
