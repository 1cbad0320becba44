// QP::LinSolver: the penalised linear system of a block sub-problem.
//
// A block operator whose function is quadratic (P, q), or whose couplings E_i
// mix several unknowns per row, solves at every iteration
//
//     (P + sum_i rho_i E_i^T E_i) w = -q - sum_i rho_i E_i^T r_i.
//
// The matrix changes only with the penalties, the right-hand side every
// time.  The solver assembles the matrix once, remembers which stored values
// depend on the penalties, and on each call rebuilds b, rewrites only those
// values when a penalty changed, and lets the concrete solver solve
// (refactorising only after a change).  Two modes, fixed at construction:
//
//  - scalar penalty (one rho): the system is divided by rho,
//        H = P / rho + 1e-6 I + sum_i E_i^T E_i,   b = -q / rho - sum_i E_i^T r_i;
//  - one penalty per coupling:
//        H = P + sum_i rho_i E_i^T E_i,           b = -q - sum_i rho_i E_i^T r_i
//    (no diagonal shift in the compressed-column assembly).
//
// The residuals r_i are handed over concatenated in coupling order, r_i with
// as many entries as E_i has rows.  Failures are reported by printed
// messages and a false result, never by exceptions; on failure `out` is not
// written.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "matrices/Matrix.h"

class SolverParams;

namespace QP {

// The upper triangle of sum_i E_i^T E_i as compressed columns (rows
// ascending), every diagonal entry stored (0 where no coupling reaches it).
// The set-up forms it once: the fill prediction reads its pattern and the
// assembly of the chosen form its values.
// Where the per-coupling assembly is to follow, each coupling's own upper
// triangle of E_i^T E_i is kept beside the sum (parts, in coupling order).
struct GramColumns {
    std::vector<int> colStarts, rowIdx;
    std::vector<double> values;
};
struct GramSum {
    std::vector<int> colStarts, rowIdx;
    std::vector<double> values;
    std::vector<GramColumns> parts;
};
using GramSumPtr = std::shared_ptr<const GramSum>;

// What an iterative solver reads of the sub-solver settings.
struct SubSolverSettings {
    int32_t maxIter = 10;  // sub_problem_max_iteration
    double epsAbs = 1e-3;  // sub_solver_absolute_tol (compared with the squared residual norm)

    static SubSolverSettings fromParams(const SolverParams& params);
};

class LinSolver {
  public:
    using MatrixList = std::vector<trelm::MatrixPtr>;

    virtual ~LinSolver();

    LinSolver(const LinSolver&) = delete;
    LinSolver& operator=(const LinSolver&) = delete;

    // Scalar-penalty mode: rho for every coupling.
    bool solveForPenalty(const SubSolverSettings& settings, double rho, const double* residuals, const double* start,
                         double* out);
    // Per-coupling mode: penalties holds one entry per coupling.
    bool solveForPenalties(const SubSolverSettings& settings, const double* penalties, const double* residuals,
                           const double* start, double* out);

    // Readable dump of H and b (diagnostics only).
    virtual void print(std::ostream& os) const;
    // y := H x, or y += H x when clear is false.
    virtual void multiply(const double* x, double* y, bool clear) = 0;
    // Solves H x = b into out; false (out untouched) when it cannot.
    virtual bool solve(const SubSolverSettings& settings, const double* start, double* out) = 0;

    // With compensation on, every solve adds shift_i * start_i to b, where
    // shift_i is the diagonal shift the assembly put into H: the shift then
    // acts as a proximal term around the start, and a fixed point of the
    // outer iteration is the one of the unshifted system.  Off by default.
    void setShiftCompensation(bool on) { compensateShift = on; }
    // The diagonal shift of each unknown (empty: none).
    const std::vector<double>& diagonalShift() const { return shiftOnDiagonal; }

    int32_t order() const { return n; }
    bool isScalarPenalty() const { return scalarPenalty; }
    const std::vector<double>& rhs() const { return b; }
    // True after a call whose penalty change rewrote matrix values.
    bool lastCallChangedMatrix() const { return matrixChanged; }

