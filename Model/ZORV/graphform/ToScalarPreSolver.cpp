/*
 * Rewrites the model so that each objective function acts on a single variable and no longer on a
 * row of the maps Q^T x and P^T z. A square nonsingular diagonal map is folded into the matrix
 * columns; another map gets new variables, placed in front of the old ones, and rows that tie them
 * to the map. apply chooses one of six strategies and stores it in kind together with the counts
 * and diagonals. postsolve reads these to undo the change, so it has to run on the same object
 * after apply.
 */
#include <iostream>
#include <utility>

#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/graphform/LAPresolvers.h"
#include "Model/ZORV/graphform/ObjLAModel.h"
#include "runtime/SolveLog.h"
#include "runtime/SolverParams.h"

namespace kp {

namespace {

// A diagonal map folds into the columns only when it is square: a wide
// one has columns whose function argument is identically 0, and folding
// would leave those functions on free columns (and hand back a value per
// column instead of one per variable).  The general strategies state
// x' = Q^T x row by row and so keep such arguments at 0.
bool foldsIntoColumns(const BlockMatrix& map) {
    return map.numRows() == map.numCols() && map.isWideNonsingularDiagonal();
}

std::vector<double> reciprocals(const std::vector<double>& d) {
    std::vector<double> out(d.size());
    // No entry may be 0; foldsIntoColumns has tested the map as nonsingular before its diagonal is
    // taken.
    for (std::size_t i = 0; i < d.size(); ++i) out[i] = 1.0 / d[i];
    return out;
}

// X * diag(d) on a private copy.
BlockMatrix timesDiagonal(const BlockMatrix& x, const std::vector<double>& d) {
    BlockMatrix out = x.deepCopy();
    if (!out.isEmpty()) out.scaleCols(d.data());
    return out;
}

// [[I_q, -Q^T], [0(rows(A), q), A]]: the rows x' - Q^T x = 0 above the old rows.
BlockMatrix withNewVariableRows(const BlockMatrix& a, const BlockMatrix& q) {
    // For a 5 x 2 map q and a 3 x 5 matrix a, the result has 2 + 3 = 5 rows and 2 + 5 = 7 columns.
    const std::int32_t n = q.numCols();
    return BlockMatrix::stack2x2(BlockMatrix::identity(n), q.transpose().scaled(-1.0),
                                 BlockMatrix::zeros(a.numRows(), n), a);
}

// The first `count` entries of v, those with a diagonal entry divided by it.
void divideHead(std::vector<double>& v, std::int32_t count, const std::vector<double>& d) {
    if (std::int32_t(v.size()) > count) v.resize(count);
    // Folding replaced x by x' = d * x. With d = 2, a matrix entry 6 became 3; a solved x' = 4
    // gives x = 2, and 3 * 4 equals 6 * 2.
    for (std::size_t i = 0; i < v.size() && i < d.size(); ++i) v[i] /= d[i];
}

void dropHead(std::vector<double>& v, std::int32_t count) {
    // The minimum keeps the end of the range inside the vector, so one shorter than count is
    // simply emptied.
    v.erase(v.begin(), v.begin() + std::min<std::size_t>(v.size(), std::size_t(count)));
}

}  // namespace

int ToScalarPreSolver::apply(Model& model, SolverParams& params) {
    auto& m = dynamic_cast<ZORVObjLAModel&>(model);
    // Until a strategy is chosen, postsolve falls into its default case and leaves the solution as
    // it is.
    kind = -1;
    // Counts the function arguments, which are the columns of Q, and not the variables: a 5 x 2
    // map gives 2.
    xCount = m.Q.numCols();
    zCount = m.P.numCols();
    const bool qDiag = foldsIntoColumns(m.Q);
    if (qDiag) qDiagonal = m.Q.diagonal();
    // The shorter strategies 4 and 5 require the whole second variable group to be absent: its
    // matrices, its map and its functions.
    const bool xOnly = m.B.isEmpty() && m.D.isEmpty() && m.P.isEmpty() && m.g.empty();
    bool pDiag = false;
    if (xOnly) {
        kind = qDiag ? 5 : 4;
    } else {
        pDiag = foldsIntoColumns(m.P);
        if (pDiag) pDiagonal = m.P.diagonal();
        kind = qDiag && pDiag ? 3 : qDiag ? 1 : pDiag ? 2 : 0;
    }

    ZORVObjLAModel old;
    // After the swap m is a fresh model and old holds the input. Fields not assigned below, Q and
    // P among them, keep their fresh state, so the folded or expanded maps do not apply a second
    // time.
    old.swap(m);
    m.f = std::move(old.f);
    m.g = std::move(old.g);
    m.l = old.l;
    m.u = old.u;
    m.offset = old.offset;
    const std::int32_t q = xCount, p = zCount;
    // Each reciprocal vector is used only in the cases that fold its map, where the diagonal was
    // taken in this same call.
    const std::vector<double> qInv = reciprocals(qDiagonal), pInv = reciprocals(pDiagonal);
    switch (kind) {
        case 5:
            // A and C multiply the same x, so both take the column scaling. Rows are untouched,
            // which is why w, l and u carry over unchanged.
            m.A = timesDiagonal(old.A, qInv);
            m.C = timesDiagonal(old.C, qInv);
            m.w = old.w;
            break;
        case 4:
            m.A = withNewVariableRows(old.A, old.Q);
            // The q new variables come first, so C needs q zero columns on its left to stay
            // aligned with A. The q zeros put in front of w are the right-hand sides of x' - Q^T x
            // = 0.
            m.C = BlockMatrix::hconcat(BlockMatrix::zeros(old.C.numRows(), q), old.C);
            m.w = SegmentedVector::concat(SegmentedVector::zeros(q), old.w);
            break;
        case 3:
            m.A = timesDiagonal(old.A, qInv);
            m.C = timesDiagonal(old.C, qInv);
            m.B = timesDiagonal(old.B, pInv);
            m.D = timesDiagonal(old.D, pInv);
            m.w = old.w;
            if (params.verbose_level == 0) kp::logOut() << "A:\n" << m.A << "\nB:\n" << old.B << "\n" << m.B << "\n";
            break;
        case 1:
            // Only P is expanded here. Its p new rows stand on top in B, so A gets p zero rows and
            // w gets p zeros in the same place; otherwise the old rows of A, B and w would no
            // longer match.
            m.A = BlockMatrix::stack({{BlockMatrix::zeros(p, old.A.numCols())}, {timesDiagonal(old.A, qInv)}});
            m.B = withNewVariableRows(old.B, old.P);
            m.C = timesDiagonal(old.C, qInv);
            m.D = BlockMatrix::hconcat(BlockMatrix::zeros(old.D.numRows(), p), old.D);
            m.w = SegmentedVector::concat(SegmentedVector::zeros(p), old.w);
            break;
        case 2:
            m.A = withNewVariableRows(old.A, old.Q);
            m.B = BlockMatrix::stack({{BlockMatrix::zeros(q, old.B.numCols())}, {timesDiagonal(old.B, pInv)}});
            m.C = BlockMatrix::hconcat(BlockMatrix::zeros(old.C.numRows(), q), old.C);
            m.D = timesDiagonal(old.D, pInv);
            m.w = SegmentedVector::concat(SegmentedVector::zeros(q), old.w);
            break;
        default:
            // The row order is q rows for x', p rows for z', then the old rows, and it has to be
            // the same in A, B and w. With q = 2, p = 3 and a 4 x 5 matrix A, the new A is 9 x 7.
            m.A = BlockMatrix::stack({{BlockMatrix::identity(q), old.Q.transpose().scaled(-1.0)},
                                      {BlockMatrix::zeros(p, q), BlockMatrix::zeros(p, old.Q.numRows())},
                                      {BlockMatrix::zeros(old.A.numRows(), q), old.A}});
            m.B = BlockMatrix::stack({{BlockMatrix::zeros(q, p), BlockMatrix::zeros(q, old.B.numCols())},
                                      {BlockMatrix::identity(p), old.P.transpose().scaled(-1.0)},
                                      {BlockMatrix::zeros(old.B.numRows(), p), old.B}});
            m.C = BlockMatrix::hconcat(BlockMatrix::zeros(old.C.numRows(), q), old.C);
            m.D = BlockMatrix::hconcat(BlockMatrix::zeros(old.D.numRows(), p), old.D);
            m.w = SegmentedVector::concat(SegmentedVector::zeros(q), SegmentedVector::zeros(p), old.w);
            break;
    }
    if (kind == 3 && params.verbose_level == 0) m.dump(kp::logOut(), nullptr);
    return 0;
}

KPSolution& ToScalarPreSolver::postsolve(KPSolution& s) {
    switch (kind) {
        case 0:
            // The new variables were put in front, so dropping them leaves the old ones in order:
            // with xCount = 2, five values shrink to the last three.
            dropHead(s.xValues, xCount);
            dropHead(s.yValues, zCount);
            break;
        case 1:
            divideHead(s.xValues, xCount, qDiagonal);
            dropHead(s.yValues, zCount);
            break;
        case 2:
            dropHead(s.xValues, xCount);
            divideHead(s.yValues, zCount, pDiagonal);
            break;
        case 3:
            divideHead(s.xValues, xCount, qDiagonal);
            divideHead(s.yValues, zCount, pDiagonal);
            break;
        case 4:
            dropHead(s.xValues, xCount);
            break;
        case 5:
            divideHead(s.xValues, xCount, qDiagonal);
            s.yValues.clear();
            break;
        default:
            break;
    }
    return s;
}

}  // namespace kp
