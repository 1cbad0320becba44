// Cutting a kp::LinTerm into columns, rows, elements and element splits.
#include <functional>

#include "CAS/UnitaryOp.h"
#include "CAS/linear/LinTerm.h"
#include "matrices/ToMatrix.h"

namespace kp {

namespace {

ValuePtr colOf(const ValuePtr& v, int j) { return makeColSubRange(j, j + 1, v); }
ValuePtr rowOf(const ValuePtr& v, int i) { return makeRowSubRange(i, i + 1, v); }
ValuePtr asMatrixValue(const ValuePtr& v) { return trelm::toMatrix(v, true); }
double elementOf(const ValuePtr& v, int i, int j) { return readOperand(*v, i, j); }

// Element (i, j) of a variable read with broadcasting: a dimension of size
// 1 is read at index 0 (L .* x with x narrower than L).
Var varAt(const Var& x, int i, int j) { return x.getAt(x.rows() == 1 ? 0 : i, x.cols() == 1 ? 0 : j); }
// Column j / row i of an element-wise factor; a factor of one column / row
// is broadcast and stays whole.
ValuePtr dotCol(const ValuePtr& v, int j) { return v->cols == 1 ? v : colOf(v, j); }
ValuePtr dotRow(const ValuePtr& v, int i) { return v->rows == 1 ? v : rowOf(v, i); }
Var dotColVar(const Var& x, int j) { return x.cols() == 1 ? x : x.colAt(j); }
Var dotRowVar(const Var& x, int i) { return x.rows() == 1 ? x : x.rowAt(i); }

// A variable without a view is neither one by one nor larger, so the two tests are not opposites.
bool oneByOneView(const Var& x) { return x.view && x.view->rows() == 1 && x.view->cols() == 1; }
bool largerView(const Var& x) { return x.view && !oneByOneView(x); }

LinTerm constantTerm(double c) {
    LinTerm t;
    t.coef = c;
    return t;
}

// rows x cols empty terms, filled through `make` at the layout position.
std::vector<LinTerm> splitGrid(int rows, int cols, bool columnMajor, const std::function<LinTerm(int, int)>& make) {
    // The cast makes the product run in size_t, beyond the range of int.
    std::vector<LinTerm> out(static_cast<std::size_t>(rows) * cols);
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) {
            // In a 2 x 3 grid, element (0, 1) lands at 0 + 1 * 2 = 2 column by column and at 0 * 3
            // + 1 = 1 row by row.
            const std::size_t at = columnMajor ? static_cast<std::size_t>(r) + static_cast<std::size_t>(c) * rows
                                               : static_cast<std::size_t>(r) * cols + c;
            out[at] = make(r, c);
        }
    return out;
}

}  // namespace

// Column j of L x R is L x (column j of R), so the cut falls on the rightmost part that has
// columns: R, else a variable larger than 1 x 1, else L. Element-wise partners have to be cut at
// the same j, or their shapes would no longer match.
LinTerm LinTerm::column(int j) const {
    if (j == 0 && cols() == 1) return *this;
    ValuePtr L = left, R = right;
    Var x = var;
    bool leftCut = false;
    if (R) {
        R = rightOp == kTermDotProduct ? dotCol(R, j) : colOf(R, j);
    } else if (largerView(x)) {
        x = leftOp == kTermDotProduct ? dotColVar(x, j) : x.colAt(j);
    } else if (hasVar()) {
        // A 1 x 1 variable has nothing to cut, so the columns of the result are those of L.
        if (L && leftOp == kTermMatrixProduct) {
            L = colOf(L, j);
            leftCut = true;
        }
    } else if (L) {
        L = colOf(L, j);
        leftCut = true;
    }
    // In x .* R the first branch has cut R alone; the variable follows here.
    if (largerView(x) && right && rightOp == kTermDotProduct) x = dotColVar(x, j);
    // leftCut guards against a second cut: L would have one column by then, and j would index past
    // it.
    if (L && leftOp == kTermDotProduct && !leftCut) L = dotCol(L, j);
    return LinTerm(coef, L, leftOp, x, rightOp, R);
}

// The mirror of column(): row i of L x R is (row i of L) x R, so the cut falls on the leftmost
// part that has rows, and rightCut plays the part of leftCut.
LinTerm LinTerm::row(int i) const {
    if (i == 0 && rows() == 1) return *this;
    ValuePtr L = left, R = right;
    Var x = var;
    bool rightCut = false;
    if (L) {
        L = leftOp == kTermDotProduct ? dotRow(L, i) : rowOf(L, i);
    } else if (largerView(x)) {
        x = rightOp == kTermDotProduct ? dotRowVar(x, i) : x.rowAt(i);
    } else if (hasVar()) {
        if (R && rightOp == kTermMatrixProduct) {
            R = rowOf(R, i);
            rightCut = true;
        }
    } else if (R) {
        R = rowOf(R, i);
        rightCut = true;
    }
    // In L .* x the first branch has cut L alone, so the variable is cut to the same row here.
    if (largerView(x) && left && leftOp == kTermDotProduct) x = dotRowVar(x, i);
    if (R && rightOp == kTermDotProduct && !rightCut) R = dotRow(R, i);
    return LinTerm(coef, L, leftOp, x, rightOp, R);
}

