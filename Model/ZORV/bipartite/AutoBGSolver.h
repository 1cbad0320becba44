// kp::AutoBGSolver: the bipartite-block decomposition solver, the default
// solver of a solve.
//
// It solves the presolved raw model as
//
//     minimise  sum_k f_k(x) + sum_l g_l(z)   subject to  A x + B z = c,
//
// every objective function on one of two sides, every equality coupling at
// most one x block with at most one z block (BipartiteModel).  One
// iteration runs the proximal steps of every x block (sub-problem block 0),
// then of every z block (block 1), then the update of the scaled duals
// y = lambda / rho (block 2).  The loop of kp::ZORV drives it; this class
// adds the arithmetic: residuals, objectives, scales, the gate of the stop
// test (every 25 iterations, every 5 when a piece's proximal point comes
// from an inner iteration), the Anderson hooks, write-back and warm start.
//
// Life: construct (presolve pipeline and the eight parameter strategies),
// configure (the pipeline runs, then setup), runIterations, finalize.  One
// object per solve.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "Model/ZORV/ProximalLib/ProximalFunction.h"
#include "Model/ZORV/admm/AndersonWorkspace.h"
#include "Model/ZORV/admm/ZORV.h"
#include "Model/ZORV/bipartite/BipartiteModel.h"
#include "Model/ZORV/bipartite/BlockProx.h"
#include "Model/ZORV/bipartite/CouplingScaling.h"
#include "Model/ZORV/bipartite/ValueManager.h"
#include "Model/ZORV/verdicts/PieceConjugates.h"

namespace kp {

class AutoBGSolver : public ZORV, public ValueManager {
  public:
    AutoBGSolver();
    ~AutoBGSolver() override;

    // ---- set-up (AutoBGSolver.cpp) ----
    // Splits the presolved model into sides, blocks and couplings, sizes the
    // iterate, builds the block operators, registers the sub-problems, sets
    // the start point and the Anderson workspace.  Always 0.
    std::int32_t setup() override;
    void buildBlockProxes();
    void collectValueFunctions();
    void registerSubSolvers();
    void setStartPoint();
    void setUpAnderson();

    // ---- the iteration (AutoBGSolverIteration.cpp) ----
    // y += A x + B z - c (over-relaxed on the z part when switched on after
    // iteration 5); dualStepNorm := rho * |change of y|.
    void updateDual();
    // r := A x + B z - c, with the squared norms of A x and B z.
    void computePrimalResidual();
    // s := rho A^T B dz.
    void computeDualResidual();
    void computeResidual() override;
    bool checkTerminal() override;
    void beforeIteration() override;
    double primalScale() const override;
    double dualScale() const override;
    // The stop test in the caller's units (AutoBGSolverStopTest.cpp).
    bool isOptimal() const override;
    // The primal objective of the iterate and the dual objective at its
    // multipliers λ = ρ y, in the caller's units (PieceConjugates.h says how
    // each piece enters).  known is false when a piece has no cheap
    // conjugate, or the model is not convex: the stop test then leaves the
    // gap out.
    struct ObjectivePair {
        bool known = false;
        double primal = 0.0;
        double dual = 0.0;
    };
    ObjectivePair primalDualObjectives() const;
    // The change of the multipliers λ = ρ y since the last call, read as a
    // separating direction δ of the iterated model: on every element of a
    // side, w = −Aᵀδ (or −Bᵀδ) vanishes beside the terms it sums, or the
    // element's piece bounds it on that side, and the support of the pieces'
    // domains along w plus cᵀδ is clearly below zero
    // (InfeasibilityCertificate.cpp).  Two calls in a row must see one.
    bool showsInfeasibilityCertificate() const override;
    // One entry of a coupling's coefficient on a side: its dual row and the
    // side's element.
    struct CouplingEntry {
        std::int32_t row, column;
        double value;
    };
    double bzStepNorm() const override;
    double dualMetric() const override;
    void onPenaltyChanged(double oldRho, double newRho) override;

    // ---- results (AutoBGSolverResults.cpp) ----
    void writeBackSolution() override;
    void printSummary(std::ostream& out, const Model* modelCopy, const SolveReport& report) override;
    void saveWarmStart() override;
    void restoreWarmStart() override;
    std::int32_t solveAll() override { return 0; }
    void exportX(double*) override {}
    void exportZ(double*) override {}
    std::int32_t primalResidualSize() const override;
    std::int32_t dualResidualSize() const override;
    std::vector<double> getX() const override { return x; }
    std::vector<double> getZ() const override { return z; }
    std::pair<std::vector<double>, std::vector<double>> getXZ() const override { return {x, z}; }
    void setX(const std::vector<double>& v) override;
    void setZ(const std::vector<double>& v) override;

