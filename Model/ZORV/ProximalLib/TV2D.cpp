#include "Model/ZORV/ProximalLib/TV2D.h"

#include <cmath>
#include <ostream>

#include "Model/ZORV/ProximalLib/TVOperatorSupport.h"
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
// is rounded to T before it is added to a T sum.
template <class T>
T gridTv(const T* x, int M, int N, int p) {
    T total = 0;
    for (int j = 0; j < N; ++j) total += static_cast<T>(lineTv(x + static_cast<long long>(M) * j, M, 1, p));
    for (int i = 0; i < M; ++i) total += static_cast<T>(lineTv(x + i, N, M, p));
    return total;
}

struct Tv2Solver {
    int M;
    int N;
    int p;

    bool operator()(const double* y, double lambda, double* out) const {
        if (p == 1) return Kolmogorov2_TV(M, N, y, lambda, out, 1000, nullptr) != 0;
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

}  // namespace

TV2D::TV2D(double w, Var x) : TV2D(w, std::move(x), 1) {}

TV2D::TV2D(double w, Var x, int order) : p(order) {
    weight = w;
    vars.push_back(std::move(x));
}

TV2D::~TV2D() = default;

std::shared_ptr<ProximalFunction> TV2D::clone() const { return std::make_shared<TV2D>(*this); }
std::string TV2D::name() const { return "TV2D"; }
void TV2D::collectParams(std::set<ValuePtr>&) const {}
void TV2D::normalizeVar() {}

ProxOp TV2D::proxOp() {
    const Var x = firstVar();
    const int M = viewRows(x), N = viewCols(x);
    return tvop::makeProx(static_cast<std::size_t>(M) * N, weight, Tv2Solver{M, N, p});
}

ProxOpF TV2D::proxOpF() {
    const Var x = firstVar();
    const int M = viewRows(x), N = viewCols(x);
    return tvop::makeProxF(static_cast<std::size_t>(M) * N, weight, Tv2Solver{M, N, p});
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
