// Form operations that go through the expanded coefficient table: joining
// forms side by side or stacked, assembling a form from element forms,
// diagonals, element sums and the coefficient row of a scalar form over a
// fixed layout of variable elements.
#include <cstdint>
#include <vector>

#include "CAS/Linear.h"
#include "CAS/linear/LinearCoefTable.h"
#include "CAS/storage/IndexRange.h"
#include "CAS/storage/VarIndexMap.h"
#include "matrices/Matrix.h"
#include "matrices/ToMatrix.h"
#include "runtime/Exception.h"

namespace kp {

namespace {

// A table entry written outside the result shape would corrupt the rebuilt
// form, so mismatched operands are refused up front.
[[noreturn]] void raiseShape(int line) {
    ZORV_RAISE(DimConsistentException, "CAS/LinearConcat", line,
               "the operands of a concatenation do not have fitting shapes");
}

// Copies the entries of one table into another, moved by (dr, dc). The target's rows and cols stay
// as they are, so the caller must size the table to hold the moved positions. Entries are only
// appended: order and duplicates carry over until a later normalisation.
void appendShifted(LinearCoefTable& out, const LinearCoefTable& in, int dr, int dc, bool dropZeros) {
    for (const LinearCoefEntry& e : in.entries) {
        if (dropZeros && e.value == 0.0) continue;
        LinearCoefEntry moved = e;
        moved.row += dr;
        moved.col += dc;
        out.entries.push_back(std::move(moved));
    }
}

// Entries of one element of a term, all at (0, 0).
LinearCoefTable elementTable(const LinTerm& t, int i, int j) { return t.element(i, j).toTriplets(); }

// Element (i, i) of the term lands at (i, 0), because the diagonal of a square form is returned as
// a column.
void appendSquareDiagEntries(const LinTerm& t, LinearCoefTable& table, const MatrixShape& shape) {
    if (t.rows() == 1 && t.cols() == 1) {
        const LinearCoefTable el = elementTable(t, 0, 0);
        // A 1 x 1 term is broadcast over the whole form, so its single element is on the diagonal
        // once per row: in a 3 x 3 form it goes to rows 0, 1 and 2. Its table is built once and
        // reused.
        for (int i = 0; i < shape.rows; ++i) appendShifted(table, el, i, 0, true);
        return;
    }
    for (int i = 0; i < t.rows(); ++i) appendShifted(table, elementTable(t, i, i), i, 0, true);
}

// The opposite direction: element k of a row or column goes to (k, k) of a square result.
void appendVectorDiagEntries(const LinTerm& t, LinearCoefTable& table, const MatrixShape& shape) {
    if (t.rows() == 1 && t.cols() == 1) {
        const LinearCoefTable el = elementTable(t, 0, 0);
        // One of the two extents is 1 here, so their product is the vector's length.
        for (int i = 0; i < shape.rows * shape.cols; ++i) appendShifted(table, el, i, i, true);
        return;
    }
    if (t.cols() == 1) {
        for (int i = 0; i < t.rows(); ++i) appendShifted(table, elementTable(t, i, 0), i, i, true);
        return;
    }
    for (int i = 0; i < t.cols(); ++i) appendShifted(table, elementTable(t, 0, i), i, i, true);
}

// Position of element k of the variable in the layout (-1 when absent).
int positionAt(const IndexRangeList& positions, int k) {
    return static_cast<int>(rangesIndexAt(positions, static_cast<std::uint64_t>(k)));
}

// Compressed columns: the entries of column k are rows[p] and values[p] for p from starts[k] up
// to, not including, starts[k + 1]. Loops over columns therefore stop one short of starts.size().
struct Csc {
    std::vector<int> starts, rows;
    std::vector<double> values;
};

Csc compressed(const ValuePtr& v) {
    Csc c;
    trelm::toMatrix(v, true)->toCSC(c.starts, c.rows, c.values, 0);
    return c;
}

// Appends one (layout position, coefficient) pair per contributing variable element. Equal
// positions are not merged here, so an element met twice gives two pairs whose values add up.
void appendTermPairs(const LinTerm& t, const std::vector<MemoryRanges>& layout, std::vector<int>& columns,
                     std::vector<double>& values) {
    const int kind = t.kind();
    if (kind == 0 || kind == 4) return;
    const IndexRangeList pos = varPositions(layout, t.var);
    const int m = t.var.rows();
    auto add = [&](int col, double v) {
        columns.push_back(col);
        values.push_back(v);
    };
    if (kind == 1 && !t.left) {
        // Without a left operand every element has the same coefficient, so the half-open position
        // ranges are walked directly, with no lookup per element.
        for (const IndexRange& r : pos)
            for (std::uint64_t p = r.begin; p < r.end; ++p) add(static_cast<int>(p), t.coef);
        return;
    }
    if (kind == 1 || kind == 2) {
        const Csc a = compressed(kind == 1 ? t.left : t.right);
        for (std::size_t col = 0; col + 1 < a.starts.size(); ++col)
            for (int p = a.starts[col]; p < a.starts[col + 1]; ++p) {
                if (a.values[p] == 0.0) continue;
                // In L * x the column of L selects the element of x, in x * R the row of R does.
                // With L = [2 0 3] and coef 2, element 0 gets 4, element 2 gets 6 and the zero is
                // skipped.
                const int k = kind == 1 ? static_cast<int>(col) : a.rows[p];
                add(positionAt(pos, k), a.values[p] * t.coef);
            }
        return;
    }
    if (kind == 3) {
        const Csc l = compressed(t.left), rr = compressed(t.right);
        for (std::size_t i = 0; i + 1 < l.starts.size(); ++i)
            for (int p = l.starts[i]; p < l.starts[i + 1]; ++p) {
                if (l.values[p] == 0.0) continue;
                for (std::size_t c = 0; c + 1 < rr.starts.size(); ++c)
                    for (int q = rr.starts[c]; q < rr.starts[c + 1]; ++q) {
                        if (rr.values[q] == 0.0) continue;
                        // Column i of the left operand and row j of the right one meet at element
                        // (i, j) of the variable, numbered column by column as i + j * m. With m =
                        // 2, (1, 2) is element 5.
                        add(positionAt(pos, static_cast<int>(i) + rr.rows[q] * m), rr.values[q] * l.values[p] * t.coef);
                    }
            }
        return;
    }
    if (kind == 5) {
        const Csc l = compressed(t.left);
        // Here the operand is laid out like the variable itself: its entry (r, i) weighs variable
        // element r + i * m.
        for (std::size_t i = 0; i + 1 < l.starts.size(); ++i)
            for (int p = l.starts[i]; p < l.starts[i + 1]; ++p)
                if (l.values[p] != 0.0) add(positionAt(pos, l.rows[p] + static_cast<int>(i) * m), l.values[p] * t.coef);
    }
}

}  // namespace

// Joins the forms left to right when sideBySide is non-zero, otherwise top to bottom. An empty
// list leaves the default form.
Linear::Linear(const std::vector<Linear>& forms, int sideBySide) {
    if (forms.empty()) return;
    if (forms.size() == 1) {
        *this = forms.front();
        return;
    }
    LinearCoefTable table;
    table.rows = forms.front().rows();
    table.cols = forms.front().cols();
    // The joined extent restarts at zero and grows with each operand, so it doubles as the next
    // operand's offset: widths 2 and 3 fill columns 0-1 and 2-4. The offset must be read before
    // the extent grows.
    if (sideBySide != 0) table.cols = 0;
    else table.rows = 0;
    for (const Linear& f : forms) {
        if (sideBySide != 0 && f.rows() != forms.front().rows()) raiseShape(140);
        if (sideBySide == 0 && f.cols() != forms.front().cols()) raiseShape(141);
        const int dr = sideBySide != 0 ? 0 : table.rows;
        const int dc = sideBySide != 0 ? table.cols : 0;
        appendShifted(table, f.toTriplets(), dr, dc, true);
        if (sideBySide != 0) table.cols += f.cols();
        else table.rows += f.rows();
    }
    *this = linearFromTriplets(table);
}

Linear reshapeLinear(const std::vector<Linear>& forms, int rows, int cols, bool columnMajor) {
    // The product is taken in size_t so that large extents do not overflow int.
    if (rows < 1 || cols < 1 || forms.size() != static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols))
        raiseShape(160);
    LinearCoefTable table;
    table.rows = rows;
    table.cols = cols;
    std::size_t next = 0;
    const int outer = columnMajor ? cols : rows, inner = columnMajor ? rows : cols;
    for (int i = 0; i < outer; ++i)
        for (int j = 0; j < inner; ++j) {
            const Linear& f = forms[next++];
            if (f.rows() != 1 || f.cols() != 1) raiseShape(168);
            // With two rows and two columns, forms[1] goes to (1, 0) in column-major order and to
            // (0, 1) otherwise. Zeros may pass because normalize() below removes them.
            appendShifted(table, f.toTriplets(), columnMajor ? j : i, columnMajor ? i : j, false);
        }
    table.normalize();
    return linearFromTriplets(table);
}