    // ---- kp::ValueManager ----
    int32_t xBlockSize(int32_t i) const override;
    int32_t zBlockSize(int32_t i) const override;
    double* xBlockData(int32_t i) override;
    const double* xBlockData(int32_t i) const override;
    double* zBlockData(int32_t i) override;
    const double* zBlockData(int32_t i) const override;
    double* zStepData(int32_t i) override;
    const double* zStepData(int32_t i) const override;
    double* dualData(int32_t c) override;
    const double* dualData(int32_t c) const override;
    Memory xMemory(int32_t i) const override;
    Memory zMemory(int32_t i) const override;
    int32_t iteration() const override;
    double penalty() const override;
    double constraintPenalty(int32_t c) const override;
    double relaxationAlpha() const override;

    // The over-relaxed dual update applies now (switch on, past iteration
    // 5, alpha != 1).
    bool overRelaxing() const;

    BipartiteModel bipartite;
    // The scales of the iterated model (CouplingScaling.h); write-back
    // multiplies x and z by them and divides the objectives by its cost
    // scale.
    CouplingScaling scaling;
    std::vector<std::unique_ptr<ZORVProx<double>>> xProxes;
    std::vector<std::unique_ptr<ZORVProx<double>>> zProxes;
    std::vector<ValueOp> xValueOps;
    std::vector<ValueOp> zValueOps;
    std::vector<std::int32_t> xValueOffsets;
    std::vector<std::int32_t> zValueOffsets;
    std::vector<double> x, z, dz, y;
    std::vector<double> warmX, warmZ, warmDz, warmY;
    double warmRho = 0.0;
    std::vector<double> r, s;
    // Room for one block coupling's rows or one x coefficient's columns;
    // the const metrics use it too.
    mutable std::vector<double> scratch;
    // Per block coupling whose x coefficient is a double compressed-column
    // matrix, its columns that hold entries, listed on the first stop test
    // (and again should the coefficient change): a coupling of a few
    // entries over a long x block then costs its entries, not the block.
    struct StoredColumns {
        const trelm::Matrix* coef = nullptr;
        std::uint64_t key = 0;  // the coefficient's value key
        std::int64_t entries = -1;
        std::int32_t width = -1;
        std::vector<std::int32_t> cols;
    };
    mutable std::vector<StoredColumns> dualTermColumns;

    // Anderson acceleration of the state (x, z, y) laid end to end; absent
    // when the lookback is below 1.  The pair handed to the workspace is
    // documented in AndersonWorkspace.h: aaSnapshot is the state at the
    // start of the latest iteration, aaCurrent the state now, aaBackup the
    // latest extrapolated point.
    std::unique_ptr<AndersonWorkspace> anderson;
    std::vector<double> aaCurrent, aaSnapshot, aaBackup;
    double andersonNorm = 0.0;
    bool residualsFresh = false;
    // The stop rules are read at the iterations that are multiples of it.
    std::int32_t stopGate = 25;
    // Per element of x, the factor that brings an element of the dual
    // residual back to the caller's units when the set-up scaled the
    // variables (empty: none did); the objective's scale comes on top.
    std::vector<double> dualUnscale;

  private:
    bool andersonActive() const;
    void packState(std::vector<double>& out) const;
    void unpackState(const std::vector<double>& in);
    void andersonSafeguard();
    void andersonApply();
    void blockResidual(const BlockCoupling& c, double* out, bool measure);
    // The largest element among the terms of the x side's stationarity, in
    // the caller's units but for the objective's scale: the multipliers'
    // term rho·Aᵀy and, for every x piece with a quadratic model, its P x
    // and q (the gradient's two parts).  dualScale stays the 2-norm of
    // rho·Aᵀy alone: the penalty strategies read that one.
    double largestDualTerm() const;
    double largestGradientTerm() const;
    // How the pieces of each side enter the dual objective, read once in
    // set-up from the iterated (possibly equilibrated) pieces;
    // conjugatesKnown when every piece has a cheap reading.  The smooth x
    // pieces' quadratic models (P null where it is zero) also give the
    // gradient terms of the stop test: P x + q over the piece's elements.
    void collectConjugates();
    std::vector<PieceConjugate> xConjugates, zConjugates;
    bool conjugatesKnown = false;
    // The pieces' multipliers −Aᵀλ and −Bᵀλ, formed when the gap is read.
    mutable std::vector<double> multipliersX, multipliersZ;
    // What the infeasibility certificate keeps between its readings: the
    // multipliers of the last reading, how many readings in a row showed a
    // certificate, every piece's domain (zero pieces too) and the
    // couplings' entries by dual row and element, read on first use.
    struct CertificateState {
        std::vector<double> lambda;
        std::int32_t streak = 0;
        bool read = false;
        std::vector<PieceConjugate> xDomains, zDomains;
        std::vector<CouplingEntry> xEntries, zEntries;
        std::vector<double> rhs;
        std::vector<double> wx, sx, wz, sz;
    };
    mutable CertificateState certificate;
    void readCertificateData() const;
    // endOf: the iteration whose end state x, z and y hold.
    void refreshResiduals(std::int32_t endOf);
    void refreshObjectives();
    // Residuals, metric and objectives of the current iterate, unless the
    // latest bookkeeping already was of it.
    void refreshIfStale();
    // The iteration whose end state the residuals were last computed at.
    std::int32_t refreshedAt = -1;
    bool andersonPending = false;
    bool snapshotValid = false;
};

}  // namespace kp