    // Upper triangle of shift I + sum_i E_i^T E_i as compressed columns,
    // merged column by column (entries that add up to 0 are left out); from
    // the Gram sum already formed when one is given.
    static void sumGramMatrices(int32_t n, const MatrixList& couplings, double shift, std::vector<int>& colStarts,
                                std::vector<int>& rowIdx, std::vector<double>& values,
                                const GramSum* formed = nullptr);
    // The Gram sum of the couplings (GramSum above), with the parts when
    // keepParts.
    static GramSumPtr sumOfGrams(int32_t n, const MatrixList& couplings, bool keepParts = false);

  protected:
    // Stores the data common to both assemblies; assembleSparse() builds the
    // compressed-column H (the dense solver assembles its own way).
    // A Gram sum formed by the set-up is read by the assembly instead of a
    // new one (the sum in scalar mode, its parts per coupling), then let go.
    LinSolver(const trelm::MatrixPtr& P, const double* q, bool scalarPenalty, MatrixList couplings,
              GramSumPtr formedGram = nullptr);
    void assembleSparse();

    // The one place where a numeric factorisation starts: the direct solvers
    // call it from solve when their factor is missing or stale.
    bool startFactorisation() { return factorise(); }
    // The concrete factorisation of the current values; true on success.
    virtual bool factorise() { return true; }

    virtual void buildRhsForPenalty(double inversePenalty, const double* residuals);
    virtual void updateMatrixForPenalty(double inversePenalty);
    virtual void buildRhsForPenalties(const double* residuals);
    virtual void updateMatrixForPenalties();

    // Every entry of b finite: a non-finite right-hand side cannot give a
    // usable solution.
    static bool allFinite(const double* v, int32_t count);
    // y := H x, or y += H x when clear is false, from the stored upper
    // triangle hColStarts / hRowIdx / hValues.
    void multiplyStoredUpper(const double* x, double* y, bool clear) const;
    // Element (i, j) of the symmetric H as stored (upper triangle).
    virtual double storedEntry(int32_t i, int32_t j) const;
    // "H=[ ... ]" then a blank line; "b=[ ... ]".
    void printMatrix(std::ostream& os) const;
    void printVector(std::ostream& os, const std::vector<double>& v) const;

    MatrixList couplingMatrices;
    GramSumPtr formedGram;
    trelm::MatrixPtr pMatrix;
    std::vector<std::vector<int64_t>> termPositions;
    std::vector<std::vector<double>> termValues;
    std::vector<int64_t> sharedPositions;
    std::vector<double> baseValues;
    std::vector<int> hColStarts;
    std::vector<int> hRowIdx;
    std::vector<double> hValues;
    std::vector<double> b;
    double shift = 1e-6;
    std::vector<int64_t> trackedPositions;
    std::vector<double> pValues;
    std::vector<double> kValues;
    std::vector<double> q;
    bool scalarPenalty;
    std::vector<double> penalties;
    std::vector<double> shiftOnDiagonal;
    bool compensateShift = false;
    bool penaltyChanged = false;
    bool matrixChanged = false;
    int32_t n = 0;

  private:
    void assembleForPenalty();
    void assembleForPenalties();
    void addShiftTerm(const double* start);
    // Adds -scale * E_i^T r_i for every coupling (scale per coupling or one).
    void subtractCouplingTerms(const double* residuals, const double* scales);
};

using LinSolverPtr = std::shared_ptr<LinSolver>;

// Bounds on the entries of the upper triangle of sum_i E_i^T E_i from the
// rows of the couplings: a row with k entries adds at most k (k + 1) / 2,
// and the largest such row is there whatever the others do.  One pass over
// each coupling's entries (a dense coupling read in place).
struct GramBounds {
    double largestRow = 0.0;
    double total = 0.0;
    // The couplings' entries other than 0.
    double entries = 0.0;
};
GramBounds gramEntryBounds(const LinSolver::MatrixList& couplings);

// Pattern of the upper triangle of P + I + sum_i E_i^T E_i (compressed
// columns, rows ascending): the matrix a normal-equation solver factorises.
// The second form merges P's sorted columns into a Gram sum already formed.
void normalMatrixPattern(const trelm::Matrix& P, const LinSolver::MatrixList& couplings, std::vector<int>& colStarts,
                         std::vector<int>& rowIdx);
void normalMatrixPattern(const trelm::Matrix& P, const GramSum& gram, std::vector<int>& colStarts,
                         std::vector<int>& rowIdx);

}  // namespace QP
