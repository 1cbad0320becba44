// A success (status 1) is a true optimum of the caller's own model: the
// point read back satisfies the caller's rows in the loop's own primal test
// and its objective is that of the optimum.  The models are the kinds that
// used to stop early on the solver's scaled or shifted view of them: an LP
// with rows over fourteen decades, a Huber fit stated as a QP and a small
// long-only portfolio.  Every optimum is derived independently here.
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bench/solve_suite/SuiteSolve.h"
#include "tests/Interface/KnownOptimumInstances.h"

namespace {

constexpr int32_t kSuccess = 1;

// ---- a Huber fit stated as a QP ----

struct HuberData {
    Eigen::MatrixXd a;
    Eigen::VectorXd b;
    double m = 1.0;
};

HuberData huberData(int32_t samples, int32_t features, std::mt19937_64& rng) {
    std::normal_distribution<double> g(0.0, 1.0);
    HuberData d;
    d.a.resize(samples, features);
    d.b.resize(samples);
    Eigen::VectorXd truth(features);
    for (int32_t j = 0; j < features; ++j) truth[j] = g(rng);
    for (int32_t i = 0; i < samples; ++i) {
        for (int32_t j = 0; j < features; ++j) d.a(i, j) = g(rng);
        // Every third sample an outlier.
        d.b[i] = d.a.row(i).dot(truth) + (i % 3 == 0 ? 8.0 * g(rng) : 0.3 * g(rng));
    }
    return d;
}

double huberLoss(const HuberData& d, const Eigen::VectorXd& x) {
    double f = 0.0;
    for (int32_t i = 0; i < d.b.size(); ++i) {
        const double t = std::abs(d.a.row(i).dot(x) - d.b[i]);
        f += t <= d.m ? 0.5 * t * t : d.m * t - 0.5 * d.m * d.m;
    }
    return f;
}

// Newton's method with backtracking on the piecewise quadratic loss.
double huberOptimum(const HuberData& d) {
    Eigen::VectorXd x = d.a.colPivHouseholderQr().solve(d.b);
    for (int k = 0; k < 100; ++k) {
        const Eigen::VectorXd r = d.a * x - d.b;
        Eigen::VectorXd grad = Eigen::VectorXd::Zero(x.size());
        Eigen::MatrixXd hess = 1e-12 * Eigen::MatrixXd::Identity(x.size(), x.size());
        for (int32_t i = 0; i < r.size(); ++i) {
            const bool inside = std::abs(r[i]) <= d.m;
            grad += (inside ? r[i] : d.m * (r[i] > 0 ? 1.0 : -1.0)) * d.a.row(i).transpose();
            if (inside) hess += d.a.row(i).transpose() * d.a.row(i);
        }
        if (grad.norm() < 1e-13) break;
        const Eigen::VectorXd step = hess.ldlt().solve(grad);
        double t = 1.0;
        const double f0 = huberLoss(d, x);
        while (t > 1e-12 && huberLoss(d, x - t * step) > f0 - 1e-4 * t * grad.dot(step)) t *= 0.5;
        x -= t * step;
    }
    return huberLoss(d, x);
}

// min ½‖w‖² + M·1ᵀ(p + n)  s.t.  A x - w - p + n = b,  p, n ≥ 0.
suite::Instance huberQp(const HuberData& d) {
    const int32_t s = static_cast<int32_t>(d.b.size()), f = static_cast<int32_t>(d.a.cols());
    suite::Instance in;
    in.family = "huber";
    in.size = s;
    const int32_t x = in.addBlock("x", f), w = in.addBlock("w", s), p = in.addBlock("p", s), n = in.addBlock("n", s);
    for (int32_t i = 0; i < s; ++i) {
        in.p.add(in.blocks[w].offset + i, in.blocks[w].offset + i, 1.0);
        in.q[in.blocks[p].offset + i] = d.m;
        in.q[in.blocks[n].offset + i] = d.m;
    }
    suite::RowGroup& fit = in.addGroup("fit", s, suite::RowKind::Equal);
    for (int32_t i = 0; i < s; ++i) {
        for (int32_t j = 0; j < f; ++j) fit.a.add(i, in.blocks[x].offset + j, d.a(i, j));
        fit.a.add(i, in.blocks[w].offset + i, -1.0);
        fit.a.add(i, in.blocks[p].offset + i, -1.0);
        fit.a.add(i, in.blocks[n].offset + i, 1.0);
        fit.l[i] = fit.u[i] = d.b[i];
    }
    in.addBounds("p_nonneg", p, 0.0, suite::kInf);
    in.addBounds("n_nonneg", n, 0.0, suite::kInf);
    return in;
}

// ---- a long-only portfolio ----

// min xᵀDx + yᵀy - μᵀx/γ  s.t.  y = Fᵀx, 1ᵀx = 1, x ≥ 0.
struct Portfolio {
    suite::Instance instance;
    double fStar = 0.0;
};

// The projection of v onto the unit simplex (sort-based).
Eigen::VectorXd simplexProjection(const Eigen::VectorXd& v) {
    std::vector<double> s(v.data(), v.data() + v.size());
    std::sort(s.begin(), s.end(), std::greater<double>());
    double sum = 0.0, theta = 0.0;
    for (size_t k = 0; k < s.size(); ++k) {
        sum += s[k];
        const double t = (sum - 1.0) / static_cast<double>(k + 1);
        if (s[k] - t > 0.0) theta = t;
    }
    return (v.array() - theta).max(0.0).matrix();
}

Portfolio portfolio(int32_t assets, int32_t factors, std::mt19937_64& rng) {
    std::normal_distribution<double> g(0.0, 1.0);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Eigen::MatrixXd f(assets, factors);
    Eigen::VectorXd dvec(assets), mu(assets);
    for (int32_t i = 0; i < assets; ++i) {
        for (int32_t k = 0; k < factors; ++k) f(i, k) = g(rng) * (u(rng) < 0.5 ? 1.0 : 0.0);
        dvec[i] = u(rng) * std::sqrt(static_cast<double>(factors));
        mu[i] = 3.0 * g(rng);
    }
    const double gamma = 1.0;
    // Independent optimum: accelerated projected gradient on the simplex.
    const Eigen::MatrixXd q = 2.0 * (f * f.transpose()) + 2.0 * Eigen::MatrixXd(dvec.asDiagonal());
    const double lipschitz = q.selfadjointView<Eigen::Upper>().eigenvalues().maxCoeff();
    Eigen::VectorXd x = Eigen::VectorXd::Constant(assets, 1.0 / assets), yk = x;
    double tk = 1.0;
    for (int k = 0; k < 20000; ++k) {
        const Eigen::VectorXd next = simplexProjection(yk - (q * yk - mu / gamma) / lipschitz);
        const double tn = 0.5 * (1.0 + std::sqrt(1.0 + 4.0 * tk * tk));
        yk = next + ((tk - 1.0) / tn) * (next - x);
        x = next;
        tk = tn;
    }
    Portfolio out;
    out.fStar = 0.5 * x.dot(q * x) - mu.dot(x) / gamma;

    suite::Instance& in = out.instance;
    in.family = "portfolio";
    in.size = assets;
    const int32_t bx = in.addBlock("x", assets), by = in.addBlock("y", factors);
    for (int32_t i = 0; i < assets; ++i) {
        in.p.add(i, i, 2.0 * dvec[i]);
        in.q[i] = -mu[i] / gamma;
    }
    for (int32_t k = 0; k < factors; ++k) in.p.add(in.blocks[by].offset + k, in.blocks[by].offset + k, 2.0);
    suite::RowGroup& link = in.addGroup("factors", factors, suite::RowKind::Equal);
    for (int32_t k = 0; k < factors; ++k) {
        for (int32_t i = 0; i < assets; ++i)
            if (f(i, k) != 0.0) link.a.add(k, in.blocks[bx].offset + i, f(i, k));
        link.a.add(k, in.blocks[by].offset + k, -1.0);
    }
    suite::RowGroup& budget = in.addGroup("budget", 1, suite::RowKind::Equal);
    for (int32_t i = 0; i < assets; ++i) budget.a.add(0, i, 1.0);
    budget.l[0] = budget.u[0] = 1.0;
    in.addBounds("long_only", bx, 0.0, suite::kInf);
    return out;
}

// ---- the cases ----

struct Case {
    std::string name;
    suite::Instance instance;
    double fStar;
    double tol;
};

std::vector<Case> cases() {
    std::vector<Case> out;
    {
        std::mt19937_64 rng(20260101);
        known::Shape shape;
        shape.vars = 50;
        shape.rows = 100;
        shape.active = 30;
        shape.rowScaleDecades = 7.0;
        known::Known k = known::feasibleInstance(shape, rng);
        out.push_back({"badly_scaled_lp", k.instance, k.fStar, 1e-5});
    }
    {
        std::mt19937_64 rng(7);
        const HuberData d = huberData(15, 5, rng);
        out.push_back({"huber_qp", huberQp(d), huberOptimum(d), 1e-4});
    }
    {
        std::mt19937_64 rng(11);
        Portfolio p = portfolio(200, 5, rng);
        out.push_back({"portfolio", p.instance, p.fStar, 1e-2});
    }
    return out;
}

TEST(FinalCheckSolve, ASuccessHoldsTheCallersRowsAndReachesTheOptimum) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const suite::SolveResult r = suite::solve(c.instance, {c.name, c.tol}, {20000, 0.0});
        ASSERT_EQ(r.code, 0) << r.message;
        // Without a success the solve must at least say it ran out.
        if (r.status != kSuccess) {
            EXPECT_TRUE(r.status == 4 || r.status == 5) << r.statusName;
            continue;
        }
        EXPECT_TRUE(known::passesPrimalTest(c.instance, r.x, c.tol, c.tol));
        EXPECT_LE(suite::relativeError(r.objective, c.fStar), 10.0 * c.tol);
    }
}

}  // namespace
