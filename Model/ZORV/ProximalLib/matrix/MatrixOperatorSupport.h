// What the operators of the matrix proximal functions have in common: they
// receive a variable's values as one column-major array, work on a dense
// double copy of it, and write the result back in the same order.
//
// Internal to the proximal-function sources (it brings in Eigen); callers of
// the functions see only the operator types of ProximalFunction.h.
//
// Precision: a single-precision operator widens the array to double, forms
// its step t * w in double and rounds that to single precision before use,
// and rounds its results to single precision when it writes them back.  The
// value twins round the unweighted value to single precision, multiply by w
// in double and round again.
#pragma once

#include <Eigen/Core>

#include "Model/ZORV/ProximalLib/ProximalFunction.h"

namespace kp::matprox {

using Mat = Eigen::MatrixXd;
using Vec = Eigen::VectorXd;

template <class T>
Mat denseCopy(const T* x, int rows, int cols) {
    if (rows <= 0 || cols <= 0) return Mat(0, 0);
    using Src = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>;
    return Eigen::Map<const Src>(x, rows, cols).template cast<double>();
}

template <class T>
void writeBack(const Mat& m, T* x) {
    if (m.size() == 0) return;
    using Dst = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>;
    Eigen::Map<Dst>(x, m.rows(), m.cols()) = m.template cast<T>();
}

// The step of a single-precision operator: t * w in double, then rounded.
inline double singleStep(float t, double w) {
    return static_cast<double>(static_cast<float>(static_cast<double>(t) * w));
}

// A value twin: the unweighted value rounded, times w, rounded again.
inline float singleValue(double unweighted, double w) {
    return static_cast<float>(static_cast<double>(static_cast<float>(unweighted)) * w);
}

// Operators built from a kernel over the dense copy: prox(X, s) changes X
// in place with the step s = t * w; sum(X) is the unweighted value.  The
// operators capture the shape, the weight and the kernel by value.
template <class Prox>
ProxOp makeProxOp(int rows, int cols, double w, Prox prox) {
    return [=](double t, double* x) {
        Mat X = denseCopy(x, rows, cols);
        prox(X, t * w);
        writeBack(X, x);
    };
}

template <class Prox>
ProxOpF makeProxOpF(int rows, int cols, double w, Prox prox) {
    return [=](float t, float* x) {
        Mat X = denseCopy(x, rows, cols);
        prox(X, singleStep(t, w));
        writeBack(X, x);
    };
}

template <class Sum>
ValueOp makeValueOp(int rows, int cols, double w, Sum sum) {
    return [=](const double* x) { return w * sum(denseCopy(x, rows, cols)); };
}

template <class Sum>
ValueOpF makeValueOpF(int rows, int cols, double w, Sum sum) {
    return [=](const float* x) { return singleValue(sum(denseCopy(x, rows, cols)), w); };
}

}  // namespace kp::matprox
