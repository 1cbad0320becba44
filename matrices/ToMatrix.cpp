#include "matrices/ToMatrix.h"

#include <algorithm>
#include <memory>
#include <type_traits>
#include <vector>

#include "CAS/BinaryOp.h"
#include "CAS/Simplify.h"
#include "CAS/UnitaryOp.h"
#include "matrices/COO.h"
#include "matrices/CSC.h"
#include "matrices/Dense.h"
#include "matrices/DiagMatrix.h"
#include "matrices/MatrixProducts.h"
#include "matrices/ScaleMatrix.h"
#include "matrices/ZeroMat.h"

namespace trelm {

namespace {

MatrixPtr asMatrix(const kp::ValuePtr& v) { return std::dynamic_pointer_cast<Matrix>(v); }

// The stored entries of a sparse matrix in row order: entries [start[i],
// start[i + 1]) of `pos` and `col` are the array positions and columns of
// row i's entries, by ascending column, the first stored one only where a
// column repeats a row (the one CSC::at finds).  Two passes over the arrays.
struct RowOrder {
    std::weak_ptr<const kp::Value> owner;
    const int* colPtr = nullptr;
    const int* rowIdx = nullptr;
    int rows = 0, cols = 0, stored = 0;
    std::vector<int> start, pos, col;

    bool describes(const kp::ValuePtr& m, const sparse::CSCData& A) const {
        return !owner.expired() && owner.lock() == m && colPtr == A.colPtr() && rowIdx == A.rowIdx() &&
               rows == A.rows && cols == A.cols && stored == A.colPtr()[A.cols];
    }

