#include "Model/ZORV/ProximalLib/TV2D.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <type_traits>
#include <vector>

#include "Model/ZORV/ProximalLib/TVOperatorSupport.h"
#include "Model/ZORV/ProximalLib/tv/TV2Dual.h"
#include "Model/ZORV/ProximalLib/tv/TV2Routines.h"

namespace kp {

namespace {

// One line of `len` entries at `stride`: sum |d| for p = 1, else
// (sum |d|^p)^(1/p) with the power sum in double; differences in T.
template <class T>
double lineTv(const T* x, int len, int stride, int p) {
    double s = 0.0;
    for (int k = 1; k < len; ++k) {
        const double d = std::abs(static_cast<double>(static_cast<T>(x[k * stride] - x[(k - 1) * stride])));
        s += p == 1 ? d : std::pow(d, p);
    }
    return p == 1 || s == 0.0 ? s : std::pow(s, 1.0 / p);
}

// Sum of the line values over the rows and the columns; each line's value
// is rounded to T before it is added to a T sum.  p = 2 is the isotropic
// sum, taken in double.
template <class T>
T gridTv(const T* x, int M, int N, int p) {
    if (p == 2) {
        if constexpr (std::is_same_v<T, double>) {
            return gridTvValue(x, M, N, GridTv::Isotropic);
        } else {
            const std::vector<double> xd(x, x + static_cast<std::size_t>(M) * N);
            return static_cast<T>(gridTvValue(xd.data(), M, N, GridTv::Isotropic));
        }
    }
    T total = 0;
    for (int j = 0; j < N; ++j) total += static_cast<T>(lineTv(x + static_cast<long long>(M) * j, M, 1, p));
    for (int i = 0; i < M; ++i) total += static_cast<T>(lineTv(x + i, N, M, p));
    return total;
}

// Iteration limits of one call of the dual solver: a call that was given
// an accuracy is one step of an outer method, which contracts by a steady
// factor per step, and the next call goes on from where it stopped, its
// momentum included, so a score of passes keeps pace with it (and, once
// the outer input has settled, spares outer steps that would only wait on
// the inner run); a call without one must finish on its own.
constexpr int kStepIterations = 20;
constexpr int kAloneIterations = 20000;

// p = 1 and p = 2: the dual solver of this operator, to the accuracy the
// function holds at the call; with one given, started where its last call
// ended.
struct WarmGridSolver {
    std::shared_ptr<TV2DualSolver> dual;
    std::shared_ptr<const double> accuracy;

    bool operator()(const double* y, double lambda, double* out) const {
        const double a = *accuracy;
        if (a > 0.0) {
            dual->solve(y, lambda, out, a, kStepIterations);
            return true;
        }
        // A call on its own starts cold, so that it gives the same point
        // whatever was solved before.
        dual->forgetDual();
        dual->solve(y, lambda, out, 0.0, kAloneIterations);
        return true;
    }
};

struct Tv2Solver {
    int M;
    int N;
    int p;

    bool operator()(const double* y, double lambda, double* out) const {
        // Penalty 1 along the columns (dimension 1), penalty 2 along the rows.
        const double lambdas[2] = {lambda, lambda};
        const double norms[2] = {static_cast<double>(p), static_cast<double>(p)};
        const double dims[2] = {1, 2};
        const int sizes[2] = {M, N};
        return PD2_TV(y, lambdas, norms, dims, out, nullptr, sizes, 2, 2, 1, 0) != 0;
    }
};

int viewRows(const Var& x) { return std::max(x.rows(), 0); }
int viewCols(const Var& x) { return std::max(x.cols(), 0); }

template <class Make>
auto proxFor(int M, int N, int p, double w, const std::shared_ptr<double>& accuracy, Make make) {
    const std::size_t n = static_cast<std::size_t>(M) * N;
    if (p == 1 || p == 2) {
        const GridTv kind = p == 1 ? GridTv::Anisotropic : GridTv::Isotropic;
        return make(n, w, WarmGridSolver{std::make_shared<TV2DualSolver>(M, N, kind), accuracy});
    }
    return make(n, w, Tv2Solver{M, N, p});
}

}  // namespace

TV2D::TV2D(double w, Var x) : TV2D(w, std::move(x), 1) {}

TV2D::TV2D(double w, Var x, int order) : p(order) {
    weight = w;
    vars.push_back(std::move(x));
}

TV2D::TV2D(const TV2D& other)
    : ProximalFunction(other), InexactProx(other), p(other.p), accuracy(std::make_shared<double>(*other.accuracy)) {}

TV2D::~TV2D() = default;

void TV2D::setProxAccuracy(double absoluteError) { *accuracy = absoluteError > 0.0 ? absoluteError : 0.0; }

std::shared_ptr<ProximalFunction> TV2D::clone() const { return std::make_shared<TV2D>(*this); }
std::string TV2D::name() const { return "TV2D"; }
void TV2D::collectParams(std::set<ValuePtr>&) const {}
void TV2D::normalizeVar() {}

ProxOp TV2D::proxOp() {
    const Var x = firstVar();
    return proxFor(viewRows(x), viewCols(x), p, weight, accuracy,
                   [](std::size_t n, double w, auto solve) { return tvop::makeProx(n, w, std::move(solve)); });
}

ProxOpF TV2D::proxOpF() {
    const Var x = firstVar();
    return proxFor(viewRows(x), viewCols(x), p, weight, accuracy,
                   [](std::size_t n, double w, auto solve) { return tvop::makeProxF(n, w, std::move(solve)); });
}

ValueOp TV2D::valueOp() {
    const Var x = firstVar();
    return [M = viewRows(x), N = viewCols(x), w = weight, p = p](const double* v) {
        return w * gridTv(v, M, N, p);
    };
}

ValueOpF TV2D::valueOpF() {
    const Var x = firstVar();
    return [M = viewRows(x), N = viewCols(x), w = weight, p = p](const float* v) {
        return static_cast<float>(w * gridTv(v, M, N, p));
    };
}

std::ostream& TV2D::print(std::ostream& os, const DumpOptions*) const {
    return os << name() << "(" << firstVar().toString() << ", " << p << ")";
}

}  // namespace kp
