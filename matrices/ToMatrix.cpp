/*
 * Turns a value expression into a concrete matrix. Scalings and products are handled structurally,
 * recursing into their operands; any other value is read into a list of nonzeros, whose count and
 * positions pick the storage class. toMatrix gives the caller a matrix of its own, while
 * evalAsMatrix simplifies first and may hand back a shared one.
 */
#include "matrices/ToMatrix.h"

#include <algorithm>
#include <memory>
#include <type_traits>
#include <vector>

#include "CAS/BinaryOp.h"
#include "CAS/UnitaryOp.h"
#include "CAS/values/Simplify.h"
#include "matrices/COO.h"
#include "matrices/CSC.h"
#include "matrices/Dense.h"
#include "matrices/DiagMatrix.h"
#include "matrices/MatrixProducts.h"
#include "matrices/ScaleMatrix.h"
#include "matrices/SparseRows.h"
#include "matrices/ZeroMat.h"

namespace trelm {

namespace {

// Null when v is not a matrix; otherwise the same object under shared ownership, not a copy.
MatrixPtr asMatrix(const kp::ValuePtr& v) { return std::dynamic_pointer_cast<Matrix>(v); }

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
    // A reader that declines appends nothing, so the next one, or the full column-by-column scan,
    // starts from empty lists.
    if (!readSparseRow(v, ri, ci, vals) && !readDiagonal(v, ri, ci, vals))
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
    // n nonzeros in an n x n value are a full diagonal exactly when entry k sits at (k, k), given
    // the ascending order of the lists. For 3 x 3, diagonal 2, 2, 2 becomes a ScaleMatrix and 2,
    // 5, 2 a DiagMatrix; 2, 0, 2 has only two entries and falls through.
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
    // Sparse below 5 percent: a 100 x 40 value with 199 nonzeros is stored sparsely, one with 200
    // densely. Multiplying by 0.05 first keeps the product in double, clear of int overflow.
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
        // The triplets reach only as far as the last nonzero row and column, so the shape is set
        // from v.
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
        // toMatrix clones a matrix operand, so scaling in place leaves the operand unchanged.
        // Nested factors unwind here: 2 * (3 * M) first yields 3 M, then 6 M.
        MatrixPtr m = toMatrix(ct->child, Double);
        m->scale(ct->factor);
        // A copy of a matrix operand keeps its id; the scaled result is
        // another value and takes its own.
        if (asMatrix(ct->child)) m->setId(kp::takeValueId());
        return m;
    }
    if (const auto* t = dynamic_cast<const kp::TimesOp*>(v.get())) {
        // Operands that are already matrices enter the product directly, without a clone.
        MatrixPtr l = asMatrix(t->left), r = asMatrix(t->right);
        if (l && r) return product<Double>(l, r);
        // A mixed product is formed in double in both precisions.
        if (l) return multiplyMatricesToDouble(l, valueToMatrix<true>(t->right));
        if (r) return multiplyMatricesToDouble(valueToMatrix<true>(t->left), r);
        // Neither side is a matrix yet, so each is simplified before conversion, which may expose
        // a matrix that can be used as it stands.
        return product<Double>(evalAsMatrix(t->left, Double), evalAsMatrix(t->right, Double));
    }
    return Double ? constantToMatrixDouble(v) : constantToMatrixFloat(v);
}

}  // namespace

MatrixPtr toMatrix(const kp::ValuePtr& v, bool wantDouble) {
    if (!v) return nullptr;
    // A matrix is cloned in its existing precision; wantDouble matters only for values still to be
    // converted.
    if (const MatrixPtr m = asMatrix(v)) return m->clone();
    MatrixPtr m = wantDouble ? valueToMatrixDouble(v) : valueToMatrixFloat(v);
    m->growCols(v->cols);
    m->growRows(v->rows);
    return m;
}

// The result may be the very matrix held by the expression, so callers must not modify it; use
// toMatrix for one to change.
MatrixPtr evalAsMatrix(const kp::ValuePtr& v, bool wantDouble) {
    kp::ValuePtr s = kp::simplifyValue(v);
    if (MatrixPtr m = asMatrix(s)) return m;
    return toMatrix(s, wantDouble);
}

// These four entry points need a non-null v and, unlike toMatrix, do not adjust the result's shape
// afterwards.
MatrixPtr valueToMatrixDouble(const kp::ValuePtr& v) { return valueToMatrix<true>(v); }
MatrixPtr valueToMatrixFloat(const kp::ValuePtr& v) { return valueToMatrix<false>(v); }
MatrixPtr constantToMatrixDouble(const kp::ValuePtr& v) { return constantToMatrix<double>(*v); }
MatrixPtr constantToMatrixFloat(const kp::ValuePtr& v) { return constantToMatrix<float>(*v); }

// A scaling is answered from its factor or its child without building the scaled matrix; other
// non-matrix values are converted in full just to be asked.
bool valueAtMostOneNonzeroPerRow(const kp::ValuePtr& v) {
    if (const MatrixPtr m = asMatrix(v)) return m->atMostOneNonzeroPerRow();
    if (const auto* ct = dynamic_cast<const kp::ConstantTimesOp*>(v.get()))
        return ct->factor == 0.0 || valueAtMostOneNonzeroPerRow(ct->child);
    return toMatrix(v, true)->atMostOneNonzeroPerRow();
}

}  // namespace trelm
