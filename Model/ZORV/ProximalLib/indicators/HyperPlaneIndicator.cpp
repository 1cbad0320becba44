/*
 * Projects stacked variables onto two-sided linear rows and tests whether those rows hold. The
 * constructor merges the terms, splits them into the parallel lists coefficients and vars, and
 * widens scalar bounds to n rows; the operators then capture what they need from these fields. For
 * the projection, targetOf decides whether and where a row moves and projectRow carries out the
 * move. The free projectRowToSlab functions reuse the same row code for callers that have a single
 * row.
 */
#include "Model/ZORV/ProximalLib/indicators/HyperPlaneIndicator.h"

#include <algorithm>
#include <limits>
#include <ostream>
#include <sstream>
#include <utility>

#include "CAS/linear/LinTerm.h"
#include "matrices/ConsVec.h"
#include "matrices/Dense.h"
#include "runtime/Exception.h"

namespace kp {

namespace {

// Serves three tests: the slack allowed when a row is checked, the width below which two bounds
// count as an equality, and the smallest a'a that is projected.
constexpr double kRowTolerance = 1e-8;
constexpr double kMissingBound = 1e30;

bool isOneConstant(const Value& v) { return v.rows == 1 && v.cols == 1 && v.constant; }

// A 1 x 1 constant answers for every row; other bounds are read from column 0.
double boundAt(const Value& v, int i) { return isOneConstant(v) ? v.at(0, 0) : v.at(i, 0); }

// Terms on one storage summed into the first of them, storages in value-key
// order; exact zeros dropped afterwards.
std::vector<HyperPlaneTerm> combineTerms(std::vector<HyperPlaneTerm> terms) {
    // Brings terms on one storage next to each other, which the merge loop relies on. Stability
    // keeps the term given first in front, so its Var is the one that survives.
    std::stable_sort(terms.begin(), terms.end(), [](const HyperPlaneTerm& x, const HyperPlaneTerm& y) {
        return keyLess(x.var.memory().key, y.var.memory().key);
    });
    // Index of the term that collects the current run of equal keys. Terms 2x, y, -2x, sorted as
    // 2x, -2x, y, become 0, 0, 1, and y alone survives the erase.
    std::size_t kept = 0;
    for (std::size_t k = 1; k < terms.size(); ++k) {
        if (sameKey(terms[k].var.memory().key, terms[kept].var.memory().key)) {
            terms[kept].coef += terms[k].coef;
            terms[k].coef = 0.0;
        } else {
            kept = k;
        }
    }
    // Must follow the merge, since it removes absorbed terms as well as sums that cancelled.
    std::erase_if(terms, [](const HyperPlaneTerm& t) { return t.coef == 0.0; });
    return terms;
}

ValuePtr expandedBound(ValuePtr v, int n) {
    // A null bound, or any bound when n is 0, passes through unchanged.
    if (v && n >= 1 && isOneConstant(*v)) return trelm::makeConsVec(v->at(0, 0), n);
    return v;
}

ValuePtr constantBound(const Linear& form) {
    // Checked first because the coefficient matrix of a form with variables would be mistaken for
    // bound values.
    for (const LinTerm& t : form.terms)
        if (t.hasVar())
            ZORV_RAISE(OpMisMatchException, "Model/ZORV/ProximalLib/HyperPlaneIndicator", 52,
                       "the bound of a linear equality holds a variable");
    return form.toCoefficientMatrix();
}

// The bound a row is moved to, or false when the row stays.
bool targetOf(double t, double l, double u, double& b) {
    // Tested before the missing-bound cases, so an equality row reports a move for any t; if t
    // already equals l the step is simply 0. Crossed bounds also end up at l.
    if (u <= l + kRowTolerance) {
        b = l;
        return true;
    }
    if (l <= -kMissingBound) {
        b = u;
        return t > u;
    }
    if (u >= kMissingBound) {
        b = l;
        return t < l;
    }
    // With l = 1 and u = 4, t = 6 gives b = 4 and true. For t inside the slab b is set too, but
    // the false return tells the caller to ignore it.
    b = t < l ? l : u;
    return t < l || t > u;
}

// One row x[k * stride], k < a.size(), with q = a'a precomputed.  Sums and
// the step are rounded to T after every operation (products in double).
template <class T>
void projectRow(const std::vector<double>& a, T q, double l, double u, T* x, int stride) {
    // Written as a negated comparison so that a NaN q is also turned away, along with values too
    // small to divide by.
    if (a.empty() || !(static_cast<double>(q) > kRowTolerance)) return;
    T t = 0;
    for (std::size_t k = 0; k < a.size(); ++k)
        t = static_cast<T>(static_cast<double>(t) + a[k] * static_cast<double>(x[k * stride]));
    double b = 0.0;
    if (!targetOf(static_cast<double>(t), l, u, b)) return;
    // For a = (1, 2), x = (3, 4) and an upper bound of 6: t = 11, q = 5, step = 1, and x becomes
    // (2, 2), whose row sum is exactly 6.
    const T step = static_cast<T>(static_cast<double>(t) - b) / q;
    for (std::size_t k = 0; k < a.size(); ++k) {
        T& e = x[k * stride];
        e = static_cast<T>(static_cast<double>(e) - static_cast<double>(step) * a[k]);
    }
}

template <class T>
T squaredNorm(const std::vector<double>& a) {
    T q = 0;
    for (double ak : a) q = static_cast<T>(static_cast<double>(q) + ak * ak);
    return q;
}

template <class T>
std::function<void(T, T*)> projectionOp(const HyperPlaneIndicator& f) {
    // q is computed once because all rows share the same coefficients. The bounds are captured as
    // shared pointers, which keeps them alive with the operator.
    return [a = f.coefficients, q = squaredNorm<T>(f.coefficients), lo = f.lower, hi = f.upper, n = f.n](T, T* x) {
        // Row i touches only the elements i, n + i, 2n + i and so on, so rows do not affect one
        // another and their order is free.
        for (int i = 0; i < n; ++i) projectRow<T>(a, q, boundAt(*lo, i), boundAt(*hi, i), x + i, n);
    };
}

template <class T>
std::function<T(const T*)> indicatorValueOp(const HyperPlaneIndicator& f) {
    constexpr T inf = std::numeric_limits<T>::infinity();
    if (f.vars.empty()) {
        const T v = f.lower->at(0, 0) <= f.upper->at(0, 0) ? T(0) : inf;
        return [v](const T*) { return v; };
    }
    const Var& x0 = f.vars.front();
    // Without a view n is 0, the row loop does not run and the value is 0.
    const int n = x0.view ? x0.view->rows() : 0;
    return [a = f.coefficients, lo = f.lower, hi = f.upper, n](const T* x) {
        for (int i = 0; i < n; ++i) {
            T s = 0;
            for (std::size_t k = 0; k < a.size(); ++k)
                s = static_cast<T>(static_cast<double>(s) + a[k] * static_cast<double>(x[k * n + i]));
            const double sd = static_cast<double>(s);
            // The first failing row settles the result. With a lower bound of 0, a sum of -5e-9
            // passes and -2e-8 does not. Missing bounds get no special case here; their large
            // numbers are compared like others.
            if (sd < boundAt(*lo, i) - kRowTolerance || sd > boundAt(*hi, i) + kRowTolerance) return inf;
        }
        return T(0);
    };
}

// A one-element constant bound as its number (empty when it is missing);
// any other bound by its own text.
std::string boundText(const Value& v, bool isLower, const DumpOptions* mode) {
    std::ostringstream os;
    if (isOneConstant(v)) {
        const double b = v.at(0, 0);
        // A missing bound leaves the text empty, which print uses to pick a one-sided form.
        if (isLower ? b > -kMissingBound : b < kMissingBound) os << b;
    } else {
        v.dump(os, mode);
    }
    return os.str();
}

}  // namespace

HyperPlaneIndicator::HyperPlaneIndicator(ValuePtr lo, std::vector<HyperPlaneTerm> terms, ValuePtr hi) {
    for (HyperPlaneTerm& t : combineTerms(std::move(terms))) {
        coefficients.push_back(t.coef);
        vars.push_back(std::move(t.var));
    }
    // Has to come after the loop, because firstVar reads vars, and before the bounds are expanded
    // to n rows.
    const Var x0 = firstVar();
    n = x0.view ? x0.view->rows() : 0;
    lower = expandedBound(std::move(lo), n);
    upper = expandedBound(std::move(hi), n);
}

HyperPlaneIndicator::HyperPlaneIndicator(const Linear& lo, std::vector<HyperPlaneTerm> terms, const Linear& hi)
    : HyperPlaneIndicator(constantBound(lo), std::move(terms), constantBound(hi)) {}

HyperPlaneIndicator::~HyperPlaneIndicator() = default;

std::shared_ptr<ProximalFunction> HyperPlaneIndicator::clone() const {
    return std::make_shared<HyperPlaneIndicator>(*this);
}

std::string HyperPlaneIndicator::name() const { return "VecHyperPlaneIndicator"; }

void HyperPlaneIndicator::collectParams(std::set<ValuePtr>& params) const {
    if (lower) params.insert(lower);
    if (upper) params.insert(upper);
}

ProxOp HyperPlaneIndicator::proxOp() { return projectionOp<double>(*this); }
ProxOpF HyperPlaneIndicator::proxOpF() { return projectionOp<float>(*this); }
ValueOp HyperPlaneIndicator::valueOp() { return indicatorValueOp<double>(*this); }
ValueOpF HyperPlaneIndicator::valueOpF() { return indicatorValueOp<float>(*this); }

std::ostream& HyperPlaneIndicator::print(std::ostream& os, const DumpOptions* mode) const {
    os << "I(";
    for (std::size_t k = 0; k < vars.size(); ++k) {
        const double c = coefficients[k];
        // A negative coefficient brings its own minus sign, so a plus is written for positive ones
        // alone.
        if (k > 0) os << " " << (c > 0 ? "+" : "");
        if (c != 1.0) {
            if (c == -1.0) os << "-";
            else os << c << "*";
        }
        vars[k].dump(os, mode);
    }
    const std::string L = boundText(*lower, true, mode), U = boundText(*upper, false, mode);
    // Bounds are compared as text, at the stream's default six digits: 1 and 1.0000001 both read
    // "1" and print as an equality.
    if (L == U) os << " == " << L;
    else if (!L.empty() && !U.empty()) os << " IN [ " << L << ", " << U << "]";
    else if (!L.empty()) os << " >= " << L;
    else os << " <= " << U;
    return os << ")";
}

void projectRowToSlab(const std::vector<double>& a, double l, double u, double* x, int stride) {
    // The squared norm is recomputed per call, unlike in the operators, which work it out once for
    // all rows.
    projectRow<double>(a, squaredNorm<double>(a), l, u, x, stride);
}

void projectRowToSlab(const std::vector<double>& a, double l, double u, float* x, int stride) {
    projectRow<float>(a, squaredNorm<float>(a), l, u, x, stride);
}

}  // namespace kp
