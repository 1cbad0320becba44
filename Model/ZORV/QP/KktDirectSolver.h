// QP::KktDirectSolver: the penalised system solved through the quasi-definite
// matrix that keeps the couplings apart instead of forming their Gram sum,
//
//     K = [ P' + shift I   E^T ]      E = [E_0; E_1; ...] stacked by rows,
//         [ E             -D  ]
//
// scalar mode: P' = P / rho, D = I; per-coupling mode: P' = P, D holds
// 1 / rho_i on the rows of coupling i.  Eliminating the lower block gives
// back H = P' + shift I + sum_i (rho_i) E_i^T E_i, so K [w; y] = [b; 0]
// yields the solution w of H w = b.  Where H fills in (a dense row of E,
// many entries per row) K stays as sparse as P and E together.
//
// Both modes carry the shift on the upper block (the block must be positive
// definite for K to admit an L D L^T in every order).  K's pattern is
// analysed once (CHOLMOD, approximate minimum degree); the numeric
// L D L^T runs again only when a penalty change rewrote values.  A zero
// pivot, or an inertia other than (n positive, rows of E negative) -- with D
// positive that says H is not positive definite -- makes solve print why
// and return false.
//
// Where the upper block is diagonal with P's diagonal positive there, and
// E A^-1 E^T is cheap to form, K is instead factorised through its
// coupling rows alone (ReducedKkt: the supernodal L L^T of
// S = D + E A^-1 E^T) whenever S's factor and the entries of E a solve reads
// beside it are predicted to hold no more than K's factor.
#pragma once

#include <memory>

#include "Model/ZORV/QP/CholmodFactor.h"
#include "Model/ZORV/QP/LinSolver.h"
#include "Model/ZORV/QP/ReducedKkt.h"

namespace QP {

// K's upper triangle as compressed columns with the value positions that
// depend on the penalties.
struct KktLayout {
    int32_t order = 0;  // n + rows of every coupling
    std::vector<int> colStarts, rowIdx;
    std::vector<double> values;
    // Scalar mode: positions of P's entries, P's value and the constant
    // added (the shift on the diagonal, else 0).
    std::vector<int64_t> pPositions;
    std::vector<double> pValues, constants;
    // Per coupling: the positions of its diagonal entries in the lower block.
    std::vector<std::vector<int64_t>> dualPositions;
};

// Assembles K with rho = 1 (scalar mode) or every rho_i = 1.
KktLayout assembleKkt(const trelm::Matrix& P, const LinSolver::MatrixList& couplings, double shift);

// Entries of the factor of K reduced onto its coupling rows (ReducedKkt)
// with the entries of E its solves read, and the factorisation's
// floating-point operations, for K as assembled with `shift`; both negative
// where the reduction does not apply.
FactorCost predictReducedCost(const KktLayout& k, int32_t n, double shift);

class KktDirectSolver : public LinSolver {
  public:
    KktDirectSolver(const trelm::MatrixPtr& P, const double* q, bool scalarPenalty, MatrixList couplings);
    ~KktDirectSolver() override;

    void multiply(const double* x, double* y, bool clear) override;
    bool solve(const SubSolverSettings& settings, const double* start, double* out) override;

    int32_t factorisations() const { return factorCount; }
    bool usable() const { return analysed; }
    // Order of K and entries of its factor below the diagonal.
    int32_t kktOrder() const { return layout.order; }
    int64_t factorEntries() const;
    // True where K is factorised through its coupling rows (ReducedKkt).
    bool reducedToRows() const { return useReduced; }

  protected:
    void updateMatrixForPenalties() override;
    double storedEntry(int32_t i, int32_t j) const override;

  private:
    bool factorise() override;
    void refine();
    // K [w; z] = rhs with the current factor (either way).
    bool solveFull(const double* rhs, double* out);

    KktLayout layout;
    std::unique_ptr<CholmodFactor> factor;
    ReducedKkt reduced;
    std::unique_ptr<CholmodFactor> reducedFactor;
    bool useReduced = false;
    std::vector<double> rhsFull, solutionFull, work, solution, residual;
    int32_t factorCount = 0;
    bool analysed = false;
    bool factorValid = false;
};

}  // namespace QP
