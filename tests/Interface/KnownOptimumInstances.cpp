/*
 * Builds random LPs and QPs, min ½xᵀPx + qᵀx subject to Ax ≤ u, whose outcome follows from how
 * they are made: a chosen optimum, a contradiction between rows, or a ray of unbounded descent.
 * Each constructor draws Gaussian data, bends it to the wanted outcome and passes it to one
 * assembly step that scales the rows and the objective without changing that outcome. One
 * generator is threaded through all draws, so adding or reordering a draw changes every later
 * number for a given seed. A separate check measures a point's row violations against absolute and
 * relative tolerances.
 */
#include "tests/Interface/KnownOptimumInstances.h"

#include <algorithm>
#include <cmath>

namespace known {

namespace {

using Dense = std::vector<std::vector<double>>;

double dot(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0.0;
    for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

std::vector<double> normalVector(int32_t n, std::mt19937_64& rng) {
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<double> v(static_cast<size_t>(n));
    for (double& e : v) e = g(rng);
    return v;
}

Dense normalMatrix(int32_t rows, int32_t cols, std::mt19937_64& rng) {
    Dense a;
    for (int32_t i = 0; i < rows; ++i) a.push_back(normalVector(cols, rng));
    return a;
}

double uniform(double lo, double hi, std::mt19937_64& rng) { return std::uniform_real_distribution<double>(lo, hi)(rng); }

// v minus the multiple of d that leaves vᵀd = target.
void setAlong(std::vector<double>& v, const std::vector<double>& d, double target) {
    // d must not be zero. With v = (2, 0), d = (1, 1) and target 0, t is 1 and v becomes (1, -1);
    // the part of v orthogonal to d is kept.
    const double t = (dot(v, d) - target) / dot(d, d);
    for (size_t i = 0; i < v.size(); ++i) v[i] -= t * d[i];
}

// P = GᵀG (+ ridge·I), G of half the variables' rows.
Dense gramMatrix(const Dense& g, int32_t n, double ridge) {
    // With n / 2 rows in G the sum is singular, so P is positive definite only through the ridge.
    Dense p(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(n), 0.0));
    for (const auto& row : g)
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j) p[i][j] += row[i] * row[j];
    for (int32_t i = 0; i < n; ++i) p[i][i] += ridge;
    return p;
}

std::vector<double> times(const Dense& a, const std::vector<double>& x) {
    std::vector<double> y;
    for (const auto& row : a) y.push_back(dot(row, x));
    return y;
}

// The instance min ½xᵀPx + qᵀx s.t. Ax ≤ u, rows scaled by 10^U(-d, d) and
// the objective by costScale.
suite::Instance assemble(const Shape& shape, Dense a, std::vector<double> u, const Dense& p, std::vector<double> q,
                         std::mt19937_64& rng, std::vector<double>* scales = nullptr) {
    suite::Instance in;
    in.family = "known";
    in.size = shape.vars;
    in.addBlock("x", shape.vars);
    for (int32_t i = 0; i < shape.vars; ++i)
        for (int32_t j = 0; j < shape.vars; ++j)
            if (!p.empty() && p[i][j] != 0.0) in.p.add(i, j, shape.costScale * p[i][j]);
    for (int32_t j = 0; j < shape.vars; ++j) in.q[j] = shape.costScale * q[j];
    suite::RowGroup& g = in.addGroup("rows", static_cast<int32_t>(a.size()), suite::RowKind::Upper);
    for (size_t i = 0; i < a.size(); ++i) {
        // A row and its bound share one factor, so the feasible set stays the same. With
        // rowScaleDecades = 2 the factor lies between 0.01 and 100; with 0 it is 1.
        const double s = std::pow(10.0, uniform(-shape.rowScaleDecades, shape.rowScaleDecades, rng));
        for (int32_t j = 0; j < shape.vars; ++j) g.a.add(static_cast<int32_t>(i), j, s * a[i][j]);
        g.u[i] = s * u[i];
        // infeasibleInstance() needs the factors to size its gap in the scaled rows.
        if (scales != nullptr) scales->push_back(s);
    }
    return in;
}

// Rows strictly satisfied at x0 with slack in [0.5, 2].
std::vector<double> slackBounds(const Dense& a, const std::vector<double>& x0, std::mt19937_64& rng) {
    std::vector<double> u = times(a, x0);
    for (double& e : u) e += uniform(0.5, 2.0, rng);
    return u;
}

}  // namespace

