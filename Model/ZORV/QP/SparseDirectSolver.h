// QP::SparseDirectSolver: the penalised system as compressed columns, solved
// by a sparse LDL^T factorisation in an approximate-minimum-degree order.
//
// Construction orders the pattern once (AMD), rewrites the base's arrays as
// the reordered upper triangle Pi^T H Pi and remaps every recorded value
// position onto it, so penalty updates write straight into the reordered
// matrix; the elimination tree and L's storage are computed once.  The
// numeric factorisation runs again after a matrix change, and after a failed
// one (the old factor is then gone).  Zero pivots and negative pivots (H not
// positive definite) make solve print why and return false.  When the
// symbolic analysis fails the solver is unusable: every solve returns false.
#pragma once

#include "Model/ZORV/QP/LinSolver.h"

namespace QP {

class SparseDirectSolver : public LinSolver {
  public:
    SparseDirectSolver(const trelm::MatrixPtr& P, const double* q, bool scalarPenalty, MatrixList couplings);
    ~SparseDirectSolver() override;

    void multiply(const double* x, double* y, bool clear) override;
    bool solve(const SubSolverSettings& settings, const double* start, double* out) override;

    int32_t factorisations() const { return factorCount; }
    // False after a failed symbolic analysis.
    bool usable() const { return analysed; }
    // Entries of L below the diagonal.
    int64_t factorEntries() const { return static_cast<int64_t>(lValues.size()); }
    const std::vector<int>& permutation() const { return perm; }

  private:
    void analyse();
    void remapPositions(const std::vector<int64_t>& newPosition);
    bool factorise();

    std::vector<double> pivots;
    std::vector<double> inversePivots;
    std::vector<double> floatWork;
    std::vector<int> perm;
    std::vector<double> permutedWork;
    int32_t factorCount = 0;
    std::vector<int> lColStarts;
    std::vector<int> lRowIdx;
    std::vector<double> lValues;
    std::vector<int> etree;
    std::vector<int> indexWork;
    std::vector<int> markWork;
    std::vector<int> columnCounts;
    bool analysed = false;
    bool factorValid = false;
};

}  // namespace QP
