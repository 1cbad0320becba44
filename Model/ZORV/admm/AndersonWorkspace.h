// AndersonWorkspace: Anderson acceleration (type I or type II) of a
// fixed-point iteration v <- T(v) on one state vector of n doubles.
//
// The caller hands the workspace pairs (x, f) with f = T(x); from the last
// m pairs it extrapolates a point that replaces f, and on the following
// pass `safeguard` checks that the step from that point did not make the
// fixed-point residual grow.  The workspace knows nothing of the solver.
//
// Pairing used by the bipartite-block solver.  The state is its x vector,
// its z vector and its scaled duals laid end to end.  f must be the state
// after one whole iteration (x blocks, z blocks, dual update) started from
// x, with nothing changed in between.  So the solver copies its state at
// the start of every iteration; at an acceleration iteration k it passes
// f = the current state (the end of iteration k - 1) and x = the copy taken
// at the start of iteration k - 1.  After an accepted apply the extrapolated
// point becomes the state (and the copy of iteration k); after a rejection
// by the safeguard the restored point does.  A penalty change that rescales
// the duals between the two copies breaks the pair: the solver resets the
// workspace then.
//
// History.  The pair recorded at call k of apply (k = 1, 2, ...) goes to
// ring column (k - 1) mod m of S (x differences), D (f differences) and Y
// (residual differences, g = x - f).  With A = S (type I) or Y (type II) the
// weights solve (A^T Y + E I) gamma = A^T g, E a small relative shift; the
// new point is f - D gamma, mixed with x - S gamma when relaxation != 1.
// While the history fills, A^T Y is extended by one bordering row and
// column instead of being recomputed; products switch to BLAS above 1000
// unknowns.
//
// Failures are never exceptions: refused weights (non-finite, or a norm at
// or above maxWeightNorm) and safeguard rejections reset the history and
// show in the sign of the results.  Messages go to standard output at the
// verbosity levels listed in the .cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class SolverParams;

namespace kp {

class AndersonWorkspace {
  public:
    AndersonWorkspace(int32_t n, int32_t lookback, bool type1, double regularization, double relaxation,
                      double safeguardFactor, double maxWeightNorm, int32_t verbosity);
    ~AndersonWorkspace();
    AndersonWorkspace(const AndersonWorkspace&) = delete;
    AndersonWorkspace& operator=(const AndersonWorkspace&) = delete;

    // f (in/out, n entries): T(x) on entry, the extrapolated point on exit
    // when the result is positive, else unchanged.  x: n entries, read only.
    // 0 when nothing was extrapolated (no memory, or the first call after
    // creation or a reset); the weight norm after an extrapolation; minus
    // the norm (or NaN) when the weights were refused and the history reset.
    double apply(double* f, const double* x);
    // Judges the latest extrapolation from the state it led to: fNew is the
    // result of one iteration from xNew, the extrapolated point.  0 when it
    // stands or there was nothing to judge; -1 when ||xNew - fNew|| exceeds
    // safeguardFactor times the residual norm of the latest recorded pair:
    // fNew and xNew then receive that pair's f (the un-accelerated T(x)) and
    // x, and the history is reset.
    int safeguard(double* fNew, double* xNew);
    // Forgets the history; the next apply seeds afresh.
    void reset();

    int32_t dimension() const { return n_; }
    int32_t memory() const { return m_; }
    bool isTypeI() const { return type1_; }
    double regularization() const { return regularization_; }
    // Calls of apply since creation or the last reset.
    int32_t calls() const { return iter_; }
    // ||x - f|| of the latest recorded pair.
    double residualNorm() const { return normG_; }
    // History columns the Gram matrix covered at its latest update.
    int32_t gramLength() const { return gramLen_; }
    // Frobenius norm of the unshifted Gram matrix at its latest update.
    double gramFrobenius() const { return gramNorm_; }
    // The unshifted Gram matrix A^T Y (gramLength() squared entries,
    // column-major).
    std::vector<double> gramMatrix() const;
    bool holdsRelaxationBuffer() const { return !xWork_.empty(); }

  private:
    void updateHistory(const double* f, const double* x);
    void updateGram(int32_t len);
    bool extendGramByBorder(int32_t len);
    void recomputeGram(int32_t len);
    double shiftFor(int32_t len) const;
    double solve(double* f, int32_t len);
    void relax(double* f, int32_t len);
    const double* historyA() const { return type1_ ? S_.data() : Y_.data(); }

    int32_t n_;
    int32_t m_;
    bool type1_;
    double regularization_;
    double relaxation_;
    double safeguardFactor_;
    double maxWeightNorm_;
    int32_t verbosity_;
    int32_t iter_ = 0;
    double normG_ = 0.0;
    bool success_ = false;
    int32_t gramLen_ = 0;
    double gramNorm_ = 0.0;
    std::vector<double> xPrev_, fPrev_, g_, gPrev_, y_, s_, d_;
    std::vector<double> Y_, S_, D_;
    std::vector<double> gram_;
    std::vector<double> work_;
    std::vector<double> xWork_;
};

// The regularisation handed to a workspace for an option value: the default
// 1e-8 left in place becomes 1e-6 for type I and 1e-10 for type II, any
// other value is passed on.
double andersonRegularization(double optionValue, bool type1);

// A workspace from the Anderson fields of the parameters for a state of n
// doubles (verbosity 1 when printLevel is below 1, else 0); empty when the
// lookback is below 1.
std::unique_ptr<AndersonWorkspace> makeAndersonWorkspace(int32_t n, const SolverParams& params, int32_t printLevel);

}  // namespace kp
