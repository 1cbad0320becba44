/*
 * Forms a A + b B by sorting the operands into cases, cheapest first: zero factors, two dense
 * operands, one dense operand, none. Two dense operands reach one shared kernel through overloads
 * that fix the result's precision, and this is the one route that uses the tag. The others update
 * a copy of an operand or rebuild the matrix from both element lists. Operands are never modified.
 */
#include "matrices/ScaledSum.h"

#include <algorithm>

#include "matrices/COO.h"
#include "matrices/CSC.h"
#include "matrices/OneValueMatrix.h"

namespace trelm {

namespace {

template <class R, class TA, class TB>
std::shared_ptr<DenseMat<R>> sumKernel(double a, const Dense<TA>& A, double b, const Dense<TB>& B, int tag) {
    auto C = std::make_shared<DenseMat<R>>(A.rows, A.cols);
    for (int i = 0; i < A.cols; ++i) {
        // Both bounds are capped at the row count, so columns past a wide matrix's square part
        // stay in range: in a 2 x 4 lower sum, column 3 gets first = last = 2 and is skipped.
        int first = 0, last = A.rows;
        if (isLowerTag(tag)) first = std::min(i, A.rows);
        else if (isUpperTag(tag)) last = std::min(i + 1, A.rows);
        for (int j = first; j < last; ++j) {
            // Operands step by their own ld, which may differ; the result is packed with a column
            // stride of A.rows.
            const double x = static_cast<double>(A.data[j + i * A.ld]);
            const double y = static_cast<double>(B.data[j + i * B.ld]);
            C->storage[j + static_cast<std::size_t>(i) * A.rows] = static_cast<R>(a * x + b * y);
        }
    }
    return C;
}

MatrixPtr denseDenseSum(double a, const DenseData& A, double b, const DenseData& B, int tag) {
    const bool ad = A.isDouble(), bd = B.isDouble();
    if (ad && bd)
        return denseScaledSum(a, static_cast<const Dense<double>&>(A), b, static_cast<const Dense<double>&>(B), tag);
    if (ad)
        return denseScaledSum(a, static_cast<const Dense<double>&>(A), b, static_cast<const Dense<float>&>(B), tag);
    // The mixed overload takes the double operand first, so operands and factors swap together;
    // the tag refers to positions and stays as it is.
    if (bd)
        return denseScaledSum(b, static_cast<const Dense<double>&>(B), a, static_cast<const Dense<float>&>(A), tag);
    return denseScaledSum(a, static_cast<const Dense<float>&>(A), b, static_cast<const Dense<float>&>(B), tag);
}

// The element path: both operands' elements, scaled, in one list.
MatrixPtr elementSum(double a, const Matrix& A, double b, const Matrix& B) {
    std::vector<int> r, c, rb, cb;
    std::vector<double> v, vb;
    A.appendTriplets(r, c, v);
    if (a != 1)
        for (double& x : v) x *= a;
    B.appendTriplets(rb, cb, vb);
    if (b != 1)
        for (double& x : vb) x *= b;
    r.insert(r.end(), rb.begin(), rb.end());
    c.insert(c.end(), cb.begin(), cb.end());
    v.insert(v.end(), vb.begin(), vb.end());
    // n counts listed entries, so a position stored in both operands counts twice. For 100 x 50, n
    // = 30 gives COO, n = 200 VecCSC and n = 500 a dense matrix. Working in double keeps rows
    // times cols from overflowing int.
    const double n = static_cast<double>(r.size());
    if (n < A.cols || (static_cast<double>(A.rows) * 0.1) * static_cast<double>(A.cols) > n) {
        MatrixPtr out;
        if (n < A.cols)
            out = std::make_shared<sparse::COO<double>>(r, c, v);
        else
            out = std::make_shared<sparse::VecCSC<double>>(r, c, v);
        out->simplify();
        // The constructors saw only triplets, so trailing empty rows and columns must be added
        // back.
        out->growRows(A.rows);
        out->growCols(A.cols);
        return out;
    }
    auto D = std::make_shared<DenseMat<double>>(A.rows, A.cols);
    D->fillFromTriplets(r, c, v);
    return D;
}

}  // namespace

std::shared_ptr<DenseMat<float>> denseScaledSum(double a, const Dense<float>& A, double b,
                                                const Dense<float>& B, int tag) {
    return sumKernel<float>(a, A, b, B, tag);
}

std::shared_ptr<DenseMat<double>> denseScaledSum(double a, const Dense<double>& A, double b,
                                                 const Dense<float>& B, int tag) {
    return sumKernel<double>(a, A, b, B, tag);
}

std::shared_ptr<DenseMat<double>> denseScaledSum(double a, const Dense<double>& A, double b,
                                                 const Dense<double>& B, int tag) {
    return sumKernel<double>(a, A, b, B, tag);
}

MatrixPtr scaledMatrixSum(double a, const Matrix& A, double b, const Matrix& B, int tag) {
    if (a == 0 && b == 0) return std::make_shared<OneValueMatrix>(0.0, A.rows, A.cols);
    // The operand with factor 0 is never read, so its infinities or NaNs do not reach the result.
    if (a == 0 || b == 0) {
        MatrixPtr c = (a == 0 ? B : A).clone();
        c->scale(a == 0 ? b : a);
        // A copy keeps its source's id, hence its key; the sum is another
        // value and must not compare equal to the operand by key.
        c->setId(kp::takeValueId());
        return c;
    }
    const bool aDense = A.kind() == kDenseKind, bDense = B.kind() == kDenseKind;
    if (aDense && bDense)
        return denseDenseSum(a, static_cast<const DenseData&>(A), b, static_cast<const DenseData&>(B), tag);
    if (aDense || bDense) {
        // C = s_other * other + s_dense * C on a copy of the dense operand.
        MatrixPtr c = (aDense ? A : B).clone();
        const Matrix& other = aDense ? B : A;
        // With A dense, a = 2 and b = 3, c starts as A and becomes 3 B + 2 c.
        other.addToDense(aDense ? b : a, aDense ? a : b, static_cast<DenseData&>(*c));
        c->setId(kp::takeValueId());
        return c;
    }
    return elementSum(a, A, b, B);
}

}  // namespace trelm
