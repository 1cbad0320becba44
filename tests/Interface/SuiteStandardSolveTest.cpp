// The standard statement of a QP (one vector x, P and A sparse constants,
// bench/solve_suite/SuiteStandard.h) through the exported interface: small
// QPs of known optimum with every kind of row, the suite's instances
// against their reference optima, and the neutral folders read back.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/solve_suite/SuiteFamilies.h"
#include "bench/solve_suite/SuiteNeutral.h"
#include "bench/solve_suite/SuiteSolve.h"
#include "bench/solve_suite/SuiteStandard.h"

namespace {

using suite::kInf;

// HS21: min 0.01 x0² + x1² − 100 s.t. 10 x0 − x1 ≥ 10, 2 ≤ x0 ≤ 50,
// −50 ≤ x1 ≤ 50 (bounds as rows of A, the open side written as 1e20);
// optimum 0.04 at (2, 0) without the constant.
suite::StandardQp hs21() {
    suite::StandardQp qp;
    qp.name = "HS21";
    qp.p.rows = qp.p.cols = 2;
    qp.p.add(0, 0, 0.02);
    qp.p.add(1, 1, 2.0);
    qp.q = {0.0, 0.0};
    qp.r = -100.0;
    qp.a.rows = 3;
    qp.a.cols = 2;
    qp.a.add(0, 0, 10.0);
    qp.a.add(0, 1, -1.0);
    qp.a.add(1, 0, 1.0);
    qp.a.add(2, 1, 1.0);
    qp.l = {10.0, 2.0, -50.0};
    qp.u = {1e20, 50.0, 50.0};
    return qp;
}

// min ½‖x‖² + 0.25 with one row of each kind:
//   x0 + x1 = 2                 equality
//   −2 x2 ≤ −2                  one entry of negative sign, upper side only
//   1 ≤ x0 − x1 ≤ 3             two-sided
//   x0 + x1 + x2 free           both sides open (−inf and 1e20)
//   2.5 x2 + 2.5 x2 ≤ 25        one position given twice (summed)
//   0 ≤ (no entries) ≤ 1        an empty row that 0 satisfies
// Optimum 1.75 at (1.5, 0.5, 1).
suite::StandardQp everyRowKind() {
    suite::StandardQp qp;
    qp.name = "every_row_kind";
    qp.p.rows = qp.p.cols = 3;
    for (int32_t j = 0; j < 3; ++j) qp.p.add(j, j, 1.0);
    qp.q = {0.0, 0.0, 0.0};
    qp.r = 0.25;
    qp.a.rows = 6;
    qp.a.cols = 3;
    qp.a.add(0, 0, 1.0);
    qp.a.add(0, 1, 1.0);
    qp.a.add(1, 2, -2.0);
    qp.a.add(2, 0, 1.0);
    qp.a.add(2, 1, -1.0);
    for (int32_t j = 0; j < 3; ++j) qp.a.add(3, j, 1.0);
    qp.a.add(4, 2, 2.5);
    qp.a.add(4, 2, 2.5);
    qp.l = {2.0, -kInf, 1.0, -kInf, -1e20, 0.0};
    qp.u = {2.0, -2.0, 3.0, 1e20, 25.0, 1.0};
    return qp;
}

struct Case {
    const char* name;
    suite::StandardQp (*make)();
    bool boundsAsRows;
    double optimum;  // without r
    std::vector<double> point;
};

const Case kCases[] = {
    {"hs21_bounds_as_rows", hs21, true, 0.04, {2.0, 0.0}},
    {"hs21_bounds_on_x", hs21, false, 0.04, {2.0, 0.0}},
    {"every_row_kind_as_rows", everyRowKind, true, 1.75, {1.5, 0.5, 1.0}},
    {"every_row_kind_bounds_on_x", everyRowKind, false, 1.75, {1.5, 0.5, 1.0}},
};

class SuiteStandardStatement : public testing::TestWithParam<Case> {};

TEST_P(SuiteStandardStatement, ReachesTheKnownOptimumWithTheConstantInTheReportedObjective) {
    const Case& c = GetParam();
    const suite::StandardQp qp = c.make();
    suite::StandardOptions options;
    options.boundsAsRows = c.boundsAsRows;
    const suite::SolveResult r = suite::solveStandard(qp, {"1e-6", 1e-6}, {20000, 0.0}, options);
    ASSERT_TRUE(r.success()) << c.name << ": " << r.statusName << ", " << r.message;
    ASSERT_EQ(r.x.size(), c.point.size());
    for (size_t j = 0; j < c.point.size(); ++j) EXPECT_NEAR(r.x[j], c.point[j], 1e-3) << c.name << " x" << j;
    // Recomputed from the data, r left out; the solver's own objective
    // holds r.
    EXPECT_NEAR(r.objective, c.optimum, 1e-4 * std::max(1.0, std::abs(c.optimum))) << c.name;
    EXPECT_NEAR(r.reported, c.optimum + qp.r, 1e-4 * std::max(1.0, std::abs(c.optimum + qp.r))) << c.name;
    EXPECT_LE(qp.maxRelativeViolation(r.x), 1e-4) << c.name;
}

INSTANTIATE_TEST_SUITE_P(SmallQps, SuiteStandardStatement, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(SuiteStandardStatementRows, AnEmptyRowWhoseBoundsExcludeZeroIsRefusedNamingTheRow) {
    suite::StandardQp qp = everyRowKind();
    qp.l[5] = 0.5;  // 0.5 ≤ 0 ≤ 1 cannot hold
    try {
        ApiModel* m = suite::buildStandardModel(qp);
        zorv_destroy(m);
        FAIL() << "the model was built";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("row 5"), std::string::npos) << e.what();
    }
}

const std::map<std::string, suite::Reference>& quickReference() {
    static const std::map<std::string, suite::Reference> refs =
        suite::readReference(std::string(ZORV_SOLVE_SUITE_DIR) + "/reference_quick.csv");
    return refs;
}

class SuiteStandardInstance : public testing::TestWithParam<const suite::Family*> {};

TEST_P(SuiteStandardInstance, TheSmallestQuickInstanceStatedWithOneVectorReachesTheReferenceOptimum) {
    const suite::Instance in = suite::makeInstance(*GetParam(), suite::quickSizes().front());
    const auto ref = quickReference().find(in.name());
    ASSERT_NE(ref, quickReference().end()) << in.name();
    const suite::StandardQp qp = suite::standardOf(in);
    ASSERT_EQ(qp.numVars(), in.numVars());
    ASSERT_EQ(qp.numRows(), in.numRows());
    const suite::SolveResult r = suite::solveStandard(qp, suite::standardSettings().front());
    ASSERT_TRUE(r.success()) << in.name() << ": " << r.statusName << ", " << r.message;
    EXPECT_LE(suite::relativeError(r.objective, ref->second.objective), 1e-3)
        << in.name() << ": " << r.objective << " against " << ref->second.objective;
    // The instance's own evaluation of the same point agrees.
    EXPECT_NEAR(in.objective(r.x), r.objective, 1e-12 * std::max(1.0, std::abs(r.objective))) << in.name();
    EXPECT_LE(in.maxViolation(r.x), 1e-3) << in.name();
}

INSTANTIATE_TEST_SUITE_P(EveryFamily, SuiteStandardInstance, testing::ValuesIn([] {
                             std::vector<const suite::Family*> all;
                             for (const suite::Family& f : suite::families()) all.push_back(&f);
                             return all;
                         }()),
                         [](const testing::TestParamInfo<const suite::Family*>& info) {
                             return std::string(info.param->name);
                         });

// Instances whose two statements reach the same solve: one vector x with P
// and A sparse constants against the blocks with their row groups.  The
// multi-block huber instances state u and t inside x and their rows through
// one product per row kind.  portfolio_30 states its bound rows 0 <= x <= 1
// as bounds on x (as its block statement does): its objective, ½xᵀDx + ½yᵀy
// − μᵀx with y inside x, then converts and solves as the blocks do.  Stated
// as single-entry rows of A, those bounds (and svm's t >= 0) become bounds
// on x as the rows enter the raw model, so portfolio_30 and svm_100 solve
// as their blocks with the rows kept in A too.
struct Alike {
    const char* family;
    int32_t size;
    bool boundsOnX;
};

void PrintTo(const Alike& a, std::ostream* os) {
    *os << a.family << '_' << a.size << (a.boundsOnX ? " (bounds on x)" : "");
}

const Alike kAlike[] = {
    {"randqp", 10, false}, {"eqqp", 30, false},   {"huber", 10, false},    {"huber", 30, false},
    {"randlp", 10, false}, {"randlp", 30, false}, {"portfolio", 30, true}, {"portfolio", 30, false},
    {"svm", 100, false},
};

class SuiteStatementsAlike : public testing::TestWithParam<Alike> {};

TEST_P(SuiteStatementsAlike, TheStandardStatementSolvesAsTheBlockStatement) {
    const suite::Instance in = suite::makeInstance(*suite::findFamily(GetParam().family), GetParam().size);
    const suite::Setting setting = suite::standardSettings().front();
    const suite::SolveResult block = suite::solve(in, setting);
    suite::StandardOptions options;
    options.boundsAsRows = !GetParam().boundsOnX;
    const suite::SolveResult standard = suite::solveStandard(suite::standardOf(in), setting, {}, options);
    EXPECT_EQ(standard.statusName, block.statusName) << in.name();
    EXPECT_EQ(standard.iterations, block.iterations) << in.name();
    EXPECT_LE(std::abs(standard.objective - block.objective), 1e-9 * std::max(1.0, std::abs(block.objective)))
        << in.name() << ": " << standard.objective << " against " << block.objective;
}

INSTANTIATE_TEST_SUITE_P(QuickInstances, SuiteStatementsAlike, testing::ValuesIn(kAlike),
                         [](const testing::TestParamInfo<Alike>& info) {
                             return std::string(info.param.family) + "_" + std::to_string(info.param.size) +
                                    (info.param.boundsOnX ? "_bounds_on_x" : "");
                         });

TEST(SuiteStandardNeutral, AFolderReadsBackAsTheInstanceItWasWrittenFrom) {
    const suite::Instance in = suite::makeInstance(*suite::findFamily("huber"), 10);
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "suite_standard_neutral";
    std::filesystem::remove_all(dir);
    suite::writeNeutral(in, dir.string());
    const suite::StandardQp read = suite::readStandard((dir / in.name()).string());
    const suite::StandardQp direct = suite::standardOf(in);
    EXPECT_EQ(read.name, in.name());
    EXPECT_EQ(read.p.r, direct.p.r);
    EXPECT_EQ(read.p.c, direct.p.c);
    EXPECT_EQ(read.p.v, direct.p.v);
    EXPECT_EQ(read.a.r, direct.a.r);
    EXPECT_EQ(read.a.c, direct.a.c);
    EXPECT_EQ(read.a.v, direct.a.v);
    EXPECT_EQ(read.q, direct.q);
    EXPECT_EQ(read.l, direct.l);  // infinities included
    EXPECT_EQ(read.u, direct.u);
    EXPECT_EQ(read.r, 0.0);
    std::filesystem::remove_all(dir);
}

}  // namespace
