/*
 * Speeds up a fixed-point iteration by Anderson acceleration: differences of recent steps give
 * weights that combine past map outputs into a better next point. apply() records the step, brings
 * the Gram matrix up to date, solves for the weights and overwrites f; safeguard() later measures
 * the residual at the following point and may take the step back. Both share the stored history,
 * the work buffer and the success flag, so safeguard() has to follow the apply() it judges.
 * Refused weights and rejected steps both reset the counters, and the history starts again.
 */
#include "Model/ZORV/admm/AndersonWorkspace.h"

#include <cblas.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <iostream>

#include "runtime/BlasThreads.h"
#include "runtime/SolveLog.h"
#include "runtime/SolverParams.h"

// Messages, by verbosity:
//   > 0  "AA reset.", the safeguard rejection line, the refused-weights line;
//   > 1  one line per accepted solve;
//   > 2  the regularisation line of every shift computation.

namespace kp {

namespace {

// Above this many unknowns the Gram and right-hand-side products use BLAS.
constexpr int32_t kBlasThreshold = 1000;

double norm2(const double* v, int32_t n) {
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i) sum += v[i] * v[i];
    return std::sqrt(sum);
}

double dot(const double* a, const double* b, int32_t n) {
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

double frobenius(const double* a, int32_t count) { return norm2(a, count); }

// f := f - C[:, 0..len) gamma for an n x len column-major C.
void subtractCombination(double* f, const double* C, const double* gamma, int32_t n, int32_t len) {
    for (int32_t j = 0; j < len; ++j) {
        const double w = gamma[j];
        // The offset is formed in size_t, as j * n can exceed 32 bits.
        const double* col = C + static_cast<std::size_t>(j) * n;
        for (int32_t i = 0; i < n; ++i) f[i] -= w * col[i];
    }
}

}  // namespace

AndersonWorkspace::AndersonWorkspace(int32_t n, int32_t lookback, bool type1, double regularization, double relaxation,
                                     double safeguardFactor, double maxWeightNorm, int32_t verbosity)
    : n_(n), m_(std::min(lookback, n)), type1_(type1), regularization_(regularization), relaxation_(relaxation),
      safeguardFactor_(safeguardFactor), maxWeightNorm_(maxWeightNorm), verbosity_(verbosity) {
    // With no lookback or no unknowns the buffers stay empty, and apply() returns before touching
    // them.
    if (m_ < 1) return;
    const std::size_t len = static_cast<std::size_t>(n_);
    for (auto* v : {&xPrev_, &fPrev_, &g_, &gPrev_, &y_, &s_, &d_}) v->assign(len, 0.0);
    for (auto* v : {&Y_, &S_, &D_}) v->assign(len * static_cast<std::size_t>(m_), 0.0);
    gram_.assign(static_cast<std::size_t>(m_) * m_, 0.0);
    // Shared buffer: solve() keeps up to m weights in it, safeguard() a residual of n entries.
    work_.assign(static_cast<std::size_t>(std::max(m_, n_)), 0.0);
    // Allocated only when relaxation is on; updateHistory() takes its being non-empty as the sign
    // to fill it.
    if (relaxation_ != 1.0) xWork_.assign(len, 0.0);
}

AndersonWorkspace::~AndersonWorkspace() = default;

// Returns 0 when no system was solved, the weight norm when f was extrapolated, and the negated
// norm when the weights were refused, in which case f keeps its incoming values.
double AndersonWorkspace::apply(double* f, const double* x) {
    success_ = false;
    if (m_ <= 0) return 0.0;
    // The first call after construction or a reset has no earlier step to difference against, so
    // it only stores x, f and their residual.
    if (iter_ == 0) {
        std::copy(x, x + n_, xPrev_.begin());
        std::copy(f, f + n_, fPrev_.begin());
        for (int32_t i = 0; i < n_; ++i) gPrev_[i] = x[i] - f[i];
        iter_ = 1;
        return 0.0;
    }
    updateHistory(f, x);
    // The number of filled columns: with m = 5, iteration 3 uses 3 columns and iteration 9 uses 5.
    const int32_t len = std::min(iter_, m_);
    updateGram(len);
    const double rho = solve(f, len);
    // A refusal has reset the counter; only a standing history counts on.
    if (iter_ > 0) ++iter_;
    return rho;
}

void AndersonWorkspace::updateHistory(const double* f, const double* x) {
    for (int32_t i = 0; i < n_; ++i) {
        g_[i] = x[i] - f[i];
        s_[i] = x[i] - xPrev_[i];
        d_[i] = f[i] - fPrev_[i];
        y_[i] = g_[i] - gPrev_[i];
    }
    // The columns form a ring: with m = 3, iterations 1, 2 and 3 fill columns 0, 1 and 2, and
    // iteration 4 overwrites column 0.
    const std::size_t col = static_cast<std::size_t>((iter_ - 1) % m_) * n_;
    std::copy(y_.begin(), y_.end(), Y_.begin() + col);
    std::copy(s_.begin(), s_.end(), S_.begin() + col);
    std::copy(d_.begin(), d_.end(), D_.begin() + col);
    // Saved before solve() overwrites f, so that safeguard() can go back to the plain map output.
    std::copy(f, f + n_, fPrev_.begin());
    std::copy(x, x + n_, xPrev_.begin());
    // relax() overwrites its copy of x, whereas xPrev_ must survive for the next differences and
    // for safeguard().
    if (!xWork_.empty()) std::copy(x, x + n_, xWork_.begin());
    gPrev_ = g_;
    normG_ = norm2(g_.data(), n_);
}

void AndersonWorkspace::updateGram(int32_t len) {
    if (!extendGramByBorder(len)) recomputeGram(len);
    gramLen_ = len;
}

// Exactly one column was appended since the last update (the history is
// still filling, so the new column is the last one): the old matrix becomes
// the leading block and only the new row and column are formed.
bool AndersonWorkspace::extendGramByBorder(int32_t len) {
    // Once the ring is full, len no longer grows and an old column is replaced, so this test fails
    // and the whole matrix is formed anew.
    if (gramLen_ < 1 || len != gramLen_ + 1) return false;
    // With L = 2 and len = 3, the entry at offset 3 moves to 4, then the one at 2 moves to 3, and
    // the first column stays in place.
    const int32_t L = len - 1;
    double* G = gram_.data();
    // Leading dimension L -> len; moving backwards never overwrites an entry
    // that is still to be moved.
    for (int32_t j = L - 1; j >= 0; --j)
        for (int32_t i = L - 1; i >= 0; --i) G[i + j * len] = G[i + j * L];
    const double* A = historyA();
    const double* yL = Y_.data() + static_cast<std::size_t>(L) * n_;
    const double* aL = A + static_cast<std::size_t>(L) * n_;
    for (int32_t i = 0; i < L; ++i) G[i + L * len] = dot(A + static_cast<std::size_t>(i) * n_, yL, n_);
    for (int32_t j = 0; j < L; ++j)
        G[L + j * len] = type1_ ? dot(aL, Y_.data() + static_cast<std::size_t>(j) * n_, n_) : G[j + L * len];
    G[L + L * len] = dot(aL, yL, n_);
    // The squared norm grows by the new row and column, with the corner, counted in both, taken
    // off once. Extending the 1 x 1 matrix 2 to rows (2, 1) and (1, 2) gives 5 + 4 + 5 - 4 = 10.
    if (gramNorm_ > 0.0) {
        double rowSq = 0.0, colSq = 0.0;
        for (int32_t k = 0; k <= L; ++k) {
            rowSq += G[L + k * len] * G[L + k * len];
            colSq += G[k + L * len] * G[k + L * len];
        }
        const double corner = G[L + L * len];
        gramNorm_ = std::sqrt(rowSq + gramNorm_ * gramNorm_ + colSq - corner * corner);
    } else {
        gramNorm_ = frobenius(G, len * len);
    }
    return true;
}

void AndersonWorkspace::recomputeGram(int32_t len) {
    double* G = gram_.data();
    const double* A = historyA();
    if (n_ > kBlasThreshold) {
        blas::BlasScope threads(2.0 * len * len * n_);
        if (type1_) {
            cblas_dgemm(CblasColMajor, CblasTrans, CblasNoTrans, len, len, n_, 1.0, A, n_, Y_.data(), n_, 0.0, G, len);
        } else {
            cblas_dsyrk(CblasColMajor, CblasUpper, CblasTrans, len, n_, 1.0, Y_.data(), n_, 0.0, G, len);
            // dsyrk writes the upper triangle only; the LU solve and later border updates read the
            // full matrix, so the lower half is mirrored.
            for (int32_t j = 0; j < len; ++j)
                for (int32_t i = j + 1; i < len; ++i) G[i + j * len] = G[j + i * len];
        }
    } else {
        for (int32_t j = 0; j < len; ++j)
            for (int32_t i = 0; i < len; ++i)
                G[i + j * len] =
                    dot(A + static_cast<std::size_t>(i) * n_, Y_.data() + static_cast<std::size_t>(j) * n_, n_);
    }
    gramNorm_ = frobenius(G, len * len);
}

// The diagonal shift of the factorised matrix: relative to the Gram
// matrix's size so that the weights stay bounded when the newest
// differences are nearly dependent.
double AndersonWorkspace::shiftFor(int32_t len) const {
    // The floor is larger while the history is short: with m = 10, len 4 gives 1e-12 and len 5
    // gives 1e-13. It decides the shift only when the regularisation option is smaller still.
    const double c = len < m_ / 2 ? 1e-12 : 1e-13;
    const double normM = frobenius(gram_.data(), len * len);
    const double scaled = regularization_ * normM;
    if (verbosity_ > 2)
        kp::logOut() << "iter: " << iter_ << ", norm: M " << normM << ", r: " << scaled
                     << ", adaptive_reg: " << regularization_ << "\n";
    return std::max(c * gramNorm_, scaled);
}

double AndersonWorkspace::solve(double* f, int32_t len) {
    const double* A = historyA();
    if (n_ > kBlasThreshold) {
        blas::BlasScope threads(2.0 * len * n_);
        cblas_dgemv(CblasColMajor, CblasTrans, n_, len, 1.0, A, n_, g_.data(), 1, 0.0, work_.data(), 1);
    } else {
        for (int32_t j = 0; j < len; ++j) work_[j] = dot(A + static_cast<std::size_t>(j) * n_, g_.data(), n_);
    }
    // A copy, so the shift never enters gram_, whose entries the next border update reuses.
    Eigen::MatrixXd M = Eigen::Map<const Eigen::MatrixXd>(gram_.data(), len, len);
    if (regularization_ > 0.0) M.diagonal().array() += shiftFor(len);
    Eigen::Map<Eigen::VectorXd> rhs(work_.data(), len);
    const Eigen::VectorXd gamma = M.partialPivLu().solve(rhs);
    // The weights replace the right-hand side in work_, where the combinations below read them.
    rhs = gamma;
    const double rho = gamma.norm();
    const bool finite = gamma.allFinite();
    // Finiteness is tested on its own because a NaN norm would compare false against the limit.
    if (!finite || rho >= maxWeightNorm_) {
        if (verbosity_ > 0)
            kp::logOut() << "Error in AA type " << (type1_ ? 1 : 2) << ", iter: " << iter_ << ", len " << len
                         << ", info: " << (finite ? 0 : 1) << ", aa_norm " << rho << "\n";
        success_ = false;
        reset();
        return -rho;
    }
    if (verbosity_ > 1)
        kp::logOut() << "AA type " << (type1_ ? 1 : 2) << ", iter: " << iter_ << ", len " << len << ", aa_norm " << rho
                     << "\n";
    subtractCombination(f, D_.data(), work_.data(), n_, len);
    if (relaxation_ != 1.0) relax(f, len);
    success_ = true;
    return rho;
}

// Mixes the extrapolated map output with the extrapolated input; xWork
// holds the x of this call.
void AndersonWorkspace::relax(double* f, int32_t len) {
    // The input is extrapolated with the same weights as the output. For beta = 0.5 the result is
    // the midpoint of the two.
    subtractCombination(xWork_.data(), S_.data(), work_.data(), n_, len);
    const double beta = relaxation_;
    for (int32_t i = 0; i < n_; ++i) f[i] = beta * f[i] + (1.0 - beta) * xWork_[i];
}

int AndersonWorkspace::safeguard(double* fNew, double* xNew) {
    if (!success_) return 0;
    // Cleared at once, so each accepted step is judged a single time and a repeated call returns
    // 0.
    success_ = false;
    for (int32_t i = 0; i < n_; ++i) work_[i] = xNew[i] - fNew[i];
    const double delta = norm2(work_.data(), n_);
    // normG_ is the residual norm at the last apply(), before extrapolation. With factor 1 and
    // normG_ 0.5, a new residual of 0.6 is rejected, while exactly 0.5 passes.
    if (!(delta > safeguardFactor_ * normG_)) return 0;
    std::copy(fPrev_.begin(), fPrev_.end(), fNew);
    std::copy(xPrev_.begin(), xPrev_.end(), xNew);
    if (verbosity_ > 0)
        kp::logOut() << "AA rejection, iter: " << iter_ << ", norm_diff " << delta << ", prev_norm_diff " << normG_
                     << ", adaptive_safeguard " << safeguardFactor_ << "\n";
    reset();
    return -1;
}

void AndersonWorkspace::reset() {
    if (verbosity_ > 0) kp::logOut() << "AA reset.\n";
    // The buffers keep their old numbers; zeroed counters are enough, because columns are read
    // only up to a length derived from them.
    iter_ = 0;
    gramLen_ = 0;
    gramNorm_ = 0.0;
}

std::vector<double> AndersonWorkspace::gramMatrix() const {
    // Only the leading gramLen x gramLen block is in use, packed by columns; after a reset the
    // result is empty.
    const std::size_t count = static_cast<std::size_t>(gramLen_) * gramLen_;
    return {gram_.begin(), gram_.begin() + static_cast<std::ptrdiff_t>(count)};
}

double andersonRegularization(double optionValue, bool type1) {
    // An option within 1e-10 of 1e-8 is replaced by a value that depends on the type: 1.005e-8 is
    // replaced, 2e-8 is used as given.
    if (std::fabs(optionValue - 1e-8) < 1e-10) return type1 ? 1e-6 : 1e-10;
    return optionValue;
}

std::unique_ptr<AndersonWorkspace> makeAndersonWorkspace(int32_t n, const SolverParams& params, int32_t printLevel) {
    // Null means no acceleration, so the caller has to test the pointer.
    if (params.anderson_acceleration_lookback < 1) return nullptr;
    const bool type1 = params.anderson_acceleration_type1;
    // The print level runs the other way round from the verbosity: below 1 it gives 1, otherwise
    // 0. Workspaces made here therefore never print the lines that need a verbosity above 1.
    return std::make_unique<AndersonWorkspace>(
        n, params.anderson_acceleration_lookback, type1,
        andersonRegularization(params.anderson_acceleration_regularization, type1),
        params.anderson_acceleration_relaxation, params.anderson_acceleration_safeguard_factor,
        params.anderson_acceleration_max_weight_norm, printLevel < 1 ? 1 : 0);
}

}  // namespace kp
