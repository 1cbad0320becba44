#include "Model/ZORV/ProximalLib/indicators/SOC.h"
#include "runtime/SolveLog.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <limits>
#include <vector>

#include <Eigen/Core>

namespace kp {

namespace {

constexpr double kConeTolerance = 1e-8;

bool hasT(const SocForm& f) { return f.plain || f.tIsVariable; }
std::size_t arrayLength(const SocForm& f) { return std::size_t(std::max(f.m, 0)) + (hasT(f) ? 1 : 0); }

double normOf(const double* x, int m) {
    return m > 0 ? Eigen::Map<const Eigen::VectorXd>(x, m).norm() : 0.0;
}

void scale(double* x, int m, double a) {
    for (int i = 0; i < m; ++i) x[i] *= a;
}

// ||x|| <= t: the closed form of the projection onto the cone.
void projectPlain(double* v, int m) {
    const double g = normOf(v, m);
    double& t = v[std::max(m, 0)];
    if (g + t <= 0) {
        std::fill(v, v + m, 0.0);
        t = 0.0;
    } else if (t < g) {
        const double alpha = (t / g + 1) / 2;
        scale(v, m, alpha);
        t = alpha * g;
    }
}

// The new t of the nearest point of {sqrt(|x|^2 + c0^2) <= t} to an outside
// (x, t) with |x| = h and c0 != 0.  F(T) = T^2 - c0^2 - (h T / (2T - t))^2
// is at most 0 at max(t, |c0|) and at least 0 at sqrt(h^2 + c0^2), and
// changes sign once between them (the projection is unique).  The upper end
// is returned, so the point built from it is never outside.
double offsetConeLevel(double h, double t, double c0) {
    const auto F = [=](double T) {
        const double r = h * T / (2 * T - t);
        return T * T - c0 * c0 - r * r;
    };
    double lo = std::max(t, std::fabs(c0)), hi = std::hypot(h, c0);
    for (int k = 0; k < 200; ++k) {
        const double mid = lo + (hi - lo) / 2;
        if (mid <= lo || mid >= hi) break;
        (F(mid) < 0 ? lo : hi) = mid;
    }
    return hi;
}

void projectOffsetCone(double* v, int m, double c0) {
    if (c0 == 0) return projectPlain(v, m);
    const double h = normOf(v, m);
    double& t = v[m];
    if (!(std::hypot(h, c0) > t)) return;
    const double T = offsetConeLevel(h, t, c0);
    scale(v, m, T / (2 * T - t));
    t = T;
}

void projectOffsetBall(double* v, int m, double c0, double c1) {
    const double rho = std::sqrt(c1 * c1 - c0 * c0);
    const double h = normOf(v, m);
    if (h > rho) scale(v, m, rho / h);
}

// The checks of the two offset forms, with their messages.
bool offsetInputUsable(const SocForm& f, const void* v) {
    if (v == nullptr) {
        kp::logErr() << "ERROR: SOC proximal function received null pointer!" << std::endl;
        return false;
    }
    if (f.m <= 0) {
        kp::logErr() << "ERROR: SOC proximal function received invalid elem_num: " << f.m << std::endl;
        return false;
    }
    if (!f.tIsVariable && f.c0 * f.c0 > f.c1 * f.c1) {
        kp::logErr() << "ERROR: SOC constraint invalid: c1^2 < c0^2 (" << f.c1 << "^2 < " << f.c0 << "^2)" << std::endl;
        return false;
    }
    return true;
}

SocForm formOf(const SOC& f) {
    const Var x = f.firstVar();
    return {x.rows() * x.cols(), f.plainCone, f.tIsVariable, f.c0, f.c1};
}

}  // namespace

bool socContains(const SocForm& f, const double* v) {
    const int m = std::max(f.m, 0);
    const double h = normOf(v, m);
    if (f.plain) return h <= v[m] + kConeTolerance;
    if (f.tIsVariable) return std::hypot(h, f.c0) <= v[m] + kConeTolerance;
    if (f.c1 < std::fabs(f.c0)) return false;
    return h <= std::sqrt(f.c1 * f.c1 - f.c0 * f.c0) + kConeTolerance;
}

void socProject(const SocForm& f, double* v) {
    if (f.plain) return projectPlain(v, f.m);
    if (!offsetInputUsable(f, v)) return;
    if (f.tIsVariable) projectOffsetCone(v, f.m, f.c0);
    else projectOffsetBall(v, f.m, f.c0, f.c1);
}

SOC::SOC(double w, Var x, Var t) {
    weight = w;
    vars.push_back(std::move(x));
    vars.push_back(std::move(t));
}

SOC::~SOC() = default;

std::shared_ptr<ProximalFunction> SOC::clone() const { return std::make_shared<SOC>(*this); }
std::string SOC::name() const { return "SOC"; }
void SOC::collectParams(std::set<ValuePtr>&) const {}

ProxOp SOC::proxOp() {
    return [form = formOf(*this)](double, double* v) { socProject(form, v); };
}

ValueOp SOC::valueOp() {
    return [form = formOf(*this)](const double* v) {
        return socContains(form, v) ? 0.0 : std::numeric_limits<double>::infinity();
    };
}

// The offset forms check the float array before it is widened, so a null
// array gives its message rather than a read.
ProxOpF SOC::proxOpF() {
    return [form = formOf(*this)](float, float* v) {
        if (!form.plain && !offsetInputUsable(form, v)) return;
        std::vector<double> wide(v, v + arrayLength(form));
        socProject(form, wide.data());
        std::transform(wide.begin(), wide.end(), v, [](double d) { return static_cast<float>(d); });
    };
}

ValueOpF SOC::valueOpF() {
    return [form = formOf(*this)](const float* v) {
        const std::vector<double> wide(v, v + arrayLength(form));
        return socContains(form, wide.data()) ? 0.0f : std::numeric_limits<float>::infinity();
    };
}

std::ostream& SOC::print(std::ostream& os, const DumpOptions*) const {
    if (plainCone) {
        const Var t = vars.size() > 1 ? vars[1] : Var();
        return os << "SOC( " << firstVar().toString() << ", " << t.toString() << " )";
    }
    os << "SOC( ";
    for (const Var& v : vars) os << v.toString() << ", ";
    if (c0 > 0) os << "c0 = " << c0 << " , ";
    if (!tIsVariable) os << "c1 = " << c1;
    return os << ")";
}

}  // namespace kp
