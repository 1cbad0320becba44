// A non-convex solve that reports success hands out at least a local
// minimum.  The non-convex iteration stops at any stationary point, and
// from its small start values that is often a maximum or a saddle: min
// -x^1.5 on [0, 2] used to end with status 1 at x = 0 (the maximum; the
// least value is -2.828 at x = 2), and min x0·x1 on [-1, 2]² at the saddle
// (0, 0).  Each model below is bounded; its local minima are worked out by
// hand in the table.  A success must come at one of them, its objective
// recomputed from the values handed out; a run that cannot leave the
// stationary point ends unconverged (4) instead.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace {

constexpr int32_t kSuccess = 1, kMaxIter = 4;
constexpr int32_t kFunPower = 203;

class Model : public SolveModel {
public:
    int32_t neg(int32_t e, int32_t k) {
        int32_t out = -1;
        EXPECT_EQ(zorv_add_expr_neg(m, e, k, &out), 0);
        return out;
    }
    // lo <= v <= hi element-wise, n elements.
    void box(int32_t v, int32_t n, double lo, double hi) {
        const std::vector<int32_t> dims = {n};
        constr(v, ZORV_KIND_V, ZORV_GE, dense(dims, std::vector<double>(static_cast<std::size_t>(n), lo)), ZORV_KIND_D);
        constr(v, ZORV_KIND_V, ZORV_LE, dense(dims, std::vector<double>(static_cast<std::size_t>(n), hi)), ZORV_KIND_D);
    }
    int32_t powerFun(int32_t v, double p) {
        int32_t out = -1;
        EXPECT_EQ(zorv_add_binary_fun(m, kFunPower, v, ZORV_KIND_V, scalar(p), ZORV_KIND_D, &out), 0);
        return out;
    }
    int32_t powerOp(int32_t v, double p) {
        int32_t out = -1;
        EXPECT_EQ(zorv_add_expr_pow(m, v, ZORV_KIND_V, scalar(p), ZORV_KIND_D, &out), 0);
        return out;
    }
};

// The model's variables, in the order their values are read.
struct Built {
    std::vector<std::pair<int32_t, std::size_t>> vars;
};

struct Case {
    const char* name;
    bool maximise;
    std::function<Built(Model&)> build;
    // The objective (as the caller wrote it) at the values handed out.
    std::function<double(const std::vector<double>&)> objectiveAt;
    // The objective at every local minimum (at every local maximum for a
    // maximisation).
    std::vector<double> localOptima;
};

double sumOfProducts(const std::vector<double>& v) {
    const std::size_t n = v.size() / 2;
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) s += v[i] * v[n + i];
    return s;
}

const std::vector<Case> kCases = {
    // Least at x = 2: -2^1.5.
    {"min -power(x, 1.5), 0 <= x <= 2", false,
     [](Model& b) {
         const int32_t x = b.var({1}, "x");
         b.box(x, 1, 0.0, 2.0);
         b.objective(b.neg(b.powerFun(x, 1.5), ZORV_KIND_E));
         return Built{{{x, 1}}};
     },
     [](const std::vector<double>& v) { return -std::pow(v[0], 1.5); }, {-std::pow(2.0, 1.5)}},
    {"min -(x^1.5), 0 <= x <= 2", false,
     [](Model& b) {
         const int32_t x = b.var({1}, "x");
         b.box(x, 1, 0.0, 2.0);
         b.objective(b.neg(b.powerOp(x, 1.5), ZORV_KIND_E));
         return Built{{{x, 1}}};
     },
     [](const std::vector<double>& v) { return -std::pow(v[0], 1.5); }, {-std::pow(2.0, 1.5)}},
    {"max power(x, 1.5), 0 <= x <= 2", true,
     [](Model& b) {
         const int32_t x = b.var({1}, "x");
         b.box(x, 1, 0.0, 2.0);
         b.objective(b.powerFun(x, 1.5));
         return Built{{{x, 1}}};
     },
     [](const std::vector<double>& v) { return std::pow(v[0], 1.5); }, {std::pow(2.0, 1.5)}},
    // Local minima at (-1, 2) and (2, -1); (0, 0) is a saddle.
    {"min x0 x1 on [-1, 2]^2", false,
     [](Model& b) {
         const int32_t x0 = b.var({1}, "x0"), x1 = b.var({1}, "x1");
         b.box(x0, 1, -1.0, 2.0);
         b.box(x1, 1, -1.0, 2.0);
         b.objective(b.sum(b.mul(x0, ZORV_KIND_V, x1, ZORV_KIND_V), ZORV_KIND_E));
         return Built{{{x0, 1}, {x1, 1}}};
     },
     [](const std::vector<double>& v) { return v[0] * v[1]; }, {-2.0}},
    // Local minima at (2, 2) and (-1, -1).
    {"min -x0 x1 on [-1, 2]^2", false,
     [](Model& b) {
         const int32_t x0 = b.var({1}, "x0"), x1 = b.var({1}, "x1");
         b.box(x0, 1, -1.0, 2.0);
         b.box(x1, 1, -1.0, 2.0);
         b.objective(b.neg(b.sum(b.mul(x0, ZORV_KIND_V, x1, ZORV_KIND_V), ZORV_KIND_E), ZORV_KIND_E));
         return Built{{{x0, 1}, {x1, 1}}};
     },
     [](const std::vector<double>& v) { return -v[0] * v[1]; }, {-4.0, -1.0}},
    // Every local minimum pairs x_i = -y_i = ±1: -3.
    {"min sum(x .* y) on [-1, 1]^6", false,
     [](Model& b) {
         const int32_t x = b.var({3}, "x"), y = b.var({3}, "y");
         b.box(x, 3, -1.0, 1.0);
         b.box(y, 3, -1.0, 1.0);
         b.objective(b.sum(b.mul(x, ZORV_KIND_V, y, ZORV_KIND_V), ZORV_KIND_E));
         return Built{{{x, 3}, {y, 3}}};
     },
     sumOfProducts, {-3.0}},
};

TEST(NonConvexLocalMinimumSolve, ASuccessComesAtALocalMinimum) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Model b;
        const Built built = c.build(b);
        if (c.maximise) {
            EXPECT_EQ(zorv_set_minsense(b.m, 0), -1);
        }
        const SolveModel::Result r = b.optimize();
        ASSERT_EQ(r.code, 0) << r.message;
        EXPECT_TRUE(r.status == kSuccess || r.status == kMaxIter) << r.status;
        if (r.status != kSuccess) continue;
        std::vector<double> values;
        for (const auto& [v, n] : built.vars)
            for (double e : b.values(v, n)) values.push_back(e);
        const double f = c.objectiveAt(values);
        bool atOne = false;
        for (double optimum : c.localOptima) atOne = atOne || std::abs(f - optimum) <= 1e-3 * std::max(1.0, std::abs(optimum));
        EXPECT_TRUE(atOne) << "objective " << f << " at the values handed out";
        EXPECT_NEAR(r.objective, f, 1e-3 * std::max(1.0, std::abs(f)));
    }
}

}  // namespace
