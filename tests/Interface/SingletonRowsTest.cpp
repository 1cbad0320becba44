// Single-entry rows of lo <= L x <= hi lifted into the bounds of their
// elements: the sides divided by the entry (swapped when it is negative),
// several rows on one element and the bounds already there intersected, a
// row that leaves its element no value setting the infeasible verdict (a
// row past another by a rounding only meets it), and the other rows kept
// in their order with their sides.
#include "Interface/SingletonRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "CAS/AST/ASTProblem.h"
#include "CAS/ScalarValue.h"
#include "CAS/linear/LinTerm.h"
#include "matrices/MatrixBuild.h"
#include "tests/CAS/AST/NodeTreeFixture.h"

namespace singleton_rows_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Case {
    const char* what;
    std::vector<std::vector<double>> rows;  // L, 3 columns
    std::vector<double> lo, hi;             // per row
    double x0lo, x0hi;                      // bounds of x0 before
    std::vector<int> kept;                  // rows that stay, in order
    std::vector<double> lower, upper;       // bounds of x0..x2 after
    bool infeasible = false;                // the rows leave x0 no value
};

const Case kCases[] = {
    {"positive and negative entries",
     {{2, 0, 0}, {0, -2, 0}, {1, 1, 1}},
     {2, -4, 0},
     {8, 2, 5},
     -kInf,
     kInf,
     {2},
     {1, -1, -kInf},
     {4, 2, kInf}},
    {"several rows on one element meet the bounds there",
     {{1, 0, 0}, {1, 0, 0}, {0, 0, 3}, {3, 0, 0}},
     {1, -kInf, -kInf, 0},
     {kInf, 3, 6, 6},
     0,
     10,
     {},
     {1, -kInf, -kInf},
     {2, kInf, 2}},
    {"an equality row fixes its element",
     {{0, 4, 0}, {1, 0, 1}},
     {12, 1},
     {12, 1},
     -kInf,
     kInf,
     {1},
     {-kInf, 3, -kInf},
     {kInf, 3, kInf}},
    {"an infeasible pair sets the verdict",
     {{1, 0, 0}, {1, 0, 0}},
     {2, -kInf},
     {kInf, 1},
     -kInf,
     kInf,
     {},
     {},
     {},
     true},
    {"a row beyond the bounds already there sets the verdict",
     {{0.5, 0, 0}, {0, 1, 0}},
     {10, -kInf},
     {kInf, 7},
     0,
     4,
     {},
     {},
     {},
     true},
    // 0.1 x1 >= 0.3 gives x1 >= 0.3 / 0.1 = 2.9999999999999996 and the upper
    // side 3 - 1e-15 lies below it by a rounding: x1 is fixed at the lower.
    {"rows that meet but for a rounding fix their element",
     {{3, 0, 0}, {6, 0, 0}, {0, 0.1, 0}, {0, 1, 0}},
     {1, -kInf, 0.3, -kInf},
     {kInf, 2, kInf, 3 - 1e-15},
     -kInf,
     kInf,
     {},
     {1.0 / 3.0, 0.3 / 0.1, -kInf},
     {2.0 / 6.0, 0.3 / 0.1, kInf}},
    {"mixed rows stay in their order",
     {{1, 1, 0}, {0, 0, -1}, {0, 2, 5}},
     {0, -3, -kInf},
     {1, kInf, 4},
     -kInf,
     kInf,
     {0, 2},
     {-kInf, -kInf, -kInf},
     {kInf, kInf, 3}},
    {"no single-entry row leaves the constraint as it was",
     {{1, 1, 0}, {0, 1, 1}},
     {0, 0},
     {1, 1},
     -kInf,
     kInf,
     {0, 1},
     {-kInf, -kInf, -kInf},
     {kInf, kInf, kInf}},
};

class SingletonRowsLift : public ast_test::NodeTree, public testing::WithParamInterface<Case> {};

kp::Constraint constraintOf(const Case& k, const kp::Var& x) {
    std::vector<int> r, c;
    std::vector<double> v;
    for (std::size_t i = 0; i < k.rows.size(); ++i)
        for (std::size_t j = 0; j < 3; ++j)
            if (k.rows[i][j] != 0.0) {
                r.push_back(static_cast<int>(i));
                c.push_back(static_cast<int>(j));
                v.push_back(k.rows[i][j]);
            }
    std::vector<kp::LinTerm> terms;
    terms.emplace_back(1.0, trelm::buildMatrixFromTriplets(r, c, v, static_cast<int>(k.rows.size()), 3), x);
    const bool equal = k.lo == k.hi;
    kp::ValuePtr lo = kp::makeOneColMatrixValue(k.lo);
    kp::ValuePtr hi = equal ? lo : kp::makeOneColMatrixValue(k.hi);
    return kp::Constraint(lo, std::move(terms), hi);
}

TEST_P(SingletonRowsLift, SingleEntryRowsBecomeBoundsAndTheOthersStay) {
    const Case& k = GetParam();
    kp::ASTProblem problem(m);
    const kp::Memory storage("x", 3);
    const kp::Var x(storage, 3, 1);
    problem.ensureVarBound(storage, 3);
    problem.setLower(storage, 0, k.x0lo);
    problem.setUpper(storage, 0, k.x0hi);
    kp::Constraint c = constraintOf(k, x);
    const kp::Constraint before = c;

    const bool stays = kp::liftSingletonRows(problem, c);

    EXPECT_EQ(problem.infeasible, k.infeasible) << k.what;
    if (k.infeasible) return;
    for (std::size_t j = 0; j < 3; ++j) {
        EXPECT_EQ(problem.lowerBound(storage, j), k.lower[j]) << k.what << ", x" << j;
        EXPECT_EQ(problem.upperBound(storage, j), k.upper[j]) << k.what << ", x" << j;
    }
    ASSERT_EQ(stays, !k.kept.empty()) << k.what;
    if (k.kept.empty()) return;
    if (k.kept.size() == k.rows.size()) {
        EXPECT_TRUE(c == before) << k.what;
        return;
    }
    ASSERT_EQ(c.rows(), static_cast<int>(k.kept.size())) << k.what;
    // The kept rows judged at a few points: each violation is the one of
    // the caller's row it came from.
    for (const std::vector<double>& p : {std::vector<double>{0, 0, 0}, {1, -2, 3}, {-4, 5, 0.5}, {3, 3, 3}}) {
        kp::VectorValueMap vectors{{storage, p}};
        const std::vector<double> got = c.violation({}, vectors);
        ASSERT_EQ(got.size(), k.kept.size()) << k.what;
        for (std::size_t q = 0; q < k.kept.size(); ++q) {
            const auto i = static_cast<std::size_t>(k.kept[q]);
            double ax = 0.0;
            for (std::size_t j = 0; j < 3; ++j) ax += k.rows[i][j] * p[j];
            const double expected = std::max({0.0, k.lo[i] - ax, ax - k.hi[i]});
            EXPECT_NEAR(got[q], expected, 1e-12) << k.what << ", kept row " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SingletonRowsLift, testing::ValuesIn(kCases));

}  // namespace singleton_rows_test
