// The three presolve steps that bring a kp::ZORVObjLAModel into the graph
// form the scalar proximal solver needs:
//
//     minimize sum_i f_i(y_i) + sum_j g_j(x_j)  subject to  y = A x,
//
// one function per row of A (f) and per column (g).  The solver holds them
// in this order and post-solves in reverse:
//
//   ToXSidePreSolver      a model that lives on z only is moved to the x side;
//   ToScalarPreSolver     new variables x' = Q^T x, z' = P^T z make every
//                         function act on one variable (a diagonal map is
//                         folded into the constraint columns instead);
//   EliminateConsPreSolver the constraint rows become row functions of y
//                         (indicators of their right-hand sides and bounds),
//                         or x or z is eliminated through a diagonal block.
//
// Each step records its strategy code (`kind`) and the sizes it needs to
// map xValues (the x side) and yValues (the z side, or the row values) of
// a solution back.
#pragma once

#include <cstdint>
#include <vector>

#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/presolve/ModelTransfer.h"

namespace kp {

struct ZORVObjLAModel;

// The zero function on the column variable k (a = 0, c = 0).
ProximalFunctionPtr zeroFunctionOn(std::int32_t k);
// The row must equal value within 1e-6.
ProximalFunctionPtr equalityIndicator(double value);
// lo <= v <= hi; a side at or beyond 1e30 in size is no bound.  An empty
// interval (lo > hi) gives an indicator that holds nowhere.
ProximalFunctionPtr boundIndicator(double lo, double hi);
// Appends zero functions (on the column numbered by the list's length)
// until the list has k functions.
void padFunctions(std::vector<ProximalFunctionPtr>& list, std::int32_t k);

class ToXSidePreSolver : public ModelTransfer {
public:
    const char* name() const override { return "ToXSidePreSolver"; }
    int apply(Model& model, SolverParams& params) override;
    KPSolution& postsolve(KPSolution& solution) override;

    bool swapped = false;
};

class ToScalarPreSolver : public ModelTransfer {
public:
    const char* name() const override { return "ToScalarPreSolver"; }
    int apply(Model& model, SolverParams& params) override;
    KPSolution& postsolve(KPSolution& solution) override;

    // 5: x side only, Q diagonal; 4: x side only, new x'; 3: Q and P
    // diagonal; 1: only Q; 2: only P; 0: neither; -1 before apply.
    std::int32_t kind = -1;
    std::int32_t xCount = 0;
    std::int32_t zCount = 0;
    std::vector<double> qDiagonal;
    std::vector<double> pDiagonal;
};

class EliminateConsPreSolver : public ModelTransfer {
public:
    const char* name() const override { return "EliminateConsPreSolver"; }
    // 0 when the model is sound; SOLVE_INFEASIBLE when an inequality row
    // has its lower bound above its upper bound.
    int apply(Model& model, SolverParams& params) override;
    KPSolution& postsolve(KPSolution& solution) override;

    // 6: x side only, rows stacked; 0: both sides stacked; 4: x eliminated
    // through A's diagonal; 5: z eliminated through B's diagonal.
    std::int32_t kind = -1;
    std::int32_t xCount = 0;
    std::int32_t zCount = 0;
};

}  // namespace kp
