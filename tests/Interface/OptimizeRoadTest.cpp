// One optimize run through the exported interface, up to the solver step:
// the errors a model meets on the way, the log file, the figures of an
// earlier solve, the storage names of the snapshot, the option values and
// the callback that reach the solver parameters, and the release of the
// constant tensors.
#include "Interface/OptimizeRoad.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "CAS/AST/CModelHelper.h"
#include "CAS/AST/nodes/ENodeManager.h"
#include "CAS/AST/reading/ModelTreeReader.h"
#include "Sdk/Optimize.h"
#include "Sdk/ProblemCtx.h"
#include "runtime/Exception.h"
#include "runtime/OptionTable.h"
#include "tests/Sdk/ModelFixture.h"

namespace {

// F_OK asks whether the path exists, not whether it can be read, so it answers for a directory
// too; the missing-directory test uses it that way.
bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A file that cannot be opened gives the same empty string as an empty file, so a test that
// expects empty text has to check fileExists first.
std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A path of its own per test under the test temporary directory.
std::string tempPath(const char* leaf) {
    // The running test's name goes into the path, so two tests using the same leaf do not touch
    // each other's file.
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string path = testing::TempDir() + "/g3road_" + info->name() + "_" + leaf;
    // Clears what a previous run or loop pass left there, so that a later existence check speaks
    // about the current run. The result is ignored because the path is usually absent.
    std::remove(path.c_str());
    return path;
}

// Adds a problem context and an optional second model with a log path to the base fixture, whose
// model `m` has no log. The helpers check each export's return code themselves, so the tests can
// use the returned indices directly.
class OptimizeRoad : public ModelFixture {
public:
    void SetUp() override {
        ModelFixture::SetUp();
        ASSERT_EQ(zorv_create_problem_ctx(&ctx), 0);
    }
    void TearDown() override {
        zorv_destroy_problem_ctx(ctx);
        if (logged != nullptr) zorv_destroy(logged);
        ModelFixture::TearDown();
    }

    // A model of its own with a log path; the fixture's model has none.
    ApiModel* modelWithLog(const std::string& path) {
        // The handle is kept in `logged` for TearDown to destroy. There is one slot, so call this
        // at most once per test: a second call would overwrite the first handle before it is
        // destroyed.
        EXPECT_EQ(zorv_create(&logged, nullptr, nullptr, path.c_str()), 0);
        return logged;
    }
    // The text of the run lands in `message`, which the next call overwrites; tests that check it
    // read it before optimizing again.
    int32_t optimize(ApiModel* model) { return zorv_optimize(model, ctx, nullptr, nullptr, &message); }
    int32_t status(ApiModel* model) {
        // Starts at -1 so that a getter that writes nothing cannot pass for one of the expected
        // status values.
        int32_t s = -1;
        EXPECT_EQ(zorv_get_int_attr(model, "status", &s), 0);
        return s;
    }
    // A variable of `model`, reached through the constraint x >= 0.
    int32_t reachedVar(ApiModel* model, std::vector<int32_t> dims, const char* name = nullptr) {
        int32_t x = -1, d = -1, c = -1;
        EXPECT_EQ(zorv_add_var(model, static_cast<int32_t>(dims.size()), dims.data(), name, 0, &x), 0);
        // The element count is the product of the dimensions: {2} gives 2, {2, 3} gives 6, and an
        // empty shape leaves 1, a scalar.
        size_t n = 1;
        for (int32_t e : dims) n *= static_cast<size_t>(e);
        std::vector<double> zeros(n, 0.0);
        EXPECT_EQ(zorv_add_dense(model, static_cast<int32_t>(dims.size()), dims.data(), zeros.data(), &d), 0);
        // This constraint is what makes the variable reached. Its right-hand side is a zero
        // constant of the same shape, so no broadcasting is involved.
        EXPECT_EQ(zorv_add_constr(model, x, ZORV_KIND_V, ZORV_GE, d, ZORV_KIND_D, &c), 0);
        return x;
    }
    // The variable is added but no constraint or objective refers to it. It still takes up a
    // variable index, which the default-name test depends on.
    int32_t unreachedVar(ApiModel* model) {
        const int32_t dims[] = {2};
        int32_t x = -1;
        EXPECT_EQ(zorv_add_var(model, 1, dims, nullptr, 0, &x), 0);
        return x;
    }
    // minimise [1, 1] (x + d) over x of shape [2] with x >= 0: x = 0,
    // value 3.
    int32_t linearObjective(ApiModel* model) {
        const int32_t dims[] = {2};
        const double values[] = {1.0, 2.0}, zeros[] = {0.0, 0.0}, ones[] = {1.0, 1.0};
        int32_t x = -1, d = -1, z = -1, add = -1, o = -1, s = -1, c = -1;
        EXPECT_EQ(zorv_add_var(model, 1, dims, "x", 0, &x), 0);
        EXPECT_EQ(zorv_add_dense(model, 1, dims, values, &d), 0);
        EXPECT_EQ(zorv_add_dense(model, 1, dims, ones, &o), 0);
        EXPECT_EQ(zorv_add_expr_add(model, x, ZORV_KIND_V, d, ZORV_KIND_D, &add), 0);
        // The objective is ones @ (x + d) with d = [1, 2], so at x = [0, 0] it is 1 + 2 = 3. The
        // constant part makes the expected value differ from zero, which a result that was never
        // written could also show.
        EXPECT_EQ(zorv_add_expr_matmul(model, o, ZORV_KIND_D, add, ZORV_KIND_E, &s), 0);
        EXPECT_EQ(zorv_set_objective(model, s), 0);
        EXPECT_EQ(zorv_add_dense(model, 1, dims, zeros, &z), 0);
        EXPECT_EQ(zorv_add_constr(model, x, ZORV_KIND_V, ZORV_GE, z, ZORV_KIND_D, &c), 0);
        EXPECT_EQ(zorv_set_int_opt(model, "solver_verbosity_level", 3), 0);
        return x;
    }
    double objval(ApiModel* model) {
        double v = -1.0;
        EXPECT_EQ(zorv_get_double_attr(model, "objval", &v), 0);
        return v;
    }

