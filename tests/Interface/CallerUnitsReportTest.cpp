// What the callback and the iteration log show of the objective is in the
// caller's units and sense, whatever scaling the solver applied inside: at
// the last iteration of a converged solve it agrees with "objval", and the
// closing summary's objective is "objval" whatever the status.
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

// min w·Σ(x − c)² subject to Σx = 1 over x of 3 elements, or with
// `maximise` the maximisation of −w·Σ(x − c)²; returns x.
int32_t distanceModel(SolveModel& s, const std::vector<double>& c, double weight, bool maximise) {
    const int32_t x = s.var({3});
    const int32_t d = s.sub(x, ZORV_KIND_V, s.dense({3}, c), ZORV_KIND_D);
    const int32_t sq = s.sum(s.unary(kSquare, d, ZORV_KIND_E), ZORV_KIND_E);
    s.objective(s.mul(s.scalar(maximise ? -weight : weight), ZORV_KIND_D, sq, ZORV_KIND_E));
    if (maximise) zorv_set_minsense(s.m, 0);
    s.constr(s.sum(x, ZORV_KIND_V), ZORV_KIND_E, ZORV_EQ, s.scalar(1.0), ZORV_KIND_D);
    return x;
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
        distanceModel(s, c, k.weight, k.maximise);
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
    distanceModel(s, {2.0, -1.0, 3.0}, 1e5, true);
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

// The value on the summary's "Optimal objective:" line; NaN when there is
// no such line.
double summaryObjective(const std::string& out) {
    const std::string label = "Optimal objective:";
    const std::size_t at = out.find(label);
    if (at == std::string::npos) return NAN;
    return std::stod(out.substr(at + label.size()));
}

struct SummaryCase {
    const char* what;
    double weight;  // w in  w * sum((x - c)^2), negated for a maximisation
    bool maximise;
    int32_t iterations;  // "zorv_max_iteration"
    int32_t status;
};

// The summary is printed after the values are back, so its objective is
// the one at the returned point: at an iteration limit too, where the
// solver's own figure (of its split copies of the variables) is another.
TEST(CallerUnitsReport, TheSummarysObjectiveIsObjvalWhateverTheStatus) {
    const SummaryCase cases[] = {
        {"one iteration", 1.0, false, 1, 4},
        {"three iterations of large costs", 1e5, false, 3, 4},
        {"ten iterations of small costs", 1e-5, false, 10, 4},
        {"one iteration of a maximisation", 1.0, true, 1, 4},
        {"three iterations of a maximisation of large costs", 1e5, true, 3, 4},
        {"a converged minimisation", 1e5, false, 20000, 1},
        {"a converged maximisation", 1e5, true, 20000, 1},
    };
    const std::vector<double> c = {2.0, -1.0, 3.0};
    for (const SummaryCase& k : cases) {
        SCOPED_TRACE(k.what);
        SolveModel s;
        const int32_t x = distanceModel(s, c, k.weight, k.maximise);
        ASSERT_EQ(zorv_set_int_opt(s.m, "solver_verbosity_level", 2), 0);
        ASSERT_EQ(zorv_set_int_opt(s.m, "zorv_max_iteration", k.iterations), 0);
        const SolveModel::Result r = s.optimize(true);
        ASSERT_EQ(r.code, 0) << r.message;
        ASSERT_EQ(r.status, k.status) << r.message;
        // "objval" is the objective at the values read back, in the
        // caller's sense.
        const std::vector<double> v = s.values(x, 3);
        double atPoint = 0.0;
        for (std::size_t i = 0; i < 3; ++i) atPoint += (v[i] - c[i]) * (v[i] - c[i]);
        atPoint *= k.maximise ? -k.weight : k.weight;
        EXPECT_NEAR(r.objective, atPoint, 1e-9 * std::fabs(atPoint));
        // The summary prints six significant digits.
        const double shown = summaryObjective(r.out);
        ASSERT_FALSE(std::isnan(shown)) << r.out;
        EXPECT_NEAR(shown, r.objective, 5e-6 * std::fabs(r.objective)) << r.out;
    }
}

}  // namespace
