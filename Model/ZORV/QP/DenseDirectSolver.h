// QP::DenseDirectSolver: the penalised system held as a full column-major
// n x n array and solved by Cholesky factorisation (LAPACK dpotrf, then two
// triangular solves).  Chosen for dense problems.
//
// Assembly: the diagonal starts at the shift 1e-6.  Scalar mode then adds
// K = 1e-6 I + sum_i E_i^T E_i (so the diagonal carries the shift twice) and
// tracks every stored entry of P's upper triangle; per-coupling mode writes
// P's upper entries over it and tracks the union of the Gram patterns.  The
// position lists of the base hold linear indices row + col * n.
//
// The factor is recomputed after a matrix change, and after a failed
// factorisation (the old factor belongs to another matrix and is never used
// again).  A failed factorisation, or a solution that is not finite, makes
// solve return false without writing out.
#pragma once

#include "Model/ZORV/QP/LinSolver.h"
#include "matrices/Dense.h"

namespace QP {

class DenseDirectSolver : public LinSolver {
  public:
    DenseDirectSolver(const trelm::MatrixPtr& P, const double* q, bool scalarPenalty, MatrixList couplings);
    ~DenseDirectSolver() override;

    void print(std::ostream& os) const override;
    void multiply(const double* x, double* y, bool clear) override;
    bool solve(const SubSolverSettings& settings, const double* start, double* out) override;

    int32_t factorisations() const { return factorCount; }

  protected:
    void updateMatrixForPenalty(double inversePenalty) override;
    void updateMatrixForPenalties() override;
    double storedEntry(int32_t i, int32_t j) const override;

  private:
    void assembleDenseForPenalty();
    void assembleDenseForPenalties();
    bool factorise() override;

    trelm::DenseMat<double> matrix;
    std::vector<double> factor;
    std::vector<double> solution;
    int32_t factorCount = 0;
    bool factorValid = false;
};

}  // namespace QP
