#include "Model/ZORV/QP/MakeLinSolver.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>

#include "Model/ZORV/QP/CGSolver.h"
#include "Model/ZORV/QP/CholmodFactor.h"
#include "Model/ZORV/QP/DenseDirectSolver.h"
#include "Model/ZORV/QP/KktDirectSolver.h"
#include "Model/ZORV/QP/KktPartBound.h"
#include "Model/ZORV/QP/SparseDirectSolver.h"
#include "runtime/CallDeadline.h"
#include "runtime/SolveLog.h"

namespace QP {

namespace {

// Systems this small are factorised densely whatever their pattern.
constexpr int32_t kSmallOrder = 500;
// The normal matrix's pattern is not even formed beyond this many entries
// (bounded from the couplings' rows): its pattern alone would take more
// memory than the quasi-definite form's factor is worth.
constexpr double kLargestNormalPattern = 3e7;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The form a ForcedSystemForm asks for, or -1.
std::atomic<int> forcedForm{-1};

}  // namespace

ForcedSystemForm::ForcedSystemForm(SystemForm form) { forcedForm.store(static_cast<int>(form)); }

ForcedSystemForm::~ForcedSystemForm() { forcedForm.store(-1); }

double denseBytes(int32_t n) { return 16.0 * static_cast<double>(n) * static_cast<double>(n); }

namespace {

// A third of the dense upper triangle of order n: the least factor at
// which the dense form is taken.
double denseTriangleThird(int32_t n) { return 0.5 * static_cast<double>(n) * (static_cast<double>(n) + 1.0) / 3.0; }

// Entries of the quasi-definite matrix's upper triangle that are there
// whatever P holds: every diagonal entry and the couplings' entries other
// than 0.  Its factor holds at least these under any ordering.
double kktEntriesAtLeast(const FillPrediction& fill, const GramBounds& gram) {
    return static_cast<double>(fill.kktOrder) + gram.entries;
}

// entryLimit and flopLimit: the factor entries and operations past which the
// choice is conjugate gradients whatever K's own counts (infinite where no
// such verdict holds); a part of K that passes one stands for K (see
// KktPartBound.h).
void predictKkt(const trelm::Matrix& P, const LinSolver::MatrixList& couplings, FillPrediction& fill,
                double entryLimit, double flopLimit) {
    const KktLayout kkt = assembleKkt(P, couplings, 1.0);
    const FactorCost reducedCost = predictReducedCost(kkt, fill.n, 1.0);
    fill.reducedEntries = reducedCost.entries;
    fill.reducedFlops = reducedCost.flops;
    // Where the reduction is taken instead of K and ends in time, K's
    // operations decide nothing.
    if (reducedCost.flops >= 0.0 && !(reducedCost.flops > flopLimit)) flopLimit = kInfinity;
    const KktPartVerdict part = kktPartVerdict(kkt, fill.n, entryLimit, flopLimit);
    if (part.over) {
        fill.kktEntries = part.cost.entries;
        fill.kktFlops = part.cost.flops;
        fill.kktFromPart = true;
        return;
    }
    const FactorCost kktCost = predictFactorCost(kkt.order, kkt.colStarts.data(), kkt.rowIdx.data());
    fill.kktEntries = kktCost.entries;
    fill.kktFlops = kktCost.flops;
}

// KktDirectSolver reduces K onto its rows where that factor is no larger.
bool reducedTaken(const FillPrediction& fill) {
    return fill.reducedEntries >= 0.0 && fill.kktEntries >= 0.0 && fill.reducedEntries <= fill.kktEntries;
}

}  // namespace

double kktFormEntries(const FillPrediction& fill) {
    return reducedTaken(fill) ? fill.reducedEntries : fill.kktEntries;
}

double kktFormFlops(const FillPrediction& fill) { return reducedTaken(fill) ? fill.reducedFlops : fill.kktFlops; }

FillPrediction predictFill(const trelm::Matrix& P, const LinSolver::MatrixList& couplings, double denseLimitBytes,
                           bool keepGramParts, double secondsLeft) {
    FillPrediction fill;
    fill.n = P.cols;
    fill.kktOrder = P.cols;
    for (const trelm::MatrixPtr& E : couplings) fill.kktOrder += E->rows;
    if (fill.n <= kSmallOrder) return fill;
    const GramBounds gram = gramEntryBounds(couplings);
    const bool kktBeaten = denseBytes(fill.n) <= denseLimitBytes &&
                           kktEntriesAtLeast(fill, gram) >= denseTriangleThird(fill.n);
    const double upper = gram.total + static_cast<double>(P.nnz()) + fill.n;
    // Where no dense factor fits, a quasi-definite factor over the limit
    // leaves conjugate gradients (the normal matrix is then not analysed,
    // see below); where the normal matrix is not analysed at all either, so
    // does one whose factorisation would outlast the time left.
    const bool denseOut = denseLimitBytes > 0.0 && denseBytes(fill.n) > denseLimitBytes;
    const double entryLimit = denseOut ? denseLimitBytes / sparseFactorBytes(1.0) : kInfinity;
    const double flopLimit = denseOut && upper > kLargestNormalPattern && secondsLeft < kInfinity
                                 ? std::max(0.0, secondsLeft) * kSparseFactorFlopsPerSecond
                                 : kInfinity;
    if (!kktBeaten) predictKkt(P, couplings, fill, entryLimit, flopLimit);
    const double kkt = kktFormEntries(fill);
    const bool hopeless = kkt >= 0.0 && gram.largestRow > kkt;
    // Ordered with the coupling rows first, K's factor is the normal
    // matrix's plus the rows' own entries, and the ordering found for K is
    // seldom worse than that one: once K's factor passes the memory limit
    // (and no dense factor fits), the normal matrix -- the larger pattern to
    // form and the longer analysis -- is not analysed for a verdict that
    // conjugate gradients take over anyway.
    const bool overLimit = denseLimitBytes > 0.0 && kkt >= 0.0 && sparseFactorBytes(kkt) > denseLimitBytes &&
                           denseBytes(fill.n) > denseLimitBytes;
    if (hopeless || overLimit || upper > kLargestNormalPattern) return fill;
    std::vector<int> starts, rows;
    fill.gram = LinSolver::sumOfGrams(fill.n, couplings, keepGramParts);
    normalMatrixPattern(P, *fill.gram, starts, rows);
    const FactorCost normalCost = predictFactorCost(fill.n, starts.data(), rows.data());
    fill.normalEntries = normalCost.entries;
    fill.normalFlops = normalCost.flops;
    return fill;
}

// Values, row indices and CHOLMOD's own bookkeeping of a factor.
double sparseFactorBytes(double factorEntries) { return 16.0 * factorEntries; }

double memoryLimit() {
    const double fourGb = 4.0 * 1024 * 1024 * 1024;
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return fourGb;
    return std::min(fourGb, 0.5 * static_cast<double>(pages) * static_cast<double>(pageSize));
}

SystemForm chooseSystemForm(const FillPrediction& fill, double limit) {
    if (fill.n <= kSmallOrder) return SystemForm::Dense;
    const double kkt = kktFormEntries(fill);
    const bool haveNormal = fill.normalEntries >= 0.0, haveKkt = kkt >= 0.0;
    SystemForm sparse = SystemForm::SparseKkt;
    double best = kkt;
    if (haveNormal && (!haveKkt || fill.normalEntries <= kkt)) {
        sparse = SystemForm::SparseNormal;
        best = fill.normalEntries;
    }
    const bool denseFits = denseBytes(fill.n) <= limit;
    const bool haveSparse = haveNormal || haveKkt;
    if (denseFits && (!haveSparse || best >= denseTriangleThird(fill.n))) return SystemForm::Dense;
    if (haveSparse && sparseFactorBytes(best) <= limit) return sparse;
    if (denseFits) return SystemForm::Dense;
    return SystemForm::ConjugateGradients;
}

// Seconds a direct form's factorisation is predicted to take (0 for
// conjugate gradients or a form whose cost was not analysed).
double predictedFactorSeconds(SystemForm form, const FillPrediction& fill) {
    switch (form) {
        case SystemForm::Dense: {
            const double n = fill.n;
            return n * n * n / 3.0 / kDenseFactorFlopsPerSecond;
        }
        case SystemForm::SparseNormal:
            return std::max(0.0, fill.normalFlops) / kSparseFactorFlopsPerSecond;
        case SystemForm::SparseKkt:
            return std::max(0.0, kktFormFlops(fill)) / kSparseFactorFlopsPerSecond;
        case SystemForm::ConjugateGradients:
            return 0.0;
    }
    return 0.0;
}

LinSolverPtr makeSolverOfForm(SystemForm form, const trelm::MatrixPtr& P, const double* q, bool scalarPenalty,
                              const LinSolver::MatrixList& couplingMatrices, GramSumPtr formedGram) {
    switch (form) {
        case SystemForm::Dense:
            return std::make_shared<DenseDirectSolver>(P, q, scalarPenalty, couplingMatrices, std::move(formedGram));
        case SystemForm::SparseNormal:
            return std::make_shared<SparseDirectSolver>(P, q, scalarPenalty, couplingMatrices, std::move(formedGram));
        case SystemForm::SparseKkt:
            return std::make_shared<KktDirectSolver>(P, q, scalarPenalty, couplingMatrices);
        case SystemForm::ConjugateGradients:
            return std::make_shared<CGSolver>(P, q, scalarPenalty, couplingMatrices);
    }
    return nullptr;
}

LinSolverPtr makeLinSolver(int method, const trelm::MatrixPtr& P, const double* q, bool scalarPenalty,
                           const LinSolver::MatrixList& couplingMatrices, bool printWarning, double memoryLimitBytes) {
    if (method == 1) return makeSolverOfForm(SystemForm::ConjugateGradients, P, q, scalarPenalty, couplingMatrices);
    if (method != 0) return nullptr;
    const int forced = forcedForm.load();
    if (forced >= 0) return makeSolverOfForm(static_cast<SystemForm>(forced), P, q, scalarPenalty, couplingMatrices);
    const double limit = memoryLimitBytes < 0.0 ? memoryLimit() : memoryLimitBytes;
    // Per coupling, the assembly reads each coupling's Gram matrix: the
    // prediction keeps the ones it forms for the sum.  The time left only
    // shrinks while it runs: a factorisation that outlasts it now does so
    // below too.
    FillPrediction fill = predictFill(*P, couplingMatrices, limit, !scalarPenalty, kp::callSecondsLeft());
    SystemForm form = chooseSystemForm(fill, limit);
    if (form == SystemForm::ConjugateGradients && printWarning)
        kp::logPrintf(
            "Warning: every direct factorisation of the linear system of order %li would need more than %.3g GB; "
            "it is solved by conjugate gradients.\n",
            static_cast<long>(P->cols), limit / 1e9);
    // A factorisation cannot be interrupted, and one predicted to outlast
    // the call's time limit would not be started at all: conjugate
    // gradients still iterate towards an answer until the limit.
    const double seconds = predictedFactorSeconds(form, fill), left = kp::callSecondsLeft();
    if (seconds > 0.0 && seconds > left) {
        if (printWarning)
            kp::logPrintf(
                "Warning: factorising the linear system of order %li is predicted to take %.3g s, more than the "
                "%.3g s left; it is solved by conjugate gradients.\n",
                static_cast<long>(P->cols), seconds, std::max(0.0, left));
        form = SystemForm::ConjugateGradients;
    }
    return makeSolverOfForm(form, P, q, scalarPenalty, couplingMatrices, std::move(fill.gram));
}

}  // namespace QP
