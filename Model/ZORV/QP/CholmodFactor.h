// QP::CholmodFactor: one sparse symmetric factorisation through CHOLMOD,
// analysed once and refactorised whenever the values change.
//
// The matrix is handed over as the compressed columns of its upper triangle
// (diagonal included).  analyse() orders the pattern by approximate minimum
// degree and computes the symbolic factor; the pattern is then fixed, and
// factorise() may run any number of times on new values of the same pattern
// without a new analysis.
//
//  - PositiveDefinite: L L^T, supernodal or simplicial as CHOLMOD judges
//    best from the analysis.  A matrix that is not positive definite fails.
//  - QuasiDefinite: simplicial L D L^T without pivoting, for matrices like
//    [A, B^T; B, -C] with A and C positive definite, which admit it in every
//    order.  Only a zero pivot fails.
//
// CHOLMOD prints nothing; failures come back as a status.
#pragma once

#include <cstdint>
#include <memory>

namespace QP {

enum class FactorKind { PositiveDefinite, QuasiDefinite };

enum class FactorStatus {
    Ok,
    NotAnalysed,
    // The first pivot that was not positive (PositiveDefinite), or zero.
    NotPositiveDefinite,
    ZeroPivot,
    OutOfMemory,
};

class CholmodFactor {
  public:
    explicit CholmodFactor(FactorKind kind);
    ~CholmodFactor();
    CholmodFactor(const CholmodFactor&) = delete;
    CholmodFactor& operator=(const CholmodFactor&) = delete;

    // Orders and analyses the pattern; false when CHOLMOD cannot (no memory,
    // or an entry below the diagonal).
    bool analyse(int32_t n, const int* colStarts, const int* rowIdx);
    // Entries of L, diagonal included, predicted by the last analysis
    // (exact for the pattern); 0 before any.
    double predictedEntries() const;
    // Floating-point operations of one numeric factorisation.
    double predictedFlops() const;

    FactorStatus factorise(const int* colStarts, const int* rowIdx, const double* values);
    // Column (in the caller's numbering) of the pivot where the last
    // factorisation stopped; the order when it succeeded.
    int32_t failedColumn() const;
    // Positive entries of D after a successful QuasiDefinite factorisation
    // (by Sylvester's law the matrix's positive eigenvalues); -1 otherwise.
    int32_t positivePivots() const;
    // Solves A x = b with the last successful factor; false without one.
    bool solve(const double* b, double* x);

    FactorKind kind() const { return kind_; }
    int32_t order() const { return n_; }

  private:
    struct State;
    std::unique_ptr<State> state_;
    FactorKind kind_;
    int32_t n_ = 0;
};

// Predicted entries of L (diagonal included) of the upper-triangle pattern,
// after the same ordering and analysis; a negative value when the analysis
// fails.
double predictFactorEntries(int32_t n, const int* colStarts, const int* rowIdx);

// The same analysis's entries and floating-point operations of the
// numeric factorisation; both negative when the analysis fails.
struct FactorCost {
    double entries = -1.0;
    double flops = -1.0;
};
FactorCost predictFactorCost(int32_t n, const int* colStarts, const int* rowIdx);

// Conservative rates at which a factorisation is predicted to run: one that
// cannot end before the call's deadline is not started.
constexpr double kSparseFactorFlopsPerSecond = 5e8;
constexpr double kDenseFactorFlopsPerSecond = 2e9;

}  // namespace QP
