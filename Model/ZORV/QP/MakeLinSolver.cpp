#include "Model/ZORV/QP/MakeLinSolver.h"

#include "Model/ZORV/QP/CGSolver.h"
#include "Model/ZORV/QP/DenseDirectSolver.h"
#include "Model/ZORV/QP/SparseDirectSolver.h"

namespace QP {

namespace {

double cells(const trelm::Matrix& A) { return static_cast<double>(A.rows) * static_cast<double>(A.cols) + 1.0; }

// Every element 0, read from the compressed columns (cheap for sparse
// classes, unlike an element-by-element scan).
bool isIdenticallyZero(const trelm::Matrix& A) {
    if (A.nnz() == 0) return true;
    std::vector<int> starts, rows;
    std::vector<double> values;
    A.toCSC(starts, rows, values, trelm::kGeneralTag);
    for (double v : values)
        if (!(v == 0.0)) return false;
    return true;
}

}  // namespace

bool prefersDenseSolver(const trelm::Matrix& P, const LinSolver::MatrixList& couplingMatrices) {
    if (static_cast<double>(P.nnz()) / cells(P) > 0.2) return true;
    for (const trelm::MatrixPtr& E : couplingMatrices) {
        const double count = static_cast<double>(E->nnz());
        if (count * count / cells(*E) > 0.5 && !isIdenticallyZero(*E)) return true;
    }
    return false;
}

LinSolverPtr makeLinSolver(int method, const trelm::MatrixPtr& P, const double* q, bool scalarPenalty,
                           const LinSolver::MatrixList& couplingMatrices) {
    if (method == 0) {
        if (prefersDenseSolver(*P, couplingMatrices))
            return std::make_shared<DenseDirectSolver>(P, q, scalarPenalty, couplingMatrices);
        return std::make_shared<SparseDirectSolver>(P, q, scalarPenalty, couplingMatrices);
    }
    if (method == 1) return std::make_shared<CGSolver>(P, q, scalarPenalty, couplingMatrices);
    return nullptr;
}

}  // namespace QP