Linear Linear::diag() const {
    const int r = rows(), c = cols();
    if (r == 1 && c == 1) return *this;
    LinearCoefTable table;
    const MatrixShape sh(r, c);
    if (r == c) {
        table.rows = r;
        table.cols = 1;
        for (const LinTerm& t : terms) appendSquareDiagEntries(t, table, sh);
    } else if (r == 1 || c == 1) {
        const int n = r * c;
        table.rows = n;
        table.cols = n;
        for (const LinTerm& t : terms) appendVectorDiagEntries(t, table, sh);
        // The constant belongs on the diagonal only, so it is written entry by entry; as the
        // form's constant it would also fill the off-diagonal elements.
        if (constant != 0.0)
            for (int i = 0; i < n; ++i) table.addEntry(i, i, constantMemory(), 0, constant);
    } else {
        // A diagonal of a non-square matrix has no agreed meaning for forms.
        raiseShape(191);
    }
    table.normalize();
    Linear out = linearFromTriplets(table);
    // In the square case every element of the result column holds the constant, so it can be added
    // to the form as a whole.
    if (r == c) out.constant += constant;
    out.simplify();
    return out;
}

Linear Linear::sumElements() const {
    const int r = rows(), c = cols();
    if (r == 1 && c == 1) return *this;
    const double count = static_cast<double>(r) * static_cast<double>(c);
    // The table keeps its default 1 x 1 shape, which sends the rebuilding through the scalar path.
    LinearCoefTable table;
    if (constant != 0.0) table.addEntry(0, 0, constantMemory(), 0, constant * count);
    for (const LinTerm& t : terms) {
        const LinearCoefTable tt = t.toTriplets();
        // A smaller term (one element, a row or a column) repeats over the
        // axes it is broadcast along.
        const MatrixShape ts = t.shape();
        // In a 3 x 4 form a 3 x 1 term counts 4 times, a 1 x 1 term 12 times and a full-size term
        // once.
        const double repeats =
            (ts.rows == r ? 1.0 : static_cast<double>(r)) * (ts.cols == c ? 1.0 : static_cast<double>(c));
        for (const LinearCoefEntry& e : tt.entries) {
            LinearCoefEntry moved = e;
            moved.row = 0;
            moved.col = 0;
            moved.value *= repeats;
            table.entries.push_back(std::move(moved));
        }
    }
    table.normalize();
    return linearFromTriplets(table);
}

// The two vectors grow in step and are appended to, not cleared. The constant comes last, under
// column -1.
void Linear::appendMatrixTriplets(const std::vector<MemoryRanges>& layout, std::vector<int>& columns,
                                  std::vector<double>& values) const {
    for (const LinTerm& t : terms) appendTermPairs(t, layout, columns, values);
    if (constant != 0.0) {
        columns.push_back(-1);
        values.push_back(constant);
    }
}

}  // namespace kp
