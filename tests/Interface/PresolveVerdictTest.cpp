// A verdict of the problem passes, written into the record of a model made
// through the exported interface and read back through its getters, with
// the line each verdict prints and the stream it goes to.
#include "Interface/PresolveVerdict.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Sdk/Optimize.h"
#include "runtime/Exception.h"
#include "tests/Sdk/ModelFixture.h"

namespace {

// Hands hand-made presolve outcomes to writePresolveVerdict and checks what reaches the model's
// solution record and the two output streams. SetUp first fills the record with marker values such
// as 7, 8, 0.125 and 0.25, so a test can tell a field the writer set from one it left alone. Each
// test fills a PresolveOutcome, passes it through write, and reads the result back by the getters
// or from m->solution. Bounds are keyed by the storage the snapshot gives a variable, so snapshot
// and record must belong to the same model.
constexpr double kVerdictInf = std::numeric_limits<double>::infinity();

// minimise sum(x) + sum(Y) over x of shape [3] and Y of shape [2, 3].
class PresolveVerdict : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        x = var({3}, "x");
        y = var({2, 3}, "Y");
        int32_t objective = -1;
        ASSERT_EQ(zorv_add_expr_add(m, sum(x, ZORV_KIND_V), ZORV_KIND_E, sum(y, ZORV_KIND_V), ZORV_KIND_E,
                                    &objective),
                  0);
        ASSERT_EQ(zorv_set_objective(m, objective), 0);
        // The slots as the optimize export lays them out, holding the values
        // of an earlier solve.
        prepareSolutionSlots(m);
        (*m->solution.slots)[0] = {7, 7, 7};
        (*m->solution.slots)[1] = {8, 8, 8, 8, 8, 8};
        m->solution.primalGap = 0.125;
        m->solution.dualGap = 0.25;
        snapshot = std::make_unique<kp::CModelSnapshot>(m);
    }

    // Writes the verdict, keeping what it printed.
    void write(const PresolveOutcome& outcome) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        writePresolveVerdict(outcome, *snapshot, &m->solution);
        // Reached only when the writer returns. If it throws, both captures are still open and the
        // catching test has to end them, since GoogleTest allows one capture per stream at a time.
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
    }
    // The getter is given no length, so n has to be the element count of v: 3 for x, 6 for y. The
    // -1 fill shows up in the comparison if nothing is written.
    std::vector<double> values(int32_t v, size_t n) {
        std::vector<double> r(n, -1.0);
        EXPECT_EQ(zorv_get_var_solution(m, v, r.data()), 0);
        return r;
    }
    double attr(const char* name) {
        double d = -1.0;
        EXPECT_EQ(zorv_get_double_attr(m, name, &d), 0) << name;
        return d;
    }
    int32_t intAttr(const char* name) {
        int32_t i = -1;
        EXPECT_EQ(zorv_get_int_attr(m, name, &i), 0) << name;
        return i;
    }
    // The key under which an outcome holds the bounds of v. The reference points into the current
    // snapshot, so it must not be kept across a new SetUp.
    const kp::Memory& storageOf(int32_t v) const { return snapshot->varMemories.at(v); }

    int32_t x = -1, y = -1;
    std::unique_ptr<kp::CModelSnapshot> snapshot;
    std::string out, err;
};

