// The factory of the penalised linear-system solvers and its choice of form.
//
// The direct method weighs the forms by the factor each would need.  A
// symbolic analysis after an approximate-minimum-degree ordering predicts
// the entries of L for the normal matrix H = P + shift I + sum rho E^T E and
// for the quasi-definite matrix [P + shift I, E^T; E, -D] (KktDirectSolver).
// The dense Cholesky is taken for small systems (n <= 500) and where even the
// better sparse factor would hold at least a third of a full triangle;
// otherwise the sparse form with the smaller predicted factor.  Where no
// direct factor fits in memory -- more than 4 GB, or more than half of the
// machine's memory -- conjugate gradients take over, with one warning line.
#pragma once

#include <limits>

#include "Model/ZORV/QP/LinSolver.h"

namespace QP {

enum class SystemForm { Dense, SparseNormal, SparseKkt, ConjugateGradients };

struct FillPrediction {
    int32_t n = 0;
    int32_t kktOrder = 0;
    // Predicted entries of L, diagonal included; negative where the form
    // was not analysed (its pattern alone would be too large, or it cannot
    // beat the other form).
    double normalEntries = -1.0;
    double kktEntries = -1.0;
    // The same for the quasi-definite matrix reduced onto its coupling rows
    // (ReducedKkt; the factor's entries with those of E its solves read),
    // which KktDirectSolver takes where that is no larger than K's factor:
    // negative where the reduction does not apply or was not analysed.
    double reducedEntries = -1.0;
    double reducedFlops = -1.0;
    // Predicted floating-point operations of each form's factorisation
    // (negative where not analysed).
    double normalFlops = -1.0;
    double kktFlops = -1.0;
    // The Gram sum formed for the normal matrix's pattern (empty where that
    // form was not analysed), handed on to the assembly.
    GramSumPtr gram;
    // True where kktEntries and kktFlops are those of a part of K that
    // already passed a limit (KktPartBound.h): lower estimates of K's own,
    // whose analysis was skipped.
    bool kktFromPart = false;
};

// The entries and operations of the quasi-definite form's factor: K's own or
// its reduction's, whichever the solver would take (negative where neither
// was analysed).
double kktFormEntries(const FillPrediction& fill);
double kktFormFlops(const FillPrediction& fill);

// Predicted fill of both sparse forms (dense systems of n <= 500 are not
// analysed).  Where the dense form fits in denseLimitBytes, the
// quasi-definite form is not analysed once its matrix alone holds a third of
// the dense triangle: its factor holds at least the matrix's entries, so it
// cannot be chosen over the dense one.  Where the quasi-definite form's
// factor already needs more than the limit and the dense form does not fit,
// the normal matrix is not analysed either (see predictFill).  Where the
// dense form does not fit, K itself is not analysed once a part of it
// already needs more than the limit -- or, where the normal matrix is not
// analysed at all, more operations than secondsLeft allow at
// kSparseFactorFlopsPerSecond: the part's counts stand for K's
// (kktFromPart), and the choice is conjugate gradients as K's own would
// make it (KktPartBound.h).  The default limit analyses every form always.
// keepGramParts keeps each coupling's Gram matrix in the Gram sum for a
// per-coupling assembly.
FillPrediction predictFill(const trelm::Matrix& P, const LinSolver::MatrixList& couplingMatrices,
                           double denseLimitBytes = 0.0, bool keepGramParts = false,
                           double secondsLeft = std::numeric_limits<double>::infinity());

// Bytes each direct form would hold for its matrix and factor.
double denseBytes(int32_t n);
double sparseFactorBytes(double factorEntries);

// The direct method's choice for the prediction under a memory limit in
// bytes; memoryLimit() is min(4 GB, half the physical memory).
SystemForm chooseSystemForm(const FillPrediction& fill, double memoryLimitBytes);
double memoryLimit();

// Method 0 (direct): the form chooseSystemForm picks (a CGSolver, with the
// warning line when printWarning, where no direct factor fits); a negative
// memory limit stands for memoryLimit().  Method 1: a CGSolver.  Any other
// method: an empty pointer.
LinSolverPtr makeLinSolver(int method, const trelm::MatrixPtr& P, const double* q, bool scalarPenalty,
                           const LinSolver::MatrixList& couplingMatrices, bool printWarning = true,
                           double memoryLimitBytes = -1.0);

// While one lives, the direct method takes this form instead of its own
// choice: the tests and benchmarks compare the forms on the same model.
class ForcedSystemForm {
  public:
    explicit ForcedSystemForm(SystemForm form);
    ~ForcedSystemForm();
    ForcedSystemForm(const ForcedSystemForm&) = delete;
    ForcedSystemForm& operator=(const ForcedSystemForm&) = delete;
};

// The solver of one form; a Gram sum already formed saves the assembly
// forming it again.
LinSolverPtr makeSolverOfForm(SystemForm form, const trelm::MatrixPtr& P, const double* q, bool scalarPenalty,
                              const LinSolver::MatrixList& couplingMatrices, GramSumPtr formedGram = nullptr);

}  // namespace QP
