/*
 * Expands a linear form into coefficient arrays grouped by storage block, and evaluates such an
 * expansion at a point. Terms that are direct products of the form's own shape are read from their
 * matrix entries, and the rest go through a generic table that can spread a 1 x 1 term over the
 * form. Both routes append to the same blocks without merging, so evaluation accumulates with +=
 * and repeated entries add up.
 */
#include "Model/ZORV/verdicts/RowCoefficients.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>

#include "CAS/Linear.h"
#include "CAS/linear/LinTerm.h"
#include "CAS/linear/LinearCoefTable.h"
#include "Model/ZORV/KPSolution.h"
#include "matrices/ToMatrix.h"

namespace kp {

namespace {

// Appends terms to the referenced result, which must outlive the builder. index_ maps a block's
// Memory to its place in out_.blocks, so terms on the same storage share a block.
class Builder {
public:
    explicit Builder(RowCoefficients& out) : out_(out) {}

    // The index stored for a new block is the list's size before the append. The returned
    // reference lasts until the next new block, since the vector may then reallocate.
    RowBlock& blockOf(const Memory& m) {
        auto [it, fresh] = index_.emplace(m, out_.blocks.size());
        if (fresh) {
            out_.blocks.emplace_back();
            out_.blocks.back().memory = m;
        }
        return out_.blocks[it->second];
    }

    // L·x or x alone, of the form's shape, from the stored entries of L.
    void addProduct(const LinTerm& t) {
        RowBlock& b = blockOf(t.var.memory());
        const std::vector<std::int64_t> idx = logicalElementIndices(t.var);
        const int xr = t.var.rows(), xc = t.var.cols(), rows = out_.rows;
        const auto element = [&](int r, int c) {
            // Column-major position within the variable: with 3 rows, r = 1 and c = 2 give 7. idx
            // then turns it into a storage element.
            const std::size_t k = static_cast<std::size_t>(r) + static_cast<std::size_t>(c) * xr;
            if (k >= idx.size()) throw std::out_of_range("a term reads an element beyond its variable");
            return static_cast<std::int32_t>(idx[k]);
        };
        if (!t.left) {
            for (int c = 0; c < xc; ++c)
                for (int r = 0; r < xr; ++r) push(b, r + c * rows, element(r, c), t.coef);
            return;
        }
        std::vector<int> lr, lc;
        std::vector<double> lv;
        trelm::toMatrix(t.left, true)->appendTriplets(lr, lc, lv);
        reserve(b, lv.size() * static_cast<std::size_t>(xc));
        // Each entry of L acts once per column of x. In a form of 2 rows, with x having 2 columns,
        // an entry 4 at row 0, column 2 and coef 0.5 gives value 2 at positions 0 and 2, on x's
        // elements (2, 0) and (2, 1).
        for (std::size_t k = 0; k < lv.size(); ++k)
            for (int j = 0; j < xc; ++j) push(b, lr[k] + j * rows, element(lc[k], j), lv[k] * t.coef);
    }

    // Any other term through its own table; a 1 x 1 term counts at every
    // position of a larger form.
    void addThroughTable(const LinTerm& t) {
        const LinearCoefTable table = t.toTriplets();
        const bool broadcast = table.rows * table.cols == 1 && out_.positions() > 1;
        const Memory& cm = constantMemory();
        for (const LinearCoefEntry& e : table.entries) {
            const int own = e.row + e.col * out_.rows;
            // Entries on the constant's memory go to the constant part and never create a block.
            if (e.memory == cm) {
                if (broadcast)
                    for (double& c : out_.constant) c += e.value;
                else
                    out_.constant.at(static_cast<std::size_t>(own)) += e.value;
                continue;
            }
            RowBlock& b = blockOf(e.memory);
            if (!broadcast) {
                push(b, own, e.index, e.value);
                continue;
            }
            for (std::size_t p = 0; p < out_.positions(); ++p) push(b, static_cast<std::int32_t>(p), e.index, e.value);
        }
    }

private:
    static void push(RowBlock& b, std::int64_t position, std::int32_t element, double value) {
        // Zeros are dropped, but the block already exists by then, so formAtPoint still needs the
        // point to hold its values.
        if (value == 0.0) return;
        b.position.push_back(static_cast<std::int32_t>(position));
        b.element.push_back(element);
        b.value.push_back(value);
    }
    // Room for `more` entries, growing by doubling: an exact reserve at
    // every row would copy the whole block each time.
    template <class V>
    static void grow(V& v, std::size_t more) {
        // With 100 entries in a full array and 10 more to come, this reserves 200 rather than 110.
        if (v.capacity() < v.size() + more) v.reserve(std::max(v.size() + more, 2 * v.capacity()));
    }
    static void reserve(RowBlock& b, std::size_t more) {
        grow(b.position, more);
        grow(b.element, more);
        grow(b.value, more);
    }

