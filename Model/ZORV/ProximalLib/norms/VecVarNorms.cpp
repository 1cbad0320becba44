#include "Model/ZORV/ProximalLib/norms/VecVarNorms.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "Model/ZORV/ProximalLib/BasicPFunRules.h"

namespace kp {

namespace {

// What an operator copies when it is made.
struct NormSetup {
    int n = 0;
    double w = 1.0;
    double c = 0.0;  // c0 in the stacked mode, 0 otherwise
};

// The single-variable mode reads the first variable's elements (a matrix
// variable counts all of them, not just its first column).
template <class F>
NormSetup setupOf(const F& f) {
    NormSetup s;
    s.w = f.weight;
    if (f.singleVar) {
        const Var x = f.firstVar();
        s.n = x.rows() * x.cols();
    } else {
        s.n = f.varSize();
        s.c = f.c0;
    }
    return s;
}

// Sums in the element precision T, starting from c.
template <class T>
T sumOfSquares(const T* x, int n, double c) {
    T s = static_cast<T>(c);
    for (int i = 0; i < n; ++i) s += x[i] * x[i];
    return s;
}

template <class T>
T sumOfAbs(const T* x, int n, double c) {
    T s = static_cast<T>(c);
    for (int i = 0; i < n; ++i) s += std::fabs(x[i]);
    return s;
}

template <class T>
std::function<T(const T*)> l2ValueOp(NormSetup s) {
    return [s](const T* x) {
        const T root = std::sqrt(sumOfSquares(x, s.n, s.c));
        return static_cast<T>(static_cast<double>(root) * s.w);
    };
}

// The radius rho of the proximal point of tau * sqrt(c + |x|^2) at a point
// of norm r, c > 0, tau > 0: the root in [0, r] of
//     phi(rho) = rho * (1 + tau / sqrt(c + rho^2)) - r.
// phi rises and is concave on [0, r], so Newton's method from 0 stays left
// of the root and climbs to it.
double smoothNormRadius(double c, double r, double tau) {
    double rho = 0.0;
    for (int k = 0; k < 100; ++k) {
        const double q = std::sqrt(c + rho * rho);
        const double phi = rho * (1.0 + tau / q) - r;
        const double slope = 1.0 + tau * c / (q * q * q);
        const double next = std::min(rho - phi / slope, r);
        if (!(next > rho)) break;
        const bool settled = next - rho <= 1e-15 * r;
        rho = next;
        if (settled) break;
    }
    return rho;
}

// The factor that takes the point to its proximal point.  Without a
// constant part the shrinkage max(1 - t w / (|x| + 1e-8), 0); with one the
// function is smooth at 0 and the point shrinks by the exact radius.
template <class T>
double l2ProxFactor(const NormSetup& s, T t, const T* x) {
    const double tau = static_cast<double>(t) * s.w;
    if (s.c > 0.0 && tau > 0.0) {
        const double r = static_cast<double>(std::sqrt(sumOfSquares(x, s.n, 0.0)));
        return r > 0.0 ? smoothNormRadius(s.c, r, tau) / r : 0.0;
    }
    const T root = std::sqrt(sumOfSquares(x, s.n, s.c));
    return std::max(1.0 - tau / (static_cast<double>(root) + 1e-8), 0.0);
}

template <class T>
std::function<void(T, T*)> l2ProxOp(NormSetup s) {
    return [s](T t, T* x) {
        const T f = static_cast<T>(l2ProxFactor(s, t, x));
        for (int i = 0; i < s.n; ++i) x[i] = f * x[i];
    };
}

template <class T>
std::function<T(const T*)> l1ValueOp(NormSetup s) {
    return [s](const T* x) { return static_cast<T>(static_cast<double>(sumOfAbs(x, s.n, s.c)) * s.w); };
}

template <class T>
std::function<void(T, T*)> l1ProxOp(NormSetup s) {
    return [s](T t, T* x) {
        const T threshold = static_cast<T>(static_cast<double>(t) * s.w);
        for (int i = 0; i < s.n; ++i) x[i] = detail::convexRule<kAbsKind>(x[i], threshold);
    };
}

template <class F>
std::ostream& printNorm(std::ostream& os, const F& f, const DumpOptions* mode, const char* closing) {
    os << "Norm(";
    if (f.singleVar) {
        f.firstVar().dump(os, mode);
    } else {
        for (const Var& v : f.vars) v.dump(os, mode) << ", ";
        if (f.c0 > 0.0) os << "c0 = " << f.c0;
    }
    return os << closing;
}

}  // namespace

// ---- L1 ----

VecVarL1Norm::VecVarL1Norm(const std::vector<Var>& list) { vars = list; }
VecVarL1Norm::~VecVarL1Norm() = default;

std::shared_ptr<ProximalFunction> VecVarL1Norm::clone() const { return std::make_shared<VecVarL1Norm>(*this); }
std::string VecVarL1Norm::name() const { return "VarL1Norm"; }
void VecVarL1Norm::collectParams(std::set<ValuePtr>&) const {}

ProxOp VecVarL1Norm::proxOp() { return l1ProxOp<double>(setupOf(*this)); }
ValueOp VecVarL1Norm::valueOp() { return l1ValueOp<double>(setupOf(*this)); }
ProxOpF VecVarL1Norm::proxOpF() { return l1ProxOp<float>(setupOf(*this)); }
ValueOpF VecVarL1Norm::valueOpF() { return l1ValueOp<float>(setupOf(*this)); }

std::ostream& VecVarL1Norm::print(std::ostream& os, const DumpOptions* mode) const {
    return printNorm(os, *this, mode, ", 1)");
}

// ---- L2 ----

VecVarL2Norm::VecVarL2Norm(const std::vector<Var>& list) { vars = list; }

VecVarL2Norm::VecVarL2Norm(double w, const Var& x) {
    weight = w;
    vars.push_back(x);
}

VecVarL2Norm::~VecVarL2Norm() = default;

std::shared_ptr<ProximalFunction> VecVarL2Norm::clone() const { return std::make_shared<VecVarL2Norm>(*this); }
std::string VecVarL2Norm::name() const { return "VarL2Norm"; }
void VecVarL2Norm::collectParams(std::set<ValuePtr>&) const {}

ProxOp VecVarL2Norm::proxOp() { return l2ProxOp<double>(setupOf(*this)); }
ValueOp VecVarL2Norm::valueOp() { return l2ValueOp<double>(setupOf(*this)); }
ProxOpF VecVarL2Norm::proxOpF() { return l2ProxOp<float>(setupOf(*this)); }
ValueOpF VecVarL2Norm::valueOpF() { return l2ValueOp<float>(setupOf(*this)); }

std::ostream& VecVarL2Norm::print(std::ostream& os, const DumpOptions* mode) const {
    return printNorm(os, *this, mode, ", 2)");
}

}  // namespace kp