// Works backwards from a chosen x: q is set so that Px + q + Aᵀλ = 0 with λ > 0 on the active rows
// and 0 elsewhere, which proves x optimal for a convex problem. In a QP the ridge makes x the only
// minimiser; in an LP with fewer active rows than variables other points can reach the same cost,
// so there fStar is the firmer reference. shape.active must not exceed shape.rows.
Known feasibleInstance(const Shape& shape, std::mt19937_64& rng) {
    const int32_t n = shape.vars, m = shape.rows;
    Dense a = normalMatrix(m, n, rng);
    const std::vector<double> x = normalVector(n, rng);
    Dense p;
    if (shape.quadratic) p = gramMatrix(normalMatrix(n / 2, n, rng), n, 0.1);
    std::vector<double> u = slackBounds(a, x, rng);
    // Active rows hold with equality and carry a positive multiplier.
    std::vector<double> q = p.empty() ? std::vector<double>(static_cast<size_t>(n), 0.0) : times(p, x);
    for (double& e : q) e = -e;
    for (int32_t i = 0; i < shape.active; ++i) {
        // Replaces the slack bound, so x lies exactly on this row.
        u[i] = dot(a[i], x);
        const double lambda = uniform(0.5, 2.0, rng);
        // In one variable with P = 2, x = 3, a = 1 and λ = 0.5, q goes from -6 to -6.5: the
        // gradient at x is -0.5 and λa cancels it.
        for (int32_t j = 0; j < n; ++j) q[j] -= lambda * a[i][j];
    }
    Known out;
    out.instance = assemble(shape, a, u, p, q, rng);
    out.xStar = x;
    // Taken from the assembled instance, so it includes costScale.
    out.fStar = out.instance.objective(x);
    return out;
}

suite::Instance infeasibleInstance(const Shape& shape, std::mt19937_64& rng) {
    // At least two ordinary rows remain, so the last row combines two or more of them and is not
    // merely parallel to one.
    const int32_t n = shape.vars, m = std::max(shape.rows, 3);
    Dense a = normalMatrix(m - 1, n, rng);
    // These rows alone have a strictly feasible point; the contradiction comes entirely from the
    // row added below.
    std::vector<double> u = slackBounds(a, normalVector(n, rng), rng);
    // The last row: -Σ μ_i a_i x ≤ -Σ μ_i u_i - gap against Σ μ_i a_i x ≤ Σ μ_i u_i.
    std::vector<double> last(static_cast<size_t>(n), 0.0), mu(static_cast<size_t>(m - 1), 0.0);
    double combined = 0.0;
    for (int32_t i = 0; i < std::min(m - 1, shape.active + 2); ++i) {
        mu[i] = uniform(0.5, 2.0, rng);
        for (int32_t j = 0; j < n; ++j) last[j] -= mu[i] * a[i][j];
        combined += mu[i] * u[i];
    }
    a.push_back(last);
    // A provisional bound: the final gap depends on the row factors, which are drawn only in
    // assemble().
    u.push_back(-combined - 1.0);
    Dense p;
    if (shape.quadratic) p = gramMatrix(normalMatrix(n / 2, n, rng), n, 0.1);
    std::vector<double> scales;
    suite::Instance in = assemble(shape, a, u, p, normalVector(n, rng), rng, &scales);
    // In the scaled rows, Σ (μ_i/s_i)·v_i + v_last/s_last ≥ gap for the
    // violations v of any point, so ‖v‖ ≥ gap/‖w‖: the gap is chosen to keep
    // every point a hundredth of the bounds' norm away from feasibility,
    // far outside any solve's tolerance.
    suite::RowGroup& g = in.groups.front();
    // w2 is the squared norm of the weights μ_i/s_i and 1/s_last. With unit factors, μ = (1, 2)
    // and u = (3, 4), w2 is 6 and u2 is 25, so the gap is 0.01 · 5 · √6 ≈ 0.122 and the last bound
    // becomes -11.122.
    double w2 = 1.0 / (scales.back() * scales.back()), u2 = 0.0;
    for (size_t i = 0; i + 1 < scales.size(); ++i) {
        w2 += (mu[i] / scales[i]) * (mu[i] / scales[i]);
        u2 += g.u[i] * g.u[i];
    }
    const double gap = 1e-2 * std::max(1.0, std::sqrt(u2)) * std::sqrt(w2);
    // The row's coefficients already carry its factor, so the new bound must be multiplied by it
    // too.
    g.u.back() = scales.back() * (-combined - gap);
    return in;
}

