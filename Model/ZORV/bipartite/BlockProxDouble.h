// kp::BiProxDouble: the block operator of every piece that is not a
// hyperplane indicator.
//
// Two paths, chosen once in setUp:
//  - linear system, for quadratic pieces and for pieces with a coupling
//    that mixes several unknowns in one row: the piece's quadratic model
//    (P, q) and the couplings give
//        (P + sum_k rho_k E_k^T E_k) w = -q - sum_k rho_k E_k^T r_k,
//    solved by a QP::LinSolver built once ("linear_system_solver" 2:
//    conjugate gradients; otherwise the direct form with the smallest
//    predicted factor, see QP::chooseSystemForm), started from the block's
//    value.  Only pieces that are affine or quadratic have such a
//    model; any other piece on this path raises kp::ObjNotProximable when
//    it is set up, as does a quadratic model without P.
//  - element by element otherwise (every E_k has at most one non-zero per
//    row): w = prox of the piece at -S sum_k E_k^T r_k with step S / rho,
//    S the inverse of the per-element sum of squared coupling entries.  An
//    element-wise piece takes one step per element; any other piece needs
//    one common scale, so its couplings must reach every element with the
//    same sum of squares (a scaled identity does), else setUp raises
//    kp::ObjNotProximable.
//    A piece whose proximal point comes from an inner iteration
//    (kp::InexactProx) is asked for it only to a fraction of the change of
//    its input since the last iteration: that change is made of the outer
//    primal and dual residuals, and a smaller error would not show.
//
// A failed factorisation or solve makes solve() return false and leaves the
// piece's value (and dz) as they were.
#pragma once

#include <functional>

#include "Model/ZORV/ProximalLib/InexactProx.h"
#include "Model/ZORV/bipartite/BlockProx.h"

namespace kp {

// The quadratic model 0.5 w^T P w + q^T w of a piece.
struct PieceQuadraticModel {
    trelm::MatrixPtr P;
    std::vector<double> q;  // empty: no linear part
};

// How the operator learns about quadratic pieces: the quadratic-function
// class test, the affine-or-quadratic test, and the extraction of the
// model.  The solver's set-up supplies the raw model's own rules; an empty
// member answers false (or gives no model).
struct PieceQuadratics {
    std::function<bool(const ProximalFunction&)> isQuadratic;
    std::function<bool(const ProximalFunction&)> isAffineOrQuadratic;
    std::function<PieceQuadraticModel(const ProximalFunction&)> quadraticForm;
};

class BiProxDouble : public ZORVProx<double> {
  public:
    BiProxDouble(const SolverParams& params, ValueManager& manager, ProximalFunctionPtr function, bool isFirstSide,
                 PieceQuadratics quadratics = {});
    ~BiProxDouble() override;

    bool solve() override;
    void setUp() override;

    bool usesLinearSystem() const { return useLinearSystem; }
    const QP::LinSolverPtr& linearSolver() const { return linSolver; }
    // Per-element scale S of the element-wise path (only entry 0 for a
    // piece that is not element-wise).
    const std::vector<double>& elementScale() const { return scale; }

  private:
    bool needsLinearSystem() const;
    void buildLinSolver();
    void computeElementScale();
    bool solveLinearSystem();
    bool solveElementwise();
    void askAccuracy();

    PieceQuadratics quadratics;
    std::vector<int32_t> offsets;
    std::vector<double> scale;
    std::vector<double> elementSteps;
    std::vector<double> work;
    ProxOp proxOp;
    BatchProxOp batchProxOp;
    bool useLinearSystem = false;
    QP::LinSolverPtr linSolver;
    int32_t elementCount = 0;
    InexactProx* inexact = nullptr;
    std::vector<double> lastProxInput;
};

}  // namespace kp
