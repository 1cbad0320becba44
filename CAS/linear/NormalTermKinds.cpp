// Solver normal forms of linear forms: one kind for all terms, plain matrix
// products, column stacking and whole-block variables.
#include <memory>
#include <utility>
#include <vector>

#include "CAS/Linear.h"
#include "CAS/UnitaryOp.h"
#include "CAS/linear/LinearCoefTable.h"
#include "CAS/values/ValueArith.h"
#include "matrices/CSC.h"
#include "matrices/Dense.h"
#include "matrices/MatrixBuild.h"
#include "matrices/RowPermutationMatrix.h"
#include "matrices/ToMatrix.h"

namespace kp {

namespace {

void takeOver(Linear& to, Linear&& from) {
    to.terms = std::move(from.terms);
    to.constant = from.constant;
    to.flag = from.flag;
}

// vec(L)^T: the elements of L, column after column, as one row.
ValuePtr vecRow(const ValuePtr& L) {
    const trelm::MatrixPtr m = trelm::evalAsMatrix(L, true);
    std::vector<double> a;
    a.reserve(static_cast<std::size_t>(m->rows) * static_cast<std::size_t>(m->cols));
    for (int j = 0; j < m->cols; ++j)
        for (int i = 0; i < m->rows; ++i) a.push_back(m->at(i, j));
    const int n = static_cast<int>(a.size());
    return std::make_shared<trelm::DenseMat<double>>(1, n, std::move(a));
}

// A one-element variable repeated over the term (a scalar times a row of
// constants): every element is a number times that variable, so the stacked
// term is the column of those numbers times it.
void stackOneElementColumns(LinTerm& t) {
    const MatrixShape s = t.shape();
    std::vector<double> numbers;
    numbers.reserve(static_cast<std::size_t>(s.rows) * static_cast<std::size_t>(s.cols));
    for (int c = 0; c < s.cols; ++c)
        for (int r = 0; r < s.rows; ++r) numbers.push_back(t.element(r, c).coef);
    t.left = std::make_shared<trelm::DenseMat<double>>(s.rows * s.cols, 1, std::move(numbers));
    t.leftOp = kTermMatrixProduct;
    t.right = nullptr;
    t.coef = 1.0;
}

}  // namespace

// ---- terms ----

void LinTerm::toPlainProduct() {
    canonicalize();
    if (!left) return;
    if (leftOp == kTermInnerProduct) {
        left = vecRow(left);
        leftOp = kTermMatrixProduct;
        var.flattenToColumn();
    } else if (leftOp == kTermDotProduct) {
        left = makeDiag(left);
        leftOp = kTermMatrixProduct;
    }
}

void LinTerm::stackColumns() {
    const int a = cols();
    if (a <= 1) return;
    if (!hasVar()) {
        // A constant block stacks into its own column vector, so it keeps
        // matching the stacked variable terms.
        if (left) left = trelm::toMatrix(left, true)->vectorize(true);
        return;
    }
    if (var.rows() == 1 && var.cols() == 1) {
        stackOneElementColumns(*this);
        return;
    }
    IndexRangeList stacked;
    for (int c = 0; c < a; ++c) {
        const IndexRangeList col = var.colAt(c).ranges();
        stacked.insert(stacked.end(), col.begin(), col.end());
    }
    var = Var(Memory(var.memory()), std::move(stacked));
    if (left) left = checkedValue(std::make_shared<DiagBlockOp>(a * left->rows, a * left->cols, left));
}

void LinTerm::toWholeMemory() {
    // A variable-less term has no selection to move into its operand.
    if (!hasVar()) return;
    const Memory m = memory();
    const int size = static_cast<int>(m.size);
    const int r = var.rows(), c = var.cols();
    if (var.view->isWhole() && r * c == size) {
        var = Var(m, r, c);
        return;
    }
    const std::vector<std::int64_t> idx = var.elementIndices();
    const int n = static_cast<int>(idx.size());
    bool identity = n == size;
    for (int k = 0; identity && k < n; ++k) identity = idx[static_cast<std::size_t>(k)] == k;
    if (identity) {
        var = Var(m, var.ranges(), r * c, 1);
        return;
    }
    // A sparse coefficient times the selection is its own entries moved to
    // the selected columns: read so, without a product whose compressed
    // columns would span the whole storage for every row.
    if (const auto L = std::dynamic_pointer_cast<trelm::sparse::CSCData>(left); L && L->cols == n) {
        trelm::MatrixTriplets t = L->toTriplets();
        for (int& col : t.cols) col = static_cast<int>(idx[static_cast<std::size_t>(col)]);
        left = trelm::buildMatrixFromTriplets(t.rows, t.cols, t.values, L->rows, size);
        var = Var(m);
        return;
    }
    std::vector<trelm::RowEntry> entries;
    entries.reserve(idx.size());
    for (std::int64_t i : idx) entries.push_back({static_cast<int>(i), 1.0});
    ValuePtr P = trelm::toMatrix(trelm::makeRowPermutationMatrix(n, size, entries), true);
    left = left ? valueTimes(left, P) : P;
    var = Var(m);
}

// ---- forms ----

Linear& Linear::toPlainProducts() {
    if (kindSummary() >= 2)
        for (LinTerm& t : terms) t.toPlainProduct();
    return *this;
}

Linear& Linear::normalizeTermKinds() {
    const int k = kindSummary();
    if (k <= 1) return *this;
    if (k == 3 || k == 6) {
        takeOver(*this, linearFromTriplets(toTriplets()));
        if (kindSummary() < 2) return *this;
        return toPlainProducts();
    }
    if (k == 4 && cols() > 1) {
        Linear rebuilt = vectorize();
        if (rebuilt.kindSummary() > 1)
            for (LinTerm& t : rebuilt.terms) t.toPlainProduct();
        takeOver(*this, std::move(rebuilt));
        return *this;
    }
    return toPlainProducts();
}

Linear& Linear::rowTermsToColumns() {
    if (kindSummary() == 1 && cols() > 1)
        for (LinTerm& t : terms) t.stackColumns();
    return *this;
}

Linear& Linear::toAxForm() {
    for (LinTerm& t : terms) t.toWholeMemory();
    return *this;
}

}  // namespace kp
