// QP::DenseDirectSolver: the penalised system solved by a dense Cholesky
// factorisation (LAPACK dpotrf, then two triangular solves).  Chosen where
// the factor of every sparse form would be near full.
//
// H itself is held as the compressed columns of its upper triangle, as the
// sparse forms hold it (the same assembly and penalty updates); only the
// factor takes a full column-major n x n array, into which H is scattered
// before each factorisation.  The diagonal carries one more shift than the
// compressed columns: scalar mode 2e-6 in all (1e-6 from the assembly of K),
// per-coupling mode 1e-6 where P stores no diagonal entry.
//
// The factor is recomputed after a matrix change, and after a failed
// factorisation (the old factor belongs to another matrix and is never used
// again).  A failed factorisation, or a solution that is not finite, makes
// solve return false without writing out.
#pragma once

#include "Model/ZORV/QP/LinSolver.h"

namespace QP {

class DenseDirectSolver : public LinSolver {
  public:
    DenseDirectSolver(const trelm::MatrixPtr& P, const double* q, bool scalarPenalty, MatrixList couplings,
                      GramSumPtr formedGram = nullptr);
    ~DenseDirectSolver() override;

    void print(std::ostream& os) const override;
    void multiply(const double* x, double* y, bool clear) override;
    bool solve(const SubSolverSettings& settings, const double* start, double* out) override;

    int32_t factorisations() const { return factorCount; }

  protected:
    // H's entry as factorised (with the extra shift on the diagonal).
    double storedEntry(int32_t i, int32_t j) const override;

  private:
    bool factorise() override;

    // The shift the factor adds to H's diagonal as stored.
    std::vector<double> extraShift;
    std::vector<double> factor;
    std::vector<double> solution;
    int32_t factorCount = 0;
    bool factorValid = false;
};

}  // namespace QP
