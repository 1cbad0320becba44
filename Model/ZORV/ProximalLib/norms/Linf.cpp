/*
 * Evaluates and proximally reduces a norm built on absolute values, treating matrices and single
 * rows or columns differently. LinfSum and LinfProx both consult isVectorShape, so they must keep
 * agreeing on which shapes count as vectors. The proximal step either hands the array to
 * rowSumProx or clips |X| through clipGroupsByMax and restores the signs. linfProxOfVector reuses
 * that clipping route for callers that hold a plain vector.
 */
#include "Model/ZORV/ProximalLib/norms/Linf.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "Model/ZORV/ProximalLib/matrix/MatrixOperatorSupport.h"
#include "Model/ZORV/ProximalLib/norms/MaxMin.h"

namespace kp {

namespace {

using matprox::Mat;

bool isVectorShape(int rows, int cols) { return rows == 1 || cols == 1; }

struct LinfSum {
    int axis;
    double operator()(const Mat& X) const {
        // Returns before maxCoeff, which requires at least one coefficient.
        if (X.size() == 0) return 0.0;
        const Mat A = X.cwiseAbs();
        if (axis == 0 || axis == 1) return maxByAxis(A.data(), int(A.rows()), int(A.cols()), axis);
        // For the single row 3, -4 this gives 4, where the row-sum formula below would give 7.
        if (isVectorShape(int(A.rows()), int(A.cols()))) return A.maxCoeff();
        return A.rowwise().sum().maxCoeff();
    }
};

// The clipping step of Max on |X| with weight 1, signs restored; a NaN
// entry stays NaN.
void clipAbsolute(Mat& X, int axis, double s) {
    Mat A = X.cwiseAbs();
    clipGroupsByMax(A.data(), int(A.rows()), int(A.cols()), axis, s);
    for (Eigen::Index i = 0; i < X.size(); ++i) {
        // The clipping level can fall below zero when s exceeds the group's absolute sum: for 3, 4
        // and s = 9 it is -1, and the floor at 0 turns both entries into zero.
        const double x = X.data()[i], y = std::max(A.data()[i], 0.0);
        X.data()[i] = std::isnan(x) ? x : x > 0 ? y : x < 0 ? -y : 0.0;
    }
}

// T sets only the precision of the row-sum table; X and s are double in either case, and the
// clipping route does not use T.
template <class T>
struct LinfProx {
    int axis;
    void operator()(Mat& X, double s) const {
        // Checked first, so an invalid axis throws before X is modified.
        checkMaxAxis(axis);
        const int r = int(X.rows()), c = int(X.cols());
        if (axis == -1 && !isVectorShape(r, c)) rowSumProx<T>(X.data(), r, c, s);
        else clipAbsolute(X, axis, s);
    }
};

}  // namespace

std::vector<double> linfProxOfVector(const std::vector<double>& v, double s) {
    // A map of a vector gives one column, so axis -1 takes the clipping route whatever the length.
    // For 3, -1 and s = 1 the level is 2 and the result 2, -1; an empty v comes back empty.
    Mat X = Eigen::Map<const Eigen::VectorXd>(v.data(), Eigen::Index(v.size()));
    LinfProx<double>{-1}(X, s);
    return std::vector<double>(X.data(), X.data() + X.size());
}

Linf::Linf(double w, Var x) {
    weight = w;
    vars.push_back(std::move(x));
    normalizeVar();
}

Linf::~Linf() = default;

std::shared_ptr<ProximalFunction> Linf::clone() const { return std::make_shared<Linf>(*this); }
std::string Linf::name() const { return "Linf"; }
void Linf::collectParams(std::set<ValuePtr>&) const {}

ProxOp Linf::proxOp() {
    const Var x = firstVar();
    return matprox::makeProxOp(x.rows(), x.cols(), weight, LinfProx<double>{axis});
}

ProxOpF Linf::proxOpF() {
    const Var x = firstVar();
    return matprox::makeProxOpF(x.rows(), x.cols(), weight, LinfProx<float>{axis});
}

ValueOp Linf::valueOp() {
    const Var x = firstVar();
    return matprox::makeValueOp(x.rows(), x.cols(), weight, LinfSum{axis});
}

ValueOpF Linf::valueOpF() {
    const Var x = firstVar();
    return matprox::makeValueOpF(x.rows(), x.cols(), weight, LinfSum{axis});
}

std::ostream& Linf::print(std::ostream& os, const DumpOptions*) const {
    return os << "Linf(" << firstVar().toString() << ", " << axis << ")";
}

}  // namespace kp