    ProblemCtx* ctx = nullptr;
    ApiModel* logged = nullptr;
    const char* message = nullptr;
};

// Both variables are reached through constraints, so the run gets past the empty-model check and
// fails on the missing objective instead. The rfind call with position 0 is a prefix test, leaving
// the end of the message free.
TEST_F(OptimizeRoad, ConstraintsWithoutObjectiveFailWithTheReadError) {
    reachedVar(m, {2});
    reachedVar(m, {3});
    EXPECT_EQ(optimize(m), ZORV_OPTIMIZER_ERROR);
    // The fixed text, then the reason.
    EXPECT_EQ(std::string(message).rfind("Unknown exception: the model has no objective", 0), 0u) << message;
    EXPECT_EQ(status(m), 8);
}

TEST_F(OptimizeRoad, AModelWithoutReachedVariablesIsTheEmptyModel) {
    struct Case {
        const char* what;
        // The builders capture nothing, so they convert to a plain function pointer and receive
        // the fixture as an argument. The fixture's helpers must stay public, because a lambda
        // written in a test class calls them through a base reference.
        void (*build)(OptimizeRoad&, ApiModel*);
    };
    const Case cases[] = {
        {"no entity at all", [](OptimizeRoad&, ApiModel*) {}},
        {"a variable no constraint or objective names", [](OptimizeRoad& t, ApiModel* mm) { t.unreachedVar(mm); }},
    };
    for (const Case& c : cases) {
        const std::string log = tempPath("empty.log");
        ApiModel* model = nullptr;
        ASSERT_EQ(zorv_create(&model, nullptr, nullptr, log.c_str()), 0);
        c.build(*this, model);
        EXPECT_EQ(zorv_optimize(model, ctx, nullptr, nullptr, &message), ZORV_OPTIMIZER_ERROR) << c.what;
        // The fixed text, then what the model lacks.
        EXPECT_STREQ(message, (std::string(kEmptyModelText) + " The model has no objective and no constraints.").c_str())
            << c.what;
        EXPECT_EQ(status(model), 8) << c.what;
        // Spells the text out although the check above already compares with kEmptyModelText: that
        // check would follow an edit of the constant, while this one fails.
        EXPECT_EQ(std::string(message).rfind(
                      "Empty model: no variables defined. Add at least one variable before calling optimize().", 0),
                  0u);
        // The run ended before the log file is opened.
        EXPECT_FALSE(fileExists(log)) << c.what;
        zorv_destroy(model);
    }
}

TEST_F(OptimizeRoad, EveryRunGivenALogPathCreatesOrTruncatesItsFile) {
    const std::string log = tempPath("run.log");
    {
        // The inner block closes the stream, so the old text is on disk before the run starts and
        // truncation can be observed.
        std::ofstream old(log);
        old << "left over from an earlier run\n";
    }
    ApiModel* model = modelWithLog(log);
    reachedVar(model, {2});
    // No objective: the run fails after the log file was opened.
    EXPECT_EQ(optimize(model), ZORV_OPTIMIZER_ERROR);
    // Has to stop the test here, since fileText also returns an empty string for a missing file
    // and the next check would then prove nothing.
    ASSERT_TRUE(fileExists(log));
    EXPECT_EQ(fileText(log), "");
    std::remove(log.c_str());
}

TEST_F(OptimizeRoad, ALogPathIntoAMissingDirectoryStillSolvesAndWritesNoFile) {
    // The directory is deliberately not created. The run must neither fail because of it nor
    // create it, which the last two checks cover.
    const std::string dir = tempPath("no_such_dir");
    const std::string log = dir + "/run.log";
    ApiModel* model = modelWithLog(log);
    linearObjective(model);
    EXPECT_EQ(optimize(model), 0) << message;
    EXPECT_EQ(status(model), 1);
    EXPECT_NEAR(objval(model), 3.0, 1e-3);
    EXPECT_FALSE(fileExists(log));
    EXPECT_FALSE(fileExists(dir));
}

TEST_F(OptimizeRoad, AProblemThatPassesTheChecksIsSolvedAndWrittenBack) {
    const int32_t x = linearObjective(m);
    ASSERT_EQ(optimize(m), 0) << message;
    // A successful run leaves the export's own text.
    EXPECT_STREQ(message, "Nothing wrong");
    EXPECT_EQ(status(m), 1);
    EXPECT_NEAR(objval(m), 3.0, 1e-3);
    double values[2] = {-1, -1};
    ASSERT_EQ(zorv_get_var_solution(m, x, values), 0);
    EXPECT_NEAR(values[0], 0.0, 1e-3);
    EXPECT_NEAR(values[1], 0.0, 1e-3);
    int32_t iterations = 0;
    ASSERT_EQ(zorv_get_int_attr(m, "numiters", &iterations), 0);
    EXPECT_GT(iterations, 0);
}

TEST_F(OptimizeRoad, ARunDoesNotReportTheFiguresOfAnEarlierSolve) {
    // Constraints without objective: the run fails before the solver.
    reachedVar(m, {2});
    // What an earlier solve left in the record.
    m->solution.iterations = 57;
    // The figures are written straight into the model's record, all of them non-zero, so the zeros
    // read back below can only come from the run resetting them.
    m->solution.solveSeconds = 1.5;
    m->solution.primalGap = 0.25;
    m->solution.dualGap = 0.5;
    m->solution.dualObjectiveValue = 9.0;
    EXPECT_EQ(optimize(m), ZORV_OPTIMIZER_ERROR);
    int32_t iterations = -1;
    ASSERT_EQ(zorv_get_int_attr(m, "numiters", &iterations), 0);
    EXPECT_EQ(iterations, 0);
    for (const char* name : {"solvertime", "primalgap", "dualgap", "dualobjval"}) {
        double v = -1.0;
        ASSERT_EQ(zorv_get_double_attr(m, name, &v), 0) << name;
        // Exact comparison is right here: the figures are expected to be reset, not computed, so
        // no rounding is involved.
        EXPECT_EQ(v, 0.0) << name;
    }
}

// The storage names of the reached variables, by variable index.
std::map<int, std::string> storageNames(ApiModel* model) {
    // Building the snapshot is enough to settle the names; no solve is needed. It throws when two
    // variables end up with the same name, so this helper suits models with distinct names.
    kp::CModelSnapshot snapshot(model);
    std::map<int, std::string> names;
    for (const auto& [index, storage] : snapshot.varMemories) names[index] = storage.name();
    return names;
}

// The default name is "x" plus the variable's index, with another "x" put in front while the name
// is taken. In the third case variable 2 tries "x2", then "xx2", both held by earlier variables,
// and gets "xxx2".
TEST_F(OptimizeRoad, UnnamedVariablesGetTheFirstFreeDefaultName) {
    struct Var {
        const char* name;  // null: stored without a name
        bool reached;
    };
    struct Case {
        const char* what;
        std::vector<Var> vars;
        std::map<int, std::string> expected;
    };
    const Case cases[] = {
        {"two unnamed", {{nullptr, true}, {nullptr, true}}, {{0, "x0"}, {1, "x1"}}},
        {"an earlier variable holds the default name",
         {{"a", true}, {"x3", true}, {"b", true}, {nullptr, true}},
         {{0, "a"}, {1, "x3"}, {2, "b"}, {3, "xx3"}}},
        {"both defaults taken",
         {{"xx2", true}, {"x2", true}, {nullptr, true}},
         {{0, "xx2"}, {1, "x2"}, {2, "xxx2"}}},
        {"a variable the problem does not reach holds no name",
         {{nullptr, false}, {"x0", true}, {nullptr, true}},
         {{1, "x0"}, {2, "x2"}}},
    };
    for (const Case& c : cases) {
        ApiModel* model = nullptr;
        ASSERT_EQ(zorv_create(&model, nullptr, nullptr, nullptr), 0);
        for (const Var& v : c.vars) {
            // Unreached variables keep their place in the numbering. In the last case variable 0
            // is unreached, so "x0" is free for variable 1, and the unnamed one after it is still
            // "x2".
            if (v.reached) reachedVar(model, {2}, v.name);
            else unreachedVar(model);
        }
        EXPECT_EQ(storageNames(model), c.expected) << c.what;
        zorv_destroy(model);
    }
}

TEST_F(OptimizeRoad, ALaterVariableNamedLikeADefaultNameEndsTheRun) {
    // Fills indices 0 to 2, so that the unnamed variable added next has index 3 and the default
    // name "x3".
    for (int i = 0; i < 3; ++i) reachedVar(m, {1}, ("v" + std::to_string(i)).c_str());
    reachedVar(m, {1});          // variable 3: "x3" while the names are read
    reachedVar(m, {1}, "y");     // variable 4
    reachedVar(m, {1}, "x3");    // variable 5 takes the same name
    try {
        kp::CModelSnapshot snapshot(m);
        // Reached only if the constructor did not throw; without it a missing exception would let
        // this part pass silently.
        ADD_FAILURE() << "two variables share the storage name x3";
    } catch (const kp::CPythonGetError& e) {
        EXPECT_EQ(e.file(), "PyInterface");
        EXPECT_EQ(e.line(), 252);
    }
    // The same model goes through the full run, which must turn the exception into an error code,
    // a message and a status instead of letting it escape the export.
    EXPECT_EQ(optimize(m), ZORV_OPTIMIZER_ERROR);
    // The class's text, then which variables share the name.
    const std::string text = message;
    EXPECT_EQ(text.rfind("Unknown exception: ", 0), 0u) << text;
    EXPECT_NE(text.find("variable 3 (unnamed) and variable 5 (named 'x3')"), std::string::npos) << text;
    EXPECT_EQ(status(m), 8);
}

TEST_F(OptimizeRoad, OptionValuesGoIntoTheParametersInTableOrder) {
    op::defineOptions();
    SolverParams params;
    // A reference into `params`, so the checks after applyOptionArrays see the new values rather
    // than a copy taken before.
    const op::OptionSet& set = params.options;
    const size_t ints = set.ints.size(), bools = set.bools.size(), doubles = set.doubles.size();
    ASSERT_GT(ints, 0u);
    ASSERT_GT(bools, 0u);
    ASSERT_GT(doubles, 0u);
    // One array carries both kinds, integers first and booleans after them: with 3 integers and 2
    // booleans, slots 0 to 2 are integers and slots 3 and 4 booleans. Every integer gets its own
    // value, so a shifted or swapped slot shows up.
    std::vector<int32_t> intValues(ints + bools);
    for (size_t i = 0; i < ints; ++i) intValues[i] = static_cast<int32_t>(1000 + i);
    for (size_t j = 0; j < bools; ++j) intValues[ints + j] = (j % 2 == 0) ? 5 : 0;  // any non-zero is true
    std::vector<double> doubleValues(doubles);
    for (size_t k = 0; k < doubles; ++k) doubleValues[k] = 0.5 + static_cast<double>(k);

    applyOptionArrays(intValues.data(), doubleValues.data(), params);
    for (size_t i = 0; i < ints; ++i) EXPECT_EQ(set.ints[i].value, 1000 + static_cast<int32_t>(i)) << i;
    for (size_t j = 0; j < bools; ++j) EXPECT_EQ(set.bools[j].value, j % 2 == 0) << j;
    for (size_t k = 0; k < doubles; ++k) EXPECT_EQ(set.doubles[k].value, 0.5 + static_cast<double>(k)) << k;
    // The run parameters follow their options.
    EXPECT_EQ(params.iter_num_limit, set.getInt("Default", "iter_budge.iter_num_limit"));
    EXPECT_EQ(params.iter_time_limit, set.getDouble("Default", "iter_budge.iter_time_limit"));
    // Shows that the limit really moved; the equality above would also hold if both sides had kept
    // their defaults.
    EXPECT_NE(params.iter_num_limit, defaultSolverParams().iter_num_limit);
}

// An empty callback with the required signature; the test compares its address and does not call
// it.
void noteCall(void*, int32_t*, int32_t*, int32_t*, double*) {}

TEST_F(OptimizeRoad, TheUserDataTravelsWithOrWithoutACallback) {
    int data = 0;
    SolverParams without;
    // Without a callback the enabled flag stays false, yet the data pointer must still be stored.
    takeCallback(without, nullptr, &data);
    EXPECT_EQ(without.callback, nullptr);
    EXPECT_FALSE(without.callback_enabled);
    EXPECT_EQ(without.callback_data, &data);

    SolverParams with;
    takeCallback(with, noteCall, &data);
    EXPECT_EQ(with.callback, &noteCall);
    EXPECT_TRUE(with.callback_enabled);
    EXPECT_EQ(with.callback_data, &data);
}

TEST_F(OptimizeRoad, TheLogFileIsOpenedForWritingAndClosedOnce) {
    const std::string log = tempPath("open.log");
    SolverParams params;
    openLogFile(params, nullptr);
    EXPECT_EQ(params.log_file, nullptr);
    openLogFile(params, log.c_str());
    ASSERT_NE(params.log_file, nullptr);
    EXPECT_EQ(params.log_name, log);
    std::fputs("line\n", params.log_file);
    // Closing flushes the buffered line, so the file is read after this. It also resets the handle
    // to null, which is what makes the second close a no-op; closing the same FILE twice is
    // undefined behaviour.
    closeLogFile(params);
    EXPECT_EQ(params.log_file, nullptr);
    closeLogFile(params);  // nothing left to close
    EXPECT_EQ(fileText(log), "line\n");
    std::remove(log.c_str());
}

TEST_F(OptimizeRoad, TheConstantTensorsOfASnapshotAreReleasedOnEveryExit) {
    const int32_t dims[] = {2};
    const double values[] = {3.0, 4.0};
    int32_t x = -1, d = -1, s = -1, c = -1;
    // One stored entry at position 1 with value 1, which is the vector [0, 1]. Together with x >=
    // [3, 4] the bounds contradict each other, which does not matter because this model is read
    // but not solved.
    const int64_t at[] = {1};
    const double one[] = {1.0};
    ASSERT_EQ(zorv_add_var(m, 1, dims, "x", 0, &x), 0);
    ASSERT_EQ(zorv_add_dense(m, 1, dims, values, &d), 0);
    ASSERT_EQ(zorv_add_sparse(m, 1, dims, 1, at, one, &s), 0);
    ASSERT_EQ(zorv_add_constr(m, x, ZORV_KIND_V, ZORV_GE, d, ZORV_KIND_D, &c), 0);
    ASSERT_EQ(zorv_add_constr(m, x, ZORV_KIND_V, ZORV_LE, s, ZORV_KIND_S, &c), 0);

    // Covers both ways out: release by the guard's destructor alone, and an explicit releaseNow
    // followed by the destructor, which must cope with handles already released.
    for (bool early : {false, true}) {
        kp::CModelSnapshot snapshot(m);
        {
            // The constraint trees make the handles of their constants.
            kp::ENodeManager manager(&snapshot, m);
            kp::ModelTreeReader(manager, m, snapshot).readConstraints();
        }
        // The handles must exist once the node manager is gone; otherwise the release checks below
        // would pass without anything having been released.
        ASSERT_TRUE(snapshot.denseAt(d).handleMade);
        ASSERT_TRUE(snapshot.sparseAt(s).handleMade);
        {
            SnapshotRelease release(snapshot);
            if (early) {
                release.releaseNow();
                EXPECT_TRUE(release.done());
                EXPECT_FALSE(snapshot.denseAt(d).handleMade);
            }
        }
        EXPECT_FALSE(snapshot.denseAt(d).handleMade) << early;
        EXPECT_FALSE(snapshot.sparseAt(s).handleMade) << early;
        EXPECT_EQ(snapshot.denseAt(d).handle, nullptr) << early;
    }
}

TEST_F(OptimizeRoad, AProblemWithoutObjectiveAndVariablesEndsWithoutError) {
    ApiSolution solution;
    // Starts from a status other than the expected 10, so the check proves that the call wrote it.
    solution.status = 1;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    reportEmptyProblem(&solution);
    // Both captures end before the first check, so that a failure report is printed normally
    // instead of being swallowed by the capture.
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(solution.status, 10);
    EXPECT_EQ(err, "Error: empty model (no objective, no variables).\n");
    EXPECT_EQ(out, "");
}

}  // namespace
