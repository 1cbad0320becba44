#include "Model/ZORV/ProximalLib/norms/MaxMin.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "Model/ZORV/ProximalLib/matrix/MatrixOperatorSupport.h"

namespace kp {

namespace {

using matprox::Mat;

// The level tau_K of the clipping step for one group: tau_k of the largest
// k with p_k > tau_k, or tau_0 when no k qualifies.
double clipLevel(std::vector<double>& p, double s) {
    // NaN sorts first so that the order stays a strict weak one.
    std::sort(p.begin(), p.end(), [](double a, double b) { return a > b || (std::isnan(a) && !std::isnan(b)); });
    double sum = 0.0, first = 0.0, level = 0.0;
    bool found = false;
    for (std::size_t k = 0; k < p.size(); ++k) {
        sum += p[k];
        const double tau = (sum - s) / double(k + 1);
        if (k == 0) first = tau;
        if (p[k] > tau) {
            level = tau;
            found = true;
        }
    }
    return found ? level : first;
}

// For s < 0 the group's term s * max is concave, and the proximal point
// raises one largest value (the first) by |s|: any point keeps the bound
// s * max(u) <= s * u_i for every i, and this one reaches the least of
// those bounds plus the distance term.
void raiseLargest(double* x, int m, std::size_t stride, double s) {
    int best = 0;
    for (int i = 1; i < m; ++i)
        if (x[std::size_t(i) * stride] > x[std::size_t(best) * stride]) best = i;
    x[std::size_t(best) * stride] -= s;
}

// Applies the clipping step to the m values at x[0], x[stride], ...
void clipGroup(double* x, int m, std::size_t stride, double s, std::vector<double>& scratch) {
    if (s < 0.0) return raiseLargest(x, m, stride, s);
    scratch.resize(std::size_t(m));
    for (int i = 0; i < m; ++i) scratch[std::size_t(i)] = x[std::size_t(i) * stride];
    const double level = clipLevel(scratch, s);
    for (int i = 0; i < m; ++i) x[std::size_t(i) * stride] = std::min(x[std::size_t(i) * stride], level);
}

struct MaxClip {
    int axis;
    void operator()(Mat& X, double s) const { clipGroupsByMax(X.data(), int(X.rows()), int(X.cols()), axis, s); }
};

// w * min(X) = (-w) * max(-X): the proximal point is that of Max with the
// opposite step on -X, negated.  A negative w (the convex -|w| * min(X))
// raises the lowest values to a common level; a positive w lowers the
// lowest value of each group by s.
struct MinClip {
    int axis;
    void operator()(Mat& X, double s) const {
        X = -X;
        clipGroupsByMax(X.data(), int(X.rows()), int(X.cols()), axis, -s);
        X = -X;
    }
};

struct MaxSum {
    int axis;
    double operator()(const Mat& X) const { return maxByAxis(X.data(), int(X.rows()), int(X.cols()), axis); }
};

struct MinSum {
    int axis;
    double operator()(const Mat& X) const {
        const Mat negated = -X;
        return -maxByAxis(negated.data(), int(X.rows()), int(X.cols()), axis);
    }
};

}  // namespace

void checkMaxAxis(int axis) {
    if (axis != -1 && axis != 0 && axis != 1) throw std::invalid_argument("Invalid axis: must be -1, 0 or 1.");
}

void clipGroupsByMax(double* x, int rows, int cols, int axis, double s) {
    checkMaxAxis(axis);
    if (rows <= 0 || cols <= 0) return;
    const std::size_t ld = std::size_t(rows);
    std::vector<double> scratch;
    if (axis == -1) clipGroup(x, rows * cols, 1, s, scratch);
    else if (axis == 0)
        for (int c = 0; c < cols; ++c) clipGroup(x + std::size_t(c) * ld, rows, 1, s, scratch);
    else
        for (int r = 0; r < rows; ++r) clipGroup(x + r, cols, ld, s, scratch);
}

double maxByAxis(const double* x, int rows, int cols, int axis) {
    checkMaxAxis(axis);
    if (rows <= 0 || cols <= 0) return 0.0;
    const Eigen::Map<const Mat> X(x, rows, cols);
    if (axis == -1) return X.maxCoeff();
    if (axis == 0) return X.colwise().maxCoeff().sum();
    return X.rowwise().maxCoeff().sum();
}

// ---- Max ----

Max::Max(double w, Var x) : Max(w, std::move(x), -1) {}

Max::Max(double w, Var x, int a) {
    weight = w;
    axis = a;
    vars.push_back(std::move(x));
    normalizeVar();
}

Max::~Max() = default;

std::shared_ptr<ProximalFunction> Max::clone() const { return std::make_shared<Max>(*this); }
std::string Max::name() const { return "Max"; }
void Max::collectParams(std::set<ValuePtr>&) const {}

ProxOp Max::proxOp() {
    const Var x = firstVar();
    return matprox::makeProxOp(x.rows(), x.cols(), weight, MaxClip{axis});
}

ProxOpF Max::proxOpF() {
    const Var x = firstVar();
    return matprox::makeProxOpF(x.rows(), x.cols(), weight, MaxClip{axis});
}

ValueOp Max::valueOp() {
    const Var x = firstVar();
    return matprox::makeValueOp(x.rows(), x.cols(), weight, MaxSum{axis});
}

ValueOpF Max::valueOpF() {
    const Var x = firstVar();
    return matprox::makeValueOpF(x.rows(), x.cols(), weight, MaxSum{axis});
}

std::ostream& Max::print(std::ostream& os, const DumpOptions*) const {
    return os << "Max(" << firstVar().toString() << ", " << axis << ")";
}

// ---- Min ----

Min::Min(double w, Var x) : Min(w, std::move(x), -1) {}

Min::Min(double w, Var x, int a) {
    weight = w;
    axis = a;
    vars.push_back(std::move(x));
    normalizeVar();
}

Min::~Min() = default;

std::shared_ptr<ProximalFunction> Min::clone() const { return std::make_shared<Min>(*this); }
std::string Min::name() const { return "Min"; }
void Min::collectParams(std::set<ValuePtr>&) const {}

ProxOp Min::proxOp() {
    const Var x = firstVar();
    return matprox::makeProxOp(x.rows(), x.cols(), weight, MinClip{axis});
}

ProxOpF Min::proxOpF() {
    const Var x = firstVar();
    return matprox::makeProxOpF(x.rows(), x.cols(), weight, MinClip{axis});
}

ValueOp Min::valueOp() {
    const Var x = firstVar();
    return matprox::makeValueOp(x.rows(), x.cols(), weight, MinSum{axis});
}

ValueOpF Min::valueOpF() {
    const Var x = firstVar();
    return matprox::makeValueOpF(x.rows(), x.cols(), weight, MinSum{axis});
}

std::ostream& Min::print(std::ostream& os, const DumpOptions*) const {
    return os << "Min(" << firstVar().toString() << ", " << axis << ")";
}

}  // namespace kp
