// kp::ZORVProx<double>: what every block proximal operator of the
// bipartite-block solver shares.
//
// A piece of the objective (one proximal function over whole blocks of one
// side) gets one operator.  Each iteration it solves
//
//     minimise  phi(w) + sum_k (rho_k / 2) || E_k w_b(k) + r_k ||^2
//
// over the piece's blocks w, one term per coupling k of its blocks: E_k is
// the piece's coefficient in that constraint, b(k) the block it multiplies,
// and r_k = u - c + F w_other gathers the scaled duals, the right-hand side
// and the other side's current value.  The new value goes straight into the
// solver's x or z vector (and, on the second side, its change into dz).
//
// Layout: the piece's variables are whole blocks with consecutive numbers
// firstBlock, firstBlock + 1, ... whose elements follow one another in the
// solver's vector, so `values` addresses all of them.
//
// Life: construct, append the couplings, prepare() once, then solve() once
// per iteration.  Operators of one side may run at once on pool threads:
// each writes only its own buffers and blocks and reads the other side and
// the duals, which do not change during that pass.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Model/ZORV/ProximalLib/ProximalFunction.h"
#include "Model/ZORV/QP/LinSolver.h"
#include "Model/ZORV/bipartite/ProxCoupling.h"
#include "Model/ZORV/bipartite/ValueManager.h"

class SolverParams;

namespace kp {

template <class T>
class ZORVProx;

template <>
class ZORVProx<double> {
  public:
    // The piece's distinct memories (in memory order) name its blocks; the
    // first one's number is firstBlock.  params and manager outlive the
    // operator, and the addresses of the piece's blocks (taken here) stay
    // valid: the solver sizes its vectors before it makes the operators.
    ZORVProx(const SolverParams& params, ValueManager& manager, ProximalFunctionPtr function, bool isFirstSide);
    virtual ~ZORVProx();
    ZORVProx(const ZORVProx&) = delete;
    ZORVProx& operator=(const ZORVProx&) = delete;

    // Computes and stores the piece's new value.  False when it could not
    // (a failed factorisation or solve): nothing is then written.
    virtual bool solve() = 0;
    // Builds what the iterations reuse; nothing here.
    virtual void setUp();

    void addCoupling(const ProxCoupling& c) { couplings.push_back(c); }
    // Turns each coupling's own block into its index within the piece and
    // calls setUp.  A coupling of a block
    // the piece does not hold raises kp::OpMisMatchException.
    void prepare();
    bool isPrepared() const { return prepared; }

    // r_k of coupling k (its row count of entries) into out.
    void couplingResidual(const ProxCoupling& coupling, double* out) const;

    // Method 0: the direct form with the smallest predicted factor (dense
    // Cholesky, sparse normal matrix or sparse quasi-definite form; see
    // QP::chooseSystemForm), or conjugate gradients with a warning line when
    // none fits in memory; method 1: conjugate gradients; any other: empty.
    static QP::LinSolverPtr makeLinSolver(int method, const trelm::MatrixPtr& P, const double* q, bool scalarPenalty,
                                          const QP::LinSolver::MatrixList& couplingMatrices,
                                          bool printWarning = true);

    const std::vector<ProxCoupling>& couplingList() const { return couplings; }
    uint32_t firstBlockNumber() const { return firstBlock; }
    int32_t blockCount() const { return static_cast<int32_t>(memories.size()); }

  protected:
    static int32_t rowsOf(const ProxCoupling& c);
    // Current value of the own block with local index k.
    const double* ownBlockValues(int32_t k) const;
    const double* otherBlockValues(const ProxCoupling& c) const;
    bool overRelaxes() const;
    // The new value `next` (count entries) becomes the piece's value; on
    // the second side its change goes into the step vector.
    void store(const double* next, int32_t count);

    ValueManager* manager;
    ProximalFunctionPtr function;
    bool prepared = false;
    double* values = nullptr;
    double* steps = nullptr;
    const SolverParams* params;
    std::vector<ProxCoupling> couplings;
    std::vector<double> residualBuffer;
    std::vector<double> penalties;
    bool isFirstSide;
    uint32_t firstBlock = 0;
    std::vector<Memory> memories;
};

}  // namespace kp
