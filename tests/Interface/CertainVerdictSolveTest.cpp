// Models without an optimum whose verdict a short argument settles end with
// that verdict (2 infeasible, 3 unbounded), not at the iteration limit, and
// keep it after a model file round trip.  Each case says why (x has three
// elements throughout):
//  - sum|x| <= 1 bounds sum(x) by 1, so sum(x) >= 5 cannot hold;
//  - |x|_2 <= 1 bounds x0 + x1 by sqrt(2) < 2 (Cauchy-Schwarz), and
//    |2 x - 2|_2 <= 2 bounds it by 2 + sqrt(2) < 3.5;
//  - min x0 s.t. x1 >= 0: x0 is free and falls without end along -e0;
//  - max sum(x) s.t. x0 - x1 <= 1, x0 <= 5: x = (0, t, 0) is feasible for
//    every t and the objective rises with t;
//  - max sum(x) s.t. x0 + x1 <= 1, x0 <= 5: the same along (0, 0, t).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace {

constexpr int32_t V = ZORV_KIND_V, E = ZORV_KIND_E, D = ZORV_KIND_D;
constexpr int32_t kAbs = 101, kNorm2 = 104;
constexpr int32_t kInfeasible = 2, kUnbounded = 3;

int32_t slice(SolveModel& s, int32_t x, int32_t from, int32_t to) {
    const int32_t starts[] = {from}, stops[] = {to}, steps[] = {1};
    int32_t e = -1;
    EXPECT_EQ(zorv_add_expr_slice(s.m, x, V, 1, starts, stops, steps, &e), 0);
    return e;
}

// norm2(2 x - (2, 2, 2)): the ball of centre (1, 1, 1) and radius r / 2.
int32_t shiftedBallNorm(SolveModel& s, int32_t x) {
    const int32_t twice = s.mul(s.scalar(2.0), D, x, V);
    return s.unary(kNorm2, s.sub(twice, E, s.dense({3}, {2.0, 2.0, 2.0}), D), E);
}

struct Case {
    const char* name;
    std::function<void(SolveModel&, int32_t)> build;
    int32_t status;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"min sum(x) s.t. sum(abs(x)) <= 1, sum(x) >= 5",
         [](SolveModel& s, int32_t x) {
             s.objective(s.sum(x, V));
             s.constr(s.sum(s.unary(kAbs, x, V), E), E, ZORV_LE, s.scalar(1.0), D);
             s.constr(s.sum(x, V), E, ZORV_GE, s.scalar(5.0), D);
         },
         kInfeasible},
        {"min sum(x) s.t. norm2(x) <= 1, x0 + x1 >= 2",
         [](SolveModel& s, int32_t x) {
             s.objective(s.sum(x, V));
             s.constr(s.unary(kNorm2, x, V), E, ZORV_LE, s.scalar(1.0), D);
             s.constr(s.sum(slice(s, x, 0, 2), E), E, ZORV_GE, s.scalar(2.0), D);
         },
         kInfeasible},
        {"min sum(x) s.t. norm2(2 x - 2) <= 2, x0 + x1 >= 3.5",
         [](SolveModel& s, int32_t x) {
             s.objective(s.sum(x, V));
             s.constr(shiftedBallNorm(s, x), E, ZORV_LE, s.scalar(2.0), D);
             s.constr(s.sum(slice(s, x, 0, 2), E), E, ZORV_GE, s.scalar(3.5), D);
         },
         kInfeasible},
        {"min x0 s.t. x1 >= 0",
         [](SolveModel& s, int32_t x) {
             s.objective(s.sum(slice(s, x, 0, 1), E));
             s.constr(slice(s, x, 1, 2), E, ZORV_GE, s.scalar(0.0), D);
         },
         kUnbounded},
        {"max sum(x) s.t. x0 - x1 <= 1, x0 <= 5",
         [](SolveModel& s, int32_t x) {
             s.objective(s.sum(x, V));
             EXPECT_EQ(zorv_set_minsense(s.m, 0), -1);
             s.constr(s.sub(slice(s, x, 0, 1), E, slice(s, x, 1, 2), E), E, ZORV_LE, s.scalar(1.0), D);
             s.constr(slice(s, x, 0, 1), E, ZORV_LE, s.scalar(5.0), D);
         },
         kUnbounded},
        {"max sum(x) s.t. x0 + x1 <= 1, x0 <= 5",
         [](SolveModel& s, int32_t x) {
             s.objective(s.sum(x, V));
             EXPECT_EQ(zorv_set_minsense(s.m, 0), -1);
             s.constr(s.add(slice(s, x, 0, 1), E, slice(s, x, 1, 2), E), E, ZORV_LE, s.scalar(1.0), D);
             s.constr(slice(s, x, 0, 1), E, ZORV_LE, s.scalar(5.0), D);
         },
         kUnbounded},
    };
    return all;
}

std::string temporaryModelPath() {
    std::string name = (std::filesystem::temp_directory_path() / "zorv-verdict-XXXXXX").string();
    const int fd = mkstemp(name.data());
    if (fd >= 0) close(fd);
    std::remove(name.c_str());
    return std::string(name) + ".zrv";
}

