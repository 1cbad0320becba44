// The hyperplane indicator: combining terms in storage order, the worked
// projections, and the projection checked as a projection (feasible, and no
// feasible point lies at an acute angle from it to the start point).
#include "Model/ZORV/ProximalLib/indicators/HyperPlaneIndicator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

#include "CAS/ScalarValue.h"

namespace {

using kp::HyperPlaneIndicator;
using kp::HyperPlaneTerm;
using kp::Memory;
using kp::ValuePtr;
using kp::Var;

constexpr double kInf = std::numeric_limits<double>::infinity();

ValuePtr num(double v) { return kp::makeCheckedScalarValue(v); }
ValuePtr column(std::vector<double> v) { return kp::makeOneColMatrixValue(std::move(v)); }
// Builds a new Memory on each call, so the two terms of twoTerms lie on different storages. A test
// that needs several terms on one storage has to share a Memory object instead.
Var scalarVar(const char* name) { return Var(Memory(name, 1)); }

// The slab lo <= x + y <= hi. With both coefficients 1 the squared norm of the row is 2, so a
// projection shifts each entry by half of what the sum is off.
HyperPlaneIndicator twoTerms(double lo, double hi) {
    return HyperPlaneIndicator(num(lo), {{1.0, scalarVar("x")}, {1.0, scalarVar("y")}}, num(hi));
}

// The operator overwrites its argument in place. Taking x by value keeps the caller's input
// unchanged, which lets the table-driven test reuse it for the float run.
std::vector<double> projected(HyperPlaneIndicator& f, std::vector<double> x) {
    f.proxOp()(1.0, x.data());
    return x;
}

TEST(HyperPlaneIndicator, TermsOnOneStorageAreCombinedAndZerosDropped) {
    const Memory m("x", 1);
    // 2x + 3x becomes a single term 5x. In g below, 1x - 1x cancels to 0 and that term goes away,
    // leaving y with its coefficient 1.
    HyperPlaneIndicator f(num(0), {{2.0, Var(m)}, {3.0, Var(m)}}, num(1));
    EXPECT_EQ(f.coefficients, std::vector<double>{5.0});
    ASSERT_EQ(f.vars.size(), 1u);
    const Var y = scalarVar("y");
    HyperPlaneIndicator g(num(0), {{1.0, Var(m)}, {-1.0, Var(m)}, {1.0, y}}, num(1));
    EXPECT_EQ(g.coefficients, std::vector<double>{1.0});
    EXPECT_TRUE(g.vars[0] == y);
    EXPECT_EQ(g.name(), "VecHyperPlaneIndicator");
}

TEST(HyperPlaneIndicator, StoragesAreOrderedByTypeCodeBeforeId) {
    // x lies on a several-element storage made first (type code 6, lower
    // id), y on a one-element storage made later (code 5, higher id).  The
    // key order puts y first; ordering the keys as plain numbers would put
    // x first.
    const Memory big("big", 3);
    const Memory small("small", 1);
    // Guards the setup: the test tells the two orderings apart only while the plain number of
    // big's key is the lower one, so big has to be built before small.
    ASSERT_LT(big.key, small.key);
    const Var x(big, kp::IndexRangeList{{1, 2}}), y(small);
    HyperPlaneIndicator f(num(0), {{1.0, x}, {2.0, y}}, num(1));
    // Coefficients must move together with their variables: y carries 2 and now comes first, so
    // the 2 does too.
    EXPECT_EQ(f.coefficients, (std::vector<double>{2.0, 1.0}));
    EXPECT_TRUE(f.vars[0] == y);
    EXPECT_TRUE(f.vars[1] == x);
}

TEST(HyperPlaneIndicator, WorkedProjections) {
    struct Case {
        const char* what;
        double lo, hi;
        std::vector<double> x, expected;
    };
    // For a row outside the slab, the gap to the bound is divided by 2 and added to both entries.
    // (6, 6) sums to 12, is 2 over the bound 10, and drops by 1 each to (5, 5). (-1, -3) sums to
    // -4, is 4 short of 0, and rises by 2 each to (1, -1). With crossed bounds 2 and 1, the sum 0
    // is raised to 2, giving (1, 1).
    const Case cases[] = {
        {"equality row moves to the plane", 4, 4, {1, 1}, {2, 2}},
        {"equality row already on it", 4, 4, {2, 2}, {2, 2}},
        {"inside the slab", 0, 10, {3, 4}, {3, 4}},
        {"above the slab", 0, 10, {6, 6}, {5, 5}},
        {"below the slab", 0, 10, {-1, -3}, {1, -1}},
        {"no lower bound", -1e30, 10, {-50, 0}, {-50, 0}},
        {"no upper bound", 1, 1e30, {50, 0}, {50, 0}},
        {"crossed bounds go to the lower one", 2, 1, {0, 0}, {1, 1}},
    };
    for (const Case& c : cases) {
        HyperPlaneIndicator f = twoTerms(c.lo, c.hi);
        // Exact comparison is possible because the inputs, shifts and results are small whole
        // numbers, which a double holds without rounding.
        EXPECT_EQ(projected(f, c.x), c.expected) << c.what;
        std::vector<float> xf(c.x.begin(), c.x.end());
        f.proxOpF()(1.0f, xf.data());
        for (std::size_t k = 0; k < xf.size(); ++k) EXPECT_FLOAT_EQ(xf[k], static_cast<float>(c.expected[k])) << c.what;
    }
}

TEST(HyperPlaneIndicator, TinyCoefficientsLeaveRowsAlone) {
    // The squared norm of this row is 2e-10. Reaching the plane from the origin would take a step
    // of 5 / 2e-10 * 1e-5 = 250000 in each entry, but the projection is expected to return the
    // point unchanged, although it is not feasible.
    HyperPlaneIndicator f(num(5), {{1e-5, scalarVar("x")}, {1e-5, scalarVar("y")}}, num(5));
    EXPECT_EQ(projected(f, {0, 0}), (std::vector<double>{0, 0}));
}

TEST(HyperPlaneIndicator, ValueAllowsTheRowToleranceOnly) {
    HyperPlaneIndicator f = twoTerms(1, 2);
    // The sums are 1 - 1e-9, 1 - 2e-8 and 2 + 2e-8 against the slab [1, 2], so the accepted slack
    // is pinned between 1e-9 and 2e-8, and checked at both ends.
    const double inside[] = {0.5, 0.5 - 1e-9}, outside[] = {0.5, 0.5 - 2e-8}, above[] = {1, 1 + 2e-8};
    EXPECT_EQ(f.valueOp()(inside), 0.0);
    EXPECT_EQ(f.valueOp()(outside), kInf);
    EXPECT_EQ(f.valueOp()(above), kInf);
    const float insideF[] = {0.75f, 0.75f};
    EXPECT_EQ(f.valueOpF()(insideF), 0.0f);
    HyperPlaneIndicator crossed = twoTerms(2, 1);
    // The sum 1.5 misses both crossed bounds by 0.5, far more than the tolerance, so the set is
    // empty here.
    const double any[] = {0.75, 0.75};
    EXPECT_EQ(crossed.valueOp()(any), kInf);
}

TEST(HyperPlaneIndicator, ProjectionIsFeasibleAndNearest) {
    std::mt19937 gen(21);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    const int n = 4;
    std::vector<HyperPlaneTerm> terms;
    std::vector<double> a{1.5, -0.5, 2.0};
    for (std::size_t k = 0; k < a.size(); ++k) terms.push_back({a[k], Var(Memory("v" + std::to_string(k), n))});
    // One kind of row each: a two-sided slab, an equality, an upper bound alone and a lower bound
    // alone, with 1e30 standing for a missing bound.
    std::vector<double> lo{-1, 0.5, -1e30, 2}, hi{1, 0.5, 0, 1e30};
    HyperPlaneIndicator f(column(lo), terms, column(hi));
    ASSERT_EQ(f.n, n);
    for (int trial = 0; trial < 20; ++trial) {
        // Variables are stored one after another, n entries each, so entry k of row i is at x[k *
        // n + i].
        std::vector<double> x(3 * n);
        for (double& e : x) e = 3 * u(gen);
        std::vector<double> p = x;
        f.proxOp()(1.0, p.data());
        EXPECT_EQ(f.valueOp()(p.data()), 0.0);
        // Every feasible z of a row: (x - p) . (z - p) <= 0.
        for (int i = 0; i < n; ++i)
            for (int s = 0; s < 20; ++s) {
                std::vector<double> z(3);
                for (double& e : z) e = 3 * u(gen);
                double t = 0;
                for (int k = 0; k < 3; ++k) t += a[k] * z[k];
                // Clamping needs lo <= hi, which holds in each of the four rows. A z already in
                // the slab has target == t and stays where it is.
                const double target = std::min(std::max(t, lo[i]), hi[i]);
                // The squared norm of a, 6.5, written out by hand; it must change together with a.
                // Subtracting (t - target) / q * a makes a . z equal to target.
                const double q = 1.5 * 1.5 + 0.25 + 4;
                for (int k = 0; k < 3; ++k) z[k] -= (t - target) / q * a[k];  // z moved onto the slab
                double dot = 0;
                for (int k = 0; k < 3; ++k) dot += (x[k * n + i] - p[k * n + i]) * (z[k] - p[k * n + i]);
                EXPECT_LE(dot, 1e-9) << "row " << i;
            }
    }
}

TEST(HyperPlaneIndicator, TextFormAndSharedBounds) {
    const Var x = scalarVar("x"), y = scalarVar("y"), z = scalarVar("z");
    // Coefficients 1 and -1 print as a bare sign or nothing, others as a factor such as 2.5*. The
    // upper bound 1e30 counts as absent, so the text ends in a single >= comparison.
    HyperPlaneIndicator f(num(0), {{1.0, x}, {-1.0, y}, {2.5, z}}, num(1e30));
    std::ostringstream os;
    f.dump(os, nullptr);
    EXPECT_EQ(os.str(), "I(" + x.toString() + " -" + y.toString() + " +2.5*" + z.toString() + " >= 0)");
    HyperPlaneIndicator eq = twoTerms(3, 3);
    std::ostringstream oe;
    eq.dump(oe, nullptr);
    EXPECT_NE(oe.str().find(" == 3)"), std::string::npos) << oe.str();
    auto c = std::dynamic_pointer_cast<HyperPlaneIndicator>(f.clone());
    // A clone points at the same bound objects as its source instead of copying them, so a change
    // made inside a bound value shows through both.
    EXPECT_EQ(c->lower.get(), f.lower.get());
    EXPECT_EQ(c->upper.get(), f.upper.get());
}

TEST(HyperPlaneIndicator, OperatorsOutliveTheFunction) {
    kp::ProxOp prox;
    kp::ValueOp value;
    {
        // f is destroyed at the end of this block, so the operators must own or share everything
        // they use. A reference back to f would dangle when they run below.
        HyperPlaneIndicator f = twoTerms(4, 4);
        prox = f.proxOp();
        value = f.valueOp();
    }
    std::vector<double> x{1, 1};
    prox(1.0, x.data());
    EXPECT_EQ(x, (std::vector<double>{2, 2}));
    EXPECT_EQ(value(x.data()), 0.0);
}

TEST(HyperPlaneIndicator, TheRowProjectionWorksOnAStridedRow) {
    // Two rows of two variables: row 1 is x[1], x[3].
    std::vector<double> x{0, 6, 0, 6};
    // Starts at x[1] and steps by 2, so it reads 6 and 6, whose sum 12 is 2 over the bound. Both
    // drop to 5, while the zeros of row 0 show that the other row is not written.
    kp::projectRowToSlab({1.0, 1.0}, 0, 10, x.data() + 1, 2);
    EXPECT_EQ(x, (std::vector<double>{0, 5, 0, 5}));
}

}  // namespace
