// The statistics step, the stop test, the penalty rule and the results of
// pogs::Pogs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include "Matrix/matrix/blas_kernels.h"
#include "Model/ZORV/POGS/cpu/WidenFloat.h"
#include "Model/ZORV/POGS/cpu/pogs.h"
#include "runtime/Clock.h"
#include "runtime/SolveLog.h"
#include "runtime/SolveStatus.h"
#include "runtime/SolveStop.h"

namespace pogs {

namespace {

// updateDual weights the prox point by this factor and the previous point by 1 - 1.7 = -0.7, so
// the two weights sum to 1.
template <class T>
constexpr T kRelax = T(1.7);

// The sum is kept in T and only the root is widened, so with float an entry near 1e20 already
// overflows its square to infinity. For n = 0 the result is 0.
template <class T>
double euclideanNorm(const T* v, std::size_t n) {
    T sum = T(0);
    for (std::size_t i = 0; i < n; ++i) sum += v[i] * v[i];
    return static_cast<double>(std::sqrt(sum));
}

// Writes from.size() doubles, so the destination must have that much room; no length is passed to
// check against.
template <class T>
void widen(const std::vector<T>& from, double* to) {
    if constexpr (std::is_same_v<T, float>) {
        kp::widenFloatToDouble(from.data(), from.data() + from.size(), to);
    } else {
        std::copy(from.begin(), from.end(), to);
    }
}

}  // namespace

// proxPoint holds the cols entries of x first and the rows entries of y after them, hence the
// offset by cols. The value belongs to the scaled coordinates, so it has to be taken before
// writeBackSolution unscales proxPoint and clears the function lists.
template <class T>
double Pogs<T>::objectiveAtProxPoint() const {
    const T* zh = proxPoint.data();
    return static_cast<double>(sumScalarValues(colValueFns, zh)) +
           static_cast<double>(sumScalarValues(rowValueFns, zh + cols));
}

// zt := zt + 1.7 z 1/2 + (1 - 1.7) zp - z.
template <class T>
void Pogs<T>::updateDual() {
    // With zt = 0, z 1/2 = 2, zp = 1 and z = 1.5 the three steps give 3.4, then 2.7, then 1.2.
    const int total = static_cast<int>(rows + cols);
    T* zt = scaledDual.data();
    blas::axpy(total, kRelax<T>, proxPoint.data(), zt);
    blas::axpy(total, one - kRelax<T>, previous.data(), zt);
    blas::axpy(total, -one, iterateVec.data(), zt);
}

// Works from the residuals and tolerances as they stand; none is computed here. The dual is
// updated under the old rho first, and only then may the penalty rule change rho and rescale that
// dual.
template <class T>
void Pogs<T>::computeResidual() {
    primalObjective = objectiveAtProxPoint();
    updateDual();
    const double oldRho = rho;
    if (penaltyRule()) {
        // The scaled dual follows, so that rho * zt stays what it was.
        const double newRho = rho;
        // penaltyRule has already stored the new rho. The old value is put back while
        // onPenaltyChanged runs, and the new one takes effect only once the scaled dual matches
        // it.
        rho = oldRho;
        onPenaltyChanged(oldRho, newRho);
        rho = newRho;
    }
}

// Raises rho while the primal residual lags the dual one (and lowers it in
// the opposite case), by a factor that itself grows while the imbalance
// lasts; the two markers keep a move from undoing the opposite one too
// soon.  When both residuals are well inside their tolerances the
// tolerances used here tighten instead.
template <class T>
bool Pogs<T>::penaltyRule() {
    const double r = primalResidual, s = dualResidual;
    const double xi = balanceFactor;
    const double k = static_cast<double>(static_cast<std::uint32_t>(iter));
    // The 0.8 makes the waiting time grow with the iteration count: after a decrease at iteration
    // 100 an increase has to wait until 0.8 k exceeds 100, which is iteration 126.
    if (s < xi * dualTol && r > xi * primalTol && 0.8 * k > lastDecreaseIter) {
        // The bound is tested before the multiplication, so one step may pass it: 9999 times 1.05
        // gives about 10499. At the bound the function returns false and leaves rhoFactor as it
        // is.
        if (rho < 10000.0) {
            lastIncreaseIter = static_cast<std::uint32_t>(iter);
            rho *= rhoFactor;
            // Starting from the reset value 1.05, successive moves use 1.05, 1.0605, 1.0711 and so
            // on.
            rhoFactor *= 1.01;
            if (params.verbose_level <= 1) kp::logPrintf("+ rho %e\n", rho);
            return true;
        }
    } else if (s > xi * dualTol && r < xi * primalTol && 0.8 * k > lastIncreaseIter) {
        if (rho > 1e-4) {
            lastDecreaseIter = static_cast<std::uint32_t>(iter);
            rho /= rhoFactor;
            rhoFactor *= 1.01;
            if (params.verbose_level <= 1) kp::logPrintf("- rho %e\n", rho);
            return true;
        }
    } else if (s < xi * dualTol && r < xi * primalTol) {
        // Nothing in this function raises balanceFactor again, so from 1 it goes to 0.9, then
        // 0.81, and later calls compare against these tighter bounds.
        balanceFactor *= 0.9;
    } else {
        // Also reached when one residual lags but the 0.8 k test still blocks the move, so a
        // blocked move resets the growth of the factor too.
        rhoFactor = 1.05;
    }
    return false;
}

// The comparisons are strict and joined, so a NaN in one of them, or a tolerance of 0, keeps the
// solve going. When the test fails, status is left untouched.
template <class T>
bool Pogs<T>::checkTerminal() {
    if (primalResidual < primalTol && unscaledDualResidual < unscaledDualTol && gap < unscaledGapTol) {
        status = kp::SOLVE_OPT_SUCCESS;
        return true;
    }
    return false;
}

// Going from rho 1 to 1.05, a scaled dual entry of 2.1 becomes 2.0 and the product with rho stays
// 2.1. newRho must not be zero.
template <class T>
void Pogs<T>::onPenaltyChanged(double oldRho, double newRho) {
    blas::scal(static_cast<int>(scaledDual.size()), static_cast<T>(oldRho / newRho), scaledDual.data());
}

// Norm of the y part of the prox point, in scaled coordinates. It is 0 once writeBackSolution has
// released that vector.
template <class T>
double Pogs<T>::primalScale() const {
    return proxPoint.empty() ? 0.0 : euclideanNorm(proxPoint.data() + cols, rows);
}

template <class T>
double Pogs<T>::dualScale() const {
    return iterateVec.empty() ? 0.0 : euclideanNorm(iterateVec.data(), cols);
}

// Each metric is rel_epsilon times residual over tolerance, so it falls below rel_epsilon when the
// residual is below its tolerance: 1e-4 * 2e-3 / 1e-2 prints 2e-05. The dual and gap lines use
// dualTol and gapTol, while checkTerminal uses the unscaled quantities.
template <class T>
void Pogs<T>::printSummaryBlock() const {
    const std::string rule(76, '-');
    const double relEps = params.rel_epsilon;
    kp::logPrintf("%s\nStatus: %s\nTiming: Total = %3.2e s, Init = %3.2e s\nIter  : %u\n", rule.c_str(),
                  kp::solveStatusName(status), elapsedSeconds() - startTime, initTime, static_cast<unsigned>(iter));
    kp::logPrintf("%s\nError Metrics:\n", rule.c_str());
    kp::logPrintf("Pri: |Ax - y|    / (abs_tol sqrt(m)     / rel_tol + |y|)          = %.2e\n",
                  relEps * primalResidual / primalTol);
    kp::logPrintf("Dua: |A'l + u|   / (abs_tol sqrt(n)     / rel_tol + |u|)          = %.2e\n",
                  relEps * dualResidual / dualTol);
    kp::logPrintf("Gap: |x'u + y'l| / (abs_tol sqrt(m + n) / rel_tol + |x,u| |y,l|)  = %.2e\n", relEps * gap / gapTol);
    kp::logPrintf("%s\n", rule.c_str());
}

// The duals are -rho (zt - zp + z 1/2) in scaled coordinates; with
// y' = D y and x' = E^-1 x the unscaled values are
//     lambda = D w_y,  mu = E^-1 w_x,  y = D^-1 y'1/2,  x = E x'1/2.
template <class T>
void Pogs<T>::writeBackSolution() {
    // Has to come first: the loops below overwrite proxPoint through zh, and the function lists
    // are cleared at the end.
    primalObjective = objectiveAtProxPoint();
    // The solution record carries the objective too, so that finalize
    // judges this run's value rather than the record's initial +inf.
    solution.primalObjective = primalObjective;
    if (params.verbose_level <= 2) printSummaryBlock();
    const std::size_t total = rows + cols;
    T* w = scratch.data();
    T* zh = proxPoint.data();
    const T* d = scaling.data();
    const T* e = scaling.data() + rows;
    std::copy(scaledDual.begin(), scaledDual.end(), w);
    blas::axpy(static_cast<int>(total), -one, previous.data(), w);
    blas::axpy(static_cast<int>(total), one, zh, w);
    blas::scal(static_cast<int>(total), static_cast<T>(-rho), w);
    // Primal and dual entries are scaled in opposite directions, which keeps their products: with
    // d = 2, a dual of -0.5 becomes -1 and a y of 3 becomes 1.5, and the product is -1.5 both
    // times.
    for (std::size_t i = 0; i < rows; ++i) {
        w[cols + i] *= d[i];
        zh[cols + i] /= d[i];
    }
    for (std::size_t j = 0; j < cols; ++j) {
        w[j] /= e[j];
        zh[j] *= e[j];
    }
    std::copy(zh, zh + cols, xOut.begin());
    std::copy(zh + cols, zh + total, yOut.begin());
    std::copy(w, w + cols, muOut.begin());
    std::copy(w + cols, w + total, lambdaOut.begin());
    // Copied before previous is released on the next line. Swapping with an empty vector gives the
    // memory back, which clear() would not promise. Afterwards getX and getZ return empty vectors,
    // and the results live in xOut, yOut, muOut and lambdaOut.
    iterateVec = previous;
    for (std::vector<T>* v : {&previous, &proxPoint, &scratch}) std::vector<T>().swap(*v);
    rowValueFns.clear();
    colValueFns.clear();
    rowProxFns.clear();
    colProxFns.clear();
    rowScaled.clear();
    colScaled.clear();
}

template <class T>
std::int32_t Pogs<T>::solveAll() {
    std::string failure;
    for (;;) {
        // Tested before the step, so a limit of 0 goes straight to finalize without iterating.
        if (iter >= params.iter_num_limit) {
            status = kp::SOLVE_MAX_ITER;
            break;
        }
        std::int32_t r = 0;
        try {
            r = step();
        } catch (...) {
            status = kp::SOLVE_EXCEPT_ERROR;
            failure = kp::failureText(std::current_exception());
            break;
        }
        if (r != kp::SOLVE_OPT_SUCCESS) {
            status = r;
            break;
        }
        if (stopTest()) {
            status = kp::SOLVE_OPT_SUCCESS;
            break;
        }
    }
    // Runs after a normal stop, the iteration limit, a failed step and an exception caught from
    // step(). The failure text is stored afterwards, so finalize cannot overwrite it, and status
    // is read last, so a change made by finalize reaches the caller.
    finalize();
    solution.failure = failure;
    return status;
}

// Unscales a copy and leaves proxPoint alone, so it can be called repeatedly during a solve. The
// column factors start at scaling[rows].
template <class T>
std::vector<double> Pogs<T>::getX() const {
    if (proxPoint.size() < cols || scaling.size() < rows + cols) return {};
    std::vector<double> x(cols);
    for (std::size_t j = 0; j < cols; ++j)
        x[j] = static_cast<double>(proxPoint[j] * scaling[rows + j]);
    return x;
}

template <class T>
std::vector<double> Pogs<T>::getZ() const {
    if (proxPoint.size() < rows + cols || scaling.size() < rows + cols) return {};
    std::vector<double> y(rows);
    for (std::size_t i = 0; i < rows; ++i)
        y[i] = static_cast<double>(proxPoint[cols + i] / scaling[i]);
    return y;
}

// Reads xOut, which writeBackSolution has already unscaled, so no factor is applied here.
template <class T>
void Pogs<T>::exportX(double* buffer) {
    widen(xOut, buffer);
}

template <class T>
void Pogs<T>::exportZ(double* buffer) {
    widen(yOut, buffer);
}

// Members are instantiated one by one because this file defines only part of the class. A member
// added here needs its own line in the list, or other files will fail to link against it.
#define ZORV_POGS_RESULTS(T)                                         \
    template double Pogs<T>::objectiveAtProxPoint() const;           \
    template void Pogs<T>::updateDual();                             \
    template void Pogs<T>::computeResidual();                        \
    template std::vector<double> Pogs<T>::getX() const;              \
    template std::vector<double> Pogs<T>::getZ() const;              \
    template bool Pogs<T>::penaltyRule();                            \
    template bool Pogs<T>::checkTerminal();                          \
    template void Pogs<T>::onPenaltyChanged(double, double);         \
    template double Pogs<T>::primalScale() const;                    \
    template double Pogs<T>::dualScale() const;                      \
    template void Pogs<T>::printSummaryBlock() const;                \
    template void Pogs<T>::writeBackSolution();                      \
    template std::int32_t Pogs<T>::solveAll();                       \
    template void Pogs<T>::exportX(double*);                         \
    template void Pogs<T>::exportZ(double*);

ZORV_POGS_RESULTS(float)
ZORV_POGS_RESULTS(double)
#undef ZORV_POGS_RESULTS

}  // namespace pogs
