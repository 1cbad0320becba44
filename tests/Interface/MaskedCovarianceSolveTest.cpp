// Covariance selection: −log_det(X) + sum(S .* X) with Mask .* X == 0, the
// mask one at every entry off a graph (its edges and the diagonal), so that
// the entries off the graph are pinned to zero.  The answer is checked
// against the problem's optimality conditions, worked out here with Eigen:
// X is positive definite and zero off the graph, and X⁻¹ = S + Λ with Λ
// supported off the graph, i.e. X⁻¹ and S agree on every graph entry.  The
// optimum is also computed independently by Newton's method over the graph
// entries, and the objective compared.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <utility>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace masked_covariance_test {

constexpr int32_t kLogDet = 113;
constexpr int kOrder = 6;

using Edges = std::vector<std::pair<int, int>>;

// A ring over the nodes and one chord.
Edges graph() {
    Edges e;
    for (int i = 0; i < kOrder; ++i) e.emplace_back(i, (i + 1) % kOrder);
    e.emplace_back(0, 3);
    return e;
}

Eigen::MatrixXd onGraph(const Edges& edges) {
    Eigen::MatrixXd g = Eigen::MatrixXd::Identity(kOrder, kOrder);
    for (const auto& [i, j] : edges) g(i, j) = g(j, i) = 1.0;
    return g;
}

// A sample covariance: BᵀB / m + I / 2 for a fixed 10 × n matrix B.
Eigen::MatrixXd sampleCovariance() {
    Eigen::MatrixXd b(10, kOrder);
    for (int r = 0; r < b.rows(); ++r)
        for (int c = 0; c < kOrder; ++c) b(r, c) = std::sin(1.0 + 3.0 * r + 7.0 * c);
    return b.transpose() * b / static_cast<double>(b.rows()) + 0.5 * Eigen::MatrixXd::Identity(kOrder, kOrder);
}

double objectiveAt(const Eigen::MatrixXd& x, const Eigen::MatrixXd& s) {
    return -std::log(x.determinant()) + (s.array() * x.array()).sum();
}

// The optimum by damped Newton steps over the free entries (diagonal and
// edges, each edge one unknown for both of its symmetric entries).
Eigen::MatrixXd newtonOptimum(const Eigen::MatrixXd& s, const Edges& edges) {
    std::vector<std::pair<int, int>> free;
    for (int i = 0; i < kOrder; ++i) free.emplace_back(i, i);
    for (const auto& e : edges) free.push_back(e);
    const auto basis = [&](std::size_t k) {
        Eigen::MatrixXd b = Eigen::MatrixXd::Zero(kOrder, kOrder);
        b(free[k].first, free[k].second) = b(free[k].second, free[k].first) = 1.0;
        return b;
    };
    Eigen::MatrixXd x = Eigen::MatrixXd::Identity(kOrder, kOrder);
    for (int step = 0; step < 100; ++step) {
        const Eigen::MatrixXd inv = x.inverse();
        const auto k = static_cast<Eigen::Index>(free.size());
        Eigen::VectorXd grad(k);
        Eigen::MatrixXd hess(k, k);
        for (Eigen::Index a = 0; a < k; ++a) {
            const Eigen::MatrixXd ea = basis(static_cast<std::size_t>(a));
            grad(a) = ((s - inv).array() * ea.array()).sum();
            for (Eigen::Index c = 0; c < k; ++c)
                hess(a, c) = (inv * ea * inv * basis(static_cast<std::size_t>(c))).trace();
        }
        const Eigen::VectorXd dir = -hess.ldlt().solve(grad);
        if (-grad.dot(dir) < 1e-24) break;
        Eigen::MatrixXd move = Eigen::MatrixXd::Zero(kOrder, kOrder);
        for (Eigen::Index a = 0; a < k; ++a) move += dir(a) * basis(static_cast<std::size_t>(a));
        double t = 1.0;
        while (t > 1e-12) {
            const Eigen::MatrixXd next = x + t * move;
            if (next.llt().info() == Eigen::Success &&
                objectiveAt(next, s) <= objectiveAt(x, s) + 0.25 * t * grad.dot(dir))
                break;
            t *= 0.5;
        }
        x += t * move;
    }
    return x;
}