// The kinds as handled here: 0 is a constant, 1 is L x or a bare x, 2 is x R, 3 is L x R and 4 is
// L .* x. Each result is again a linear term, of shape 1 x 1.
LinTerm LinTerm::element(int i, int j) const {
    const MatrixShape s = shape();
    if (s.rows == 1 && s.cols == 1) return *this;
    switch (kind()) {
        // A constant without a factor has the value coef at every position.
        case 0: return constantTerm(left ? coef * elementOf(left, i, j) : coef);
        case 1:
            if (!left) return LinTerm(coef, var.getAt(i, j));
            // A 1 x 1 variable has no column j > 0: the element is
            // L(i, j) times the variable.
            if (oneByOneView(var)) return LinTerm(coef * elementOf(left, i, j), var);
            // Element (i, j) of L x is row i of L times column j of x, so the new term refers to
            // that one column of the variable.
            return LinTerm(coef, asMatrixValue(rowOf(left, i)), leftOp, var.colAt(j), rightOp, nullptr);
        case 2:
            // With a 1 x 1 variable the element is R(i, j) times the variable; there is no row i >
            // 0 to cut.
            if (oneByOneView(var)) return LinTerm(coef * elementOf(right, i, j), var);
            return LinTerm(coef, nullptr, leftOp, var.rowAt(i), rightOp, asMatrixValue(colOf(right, j)));
        case 3:
            // Every element of x can contribute to (L x R)(i, j), so the variable stays whole
            // between the cut factors.
            return LinTerm(coef, asMatrixValue(rowOf(left, i)), leftOp, var, rightOp, asMatrixValue(colOf(right, j)));
        case 4: return LinTerm(coef * elementOf(left, i, j), varAt(var, i, j));
        default: return LinTerm();
    }
}

std::vector<LinTerm> LinTerm::splitConstant(bool columnMajor) const {
    // Without a factor there is no grid to walk, so the list holds a single term.
    if (!left) return {constantTerm(coef)};
    return splitGrid(left->rows, left->cols, columnMajor,
                     [&](int r, int c) { return constantTerm(coef * elementOf(left, r, c)); });
}

std::vector<LinTerm> LinTerm::splitProduct(bool columnMajor) const {
    // Has to come before the cuts below, since a 1 x 1 variable has no column c > 0 while the
    // result is as wide as L.
    if (left && oneByOneView(var))
        return splitGrid(left->rows, left->cols, columnMajor,
                         [&](int r, int c) { return LinTerm(coef * elementOf(left, r, c), var); });
    const MatrixShape s = shape();
    if (!left)
        return splitGrid(s.rows, s.cols, columnMajor, [&](int r, int c) { return LinTerm(coef, var.getAt(r, c)); });
    // Rows of L and columns of x are cut once and reused over the grid: a 100 x 50 result takes
    // 150 cuts instead of two for each of its 5000 elements.
    std::vector<ValuePtr> rowsOfL;
    for (int r = 0; r < s.rows; ++r) rowsOfL.push_back(rowOf(left, r));
    std::vector<Var> colsOfX;
    for (int c = 0; c < s.cols; ++c) colsOfX.push_back(var.colAt(c));
    return splitGrid(s.rows, s.cols, columnMajor,
                     [&](int r, int c) { return LinTerm(coef, rowsOfL[r], colsOfX[c]); });
}

// The counterpart of splitProduct for x R: element (r, c) is row r of x times column c of R, with
// the cuts again made ahead of the grid.
std::vector<LinTerm> LinTerm::splitRightProduct(bool columnMajor) const {
    if (oneByOneView(var))
        return splitGrid(right->rows, right->cols, columnMajor,
                         [&](int r, int c) { return LinTerm(coef * elementOf(right, r, c), var); });
    const MatrixShape s = shape();
    std::vector<Var> rowsOfX;
    for (int r = 0; r < s.rows; ++r) rowsOfX.push_back(var.rowAt(r));
    std::vector<ValuePtr> colsOfR;
    for (int c = 0; c < s.cols; ++c) colsOfR.push_back(colOf(right, c));
    return splitGrid(s.rows, s.cols, columnMajor, [&](int r, int c) {
        return LinTerm(coef, nullptr, kTermMatrixProduct, rowsOfX[r], kTermMatrixProduct, colsOfR[c]);
    });
}

std::vector<LinTerm> LinTerm::splitElementwise(bool columnMajor) const {
    // Per element of the result: the variable's view, or wider when the
    // factor broadcasts the variable.
    const MatrixShape s = shape();
    // A broadcast variable element may appear in several terms: with L of 2 x 3 and x of 2 x 1,
    // x(0, 0) is used by all three terms of row 0.
    return splitGrid(s.rows, s.cols, columnMajor,
                     [&](int r, int c) { return LinTerm(coef * elementOf(left, r, c), varAt(var, r, c)); });
}

// The inner product is one scalar, the sum of L(i, j) x(i, j), so it yields one term: the vector
// of L times x flattened to a column. The layout has no effect on a list of one.
std::vector<LinTerm> LinTerm::splitInnerProduct(bool) const {
    Var flat = var;
    flat.flattenToColumn();
    return {LinTerm(coef, makeVec(left, false), kTermMatrixProduct, flat, kTermMatrixProduct, nullptr)};
}

std::vector<LinTerm> LinTerm::splitElements(bool columnMajor) const {
    switch (kind()) {
        case 0: return splitConstant(columnMajor);
        case 1: return splitProduct(columnMajor);
        case 2: return splitRightProduct(columnMajor);
        case 4: return splitElementwise(columnMajor);
        case 5: return splitInnerProduct(columnMajor);
        // Kind 3, L x R, comes here and is cut anew for each element through element().
        default: {
            const MatrixShape s = shape();
            return splitGrid(s.rows, s.cols, columnMajor, [&](int r, int c) { return element(r, c); });
        }
    }
}

}  // namespace kp
