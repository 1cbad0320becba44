// QP::CGSolver: conjugate gradients with a diagonal (Jacobi) preconditioner,
// warm-started from the caller's current value (the previous solution of the
// block).  H is applied either from its assembled compressed-column upper
// triangle or, where that would hold more entries than P and the couplings
// themselves (a row of E with k entries puts k^2 / 2 into E^T E), without
// forming it: H x = P' x + shift x + sum_i s_i E_i^T (E_i x), with the same
// P', shift and s_i as the assembled form of the mode.  Couplings that are
// the same matrix (one object, or equal entries) are applied once with their
// scales summed.
//
// The tolerance follows the residual the solve starts from: it stops once
// the squared residual norm is at most min(settings.epsAbs, (r0 / 10)^2),
// r0 the residual of the warm start, so every solve gains at least a factor
// ten while the outer iteration still moves and the solves sharpen as it
// settles; a residual of 1e-12 ||b|| counts as solved.  The iteration's own
// (recursive) residual decides, checked against a freshly formed H x - b
// only where the residual asked is below 1e-6 ||b|| and rounding could
// matter.  A solve started from the previous result, with H unchanged,
// takes its starting product from that solve instead of forming it.  settings.maxIter
// bounds the steps (reaching it is not a failure).  A direction of
// non-positive or non-finite curvature, or an iterate that is not finite,
// makes solve return false without writing out: the iteration runs in its
// own buffer and out receives only a finished result.
#pragma once

#include "Model/ZORV/QP/LinSolver.h"

namespace QP {

class CGSolver : public LinSolver {
  public:
    enum class Products { Automatic, Assembled, MatrixFree };
    CGSolver(const trelm::MatrixPtr& P, const double* q, bool scalarPenalty, MatrixList couplings,
             Products products = Products::Automatic);
    ~CGSolver() override;

    void multiply(const double* x, double* y, bool clear) override;
    bool solve(const SubSolverSettings& settings, const double* start, double* out) override;

    // Steps taken by the last solve.
    int32_t lastIterations() const { return iterations; }
    // The preconditioner: 1 / H_ii (1 where H_ii is not positive).
    const std::vector<double>& inverseDiagonal() const { return inverseDiag; }
    bool isMatrixFree() const { return matrixFree; }

  protected:
    void updateMatrixForPenalty(double inversePenalty) override;
    void updateMatrixForPenalties() override;

  private:
    void updatePreconditioner();
    void setUpMatrixFree();
    void startResidual(const double* start, double* r);
    void keepProduct(const double* x, const double* r);

    bool matrixFree = false;
    // Matrix-free form: P's upper triangle, diag(P), the column sums of
    // squares of each coupling, and the scales of the current penalties.
    std::vector<int> pStarts, pRows;
    std::vector<double> pVals, pDiagonal, productWork;
    std::vector<std::vector<double>> columnSquares;
    // Per coupling: the first coupling equal to it (itself when none is).
    std::vector<std::size_t> firstEqual;
    std::vector<double> groupScale;
    double pScale = 1.0;

    // r, z, p, Hp, then the iterate x.
    std::vector<double> work;
    std::vector<double> inverseDiag;
    // The last result and its product H x (from the final residual), and
    // the solves in a row that started from such a kept product.
    std::vector<double> keptStart, keptProduct;
    int32_t reusedProducts = 0;
    int32_t iterations = 0;
    bool preconditionerReady = false;
};

}  // namespace QP
