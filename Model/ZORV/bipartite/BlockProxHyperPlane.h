// kp::HyperPlaneIndicatorProx: the block operator of a hyperplane piece,
// the indicator of sum_j c_j w_j = l (row by row) over J variables of R
// elements each.
//
// With couplings that have one entry per row, the sub-problem is a
// weighted projection: every element e carries the weight diag_e (the sum
// of the squared coupling entries that reach it) and the target
// work_e / diag_e; each row is projected onto its hyperplane in that metric.
// rho scales every term alike and drops out.
//
// The operator takes the indicator's data as a HyperPlaneData record, which
// the solver's set-up reads off the piece.  Construction raises when the
// data cannot describe an equality it can enforce: lower and upper bounds
// that differ by more than 1e-8 in some row (kp::ObjNotProximable), no
// non-zero coefficient (kp::ObjNotProximable), a coefficient count other
// than the variable count or a variable of another size than R
// (kp::DimConsistentException).  setUp raises kp::ObjNotProximable for a
// coupling with several entries in a row.  An element that no coupling
// reaches gets a vanishing weight, so the rows' slack goes to such elements
// (shared in proportion to their coefficients) and the others stay at their
// unconstrained optimum.
#pragma once

#include <vector>

#include "Model/ZORV/bipartite/BlockProx.h"

namespace kp {

struct HyperPlaneData {
    std::vector<double> coefficients;  // c_j, one per variable
    trelm::MatrixPtr lowerBound;       // R x 1, or 1 x 1 for every row
    trelm::MatrixPtr upperBound;       // likewise
};

class HyperPlaneIndicatorProx : public ZORVProx<double> {
  public:
    HyperPlaneIndicatorProx(const SolverParams& params, ValueManager& manager, ProximalFunctionPtr function,
                            bool isFirstSide, HyperPlaneData data);
    ~HyperPlaneIndicatorProx() override;

    bool solve() override;
    void setUp() override;

    int32_t variableCount() const { return varCount; }
    int32_t rowCount() const { return rowCount_; }

  private:
    void projectRow(int32_t i);

    std::vector<double> diag;
    std::vector<double> work;
    int32_t varCount = 0;
    int32_t rowCount_ = 0;
    trelm::MatrixPtr lowerBound;
    std::vector<double> coefficients;
    std::vector<double> bounds;                  // l_i per row
    std::vector<trelm::MatrixPtr> rowCouplings;  // one-entry-per-row form of each coupling
};

}  // namespace kp