    RowCoefficients& out_;
    std::map<Memory, std::size_t> index_;
};

// A one-element block has its one value whatever the index says.
std::size_t valueIndex(const Memory& m, std::size_t element, std::size_t count) {
    // blockValuesAt supplies a single double for such a block, so another index would read past
    // it.
    if (m.size == 1) return 0;
    if (element >= count) throw std::out_of_range("the point has no value of a block");
    return element;
}

bool isDirectProduct(const LinTerm& t, const RowCoefficients& out) {
    // The shape test keeps a 1 x 1 term of a larger form out of addProduct, which does no
    // broadcasting.
    return t.kind() == 1 && t.hasVar() && t.shape() == MatrixShape(out.rows, out.cols);
}

}  // namespace

RowCoefficients rowCoefficientsOf(const Linear& form) {
    RowCoefficients out;
    out.rows = form.rows();
    out.cols = form.cols();
    // The form's constant is set at each position first; constants from term tables are added on
    // top.
    out.constant.assign(out.positions(), form.constant);
    Builder builder(out);
    for (const LinTerm& t : form.terms) {
        if (isDirectProduct(t, out))
            builder.addProduct(t);
        else
            builder.addThroughTable(t);
    }
    return out;
}

// The result points either at the caller's scalar or into the point's own vector, so it is valid
// only while that storage lives unchanged.
const double* blockValuesAt(const KPSolution& point, const Memory& m, double& scalar, std::size_t& count) {
    if (m.size == 1) {
        auto it = point.scalarValues.find(m);
        if (it == point.scalarValues.end()) throw std::out_of_range("the point has no value of a block");
        scalar = it->second;
        count = 1;
        return &scalar;
    }
    auto it = point.vectorValues.find(m);
    if (it == point.vectorValues.end()) throw std::out_of_range("the point has no value of a block");
    count = it->second.size();
    return it->second.data();
}

FormAtPoint formAtPoint(const RowCoefficients& form, const KPSolution& point, bool withConstant) {
    const std::size_t n = form.positions();
    FormAtPoint out{withConstant ? form.constant : std::vector<double>(n, 0.0), std::vector<double>(n, 0.0),
                    std::vector<double>(n, 0.0)};
    out.value.resize(n, 0.0);
    for (const RowBlock& b : form.blocks) {
        double scalar = 0.0;
        std::size_t count = 0;
        const double* x = blockValuesAt(point, b.memory, scalar, count);
        for (std::size_t k = 0; k < b.value.size(); ++k) {
            const auto p = static_cast<std::size_t>(b.position[k]);
            const auto e = static_cast<std::size_t>(b.element[k]);
            if (p >= n) continue;
            // Entries a = 2 and a = -2 on x = 3 at one position give value 0, coefficients 4 and
            // terms 12, so the absolute sums keep the scale that cancellation hides.
            const double a = b.value[k], t = a * x[valueIndex(b.memory, e, count)];
            out.value[p] += t;
            out.coefficients[p] += std::abs(a);
            out.terms[p] += std::abs(t);
        }
    }
    return out;
}

}  // namespace kp