struct Case {
    const char* name;
    bool denseMask;     // a dense constant of zeros and ones, else a sparse one of ones
    bool variableFirst;  // X .* Mask instead of Mask .* X
};

class MaskedCovariance : public testing::TestWithParam<Case> {};

TEST_P(MaskedCovariance, SolveMeetsTheOptimalityConditions) {
    const Case& c = GetParam();
    const Edges edges = graph();
    const Eigen::MatrixXd s = sampleCovariance(), keep = onGraph(edges);
    SolveModel model;
    for (const char* option : {"termination_absolute_error_threshold", "termination_relative_error_threshold",
                               "termination_relative_primal_dual_gap"})
        ASSERT_EQ(zorv_set_double_opt(model.m, option, 1e-9), 0) << option;
    const int32_t x = model.var({kOrder, kOrder}, "X");
    std::vector<double> sValues, maskValues;
    std::vector<int64_t> maskAt;
    for (int i = 0; i < kOrder; ++i)
        for (int j = 0; j < kOrder; ++j) {
            sValues.push_back(s(i, j));
            maskValues.push_back(keep(i, j) != 0.0 ? 0.0 : 1.0);
            if (keep(i, j) == 0.0) maskAt.push_back(i * kOrder + j);
        }
    const int32_t sRef = model.dense({kOrder, kOrder}, sValues);
    const int32_t fit = model.sum(model.mul(sRef, ZORV_KIND_D, x, ZORV_KIND_V), ZORV_KIND_E);
    model.objective(model.sub(fit, ZORV_KIND_E, model.unary(kLogDet, x, ZORV_KIND_V), ZORV_KIND_E));
    int32_t mask = -1, maskKind = ZORV_KIND_D;
    if (c.denseMask) {
        mask = model.dense({kOrder, kOrder}, maskValues);
    } else {
        const int32_t dims[2] = {kOrder, kOrder};
        const std::vector<double> ones(maskAt.size(), 1.0);
        ASSERT_EQ(zorv_add_sparse(model.m, 2, dims, static_cast<int64_t>(maskAt.size()), maskAt.data(), ones.data(),
                                  &mask),
                  0);
        maskKind = ZORV_KIND_S;
    }
    const int32_t masked = c.variableFirst ? model.mul(x, ZORV_KIND_V, mask, maskKind)
                                           : model.mul(mask, maskKind, x, ZORV_KIND_V);
    model.constr(masked, ZORV_KIND_E, ZORV_EQ, model.scalar(0.0), ZORV_KIND_D);

    const SolveModel::Result r = model.optimize();
    ASSERT_EQ(r.code, 0) << r.message;
    ASSERT_EQ(r.status, 1);
    const std::vector<double> v = model.values(x, kOrder * kOrder);
    Eigen::MatrixXd xs(kOrder, kOrder);
    for (int i = 0; i < kOrder; ++i)
        for (int j = 0; j < kOrder; ++j) xs(i, j) = v[static_cast<std::size_t>(i * kOrder + j)];
    const Eigen::MatrixXd sym = 0.5 * (xs + xs.transpose());
    EXPECT_LT((xs - sym).cwiseAbs().maxCoeff(), 1e-6);
    ASSERT_EQ(sym.llt().info(), Eigen::Success) << "X is not positive definite:\n" << sym;
    const Eigen::MatrixXd inv = sym.inverse();
    for (int i = 0; i < kOrder; ++i)
        for (int j = 0; j < kOrder; ++j) {
            if (keep(i, j) == 0.0)
                EXPECT_NEAR(xs(i, j), 0.0, 1e-6) << "off the graph at " << i << "," << j;
            else
                EXPECT_NEAR(inv(i, j), s(i, j), 1e-4) << "X^-1 and S differ on the graph at " << i << "," << j;
        }
    const Eigen::MatrixXd best = newtonOptimum(s, edges);
    EXPECT_NEAR(objectiveAt(sym, s), objectiveAt(best, s), 1e-6);
    EXPECT_LT((sym - best).cwiseAbs().maxCoeff(), 1e-4);
}

INSTANTIATE_TEST_SUITE_P(MaskShapes, MaskedCovariance,
                         testing::Values(Case{"DenseMaskFirst", true, false}, Case{"SparseMaskFirst", false, false},
                                         Case{"DenseMaskSecond", true, true}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace masked_covariance_test