// The verdict of the model read back from `path` (-1 when it cannot be
// read); the file keeps the sense `minimise`.
int32_t statusAfterReading(const std::string& path, int32_t minimise, std::string& message) {
    ApiModel* again = nullptr;
    if (zorv_create(&again, nullptr, path.c_str(), nullptr) != 0) return -1;
    EXPECT_EQ(zorv_is_minsense(again), minimise);
    EXPECT_EQ(zorv_set_int_opt(again, "solver_verbosity_level", 3), 0);
    EXPECT_EQ(zorv_set_int_opt(again, "zorv_max_iteration", 20000), 0);
    ProblemCtx* ctx = nullptr;
    EXPECT_EQ(zorv_create_problem_ctx(&ctx), 0);
    const char* text = nullptr;
    const int32_t code = zorv_optimize(again, ctx, nullptr, nullptr, &text);
    message = text != nullptr ? text : "";
    int32_t status = -1;
    if (code == 0) { EXPECT_EQ(zorv_get_int_attr(again, "status", &status), 0); }
    zorv_destroy_problem_ctx(ctx);
    zorv_destroy(again);
    return status;
}

// Twins of the cases above that do have an optimum, worked out by hand:
// neither test may claim a verdict there.
struct Twin {
    const char* name;
    std::function<void(SolveModel&, int32_t)> build;
    double optimum;
};

const std::vector<Twin>& twins() {
    static const std::vector<Twin> all = {
        // sum(x) >= 0.5 meets the 1-ball: the least sum is 0.5.
        {"min sum(x) s.t. sum(abs(x)) <= 1, sum(x) >= 0.5",
         [](SolveModel& s, int32_t x) {
             s.objective(s.sum(x, V));
             s.constr(s.sum(s.unary(kAbs, x, V), E), E, ZORV_LE, s.scalar(1.0), D);
             s.constr(s.sum(x, V), E, ZORV_GE, s.scalar(0.5), D);
         },
         0.5},
        // With s = x0 + x1 >= 1 the least sum is s - sqrt(1 - s^2 / 2),
        // increasing in s: 1 - sqrt(1/2) at x = (1/2, 1/2, -sqrt(1/2)).
        {"min sum(x) s.t. norm2(x) <= 1, x0 + x1 >= 1",
         [](SolveModel& s, int32_t x) {
             s.objective(s.sum(x, V));
             s.constr(s.unary(kNorm2, x, V), E, ZORV_LE, s.scalar(1.0), D);
             s.constr(s.sum(slice(s, x, 0, 2), E), E, ZORV_GE, s.scalar(1.0), D);
         },
         1.0 - std::sqrt(0.5)},
        // The ball of centre (1, 1, 1) and radius 1 reaches x0 + x1 = 2 + sqrt(2).
        {"min x0 + x1 s.t. norm2(2 x - 2) <= 2, x0 + x1 >= 3.4",
         [](SolveModel& s, int32_t x) {
             s.objective(s.sum(slice(s, x, 0, 2), E));
             s.constr(shiftedBallNorm(s, x), E, ZORV_LE, s.scalar(2.0), D);
             s.constr(s.sum(slice(s, x, 0, 2), E), E, ZORV_GE, s.scalar(3.4), D);
         },
         3.4},
        {"min x0 s.t. x0 >= -2",
         [](SolveModel& s, int32_t x) {
             s.objective(s.sum(slice(s, x, 0, 1), E));
             s.constr(slice(s, x, 0, 1), E, ZORV_GE, s.scalar(-2.0), D);
         },
         -2.0},
        // x0 <= 5 and x1 <= x0 + 1 <= 6 with x2 <= 0: at most 5 + 6 + 0.
        {"max sum(x) s.t. x0 - x1 >= -1, x0 <= 5, x2 <= 0",
         [](SolveModel& s, int32_t x) {
             s.objective(s.sum(x, V));
             EXPECT_EQ(zorv_set_minsense(s.m, 0), -1);
             s.constr(s.sub(slice(s, x, 0, 1), E, slice(s, x, 1, 2), E), E, ZORV_GE, s.scalar(-1.0), D);
             s.constr(slice(s, x, 0, 1), E, ZORV_LE, s.scalar(5.0), D);
             s.constr(slice(s, x, 2, 3), E, ZORV_LE, s.scalar(0.0), D);
         },
         11.0},
    };
    return all;
}

TEST(CertainVerdictSolve, TheBoundedTwinsKeepTheirOptimum) {
    for (const Twin& t : twins()) {
        SCOPED_TRACE(t.name);
        SolveModel s;
        const int32_t x = s.var({3}, "x");
        t.build(s, x);
        const SolveModel::Result r = s.optimize();
        ASSERT_EQ(r.code, 0) << r.message;
        EXPECT_EQ(r.status, 1) << r.message;
        EXPECT_NEAR(r.objective, t.optimum, 1e-3 * std::max(1.0, std::fabs(t.optimum)));
    }
}

TEST(CertainVerdictSolve, AModelWithoutAnOptimumEndsWithItsVerdictBothWays) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        SolveModel s;
        const int32_t x = s.var({3}, "x");
        c.build(s, x);
        const std::string path = temporaryModelPath();
        ASSERT_EQ(zorv_model_write(s.m, path.c_str()), 0);
        const SolveModel::Result r = s.optimize();
        ASSERT_EQ(r.code, 0) << r.message;
        EXPECT_EQ(r.status, c.status) << "as built: " << r.message;
        std::string message;
        EXPECT_EQ(statusAfterReading(path, zorv_is_minsense(s.m), message), c.status) << "read back: " << message;
        std::remove(path.c_str());
    }
}

}  // namespace
