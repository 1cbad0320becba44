/*
 * Forms B := a A + b B in place for a dense B of either precision. The entry point settles a zero
 * a first, then checks the shapes and goes by A's kind. Dense and compressed-column matrices pass
 * through dispatch, which finds A's element type and reaches one of two templated kernels; the
 * other classes are read as triplets. Sums are formed in double and rounded once when stored into
 * a float B.
 */
#include "matrices/DenseAxpby.h"

#include <algorithm>

namespace trelm {

namespace {

// Half-open: row last is not included, so first == last means no rows in this column.
struct RowRange {
    int first, last;
};

// Rows of column j in the triangle of the tag, bounded by the last row.
RowRange triangleRows(int tag, int j, int rows) {
    // The caps at rows matter when A is wider than tall: with rows 3 and j 5 the lower range is
    // {3, 3}, empty, and the upper one {0, 3}, the whole column.
    if (isLowerTag(tag)) return {std::min(j, rows), rows};
    if (isUpperTag(tag)) return {0, std::min(j + 1, rows)};
    return {0, rows};
}

template <class TA, class TB>
void cscKernel(double a, const sparse::CSC<TA>& A, double b, Dense<TB>& B, int tag) {
    // Checked before the scaling, so a shape that raises leaves B unchanged.
    requireDenseCovers(B, A);
    B.scale(b);
    const int* cp = A.colPtr();
    const int* ri = A.rowIdx();
    const TA* v = reinterpret_cast<const TA*>(A.doubleValues());
    const bool lower = isLowerTag(tag), upper = !lower && isUpperTag(tag);
    for (int j = 0; j < A.cols; ++j)
        for (int k = cp[j]; k < cp[j + 1]; ++k) {
            const int i = ri[k];
            // Diagonal entries pass both tests. With an upper tag the entry (3, 1) is skipped and
            // (1, 3) is added.
            if ((lower && i < j) || (upper && i > j)) continue;
            TB& e = B.data[i + j * B.ld];
            e = static_cast<TB>(static_cast<double>(e) + a * static_cast<double>(v[k]));
        }
}

template <class TA, class TB>
void denseKernel(double a, const Dense<TA>& A, double b, Dense<TB>& B, int tag) {
    requireDenseCovers(B, A);
    const bool same = A.rows == B.rows && A.cols == B.cols;
    // With equal shapes b is applied element by element in the loop, which leaves B outside the
    // triangle untouched. Otherwise all of B is scaled here and the loop must not apply b again.
    if (!same) B.scale(b);
    for (int j = 0; j < A.cols; ++j) {
        const RowRange range = triangleRows(tag, j, A.rows);
        for (int i = range.first; i < range.last; ++i) {
            TB& e = B.data[i + j * B.ld];
            const double x = a * static_cast<double>(A.data[i + j * A.ld]);
            // With a = 2, A = 3, b = 0.5, B = 4 the same-shape branch gives 6 + 2 = 8; in the
            // other one B is already 2 and 2 + 6 gives 8.
            e = static_cast<TB>(same ? x + b * static_cast<double>(e) : static_cast<double>(e) + x);
        }
    }
}

template <class TB>
void dispatch(double a, const Matrix& A, double b, Dense<TB>& B, int tag) {
    if (A.kind() == kDenseKind) {
        const auto& D = static_cast<const DenseData&>(A);
        if (D.isDouble()) denseAxpbyKernel(a, static_cast<const Dense<double>&>(A), b, B, tag);
        else denseAxpbyKernel(a, static_cast<const Dense<float>&>(A), b, B, tag);
        return;
    }
    // The caller lets only the dense and compressed-column kinds through, which is what makes this
    // cast valid.
    const auto& S = static_cast<const sparse::CSCData&>(A);
    if (S.isDouble()) cscAxpbyKernel(a, static_cast<const sparse::CSC<double>&>(A), b, B, tag);
    else cscAxpbyKernel(a, static_cast<const sparse::CSC<float>&>(A), b, B, tag);
}

}  // namespace

void cscAxpbyKernel(double a, const sparse::CSC<float>& A, double b, Dense<float>& B, int tag) {
    cscKernel(a, A, b, B, tag);
}
void cscAxpbyKernel(double a, const sparse::CSC<float>& A, double b, Dense<double>& B, int tag) {
    cscKernel(a, A, b, B, tag);
}
void cscAxpbyKernel(double a, const sparse::CSC<double>& A, double b, Dense<float>& B, int tag) {
    cscKernel(a, A, b, B, tag);
}
void cscAxpbyKernel(double a, const sparse::CSC<double>& A, double b, Dense<double>& B, int tag) {
    cscKernel(a, A, b, B, tag);
}

void denseAxpbyKernel(double a, const Dense<float>& A, double b, Dense<float>& B, int tag) {
    denseKernel(a, A, b, B, tag);
}
void denseAxpbyKernel(double a, const Dense<float>& A, double b, Dense<double>& B, int tag) {
    denseKernel(a, A, b, B, tag);
}
void denseAxpbyKernel(double a, const Dense<double>& A, double b, Dense<float>& B, int tag) {
    denseKernel(a, A, b, B, tag);
}
void denseAxpbyKernel(double a, const Dense<double>& A, double b, Dense<double>& B, int tag) {
    denseKernel(a, A, b, B, tag);
}

void denseAxpby(double a, const Matrix& A, double b, DenseData& B, int tag) {
    if (a == 0) {  // A is not read, so its extent does not matter
        B.scale(b == 0 ? 0.0 : b);  // a zero b scales by +0.0
        return;
    }
    requireDenseCovers(B, A);
    if (A.kind() == kDenseKind || A.kind() == kCSCKind) {
        if (B.isDouble()) dispatch(a, A, b, static_cast<Dense<double>&>(B), tag);
        else dispatch(a, A, b, static_cast<Dense<float>&>(B), tag);
        return;
    }
    std::vector<int> r, c;
    std::vector<double> v;
    A.appendTriplets(r, c, v);
    B.scale(b);
    // ld is 64-bit, so the position is computed in 64 bits although r and c hold ints.
    for (std::size_t k = 0; k < r.size(); ++k) addDenseElement(B, r[k] + c[k] * B.ld, a * v[k]);
}

}  // namespace trelm
