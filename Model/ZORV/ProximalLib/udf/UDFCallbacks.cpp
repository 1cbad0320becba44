/*
 * Runs a user's value, argmin and gradient callbacks on behalf of the solver. Each call copies the
 * column-major point into the row-major work_ array, passes that to the callback and checks the
 * outcome before anything goes back to the caller. The proximal map comes either straight from the
 * argmin callback or from a descent loop that alternates gradient and value calls. All calls of
 * one object share its buffers, so it must not be used from two threads at once.
 */
#include "Model/ZORV/ProximalLib/udf/UDFCallbacks.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <utility>

#include "Model/ZORV/ProximalLib/udf/UDFArgminError.h"
#include "runtime/SolveStop.h"

namespace kp::detail {

namespace {

constexpr const char* kSite = "Model/ZORV/ProximalLib/UDFCallbacks";

// dst block := src block, column-major to row-major (or back), block by block.
void colToRow(double* dst, const double* src, const std::vector<UDFBlock>& blocks) {
    // Both layouts give a block the same extent, so one offset serves source and destination. In a
    // 2 x 3 block the element r = 1, c = 0 moves from src[1] to dst[3].
    std::size_t off = 0;
    for (const UDFBlock& b : blocks) {
        for (int r = 0; r < b.rows; ++r)
            for (int c = 0; c < b.cols; ++c)
                dst[off + static_cast<std::size_t>(r) * b.cols + c] = src[off + r + static_cast<std::size_t>(c) * b.rows];
        off += static_cast<std::size_t>(b.rows) * b.cols;
    }
}

void rowToCol(double* dst, const double* src, const std::vector<UDFBlock>& blocks) {
    std::size_t off = 0;
    for (const UDFBlock& b : blocks) {
        for (int r = 0; r < b.rows; ++r)
            for (int c = 0; c < b.cols; ++c)
                dst[off + r + static_cast<std::size_t>(c) * b.rows] = src[off + static_cast<std::size_t>(r) * b.cols + c];
        off += static_cast<std::size_t>(b.rows) * b.cols;
    }
}

// Raises kp::UDFArgminError for function `name` at `line`: "The <what> of
// user-defined function 'name' <how>".
[[noreturn]] void callbackFailed(const std::string& name, int line, const char* what, const char* how) {
    throw UDFArgminError(util::sourceFileText(kSite), line,
                         std::string("The ") + what + " of user-defined function '" + name + "' " + how);
}

bool allFinite(const std::vector<double>& v) {
    for (double e : v)
        if (!std::isfinite(e)) return false;
    return true;
}

double squaredDistance(const double* a, const std::vector<double>& b) {
    double s = 0.0;
    for (std::size_t k = 0; k < b.size(); ++k) s += (a[k] - b[k]) * (a[k] - b[k]);
    return s;
}

}  // namespace

// The shapes are copied because the callbacks take non-const pointers, and the shared definition
// must stay unchanged. They are read through def_, since def is empty after the move.
UDFCaller::UDFCaller(std::shared_ptr<const UDFDefinition> def)
    : def_(std::move(def)),
      ndims_(def_->ndims),
      dims_(def_->dims),
      work_(static_cast<std::size_t>(def_->total), 0.0) {}

void UDFCaller::toWork(const double* x) { colToRow(work_.data(), x, def_->blocks); }
void UDFCaller::fromWork(double* x) const { rowToCol(x, work_.data(), def_->blocks); }

// Evaluates whatever point work_ holds, so the caller must have loaded it first. Only NaN is
// refused; an infinite value is returned.
double UDFCaller::valueOfWork() {
    double result = 0.0;
    if (def_->value(def_->userData, static_cast<std::int32_t>(def_->blocks.size()), ndims_.data(), dims_.data(),
                    work_.data(), &result) != 0)
        callbackFailed(def_->name, 71, "value callback", "failed (it returned non-zero)");
    // A NaN value would spread through the objective and every test made on
    // it: the solve stops and says so.
    if (std::isnan(result))
        throw NaNFoundError("The value callback of user-defined function '" + def_->name + "' returned NaN");
    return result;
}

double UDFCaller::value(const double* x) {
    toWork(x);
    return valueOfWork();
}

// The callback works on the copy, and x is written by the last statement alone, after both checks.
void UDFCaller::argminProx(double t, double* x) {
    toWork(x);
    if (def_->argmin(def_->userData, t, static_cast<std::int32_t>(def_->blocks.size()), ndims_.data(),
                     dims_.data(), work_.data()) != 0)
        callbackFailed(def_->name, 82, "argmin callback", "failed (it returned non-zero)");
    // A non-finite proximal point would poison the solver's iterate; the
    // caller's point is kept and the failure reported instead.
    if (!allFinite(work_)) callbackFailed(def_->name, 85, "argmin callback", "returned a non-finite point");
    fromWork(x);
}

// Minimises F(z) = t f(z) + |z - start|^2 / 2 by steepest descent from the incoming point. For
// f(z) = z^2, t = 0.5 and x = 3, d = 3: the full step to 0 leaves F at 4.5 and is rejected, the
// half step to 1.5 gives 2.25 and is taken, and there d = 0 ends the loop.
void UDFCaller::gradientProx(double t, double* x) {
    const std::size_t m = work_.size();
    // The quadratic term is centred on the original point, which must be saved before x starts to
    // move.
    start_.assign(x, x + m);
    grad_.assign(m, 0.0);
    gradCol_.assign(m, 0.0);
    trial_.assign(m, 0.0);
    const std::int32_t nvars = static_cast<std::int32_t>(def_->blocks.size());
    for (int it = 0; it < 100; ++it) {
        // The previous line search left its last trial in work_, so the current iterate is loaded
        // again. The value call further down reuses it, which relies on the gradient callback
        // leaving its point unmodified.
        toWork(x);
        if (def_->gradient(def_->userData, nvars, ndims_.data(), dims_.data(), work_.data(), grad_.data()) != 0)
            callbackFailed(def_->name, 99, "gradient callback", "failed (it returned non-zero)");
        if (!allFinite(grad_)) callbackFailed(def_->name, 100, "gradient callback", "returned a non-finite gradient");
        // The callback writes its gradient in row-major order, and it must be reordered before it
        // can be combined with x and start_.
        rowToCol(gradCol_.data(), grad_.data(), def_->blocks);
        double D = 0.0;
        for (std::size_t k = 0; k < m; ++k) {
            gradCol_[k] = (x[k] - start_[k]) + t * gradCol_[k];  // d_k
            D += gradCol_[k] * gradCol_[k];
        }
        if (D < 1e-20) return;
        const double fz = valueOfWork();
        const double Q = squaredDistance(x, start_);
        double alpha = 1.0;
        for (int j = 1; j <= 20; ++j) {
            for (std::size_t k = 0; k < m; ++k) trial_[k] = x[k] - alpha * gradCol_[k];
            toWork(trial_.data());
            const double fy = valueOfWork();
            const double R = squaredDistance(trial_.data(), start_);
            // Accepts a trial once F has dropped by at least alpha * 1e-4 * D. With t > 0 and a
            // finite left side, an infinite fy fails the test and the step is halved. At j = 20
            // alpha is 2^-19, and that trial is taken even if F did not drop.
            if (j == 20 || t * fz + 0.5 * Q - alpha * 1e-4 * D >= t * fy + 0.5 * R) break;
            alpha /= 2.0;
        }
        for (std::size_t k = 0; k < m; ++k) x[k] = trial_[k];
    }
}

}  // namespace kp::detail
