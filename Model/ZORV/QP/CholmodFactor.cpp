/*
 * Wraps one CHOLMOD factor whose symbolic part outlives many numeric refills. analyse() builds the
 * factor object from the pattern alone, factorise() writes numbers into that same object, and
 * solve() and positivePivots() read it only while the valid flag is set. All calls on one object
 * share its cholmod_common, which carries settings, status and memory accounting, so they also
 * share its lifetime. Both prediction functions run the analysis on a temporary object and keep
 * nothing.
 */
#include "Model/ZORV/QP/CholmodFactor.h"

#include <algorithm>
#include <cstring>

#include <cholmod.h>

#include "runtime/BlasThreads.h"

namespace QP {

namespace {

// A header over the caller's arrays: CHOLMOD only reads them.
cholmod_sparse upperView(int32_t n, const int* colStarts, const int* rowIdx, const double* values) {
    cholmod_sparse A;
    // Zeroing leaves the pointers not set below null; with packed set, the column ends come from
    // the starts and no separate counts are read.
    std::memset(&A, 0, sizeof(A));
    A.nrow = static_cast<std::size_t>(n);
    A.ncol = static_cast<std::size_t>(n);
    A.nzmax = static_cast<std::size_t>(colStarts[n]);
    A.p = const_cast<int*>(colStarts);
    A.i = const_cast<int*>(rowIdx);
    A.x = const_cast<double*>(values);
    // Positive stype tells CHOLMOD that the upper triangle stands for the whole symmetric matrix.
    A.stype = 1;
    A.itype = CHOLMOD_INT;
    A.xtype = values == nullptr ? CHOLMOD_PATTERN : CHOLMOD_REAL;
    A.dtype = CHOLMOD_DOUBLE;
    // This is a promise, not a request: the caller must list the rows of each column in ascending
    // order.
    A.sorted = 1;
    A.packed = 1;
    return A;
}

void configure(cholmod_common& c, FactorKind kind) {
    c.print = 0;
    c.error_handler = nullptr;
    // One method with a fixed ordering keeps CHOLMOD from trying others and choosing between them.
    c.nmethods = 1;
    c.method[0].ordering = CHOLMOD_AMD;
    c.postorder = 1;
    if (kind == FactorKind::QuasiDefinite) {
        // Supernodal factors are L L^T only; the indefinite form needs the
        // simplicial L D L^T, kept as such.
        c.supernodal = CHOLMOD_SIMPLICIAL;
        c.final_ll = 0;
    } else {
        c.supernodal = CHOLMOD_AUTO;
        c.final_ll = 1;  // an L L^T refuses a matrix that is not positive definite
    }
}

}  // namespace

// The dense blocks x, y and e are kept between solves so that cholmod_solve2 can reuse their
// memory.
struct CholmodFactor::State {
    cholmod_common common;
    cholmod_factor* factor = nullptr;
    cholmod_dense* x = nullptr;
    cholmod_dense* y = nullptr;
    cholmod_dense* e = nullptr;
    double lnz = 0.0;
    double flops = 0.0;
    bool valid = false;
    int32_t failed = 0;
};

CholmodFactor::CholmodFactor(FactorKind kind) : state_(std::make_unique<State>()), kind_(kind) {
    cholmod_start(&state_->common);
    configure(state_->common, kind);
}

// Everything allocated through the common block has to be freed before cholmod_finish closes it.
CholmodFactor::~CholmodFactor() {
    cholmod_common* c = &state_->common;
    cholmod_free_dense(&state_->x, c);
    cholmod_free_dense(&state_->y, c);
    cholmod_free_dense(&state_->e, c);
    cholmod_free_factor(&state_->factor, c);
    cholmod_finish(c);
}

// The old factor goes first, so after a failed analysis factorise() answers NotAnalysed and both
// predictions return 0.
bool CholmodFactor::analyse(int32_t n, const int* colStarts, const int* rowIdx) {
    cholmod_common* c = &state_->common;
    cholmod_free_factor(&state_->factor, c);
    state_->valid = false;
    n_ = n;
    cholmod_sparse A = upperView(n, colStarts, rowIdx, nullptr);
    state_->factor = cholmod_analyze(&A, c);
    if (state_->factor == nullptr) return false;
    state_->lnz = c->lnz;
    state_->flops = c->fl;
    return true;
}

double CholmodFactor::predictedEntries() const { return state_->factor == nullptr ? 0.0 : state_->lnz; }

double CholmodFactor::predictedFlops() const { return state_->factor == nullptr ? 0.0 : state_->flops; }

FactorStatus CholmodFactor::factorise(const int* colStarts, const int* rowIdx, const double* values) {
    if (state_->factor == nullptr) return FactorStatus::NotAnalysed;
    cholmod_common* c = &state_->common;
    cholmod_sparse A = upperView(n_, colStarts, rowIdx, values);
    // Cleared before the numeric work, so a failure leaves solve() refusing instead of using a
    // half-written factor.
    state_->valid = false;
    // The library's thread rule decides the BLAS threads of the supernodal
    // updates; CHOLMOD's own OpenMP regions (the assembly of each
    // supernode) run on this thread: a team there spins between regions
    // and costs far more CPU than it saves (runtime/BlasThreads.h).
    const blas::BlasScope threads(state_->flops);
    const blas::OpenMpOnCallingThread serialRegions;
    const int ok = cholmod_factorize(&A, state_->factor, c);
    state_->failed = static_cast<int32_t>(state_->factor->minor);
    // Any failure other than a bad pivot is reported as OutOfMemory, whatever its actual cause.
    if (c->status == CHOLMOD_OUT_OF_MEMORY || (!ok && c->status != CHOLMOD_NOT_POSDEF))
        return FactorStatus::OutOfMemory;
    if (c->status == CHOLMOD_NOT_POSDEF || state_->factor->minor < state_->factor->n) {
        // minor counts in the permuted order, and Perm leads back to the caller's column: with
        // Perm = {4, 0, 3, 1, 2} and minor = 2, the failed column is 3.
        if (state_->failed < n_ && state_->factor->Perm != nullptr)
            state_->failed = static_cast<const int*>(state_->factor->Perm)[state_->failed];
        return kind_ == FactorKind::QuasiDefinite ? FactorStatus::ZeroPivot : FactorStatus::NotPositiveDefinite;
    }
    state_->valid = true;
    state_->failed = n_;
    return FactorStatus::Ok;
}

int32_t CholmodFactor::failedColumn() const { return state_->failed; }

int32_t CholmodFactor::positivePivots() const {
    const cholmod_factor* L = state_->factor;
    if (!state_->valid || kind_ != FactorKind::QuasiDefinite || L->is_super || L->is_ll) return -1;
    const int* p = static_cast<const int*>(L->p);
    const double* x = static_cast<const double*>(L->x);
    int32_t count = 0;
    // In a simplicial L D L^T the unit diagonal of L is implied, and its place, first in each
    // column, holds D. Pivots 2, -1 and 3 give a count of 2.
    for (int32_t j = 0; j < n_; ++j)
        if (x[p[j]] > 0.0) ++count;
    return count;
}

bool CholmodFactor::solve(const double* b, double* x) {
    if (!state_->valid) return false;
    cholmod_common* c = &state_->common;
    cholmod_dense B;
    std::memset(&B, 0, sizeof(B));
    B.nrow = static_cast<std::size_t>(n_);
    B.ncol = 1;
    B.nzmax = static_cast<std::size_t>(n_);
    B.d = static_cast<std::size_t>(n_);
    B.x = const_cast<double*>(b);
    B.xtype = CHOLMOD_REAL;
    B.dtype = CHOLMOD_DOUBLE;
    if (!cholmod_solve2(CHOLMOD_A, state_->factor, &B, nullptr, &state_->x, nullptr, &state_->y, &state_->e, c))
        return false;
    const double* solution = static_cast<const double*>(state_->x->x);
    // The result is copied from CHOLMOD's own block after the solve, so b and x may be the same
    // array.
    std::copy(solution, solution + n_, x);
    return true;
}

double predictFactorEntries(int32_t n, const int* colStarts, const int* rowIdx) {
    return predictFactorCost(n, colStarts, rowIdx).entries;
}

FactorCost predictFactorCost(int32_t n, const int* colStarts, const int* rowIdx) {
    // Only the pattern is needed here; a later CholmodFactor for the same matrix has to repeat the
    // analysis.
    CholmodFactor f(FactorKind::QuasiDefinite);
    if (!f.analyse(n, colStarts, rowIdx)) return {};
    return {f.predictedEntries(), f.predictedFlops()};
}

}  // namespace QP
