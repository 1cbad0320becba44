// What the callback and the iteration log show of the objective is in the
// caller's units and sense, whatever scaling the solver applied inside: at
// the last iteration of a converged solve it agrees with "objval".
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace {

constexpr int32_t kSquare = 109;

int32_t doubleHyper(const char* wanted) {
    for (int32_t i = 0; i < zorv_num_double_hypers(); ++i) {
        const char* name = nullptr;
        zorv_get_double_hyper_info(i, &name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (name != nullptr && std::string(name) == wanted) return i;
    }
    return -1;
}

struct Seen {
    int32_t primal = -1, alm = -1;
    double lastPrimal = NAN, lastAlm = NAN;
};

void remember(void* data, int32_t*, int32_t*, int32_t*, double* values) {
    auto* seen = static_cast<Seen*>(data);
    seen->lastPrimal = values[seen->primal];
    seen->lastAlm = values[seen->alm];
}

struct Case {
    const char* what;
    double weight;   // w in  w * sum((x - c)^2)
    bool maximise;   // maximise -w * sum((x - c)^2) instead
};

// min w·Σ(x − c)² subject to Σx = 1 (or the maximisation of its negation):
// optimum x = c − (Σc − 1)/3, objective w·(Σc − 1)²/3.
TEST(CallerUnitsReport, TheCallbacksObjectivesAreTheCallersAtTheEnd) {
    const Case cases[] = {
        {"unit costs", 1.0, false},
        {"costs brought down to unit size", 1e5, false},
        {"costs brought up to unit size", 1e-5, false},
        {"a maximisation", 1.0, true},
        {"a maximisation of large costs", 1e5, true},
    };
    const std::vector<double> c = {2.0, -1.0, 3.0};
    const double expected = std::pow(c[0] + c[1] + c[2] - 1.0, 2) / 3.0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SolveModel s;
        const int32_t x = s.var({3});
        const int32_t d = s.sub(x, ZORV_KIND_V, s.dense({3}, c), ZORV_KIND_D);
        const int32_t sq = s.sum(s.unary(kSquare, d, ZORV_KIND_E), ZORV_KIND_E);
        const int32_t f = s.mul(s.scalar(k.maximise ? -k.weight : k.weight), ZORV_KIND_D, sq, ZORV_KIND_E);
        s.objective(f);
        if (k.maximise) zorv_set_minsense(s.m, 0);
        s.constr(s.sum(x, ZORV_KIND_V), ZORV_KIND_E, ZORV_EQ, s.scalar(1.0), ZORV_KIND_D);
        Seen seen;
        seen.primal = doubleHyper("PRIMAL_OBJ");
        seen.alm = doubleHyper("ALM_OBJ");
        ASSERT_GE(seen.primal, 0);
        ASSERT_GE(seen.alm, 0);
        const char* message = nullptr;
        ASSERT_EQ(zorv_optimize(s.m, s.ctx, remember, &seen, &message), 0) << message;
        int32_t status = -1;
        double objval = NAN;
        ASSERT_EQ(zorv_get_int_attr(s.m, "status", &status), 0);
        ASSERT_EQ(status, 1);
        ASSERT_EQ(zorv_get_double_attr(s.m, "objval", &objval), 0);
        const double sign = k.maximise ? -1.0 : 1.0;
        EXPECT_NEAR(objval, sign * k.weight * expected, 1e-3 * k.weight * expected);
        // The callback ran before the last iteration's update: its objective
        // is that of a point near the optimum, in the caller's units.
        EXPECT_NEAR(seen.lastPrimal, objval, 1e-2 * std::fabs(objval)) << seen.lastPrimal;
        EXPECT_NEAR(seen.lastAlm, objval, 1e-2 * std::fabs(objval)) << seen.lastAlm;
    }
}

// The log's last row shows the same objective as "objval".
TEST(CallerUnitsReport, TheLogsObjectiveColumnIsTheCallers) {
    SolveModel s;
    const std::vector<double> c = {2.0, -1.0, 3.0};
    const int32_t x = s.var({3});
    const int32_t d = s.sub(x, ZORV_KIND_V, s.dense({3}, c), ZORV_KIND_D);
    const int32_t sq = s.sum(s.unary(kSquare, d, ZORV_KIND_E), ZORV_KIND_E);
    s.objective(s.mul(s.scalar(-1e5), ZORV_KIND_D, sq, ZORV_KIND_E));
    zorv_set_minsense(s.m, 0);
    s.constr(s.sum(x, ZORV_KIND_V), ZORV_KIND_E, ZORV_EQ, s.scalar(1.0), ZORV_KIND_D);
    ASSERT_EQ(zorv_set_int_opt(s.m, "solver_verbosity_level", 2), 0);
    ASSERT_EQ(zorv_set_int_opt(s.m, "solver_output_precision", 6), 0);
    const SolveModel::Result r = s.optimize(true);
    ASSERT_EQ(r.status, 1) << r.message;
    // The row before the closing summary: "Iter Time PRIMAL_OBJ ALM_OBJ ...".
    std::istringstream out(r.out);
    std::string line, lastRow;
    bool header = false;
    while (std::getline(out, line)) {
        if (line.rfind("Iter", 0) == 0 && line.find("PRIMAL_OBJ") != std::string::npos) header = true;
        else if (header && !line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) lastRow = line;
    }
    ASSERT_FALSE(lastRow.empty()) << r.out;
    std::istringstream row(lastRow);
    double iteration = 0, seconds = 0, primal = 0;
    row >> iteration >> seconds >> primal;
    EXPECT_NEAR(primal, r.objective, 1e-2 * std::fabs(r.objective)) << lastRow;
}

}  // namespace