TEST_F(PresolveVerdict, InfeasibleAndUnboundedReportTheirStatusAndInfiniteObjective) {
    struct Case {
        const char* what;
        bool infeasible, unbounded, solved;
        const char* stdoutText;
        const char* stderrText;
        int32_t status;
        double objective;
    };
    const Case cases[] = {
        {"infeasible", true, false, false, "#### PRESOLVE #### --- Infeasible Detected\n", "", 2, kVerdictInf},
        {"unbounded", false, true, false, "", "#### PRESOLVE #### --- Unbounded Detected\n", 3, -kVerdictInf},
        {"infeasible comes first", true, true, true, "#### PRESOLVE #### --- Infeasible Detected\n", "", 2,
         kVerdictInf},
        {"unbounded before solved", false, true, true, "", "#### PRESOLVE #### --- Unbounded Detected\n", 3,
         -kVerdictInf},
    };
    for (const Case& c : cases) {
        // The framework has already run SetUp once, so each pass takes down the current model
        // before making the next; the last one is left to the framework's own TearDown.
        TearDown();  // a fresh model and record per case
        SetUp();
        PresolveOutcome outcome;
        outcome.infeasible = c.infeasible;
        outcome.unbounded = c.unbounded;
        outcome.solved = c.solved;
        // Neither 42 nor the bounds below may reach the record: they count only for a solved
        // verdict, and the other two flags come before it.
        outcome.objectiveValue = 42.0;
        outcome.lowerBounds[storageOf(x)] = {1, 2, 3};
        write(outcome);
        EXPECT_EQ(out, c.stdoutText) << c.what;
        EXPECT_EQ(err, c.stderrText) << c.what;
        EXPECT_EQ(intAttr("status"), c.status) << c.what;
        EXPECT_EQ(m->solution.objectiveValue, c.objective) << c.what;
        EXPECT_EQ(attr("dualobjval"), c.objective) << c.what;
        // Gaps and values are those of before; no iteration, no time.
        EXPECT_EQ(attr("primalgap"), 0.125) << c.what;
        EXPECT_EQ(attr("dualgap"), 0.25) << c.what;
        EXPECT_EQ(values(x, 3), (std::vector<double>{7, 7, 7})) << c.what;
        EXPECT_EQ(intAttr("numiters"), 0) << c.what;
        EXPECT_EQ(attr("solvertime"), 0.0) << c.what;
    }
}

TEST_F(PresolveVerdict, ASolvedProblemGivesEveryVariableItsLowerBoundsRowMajor) {
    PresolveOutcome outcome;
    outcome.solved = true;
    outcome.objectiveValue = 27.0;  // 1+2+3 + 1+...+6
    outcome.lowerBounds[storageOf(x)] = {1, 2, 3};
    outcome.lowerBounds[storageOf(y)] = {1, 2, 3, 4, 5, 6};  // column by column
    outcome.lowerBounds[kp::Memory("aux", 4)] = {9, 9, 9, 9};  // no variable of the model
    write(outcome);
    EXPECT_EQ(out, "#### PRESOLVE #### --- Solution Found\n");
    EXPECT_EQ(err, "");
    EXPECT_EQ(intAttr("status"), 1);
    EXPECT_EQ(m->solution.objectiveValue, 27.0);
    EXPECT_EQ(attr("dualobjval"), 27.0);
    EXPECT_EQ(attr("primalgap"), 0.0);
    EXPECT_EQ(attr("dualgap"), 0.0);
    EXPECT_EQ(intAttr("numiters"), 0);
    EXPECT_EQ(attr("solvertime"), 0.0);
    EXPECT_EQ(values(x, 3), (std::vector<double>{1, 2, 3}));
    // Y has two rows, so the bounds pair up by column as (1,2), (3,4), (5,6); reading along the
    // rows gives 1, 3, 5 and then 2, 4, 6.
    EXPECT_EQ(values(y, 6), (std::vector<double>{1, 3, 5, 2, 4, 6}));
    // The objective the export recomputes from the values agrees.
    EXPECT_DOUBLE_EQ(attr("objval"), 27.0);
}

TEST_F(PresolveVerdict, ASolvedVariableWithoutBoundsKeepsItsValues) {
    PresolveOutcome outcome;
    outcome.solved = true;
    // Only y has an entry. Its single 1 is the last element, which has the same place in row and
    // column order.
    outcome.lowerBounds[storageOf(y)] = {0, 0, 0, 0, 0, 1};
    write(outcome);
    EXPECT_EQ(values(x, 3), (std::vector<double>{7, 7, 7}));
    EXPECT_EQ(values(y, 6), (std::vector<double>{0, 0, 0, 0, 0, 1}));
}

TEST_F(PresolveVerdict, NoVerdictIsAReadErrorAndPrintsNothing) {
    // The verdicts write 1, 2 or 3, so a 10 found at the end shows that the status was left alone.
    m->solution.status = 10;
    try {
        write(PresolveOutcome{});
        ADD_FAILURE() << "no flag set";
    } catch (const kp::CPythonGetError& e) {
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(e.file(), "PyInterface");
        EXPECT_EQ(e.line(), 569);
    }
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    EXPECT_EQ(m->solution.status, 10);
}

}  // namespace
