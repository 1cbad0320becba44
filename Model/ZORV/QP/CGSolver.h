// QP::CGSolver: conjugate gradients with a diagonal (Jacobi) preconditioner
// on the compressed-column upper triangle of H, warm-started from the
// caller's current value (the previous solution of the block).
//
// The tolerance follows the residual the solve starts from: it stops once
// the squared residual norm is at most min(settings.epsAbs, (r0 / 10)^2),
// r0 the residual of the warm start, so every solve gains at least a factor
// ten while the outer iteration still moves and the solves sharpen as it
// settles; a residual of 1e-12 ||b|| counts as solved.  settings.maxIter
// bounds the steps (reaching it is not a failure).  A direction of
// non-positive or non-finite curvature, or an iterate that is not finite,
// makes solve return false without writing out: the iteration runs in its
// own buffer and out receives only a finished result.
#pragma once

#include "Model/ZORV/QP/LinSolver.h"

namespace QP {

class CGSolver : public LinSolver {
  public:
    CGSolver(const trelm::MatrixPtr& P, const double* q, bool scalarPenalty, MatrixList couplings);
    ~CGSolver() override;

    void multiply(const double* x, double* y, bool clear) override;
    bool solve(const SubSolverSettings& settings, const double* start, double* out) override;

    // Steps taken by the last solve.
    int32_t lastIterations() const { return iterations; }
    // The preconditioner: 1 / H_ii (1 where H_ii is not positive).
    const std::vector<double>& inverseDiagonal() const { return inverseDiag; }

  private:
    void updatePreconditioner();

    // r, z, p, Hp, then the iterate x.
    std::vector<double> work;
    std::vector<double> inverseDiag;
    int32_t iterations = 0;
    bool preconditionerReady = false;
};

}  // namespace QP
