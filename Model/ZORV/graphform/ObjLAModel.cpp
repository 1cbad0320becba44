/*
 * Assembles the two-sided block model from plain matrices and vectors, and reports its size and
 * text. The constructor first settles the column counts of x and z, then gives both sides of each
 * row family the same number of rows, so that A x + B z and C x + D z are well formed. The size
 * methods rely on that pairing.
 */
#include "Model/ZORV/graphform/ObjLAModel.h"

#include <algorithm>
#include <ostream>

#include "Model/ZORV/graphform/LinearAlgebraInput.h"

namespace kp {

namespace {

// An empty grid shaped rows x cols (a single empty matrix).
BlockMatrix emptyGrid(std::int32_t rows, std::int32_t cols) {
    return BlockMatrix::fromMatrix(std::make_shared<Matrix>(Empty, rows, cols));
}

// The pair (X, Y) of one row family: the side with rows keeps its matrix,
// the other becomes an empty matrix of that many rows.
void pairRows(const MatrixPtr& x, const MatrixPtr& y, std::int32_t n, std::int32_t m, BlockMatrix& gx,
              BlockMatrix& gy) {
    // With x of 3 rows and y of none, y is replaced by an empty 3 x m matrix. When the row counts
    // agree, both matrices are kept as given, even if both have no rows.
    if (y->rows < x->rows) {
        gx = BlockMatrix::fromMatrix(x);
        gy = emptyGrid(x->rows, m);
    } else if (x->rows < y->rows) {
        gx = emptyGrid(y->rows, n);
        gy = BlockMatrix::fromMatrix(y);
    } else {
        gx = BlockMatrix::fromMatrix(x);
        gy = BlockMatrix::fromMatrix(y);
    }
}

BlockMatrix mapOrIdentity(const MatrixPtr& q, std::int32_t n) {
    // A map without rows means that none was given; the identity then lets function i act directly
    // on variable i.
    if (q->rows > 0 || n <= 0) return BlockMatrix::fromMatrix(q);
    return BlockMatrix::identity(n);
}

void dumpFunctions(std::ostream& os, const char* prefix, const std::vector<ProximalFunctionPtr>& list,
                   const DumpOptions* mode) {
    // A null function still prints its label, with nothing after the equals sign.
    for (std::size_t i = 0; i < list.size(); ++i) {
        os << prefix << i << "=";
        if (list[i]) list[i]->dump(os, mode);
        os << "\n";
    }
}

}  // namespace

ZORVObjLAModel::ZORVObjLAModel()
    : A(BlockMatrix(1, 1)), B(BlockMatrix(1, 1)), C(BlockMatrix(1, 1)), D(BlockMatrix(1, 1)),
      Q(BlockMatrix(1, 1)), P(BlockMatrix(1, 1)) {}

ZORVObjLAModel::ZORVObjLAModel(const LinearAlgebraInput& in) {
    // The function count takes part so that a variable which appears in the objective but in no
    // constraint still gets a column.
    const std::int32_t n = std::max({in.A->cols, in.C->cols, std::int32_t(in.f.size())});
    const std::int32_t m = std::max({in.B->cols, in.D->cols, std::int32_t(in.g.size())});
    pairRows(in.A, in.B, n, m, A, B);
    pairRows(in.C, in.D, n, m, C, D);
    Q = mapOrIdentity(in.Q, n);
    P = mapOrIdentity(in.P, m);
    w = SegmentedVector::fromArray(std::int32_t(in.w.size()), in.w.data());
    l = SegmentedVector::fromArray(std::int32_t(in.l.size()), in.l.data());
    u = SegmentedVector::fromArray(std::int32_t(in.u.size()), in.u.data());
    f = in.f;
    g = in.g;
}

ZORVObjLAModel::~ZORVObjLAModel() = default;

void ZORVObjLAModel::swap(ZORVObjLAModel& other) noexcept {
    // Exchanges the models by three moves through a temporary. The declared move operations
    // suppress copying, so a copy-based swap would not compile.
    ZORVObjLAModel t(std::move(other));
    other = std::move(*this);
    *this = std::move(t);
}

std::int64_t ZORVObjLAModel::numVariables() const {
    // Widening the first term makes the sum run in 64 bits.
    return std::int64_t(std::max({B.numCols(), D.numCols(), P.numCols()})) +
           std::max({A.numCols(), C.numCols(), Q.numCols()});
}

std::int64_t ZORVObjLAModel::numConstraints() const {
    // A and B describe the same rows, as do C and D, so the sides are compared, not added: 3
    // equality and 2 inequality rows give max(5, 5) = 5.
    return std::max(std::int64_t(A.numRows()) + C.numRows(), std::int64_t(B.numRows()) + D.numRows());
}

std::ostream& ZORVObjLAModel::dump(std::ostream& os, const DumpOptions* mode) const {
    dumpFunctions(os, "f_", f, mode);
    dumpFunctions(os, "g_", g, mode);
    os << "A:\n" << A << "\n" << "B:\n" << B << "\n";
    os << "w:\n" << w << "\n" << "l:\n" << l << "\n";
    os << "C:\n" << C << "\n" << "D:\n" << D << "\n";
    os << "u:\n" << u << "\n";
    os << "Q:\n" << Q << "\n" << "P:\n" << P << "\n";
    return os;
}

}  // namespace kp
