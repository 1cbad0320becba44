// QP::CGSolver: unpreconditioned conjugate gradients on the compressed-column
// upper triangle of H, warm-started from the caller's current value.
//
// It stops when the squared residual norm is at most settings.epsAbs or after
// settings.maxIter steps (reaching the limit is not a failure).  A direction
// of non-positive or non-finite curvature, or an iterate that is not finite,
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

  private:
    // r, p, Hp, then the iterate x.
    std::vector<double> work;
    int32_t iterations = 0;
};

}  // namespace QP
