// The factory of the penalised linear-system solvers.
#pragma once

#include "Model/ZORV/QP/LinSolver.h"

namespace QP {

// Method 0 (direct): a DenseDirectSolver when nnz(P) / (rows(P) cols(P) + 1)
// > 0.2, or when some coupling matrix that is not identically zero has
// nnz(E)^2 / (rows(E) cols(E) + 1) > 0.5; otherwise a SparseDirectSolver.
// Method 1: a CGSolver.  Any other method: an empty pointer.
LinSolverPtr makeLinSolver(int method, const trelm::MatrixPtr& P, const double* q, bool scalarPenalty,
                           const LinSolver::MatrixList& couplingMatrices);

// The density rule of method 0 alone.
bool prefersDenseSolver(const trelm::Matrix& P, const LinSolver::MatrixList& couplingMatrices);

}  // namespace QP
