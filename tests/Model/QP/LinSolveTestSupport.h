// Test systems for the penalised linear-system solvers and an independent
// reference: every matrix is kept as its own (row, col, value) list, and the
// residual of a solution is recomputed from those lists by plain loops.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Model/ZORV/QP/LinSolver.h"

namespace qptest {

using Vec = std::vector<double>;

// A sparse matrix as a list of entries (repeated positions add up).
struct Triplets {
    int rows = 0;
    int cols = 0;
    std::vector<int> r, c;
    Vec v;
    void add(int i, int j, double x);
    // y += s * A x   /   y += s * A^T x.
    void multiplyAdd(const double* x, double s, double* y) const;
    void multiplyTransAdd(const double* x, double s, double* y) const;
};

// A compressed-column matrix of these entries (exactly rows x cols).
trelm::MatrixPtr toCSCMatrix(const Triplets& t);
// A dense matrix of these entries.
trelm::MatrixPtr toDenseMatrix(const Triplets& t);

// P (symmetric, both triangles listed), q, and the couplings E_i.
struct System {
    std::string name;
    Triplets P;
    Vec q;
    std::vector<Triplets> E;
    bool denseP = false;
    int n() const { return P.cols; }
    int couplingRows() const;
};

// Random SPD dense P with one dense coupling.
System denseSpdSystem(int n, unsigned seed);
// Random sparse diagonally dominant P with two sparse couplings.
System sparseSpdSystem(int n, unsigned seed);
// 5-point Laplacian of a g x g grid (Dirichlet) with one sparse coupling.
System laplacianSystem(int g, unsigned seed);
// The positive definite KKT-shaped matrix [[Q, A^T], [A, D]] (Q and D
// diagonal enough to dominate A) with a coupling acting on the primal part.
System kktSpdSystem(int primal, int dual, unsigned seed);
// A factor-model portfolio block: P diagonal and positive, a few sparse
// factor rows, the budget row of ones and the identity of the bounds.
System diagonalBudgetSystem(int n, unsigned seed);
// The quasi-definite KKT matrix [[Q, A^T], [A, -delta I]].
Triplets kktQuasiDefinite(int primal, int dual, unsigned seed, double delta);

// 5-point Laplacian entries alone (g^2 unknowns).
Triplets laplacian2d(int g);

trelm::MatrixPtr matrixOfP(const System& s);
QP::LinSolver::MatrixList couplingsOf(const System& s);

// The residual ||H x - rhs|| / ||rhs|| of a solution of the system in the
// given mode, H and rhs formed from the lists: scalar mode
// H = P / rho + diagShift I + sum E^T E, rhs = -q / rho - sum E^T r;
// per-coupling mode H = P + sum rho_i E_i^T E_i + diagShift on the diagonal
// elements that P does not store (on every one when shiftEveryDiagonal),
// rhs = -q - sum rho_i E_i^T r_i.
double relativeResidual(const System& s, bool scalarMode, const Vec& penalties, double diagShift, const Vec& residuals,
                        const Vec& x, bool shiftEveryDiagonal = false);

// ||H x - b|| / ||b|| for a symmetric H given by its entries.
double relativeResidual(const Triplets& H, const Vec& b, const Vec& x);

Vec randomVector(int n, unsigned seed);

}  // namespace qptest
