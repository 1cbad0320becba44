// QP::SparseDirectSolver: the penalised system as compressed columns of the
// normal matrix H, factorised by CHOLMOD (L L^T after an approximate
// minimum-degree ordering).
//
// Construction assembles H once and analyses its pattern once; the numeric
// factorisation runs again only after a matrix change (a new penalty where H
// depends on it), and after a failed one (the old factor is then gone).
// Zero pivots and a matrix that is not positive definite make solve print
// why and return false.  A column without any stored entry cannot be
// factorised in any order: construction says so and every solve returns
// false.
#pragma once

#include <memory>

#include "Model/ZORV/QP/CholmodFactor.h"
#include "Model/ZORV/QP/LinSolver.h"

namespace QP {

class SparseDirectSolver : public LinSolver {
  public:
    SparseDirectSolver(const trelm::MatrixPtr& P, const double* q, bool scalarPenalty, MatrixList couplings,
                       GramSumPtr formedGram = nullptr);
    ~SparseDirectSolver() override;

    void multiply(const double* x, double* y, bool clear) override;
    bool solve(const SubSolverSettings& settings, const double* start, double* out) override;

    int32_t factorisations() const { return factorCount; }
    // False after a failed symbolic analysis.
    bool usable() const { return analysed; }
    // Entries of L below the diagonal.
    int64_t factorEntries() const;

  private:
    void analyse();
    bool factorise() override;
    void reportFailure(FactorStatus status);

    std::unique_ptr<CholmodFactor> factor;
    std::vector<double> solution;
    int32_t factorCount = 0;
    bool analysed = false;
    bool factorValid = false;
};

}  // namespace QP