    void build(const kp::ValuePtr& m, const sparse::CSCData& A) {
        owner = m;
        colPtr = A.colPtr();
        rowIdx = A.rowIdx();
        rows = A.rows;
        cols = A.cols;
        stored = colPtr[cols];
        // The last column j that placed an entry of each row drops repeats.
        std::vector<int> lastCol(static_cast<std::size_t>(rows), -1);
        start.assign(static_cast<std::size_t>(rows) + 1, 0);
        for (int j = 0; j < cols; ++j)
            for (int k = colPtr[j]; k < colPtr[j + 1]; ++k) {
                const int r = rowIdx[k];
                if (r < 0 || r >= rows || lastCol[static_cast<std::size_t>(r)] == j) continue;
                lastCol[static_cast<std::size_t>(r)] = j;
                ++start[static_cast<std::size_t>(r) + 1];
            }
        for (int r = 0; r < rows; ++r) start[static_cast<std::size_t>(r) + 1] += start[static_cast<std::size_t>(r)];
        pos.assign(static_cast<std::size_t>(start.back()), 0);
        col.assign(pos.size(), 0);
        std::vector<int> next(start.begin(), start.end() - 1);
        std::fill(lastCol.begin(), lastCol.end(), -1);
        for (int j = 0; j < cols; ++j)
            for (int k = colPtr[j]; k < colPtr[j + 1]; ++k) {
                const int r = rowIdx[k];
                if (r < 0 || r >= rows || lastCol[static_cast<std::size_t>(r)] == j) continue;
                lastCol[static_cast<std::size_t>(r)] = j;
                const auto at = static_cast<std::size_t>(next[static_cast<std::size_t>(r)]++);
                pos[at] = k;
                col[at] = j;
            }
    }
};

// The row order of the matrix last split into rows: splitting A x reads
// every row of A in turn, which now costs the row's entries instead of a
// search through every column.  Kept while the same matrix, with the same
// arrays and shape, is read; matrices held by the model are not restructured
// in place.
const RowOrder& rowOrderOf(const kp::ValuePtr& m, const sparse::CSCData& A) {
    thread_local RowOrder order;
    if (!order.describes(m, A)) order.build(m, A);
    return order;
}

// One row of a sparse matrix read straight from its arrays: the splitting of
// A x into its rows reads every row this way, and going through the view's
// and the matrix's virtual element reads made that the slowest part of it.
// Same elements, same order as the general loop below.
bool readCSCRow(const kp::Value& v, std::vector<int>& ri, std::vector<int>& ci, std::vector<double>& vals) {
    const auto* sub = dynamic_cast<const kp::RowSubRangeOp*>(&v);
    if (sub == nullptr || sub->end - sub->start != 1 || v.rows != 1) return false;
    const auto* A = dynamic_cast<const sparse::CSCData*>(sub->child.get());
    // A 1 x 1 operand or a row outside it reads with wrapping: the general loop.
    if (A == nullptr || (A->rows == 1 && A->cols == 1) || sub->start < 0 || sub->start >= A->rows || v.cols != A->cols)
        return false;
    const RowOrder& order = rowOrderOf(sub->child, *A);
    const bool isDouble = A->isDouble();
    const double* dv = isDouble ? A->doubleValues() : nullptr;
    const float* fv = isDouble ? nullptr : A->floatValues();
    const auto r = static_cast<std::size_t>(sub->start);
    for (int p = order.start[r]; p < order.start[r + 1]; ++p) {
        const int k = order.pos[static_cast<std::size_t>(p)];
        const double x = isDouble ? dv[k] : static_cast<double>(fv[k]);
        if (x == 0.0) continue;
        ri.push_back(0);
        ci.push_back(order.col[static_cast<std::size_t>(p)]);
        vals.push_back(x);
    }
    return true;
}

// The elements of a diagonal made from a vector: off the diagonal it reads
// 0, so only the diagonal is read, in the order of the general loop below.
bool readDiagonal(const kp::Value& v, std::vector<int>& ri, std::vector<int>& ci, std::vector<double>& vals) {
    if (dynamic_cast<const kp::DiagOp*>(&v) == nullptr) return false;
    for (int j = 0; j < v.cols && j < v.rows; ++j) {
        const double x = kp::readOperand(v, j, j);
        if (x != 0.0) {
            ri.push_back(j);
            ci.push_back(j);
            vals.push_back(x);
        }
    }
    return true;
}

template <class T>
MatrixPtr constantToMatrix(const kp::Value& v) {
    std::vector<int> ri, ci;
    std::vector<double> vals;
    if (!readCSCRow(v, ri, ci, vals) && !readDiagonal(v, ri, ci, vals))
        for (int j = 0; j < v.cols; ++j)
            for (int i = 0; i < v.rows; ++i) {
                const double x = kp::readOperand(v, i, j);
                if (x != 0.0) {
                    ri.push_back(i);
                    ci.push_back(j);
                    vals.push_back(x);
                }
            }
    const std::size_t count = vals.size();
    if (v.rows == v.cols && count == static_cast<std::size_t>(v.rows)) {
        bool diagonal = true, uniform = true;
        for (std::size_t k = 0; k < count && diagonal; ++k) {
            diagonal = ri[k] == static_cast<int>(k) && ci[k] == static_cast<int>(k);
            uniform = uniform && vals[k] == vals[0];
        }
        if (diagonal) {
            if (uniform) return std::make_shared<ScaleMatrix>(vals[0], v.rows);
            return std::make_shared<DiagMatrix>(vals);
        }
    }
    if (count == 0) return std::make_shared<ZeroMat>(v.rows, v.cols);
    if (v.rows * 0.05 * v.cols > static_cast<double>(count)) {
        // A sparse row, as splitting A x into rows makes one per row, keeps
        // its entries only: compressed columns would hold cols + 1 pointers
        // for each row, the square of the size over all of them.
        if constexpr (std::is_same_v<T, double>)
            if (v.rows == 1) {
                auto s = std::make_shared<sparse::COO<double>>(ri, ci, vals);
                s->growCols(v.cols);
                return s;
            }
        auto s = std::make_shared<sparse::VecCSC<T>>(ri, ci, vals);
        s->growCols(v.cols);
        s->growRows(v.rows);
        return s;
    }
    auto d = std::make_shared<DenseMat<T>>(v.rows, v.cols);
    for (std::size_t k = 0; k < count; ++k) d->set(ri[k], ci[k], vals[k]);
    return d;
}

template <bool Double>
MatrixPtr product(const MatrixPtr& l, const MatrixPtr& r) {
    return Double ? multiplyMatricesToDouble(l, r) : multiplyMatricesToFloat(l, r);
}

template <bool Double>
MatrixPtr valueToMatrix(const kp::ValuePtr& v) {
    if (const auto* ct = dynamic_cast<const kp::ConstantTimesOp*>(v.get())) {
        MatrixPtr m = toMatrix(ct->child, Double);
        m->scale(ct->factor);
        // A copy of a matrix operand keeps its id; the scaled result is
        // another value and takes its own.
        if (asMatrix(ct->child)) m->setId(kp::takeValueId());
        return m;
    }
    if (const auto* t = dynamic_cast<const kp::TimesOp*>(v.get())) {
        MatrixPtr l = asMatrix(t->left), r = asMatrix(t->right);
        if (l && r) return product<Double>(l, r);
        // A mixed product is formed in double in both precisions.
        if (l) return multiplyMatricesToDouble(l, valueToMatrix<true>(t->right));
        if (r) return multiplyMatricesToDouble(valueToMatrix<true>(t->left), r);
        return product<Double>(evalAsMatrix(t->left, Double), evalAsMatrix(t->right, Double));
    }
    return Double ? constantToMatrixDouble(v) : constantToMatrixFloat(v);
}

}  // namespace

MatrixPtr toMatrix(const kp::ValuePtr& v, bool wantDouble) {
    if (!v) return nullptr;
    if (const MatrixPtr m = asMatrix(v)) return m->clone();
    MatrixPtr m = wantDouble ? valueToMatrixDouble(v) : valueToMatrixFloat(v);
    m->growCols(v->cols);
    m->growRows(v->rows);
    return m;
}

MatrixPtr evalAsMatrix(const kp::ValuePtr& v, bool wantDouble) {
    kp::ValuePtr s = kp::simplifyValue(v);
    if (MatrixPtr m = asMatrix(s)) return m;
    return toMatrix(s, wantDouble);
}

MatrixPtr valueToMatrixDouble(const kp::ValuePtr& v) { return valueToMatrix<true>(v); }
MatrixPtr valueToMatrixFloat(const kp::ValuePtr& v) { return valueToMatrix<false>(v); }
MatrixPtr constantToMatrixDouble(const kp::ValuePtr& v) { return constantToMatrix<double>(*v); }
MatrixPtr constantToMatrixFloat(const kp::ValuePtr& v) { return constantToMatrix<float>(*v); }

bool valueAtMostOneNonzeroPerRow(const kp::ValuePtr& v) {
    if (const MatrixPtr m = asMatrix(v)) return m->atMostOneNonzeroPerRow();
    if (const auto* ct = dynamic_cast<const kp::ConstantTimesOp*>(v.get()))
        return ct->factor == 0.0 || valueAtMostOneNonzeroPerRow(ct->child);
    return toMatrix(v, true)->atMostOneNonzeroPerRow();
}

}  // namespace trelm
