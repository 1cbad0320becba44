// The smallest quick-set instance of every solver-suite family, solved
// through the exported interface at the default tolerances, against the
// reference optima computed by an independent interior-point solver
// (bench/solve_suite/reference_quick.csv, from scripts/reference_optima.py).
// The objective and the constraint rows are recomputed from the instance's
// own data at the returned point.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "bench/solve_suite/SuiteFamilies.h"
#include "bench/solve_suite/SuiteNeutral.h"
#include "bench/solve_suite/SuiteSolve.h"

namespace {

const std::map<std::string, suite::Reference>& quickReference() {
    static const std::map<std::string, suite::Reference> refs =
        suite::readReference(std::string(ZORV_SOLVE_SUITE_DIR) + "/reference_quick.csv");
    return refs;
}

class SolveSuiteAccuracy : public testing::TestWithParam<const suite::Family*> {};

TEST_P(SolveSuiteAccuracy, TheSmallestQuickInstanceSolvesToTheReferenceOptimum) {
    const suite::Instance in = suite::makeInstance(*GetParam(), suite::quickSizes().front());
    const auto ref = quickReference().find(in.name());
    ASSERT_NE(ref, quickReference().end()) << in.name() << " has no reference optimum";
    ASSERT_EQ(ref->second.status, "optimal") << in.name();

    const suite::SolveResult r = suite::solve(in, suite::standardSettings().front());
    ASSERT_TRUE(r.success()) << in.name() << ": code " << r.code << ", status " << r.statusName << ", "
                             << r.message;
    ASSERT_EQ(r.x.size(), static_cast<size_t>(in.numVars()));
    EXPECT_LE(suite::relativeError(r.objective, ref->second.objective), 1e-3)
        << in.name() << ": " << r.objective << " against " << ref->second.objective;
    EXPECT_LE(r.violation, 1e-3) << in.name();
    // The objective the solve reports belongs to the same point.
    EXPECT_LE(suite::relativeError(r.reported, r.objective), 1e-3) << in.name();
}

INSTANTIATE_TEST_SUITE_P(EveryFamily, SolveSuiteAccuracy, testing::ValuesIn([] {
                             std::vector<const suite::Family*> all;
                             for (const suite::Family& f : suite::families()) all.push_back(&f);
                             return all;
                         }()),
                         [](const testing::TestParamInfo<const suite::Family*>& info) {
                             return std::string(info.param->name);
                         });

// ---- the neutral form ----

// (rows, cols, entries) of a coordinate file, 0-based; an independent
// reader of what the suite writes.
struct Mtx {
    int rows = 0, cols = 0;
    std::vector<std::tuple<int, int, double>> entries;
};

Mtx readMtx(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header, "%%MatrixMarket matrix coordinate real general") << path;
    Mtx m;
    size_t nnz = 0;
    in >> m.rows >> m.cols >> nnz;
    for (size_t k = 0; k < nnz; ++k) {
        int i = 0, j = 0;
        std::string v;
        in >> i >> j >> v;
        m.entries.emplace_back(i - 1, j - 1, std::strtod(v.c_str(), nullptr));
    }
    EXPECT_TRUE(static_cast<bool>(in)) << path;
    return m;
}

// The dense n x cols form, summing repeated positions (there should be none).
std::vector<double> denseOf(const Mtx& m) {
    std::vector<double> d(static_cast<size_t>(m.rows) * m.cols, 0.0);
    for (const auto& [i, j, v] : m.entries) d[static_cast<size_t>(i) * m.cols + j] += v;
    return d;
}

TEST(SolveSuiteNeutral, TheFilesHoldTheProblemThePointIsCheckedAgainst) {
    // Lasso: three blocks, equality, upper and lower rows.  The written
    // problem, read back, gives the same objective and row values at a
    // point as the instance's own evaluation.
    const suite::Instance in = suite::makeInstance(*suite::findFamily("lasso"), 10);
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "solve_suite_neutral";
    std::filesystem::remove_all(dir);
    suite::writeNeutral(in, dir.string());
    const std::filesystem::path folder = dir / in.name();
    const Mtx p = readMtx(folder / "P.mtx"), q = readMtx(folder / "q.mtx"), a = readMtx(folder / "A.mtx"),
              l = readMtx(folder / "l.mtx"), u = readMtx(folder / "u.mtx");
    const int n = in.numVars(), m = in.numRows();
    ASSERT_EQ(p.rows, n);
    ASSERT_EQ(p.cols, n);
    ASSERT_EQ(a.rows, m);
    ASSERT_EQ(a.cols, n);
    ASSERT_EQ(q.entries.size(), static_cast<size_t>(n));
    ASSERT_EQ(l.entries.size(), static_cast<size_t>(m));
    ASSERT_EQ(u.entries.size(), static_cast<size_t>(m));
    EXPECT_TRUE(std::filesystem::exists(folder / "README.md"));

    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) x[static_cast<size_t>(i)] = std::sin(1.0 + i);
    const std::vector<double> pd = denseOf(p), ad = denseOf(a), qd = denseOf(q), ld = denseOf(l), ud = denseOf(u);
    double f = 0.0, worst = 0.0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            f += 0.5 * x[i] * pd[static_cast<size_t>(i) * n + j] * x[j];
            EXPECT_EQ(pd[static_cast<size_t>(i) * n + j], pd[static_cast<size_t>(j) * n + i]) << "P symmetric";
        }
        f += qd[static_cast<size_t>(i)] * x[i];
    }
    int equalities = 0, open = 0;
    for (int r = 0; r < m; ++r) {
        double ax = 0.0;
        for (int j = 0; j < n; ++j) ax += ad[static_cast<size_t>(r) * n + j] * x[j];
        worst = std::max({worst, ld[static_cast<size_t>(r)] - ax, ax - ud[static_cast<size_t>(r)]});
        equalities += ld[static_cast<size_t>(r)] == ud[static_cast<size_t>(r)];
        open += std::isinf(ld[static_cast<size_t>(r)]) + std::isinf(ud[static_cast<size_t>(r)]);
    }
    EXPECT_NEAR(f, in.objective(x), 1e-12 * std::max(1.0, std::abs(f)));
    EXPECT_NEAR(worst, in.maxViolation(x), 1e-12 * std::max(1.0, worst));
    // 5 fit rows are equalities; the 10 + 10 rows on |x| <= t are one-sided.
    EXPECT_EQ(equalities, 5);
    EXPECT_EQ(open, 20);
    std::filesystem::remove_all(dir);
}

TEST(SolveSuiteNeutral, TheSameFamilyAndSizeGiveTheSameInstance) {
    // The committed reference optima belong to exactly these instances.
    for (const suite::Family& f : suite::families()) {
        const suite::Instance a = suite::makeInstance(f, 30), b = suite::makeInstance(f, 30);
        EXPECT_EQ(a.p.v, b.p.v) << f.name;
        EXPECT_EQ(a.q, b.q) << f.name;
        EXPECT_EQ(a.stackedA().v, b.stackedA().v) << f.name;
        EXPECT_EQ(a.stackedU(), b.stackedU()) << f.name;
        EXPECT_NE(a.seed, suite::makeInstance(f, 10).seed) << f.name;
    }
}

}  // namespace
