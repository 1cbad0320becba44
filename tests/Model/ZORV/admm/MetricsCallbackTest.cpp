// Metrics and hyper-parameters by name, and the optimize callback that sees
// them at the start of every iteration and may change rho and alpha.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Model/ZORV/SolveDriver.h"
#include "tests/Model/ZORV/StandInSolver.h"

namespace {

using zorvtest::quietParams;
using zorvtest::StandInSolver;

TEST(SolverMetrics, NamesAreCaseInsensitiveAndUnknownNamesLeaveTheValueAlone) {
    StandInSolver s;
    // Each field gets a value of its own, so a name wired to the wrong field shows up. Only
    // aliases such as rho and constr_penalty share one.
    s.stepSeconds = 0.5;
    s.iter = 7;
    s.primalObjective = 1.5;
    s.almObjective = 2.5;
    s.primalResidual = 3.5;
    s.dualResidual = 4.5;
    s.rho = 5.5;
    s.alpha = 1.25;
    s.dualMetricValue = 6.5;
    struct Case {
        const char* name;
        double value;
    };
    const Case cases[] = {{"TIME", 0.5},       {"iter_num", 7},     {"primal_obj", 1.5},
                          {"Alm_Obj", 2.5},    {"PRIMAL_INF", 3.5}, {"dual_inf", 4.5},
                          {"rho", 5.5},        {"constr_penalty", 5.5}, {"ALPHA", 1.25},
                          {"over_relaxation_alpha", 1.25}, {"metric1", 6.5}};
    for (const Case& c : cases) {
        double v = -1.0;
        EXPECT_TRUE(s.getValue(c.name, v)) << c.name;
        EXPECT_EQ(v, c.value) << c.name;
        // The log reads each column by the index its title was found at
        // once: the same value the name gives.
        double byName = -2.0, byIndex = -3.0;
        // The two results start from different values, so a pair of calls that wrote nothing could
        // not pass as equal.
        EXPECT_TRUE(s.getReportedValue(c.name, byName)) << c.name;
        EXPECT_TRUE(s.reportedMetric(kp::ZORV::metricIndex(c.name), byIndex)) << c.name;
        EXPECT_EQ(byIndex, byName) << c.name;
    }
    double untouched = 42.0;
    EXPECT_FALSE(s.getValue("NOT_A_METRIC", untouched));
    EXPECT_EQ(untouched, 42.0);
    EXPECT_EQ(kp::ZORV::metricIndex("NOT_A_METRIC"), -1);
    // The index -1 of an unknown name may be passed straight on: the read returns false and leaves
    // the output as it was.
    EXPECT_FALSE(s.reportedMetric(kp::ZORV::metricIndex("NOT_A_METRIC"), untouched));
    EXPECT_EQ(untouched, 42.0);
}

TEST(SolverMetrics, SettingTheHyperParametersCountsUpdates) {
    StandInSolver s;
    s.iter = 12;
    // A penalty of 0 is raised to the lowest one the iteration runs with.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(s.setValue("constr_penalty", 0.0));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[WARNING] constr_penalty 0"), std::string::npos);
    // The stored penalty is the raised value, not the 0 asked for, and the change is recorded
    // below as the pair 1.0 and 1e-6.
    EXPECT_EQ(s.rho, 1e-6);
    EXPECT_EQ(s.rhoUpdateCount, 1);
    // The update is stamped with the iteration at which it was made, here the 12 set above.
    EXPECT_EQ(s.lastRhoUpdateIter, 12);
    ASSERT_EQ(s.penaltyChanges.size(), 1u);
    EXPECT_EQ(s.penaltyChanges[0], std::make_pair(1.0, 1e-6));
    EXPECT_TRUE(s.setValue("Over_Relaxation_Alpha", 1.9));
    EXPECT_EQ(s.alpha, 1.9);
    EXPECT_EQ(s.alphaUpdateCount, 1);
    // Metrics and the iteration number can be read by name but not set; the call returns false.
    EXPECT_FALSE(s.setValue("PRIMAL_INF", 0.0));
    EXPECT_FALSE(s.setValue("ITER_NUM", 3.0));
    EXPECT_EQ(s.iter, 12);
}

// What the callback saw on its calls, and what it writes back.
struct CallbackLog {
    // Each call appends one entry to each of these lists, so the index is the number of the call,
    // starting at 0.
    std::vector<std::vector<std::int32_t>> intFlags, doubleFlags, intValues;
    std::vector<std::vector<double>> doubleValues;
    std::function<void(int call, std::int32_t* doubleFlags, double* values)> edit;
};

// Matches the C-style callback signature; `data` is the log that callbackParams stored. The array
// lengths are not passed in, so the one integer entry and ten double entries are fixed here and
// must follow the solver's list.
void recordingCallback(void* data, int32_t* intFlags, int32_t* doubleFlags, int32_t* intValues, double* values) {
    auto* log = static_cast<CallbackLog*>(data);
    log->intFlags.emplace_back(intFlags, intFlags + 1);
    log->intValues.emplace_back(intValues, intValues + 1);
    log->doubleFlags.emplace_back(doubleFlags, doubleFlags + 10);
    log->doubleValues.emplace_back(values, values + 10);
    // The edit runs after the copies are made, so the log keeps what the solver handed over and
    // not what the callback wrote. The size less one is the index of the current call.
    if (log->edit) log->edit(static_cast<int>(log->doubleValues.size()) - 1, doubleFlags, values);
}

// The parameters keep the address of the log, so it must outlive the run.
SolverParams callbackParams(CallbackLog& log, std::int32_t iterations) {
    SolverParams p = quietParams(iterations);
    p.callback = recordingCallback;
    p.callback_data = &log;
    // Differs from the penalty of 1.0, so the two tunable entries cannot be confused.
    p.init_over_relaxation_alpha = 1.5;
    return p;
}

void runWith(StandInSolver& s, SolverParams p) {
    SolveReport report;
    kp::runSolver(report, nullptr, s, p, makeLogColumns(kp::solveColumnNames(p)));
}

TEST(OptimizeCallback, SeesTunableValuesFirstThenTheMetricsAtTheStartOfEveryIteration) {
    StandInSolver s;
    s.script = [](StandInSolver& x) {
        x.primalResidual = 0.25 + x.iter;
        x.dualResidual = 0.5;
        x.primalObjective = 3.0;
        x.almObjective = 4.0;
        x.dualMetricValue = 0.125;
    };
    CallbackLog log;
    runWith(s, callbackParams(log, 7));
    ASSERT_EQ(log.doubleValues.size(), 7u);
    for (std::size_t call = 0; call < 7; ++call) {
        EXPECT_EQ(log.intFlags[call], std::vector<std::int32_t>{0});
        EXPECT_EQ(log.intValues[call], std::vector<std::int32_t>{static_cast<std::int32_t>(call)});  // ITER_NUM
        // A flag of 1 marks an entry the callback may change: only the first two, the penalty and
        // the relaxation. RHO and ALPHA show the same numbers again further on as plain metrics
        // with a flag of 0.
        EXPECT_EQ(log.doubleFlags[call], (std::vector<std::int32_t>{1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
        const std::vector<double>& v = log.doubleValues[call];
        // constr_penalty, over_relaxation_alpha, TIME, PRIMAL_OBJ, ALM_OBJ,
        // PRIMAL_INF, DUAL_INF, RHO, ALPHA, METRIC1.
        EXPECT_EQ(v[0], 1.0);
        EXPECT_EQ(v[1], 1.5);
        EXPECT_GE(v[2], 0.0);
        if (call == 0) continue;  // nothing computed before the first step
        EXPECT_EQ(v[3], 3.0);
        EXPECT_EQ(v[4], 4.0);
        // The callback comes before its own step, so it sees the bookkeeping up to step call - 1.
        // Call 5 still gets 0.25 from iteration 0, and call 6 is the first to get 5.25 from
        // iteration 5.
        EXPECT_EQ(v[5], 0.25 + 5 * ((call - 1) / 5)) << call;  // latest bookkeeping
        EXPECT_EQ(v[6], 0.5);
        EXPECT_EQ(v[7], 1.0);
        EXPECT_EQ(v[8], 1.5);
        EXPECT_EQ(v[9], 0.125);
    }
}

// No edit is set, so the values go back as they came. Handing them back must not count as setting
// them, or every iteration would record an update.
TEST(OptimizeCallback, AnUnchangedCallbackCausesNoUpdate) {
    StandInSolver s;
    CallbackLog log;
    runWith(s, callbackParams(log, 10));
    EXPECT_EQ(s.rhoUpdateCount, 0);
    EXPECT_EQ(s.alphaUpdateCount, 0);
    EXPECT_TRUE(s.penaltyChanges.empty());
}

TEST(OptimizeCallback, WritesToTunableEntriesApplyAndOthersAreIgnored) {
    struct Case {
        const char* what;
        std::function<void(int, std::int32_t*, double*)> edit;
        double rho, alpha;
        int rhoUpdates, alphaUpdates;
    };
    // The expected values start from a penalty of 1.0 and a relaxation of 1.5. Entry 7 is the RHO
    // metric, so writing 9 there changes nothing although it shows the penalty. Clearing the flag
    // in the same call that writes 7 makes the solver drop that write. In the first two cases the
    // edit happens in one call only, which must give one update and not one per iteration.
    const Case cases[] = {
        {"rho from the third iteration", [](int call, std::int32_t*, double* v) { if (call == 2) v[0] = 2.5; },
         2.5, 1.5, 1, 0},
        {"alpha", [](int call, std::int32_t*, double* v) { if (call == 0) v[1] = 1.2; }, 1.0, 1.2, 0, 1},
        {"a metric entry", [](int, std::int32_t*, double* v) { v[7] = 9.0; v[5] = 0.0; }, 1.0, 1.5, 0, 0},
        {"a cleared flag refuses", [](int, std::int32_t* f, double* v) { f[0] = 0; v[0] = 7.0; }, 1.0, 1.5, 0, 0},
        // A NaN counts as a change, and the penalty refuses it: rho stays.
        {"a NaN penalty is ignored", [](int call, std::int32_t*, double* v) { if (call == 4) v[0] = std::nan(""); },
         1.0, 1.5, 0, 0},
    };
    for (const Case& c : cases) {
        StandInSolver s;
        CallbackLog log;
        log.edit = c.edit;
        // Takes the text written to stderr during the run out of the test output; it is dropped
        // without a check.
        testing::internal::CaptureStderr();
        runWith(s, callbackParams(log, 6));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(s.rho, c.rho) << c.what;
        EXPECT_EQ(s.alpha, c.alpha) << c.what;
        EXPECT_EQ(s.rhoUpdateCount, c.rhoUpdates) << c.what;
        EXPECT_EQ(s.alphaUpdateCount, c.alphaUpdates) << c.what;
        // Only the first case ends with 2.5. Its edit is made in call 2, so the update carries
        // iteration 2 and call 3 is the first to see it, both as the tunable entry 0 and as the
        // RHO metric in entry 7.
        if (c.rho == 2.5) {
            EXPECT_EQ(s.lastRhoUpdateIter, 2) << c.what;
            // The callback after the change sees the new value.
            EXPECT_EQ(log.doubleValues[3][0], 2.5) << c.what;
            EXPECT_EQ(log.doubleValues[3][7], 2.5) << c.what;
        }
    }
}

}  // namespace
