/*
 * Turns a variable's view into proximal and value operators for the total variation of its entries
 * in storage order. The constructor fixes the element count; solverOf later turns the current
 * order and weights into a Tv1Solver, which tvop::makeProx or makeProxF wraps with the step, the
 * weight and the scratch vectors. The value operators go through tvSum instead and also serve the
 * weighted orders that have no solver. Operators capture copies, so later changes to the object do
 * not reach them.
 */
#include "Model/ZORV/ProximalLib/TV1D.h"

#include <cmath>
#include <ostream>

#include "Model/ZORV/ProximalLib/TVOperatorSupport.h"
#include "Model/ZORV/ProximalLib/tv/TV1Routines.h"
#include "Model/ZORV/ProximalLib/tv/TVpRoutines.h"

namespace kp {

namespace {

std::uint64_t viewSize(const Var& x) {
    // Widened before multiplying, since an int product would overflow for a view of 100000 x
    // 100000.
    const long long r = x.rows(), c = x.cols();
    return r > 0 && c > 0 ? static_cast<std::uint64_t>(r * c) : 0;
}

// Exactly n - 1 per-difference weights: missing ones are 1.
std::vector<double> fittedWeights(const std::vector<double>& v, std::uint64_t n) {
    // The test on n keeps the unsigned n - 1 from wrapping at 0. With n = 4 and v = {2} the result
    // is {2, 1, 1}.
    std::vector<double> out(n > 1 ? n - 1 : 0, 1.0);
    std::copy_n(v.begin(), std::min(v.size(), out.size()), out.begin());
    return out;
}

// (sum v_i |d_i|^p)^(1/p) over the differences of x, d taken in T; sums in
// double.  v empty means all weights 1.
template <class T>
double tvSum(const T* x, std::uint64_t n, const std::vector<double>& v, int p) {
    if (n < 2) return 0.0;
    double s = 0.0;
    for (std::uint64_t i = 1; i < n; ++i) {
        const double d = std::abs(static_cast<double>(static_cast<T>(x[i] - x[i - 1])));
        const double term = p == 1 ? d : std::pow(d, p);
        s += v.empty() ? term : v[i - 1] * term;
    }
    // For x = (1, 4, 0) and p = 2 the unweighted sum is 9 + 16 = 25 and the result 5.
    return p == 1 || s == 0.0 ? s : std::pow(s, 1.0 / p);
}

}  // namespace

TV1D::TV1D(double w, std::vector<double> weights, Var x, int order) : p(order), diffWeights(std::move(weights)) {
    weight = w;
    // The size has to be read before x is moved into vars on the next line.
    elementCount = viewSize(x);
    vars.push_back(std::move(x));
}

TV1D::TV1D(double w, Var x) : TV1D(w, {}, std::move(x), 1) {}
TV1D::TV1D(double w, Var x, int order) : TV1D(w, {}, std::move(x), order) {}
TV1D::~TV1D() = default;

std::shared_ptr<ProximalFunction> TV1D::clone() const { return std::make_shared<TV1D>(*this); }
std::string TV1D::name() const { return "TV1D"; }
void TV1D::collectParams(std::set<ValuePtr>&) const {}
void TV1D::normalizeVar() {}

namespace {

// The line solver of one variant; empty (false) for weighted p != 1.
struct Tv1Solver {
    int n;
    int p;
    std::vector<double> weights;  // fitted; empty when unweighted
    // Holds lambda * weights for the current call and is as long as weights; keeping it here
    // avoids an allocation per call.
    std::vector<double> scaled;
    std::vector<double> info;

    bool operator()(const double* y, double lambda, double* out) {
        // Weights take precedence over p here. That is sound because hasProx lets weighted
        // functions through for p = 1 alone.
        if (!weights.empty()) {
            for (std::size_t i = 0; i < weights.size(); ++i) scaled[i] = lambda * weights[i];
            return TV1w_directSolve(y, scaled.data(), out, n) != 0;
        }
        if (p == 1) {
            TV1_directSolve(y, n, lambda, out);
            return true;
        }
        if (p == 2) return more_TV2_basic(y, lambda, out, info.data(), n) != 0;
        // A zero return becomes false, upon which the wrapper leaves the caller's point as it was.
        return GP_TVp(y, lambda, out, nullptr, n, static_cast<double>(p), nullptr) != 0;
    }
};

}  // namespace

static bool hasProx(const TV1D& f) { return f.diffWeights.empty() || f.p == 1; }

static Tv1Solver solverOf(const TV1D& f) {
    Tv1Solver s{static_cast<int>(f.elementCount), f.p, {}, {}, std::vector<double>(3)};
    if (!f.diffWeights.empty()) {
        s.weights = fittedWeights(f.diffWeights, f.elementCount);
        // Sized once here, because the solver writes scaled[i] by index without growing it.
        s.scaled.resize(s.weights.size());
    }
    // A one-entry weighted signal has no difference: the plain solver copies it.
    if (s.weights.empty()) s.p = f.diffWeights.empty() ? f.p : 1;
    return s;
}

ProxOp TV1D::proxOp() {
    if (!hasProx(*this)) return {};
    return tvop::makeProx(elementCount, weight, solverOf(*this));
}

ProxOpF TV1D::proxOpF() {
    if (!hasProx(*this)) return {};
    return tvop::makeProxF(elementCount, weight, solverOf(*this));
}

ValueOp TV1D::valueOp() {
    // Fitting to n - 1 entries lets tvSum index v[i - 1] without a bounds check.
    std::vector<double> v = diffWeights.empty() ? std::vector<double>{} : fittedWeights(diffWeights, elementCount);
    return [n = elementCount, w = weight, v = std::move(v), p = p](const double* x) {
        return w * tvSum(x, n, v, p);
    };
}

ValueOpF TV1D::valueOpF() {
    std::vector<double> v = diffWeights.empty() ? std::vector<double>{} : fittedWeights(diffWeights, elementCount);
    return [n = elementCount, w = weight, v = std::move(v), p = p](const float* x) {
        // The weight is applied in double, so the rounding to float comes last.
        return static_cast<float>(w * tvSum(x, n, v, p));
    };
}

std::ostream& TV1D::print(std::ostream& os, const DumpOptions*) const {
    return os << name() << (diffWeights.empty() ? "(" : "_w(") << firstVar().toString() << ", " << p << ")";
}

}  // namespace kp