suite::Instance unboundedInstance(const Shape& shape, std::mt19937_64& rng) {
    const int32_t n = shape.vars, m = shape.rows;
    const std::vector<double> d = normalVector(n, rng);
    Dense a = normalMatrix(m, n, rng);
    // Every row gets a·d ≤ 0, so a feasible point stays feasible however far it moves along d.
    for (auto& row : a) setAlong(row, d, -uniform(0.0, 1.0, rng));
    const std::vector<double> u = slackBounds(a, normalVector(n, rng), rng);
    Dense p;
    if (shape.quadratic) {
        Dense g = normalMatrix(n / 2, n, rng);
        // Makes Pd = 0. The ridge is 0 for the same reason: any positive one would add a term
        // growing with the square of the step and bound the objective from below.
        for (auto& row : g) setAlong(row, d, 0.0);
        p = gramMatrix(g, n, 0.0);
    }
    std::vector<double> q = normalVector(n, rng);
    // Together with Pd = 0, a step t along d changes the unscaled objective by exactly -t.
    setAlong(q, d, -1.0);
    return assemble(shape, a, u, p, q, rng);
}

// With 4 rows, both tolerances at 1e-6, ‖Ax‖ = 3 and a bound norm of 5, the violation's norm may
// reach 2e-6 + 5e-6 = 7e-6.
bool passesPrimalTest(const suite::Instance& in, const std::vector<double>& x, double absEps, double relEps) {
    const suite::Triplets a = in.stackedA();
    const std::vector<double> l = in.stackedL(), u = in.stackedU();
    std::vector<double> ax(static_cast<size_t>(a.rows), 0.0);
    a.multiplyAdd(x, ax);
    double violation2 = 0.0, ax2 = 0.0, bound2 = 0.0;
    for (size_t i = 0; i < ax.size(); ++i) {
        // An infinite side gives minus infinity here and so never counts as violated.
        const double v = std::max({0.0, l[i] - ax[i], ax[i] - u[i]});
        violation2 += v * v;
        ax2 += ax[i] * ax[i];
        // The bound the row leans on: the nearer finite side.
        const double b = std::isfinite(u[i]) && (!std::isfinite(l[i]) || std::abs(ax[i] - u[i]) < std::abs(ax[i] - l[i]))
                             ? u[i]
                             : (std::isfinite(l[i]) ? l[i] : 0.0);
        // With bounds 0 and 10, a row value of 9 counts 10 and a value of 5, a tie, counts the
        // lower 0. A row without a finite side adds nothing.
        bound2 += b * b;
    }
    const double scale = std::max(std::sqrt(ax2), std::sqrt(bound2));
    return std::sqrt(violation2) <= std::sqrt(static_cast<double>(a.rows)) * absEps + relEps * scale;
}

}  // namespace known
