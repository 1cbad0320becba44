// The variable bound indicator: building entries from records, from a sense
// and from a scaled constraint (zero scales and NaN bounds included), the
// normalised entry list, the operators checked against clipping, and the
// presolve edits (dropFixed, mergeWith, fixedVars, initialPoint).
#include "Model/ZORV/ProximalLib/indicators/VarBoundIndicator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "CAS/ScalarValue.h"
#include "matrices/Dense.h"

namespace {

using kp::BoundEntry;
using kp::ElementBound;
using kp::Memory;
using kp::ValuePtr;
using kp::Var;
using kp::VarBoundIndicator;

constexpr double kInf = std::numeric_limits<double>::infinity();
// In the expected lists NaN marks a missing bound; in ANaNBoundIsRefused it is a bad input.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

ValuePtr num(double v) { return kp::makeCheckedScalarValue(v); }

// (element, lower or NaN when missing, upper or NaN when missing)
struct Expected {
    int element;
    double lower, upper;
};

void expectEntries(const VarBoundIndicator& f, const std::vector<Expected>& want, const char* what) {
    // ASSERT leaves only this helper, which is enough to keep the indexing below within both
    // lists; the calling test goes on.
    ASSERT_EQ(f.entries.size(), want.size()) << what;
    for (std::size_t k = 0; k < want.size(); ++k) {
        const BoundEntry& e = f.entries[k];
        EXPECT_EQ(e.element, want[k].element) << what << " entry " << k;
        // A missing bound is checked through its flag alone; the number stored beside a false flag
        // is not looked at.
        EXPECT_EQ(e.hasLower, !std::isnan(want[k].lower)) << what << " entry " << k;
        if (e.hasLower) {
            EXPECT_DOUBLE_EQ(e.lower, want[k].lower) << what << " entry " << k;
        }
        EXPECT_EQ(e.hasUpper, !std::isnan(want[k].upper)) << what << " entry " << k;
        if (e.hasUpper) {
            EXPECT_DOUBLE_EQ(e.upper, want[k].upper) << what << " entry " << k;
        }
    }
}

std::string text(const VarBoundIndicator& f) {
    std::ostringstream os;
    f.dump(os, nullptr);
    return os.str();
}

TEST(VarBoundIndicator, RecordsBecomeNormalisedEntries) {
    const Var x(Memory("x", 4));
    // Element 0 appears twice and is intersected: lower max(0, 2) = 2, upper min(5, none) = 5.
    // Magnitudes of 1e30 and beyond count as no bound, so element 1 has none left and vanishes,
    // and element 2 keeps only its upper bound. The entries come out sorted by element.
    VarBoundIndicator f(x, {{3, 1.0, 1e30}, {0, 0.0, 5.0}, {1, -1e30, 1e30}, {0, 2.0, 1e31}, {2, -2e30, 4.0}});
    expectEntries(f, {{0, 2.0, 5.0}, {2, kNaN, 4.0}, {3, 1.0, kNaN}}, "mixed records");
    EXPECT_EQ(f.name(), "VarBoundIndicator");
    EXPECT_EQ(f.weight, 1.0);
    VarBoundIndicator free(x, {{1, -1e30, 1e30}});
    EXPECT_TRUE(free.entries.empty());
    EXPECT_EQ(text(free), x.toString() + " in [-inf, inf]");
}

TEST(VarBoundIndicator, CrossedBoundsAreInfeasibleAndTheUpperOneWinsTheClip) {
    const Var x(Memory("x", 1));
    // Pinning one element to both 3 and 4 leaves lower 4 and upper 3. The crossed pair is kept as
    // it is and not rejected, so infeasibility has to be asked for through isFeasible().
    VarBoundIndicator f(x, {{0, 3.0, 3.0}, {0, 4.0, 4.0}});
    expectEntries(f, {{0, 4.0, 3.0}}, "crossed");
    EXPECT_FALSE(f.isFeasible());
    double v = 3.5;
    EXPECT_EQ(f.valueOp()(&v), kInf);
    // The clip applies the lower bound first and the upper one last: max(3.5, 4) = 4, then min(4,
    // 3) = 3.
    f.proxOp()(1.0, &v);
    EXPECT_EQ(v, 3.0);
}

TEST(VarBoundIndicator, SenseConstructorPinsOrBoundsEveryElement) {
    const Var x(Memory("x", 2));
    // Sense 0 pins each element to its number, 1 makes the number an upper bound and 2 a lower
    // one. Any other sense, or a list whose length differs from the variable's, throws.
    expectEntries(VarBoundIndicator(x, 0, {1.0, 2.0}), {{0, 1.0, 1.0}, {1, 2.0, 2.0}}, "equality");
    expectEntries(VarBoundIndicator(x, 1, {1.0, 2.0}), {{0, kNaN, 1.0}, {1, kNaN, 2.0}}, "upper");
    expectEntries(VarBoundIndicator(x, 2, {1.0, 2.0}), {{0, 1.0, kNaN}, {1, 2.0, kNaN}}, "lower");
    EXPECT_THROW(VarBoundIndicator(x, 0, {1.0}), std::invalid_argument);
    EXPECT_THROW(VarBoundIndicator(x, 3, {1.0, 2.0}), std::invalid_argument);
}

TEST(VarBoundIndicator, ANaNBoundIsRefused) {
    const Var x(Memory("x", 2));
    // NaN compares false with everything, so it could slip through later min and max steps
    // unnoticed. These lines cover the ways in: a record, the sense constructor, a scaled bound
    // and the scale itself.
    EXPECT_THROW(VarBoundIndicator(x, {{0, kNaN, 1.0}}), std::invalid_argument);
    EXPECT_THROW(VarBoundIndicator(x, 2, {1.0, kNaN}), std::invalid_argument);
    EXPECT_THROW(kp::makeVarBoundIndicator(num(1.0), x, num(kNaN), num(1.0)), std::invalid_argument);
    EXPECT_THROW(kp::makeVarBoundIndicator(num(kNaN), x, num(0.0), num(1.0)), std::invalid_argument);
}

TEST(VarBoundIndicator, ScaledConstraintsBecomeElementBounds) {
    const Var x(Memory("x", 1));
    struct Case {
        const char* what;
        double s, l, u;
        std::vector<Expected> want;
        bool feasible;
    };
    // Dividing by a negative scale swaps the ends: 1 <= -2 x <= 5 becomes -2.5 <= x <= -0.5. An
    // absent bound must be recognised before dividing, because 1e30 / -2 = -5e29 would look
    // finite. With scale 0 the variable drops out: if 0 lies in [l, u] nothing is stored,
    // otherwise the crossed pair (1, -1) makes the indicator infeasible for every x.
    const Case cases[] = {
        {"positive scale", 2, 1, 5, {{0, 0.5, 2.5}}, true},
        {"negative scale", -2, 1, 5, {{0, -2.5, -0.5}}, true},
        {"negative scale, lower only", -2, 1, 1e30, {{0, kNaN, -0.5}}, true},
        {"negative scale, upper only", -2, -1e30, 5, {{0, -2.5, kNaN}}, true},
        {"free", 2, -1e30, 1e30, {}, true},
        {"zero scale, 0 inside", 0, -1, 1, {}, true},
        {"zero scale, 0 inside a half line", 0, -1e30, 0, {}, true},
        {"zero scale, 0 outside", 0, 1, 2, {{0, 1.0, -1.0}}, false},
        {"zero scale, 0 above the upper bound", 0, -1e30, -1, {{0, 1.0, -1.0}}, false},
    };
    for (const Case& c : cases) {
        auto f = kp::makeVarBoundIndicator(num(c.s), x, num(c.l), num(c.u));
        expectEntries(*f, c.want, c.what);
        EXPECT_EQ(f->isFeasible(), c.feasible) << c.what;
        // Independent check at a few points: s x in [l, u] exactly when the
        // value is 0 (the zero-scale cases included).
        for (double p : {-3.0, -1.0, 0.0, 0.3, 0.5, 1.0, 2.5, 3.0}) {
            // Some points hit a bound exactly, such as p = 0.5 with scale 2, where s p = 1 = l, so
            // the closed ends are tested too.
            const double sx = c.s * p;
            const bool holds = sx >= c.l && sx <= c.u;
            EXPECT_EQ(f->valueOp()(&p) == 0.0, holds) << c.what << " at " << p;
        }
    }
}

TEST(VarBoundIndicator, MatrixScalesGiveOneRecordPerStoredEntry) {
    // s = [2 0; 1 4]: element 0 is bounded by rows 0 and 1 (intersected),
    // element 1 by row 1.
    const Var x(Memory("x", 2));
    // The data is listed by columns. Each stored entry bounds its own element, not the row sum:
    // element 0 gets [0, 2] from 0 <= 2 x <= 4 and [-1, 1] from row 1, together [0, 1]; element 1
    // gets -1 <= 4 x <= 1, which is [-0.25, 0.25].
    ValuePtr s = std::make_shared<trelm::DenseMat<double>>(2, 2, std::vector<double>{2, 1, 0, 4});
    ValuePtr L = kp::makeOneColMatrixValue({0.0, -1.0});
    ValuePtr U = kp::makeOneColMatrixValue({4.0, 1.0});
    auto f = kp::makeVarBoundIndicator(s, x, L, U);
    expectEntries(*f, {{0, 0.0, 1.0}, {1, -0.25, 0.25}}, "matrix scale");
}

TEST(VarBoundIndicator, ScaledMatrixVariablesAreReadColumnMajor) {
    const Var X(Memory("X", 4), 2, 2);
    ValuePtr L = std::make_shared<trelm::DenseMat<double>>(2, 2, std::vector<double>{1, 2, 3, 4});
    // The scalar 1e30 serves all four elements and means no upper bound.
    auto f = kp::makeVarBoundIndicator(num(1.0), X, L, num(1e30));
    expectEntries(*f, {{0, 1, kNaN}, {1, 2, kNaN}, {2, 3, kNaN}, {3, 4, kNaN}}, "2 x 2");
    // The indicator holds the variable as a 4 x 1 column, so entry numbers count down the columns
    // of X.
    EXPECT_EQ(f->vars[0].cols(), 1);
    EXPECT_EQ(f->vars[0].rows(), 4);
}

TEST(VarBoundIndicator, OperatorsClipToTheBoundsAndSeeLaterEdits) {
    std::mt19937 gen(4);
    std::uniform_real_distribution<double> u(-5.0, 5.0);
    const Var x(Memory("x", 4));
    VarBoundIndicator f(x, {{0, -1.0, 1.0}, {1, 0.0, 1e30}, {3, -1e30, 2.0}});
    // The operators are taken once, before the trials and before the later edit of an entry, so
    // that the end of the test can tell whether they follow it.
    const kp::ProxOp prox = f.proxOp();
    const kp::BatchProxOp batch = f.batchProxOp();
    const kp::ProxOpF proxF = f.proxOpF();
    // Element 2 has no record, so its reference interval is the whole line and the operators must
    // pass it through unchanged.
    const double lo[] = {-1.0, 0.0, -kInf, -kInf}, hi[] = {1.0, kInf, kInf, 2.0};
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<double> p(4);
        for (double& e : p) e = u(gen);
        std::vector<double> a = p, b = p, t(4, 0.5);
        std::vector<float> c(p.begin(), p.end());
        prox(7.0, a.data());
        batch(t.data(), b.data());
        proxF(7.0f, c.data());
        bool inside = true;
        for (int i = 0; i < 4; ++i) {
            const double want = std::min(std::max(p[i], lo[i]), hi[i]);
            EXPECT_EQ(a[i], want);
            EXPECT_EQ(b[i], want);
            // The float operator sees p already rounded to float, so the reference rounds first,
            // then clips in double and rounds again; clipping the unrounded p would test a
            // different input.
            EXPECT_EQ(c[i], static_cast<float>(std::min(std::max(static_cast<double>(static_cast<float>(p[i])), lo[i]), hi[i])));
            // The flag is taken from the original p, because a, b and c have been overwritten in
            // place by now.
            inside = inside && p[i] >= lo[i] && p[i] <= hi[i];
        }
        EXPECT_EQ(f.valueOp()(p.data()) == 0.0, inside);
        EXPECT_EQ(f.valueOp()(a.data()), 0.0);
    }
    f.entries[0].upper = 0.5;  // the operators read the entries when called
    std::vector<double> p{3, 0, 0, 0};
    prox(1.0, p.data());
    EXPECT_EQ(p[0], 0.5);
}

TEST(VarBoundIndicator, DoubleValueHasASlackAndFloatValueNone) {
    const Var x(Memory("x", 1));
    VarBoundIndicator f(x, {{0, 1.0, 2.0}});
    // The slack of the double check lies between these two distances: 5e-11 below the bound still
    // gives 0, 2e-10 gives infinity.
    const double near = 1.0 - 5e-11, far = 1.0 - 2e-10;
    EXPECT_EQ(f.valueOp()(&near), 0.0);
    EXPECT_EQ(f.valueOp()(&far), kInf);
    // This is the nearest float below 1, about 6e-8 away, and it is already refused, so the float
    // check compares exactly.
    const float below = std::nextafter(1.0f, 0.0f);
    EXPECT_EQ(f.valueOpF()(&below), std::numeric_limits<float>::infinity());
    const float at = 1.0f;
    EXPECT_EQ(f.valueOpF()(&at), 0.0f);
}

TEST(VarBoundIndicator, InitialPointWritesMidpointsAndSingleBoundsOnly) {
    const Var x(Memory("x", 4));
    // Element 0 gets (1 + 3) / 2 = 2, elements 1 and 2 get their single bound, and element 3 has
    // no entry and must keep the caller's 99.
    VarBoundIndicator f(x, {{0, 1.0, 3.0}, {1, 5.0, 1e30}, {2, -1e30, -2.0}});
    std::vector<double> p(4, 99.0);
    f.initialPoint(p.data());
    EXPECT_EQ(p, (std::vector<double>{2.0, 5.0, -2.0, 99.0}));
}

TEST(VarBoundIndicator, DropFixedRestrictsTheVariableToTheRemainingBoundedElements) {
    const Memory m("x", 6);
    const Var x(m, kp::IndexRangeList{{2, 5}});  // storage 2, 3, 4
    // Entry numbers count within x, not within storage: element 0 is storage 2. The last record is
    // 1e-9 wide and still counts as fixed.
    VarBoundIndicator f(x, {{0, 1.0, 1.0}, {1, 0.0, 2.0}, {2, 3.0, 3.0 + 1e-9}});
    // This has to run before dropFixed(), which removes the very entries it reports.
    const auto fixed = f.fixedVars();
    ASSERT_EQ(fixed.size(), 2u);
    EXPECT_EQ(fixed[0].first.ranges(), (kp::IndexRangeList{{2, 3}}));
    EXPECT_EQ(fixed[0].second, 1.0);
    EXPECT_EQ(fixed[1].first.ranges(), (kp::IndexRangeList{{4, 5}}));
    // The nearly equal pair is reported by its lower end; a midpoint would give 3.0000000005 and
    // fail the exact comparison.
    EXPECT_EQ(fixed[1].second, 3.0);
    // Only storage 3 is left, so x shrinks to it and its entry is renumbered from element 1 to 0.
    // False means that bounds remain.
    EXPECT_FALSE(f.dropFixed());
    expectEntries(f, {{0, 0.0, 2.0}}, "after dropFixed");
    EXPECT_EQ(f.vars[0].ranges(), (kp::IndexRangeList{{3, 4}}));

    // When all entries are fixed the result is true and the indicator stays untouched, variable
    // and entries alike, although element 1 has no bound at all.
    VarBoundIndicator all(x, {{0, 1.0, 1.0}, {2, 2.0, 2.0}});
    EXPECT_TRUE(all.dropFixed());
    EXPECT_EQ(all.vars[0].ranges(), (kp::IndexRangeList{{2, 5}}));
    EXPECT_EQ(all.entries.size(), 2u);

    // With nothing fixed x is not narrowed either, even though elements 0 and 2 carry no bound.
    VarBoundIndicator none(x, {{1, 0.0, 2.0}});
    EXPECT_FALSE(none.dropFixed());
    EXPECT_EQ(none.vars[0].ranges(), (kp::IndexRangeList{{2, 5}}));
    expectEntries(none, {{1, 0.0, 2.0}}, "nothing fixed");
}

TEST(VarBoundIndicator, MergeIntersectsBoundsOverTheUnionOfBothVariables) {
    const Memory m("x", 6);
    // The two overlap at storage 2, which is element 2 of a and element 0 of b: [-1, inf) and [0,
    // 5] meet in [0, 5]. Element 2 of b is storage 4, so it becomes element 4 of the union.
    VarBoundIndicator a(Var(m, kp::IndexRangeList{{0, 3}}), {{0, 0.0, 1.0}, {2, -1.0, 1e30}});
    const VarBoundIndicator b(Var(m, kp::IndexRangeList{{2, 5}}), {{0, 0.0, 5.0}, {2, 1.0, 1.0}});
    a.mergeWith(b);
    EXPECT_EQ(a.vars[0].ranges(), (kp::IndexRangeList{{0, 5}}));
    expectEntries(a, {{0, 0.0, 1.0}, {2, 0.0, 5.0}, {4, 1.0, 1.0}}, "merged");
    expectEntries(b, {{0, 0.0, 5.0}, {2, 1.0, 1.0}}, "other unchanged");
}

// Merging a group at once must give what merging one after the other gives:
// random indicators on scattered, overlapping elements of one storage.
TEST(VarBoundIndicator, MergingAGroupAtOnceEqualsMergingInTurn) {
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> element(0, 39), count(1, 6);
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    const Memory m("x", 40);
    for (int trial = 0; trial < 30; ++trial) {
        std::vector<VarBoundIndicator> group;
        // The extra 1 gives at least two members, so there is something to merge in each trial.
        for (int k = 0, n = count(gen) + 1; k < n; ++k) {
            std::vector<std::int32_t> at;
            for (int e = 0, size = count(gen); e < size; ++e) at.push_back(element(gen));
            // std::unique removes only neighbouring duplicates, so the sort must come first.
            std::sort(at.begin(), at.end());
            at.erase(std::unique(at.begin(), at.end()), at.end());
            std::vector<ElementBound> bounds;
            for (std::size_t e = 0; e < at.size(); ++e) {
                // Each record is consistent by itself, but bounds of different members may still
                // cross once intersected; both ways of merging must then keep the same crossed
                // pair.
                const double lo = value(gen), hi = lo + std::abs(value(gen));
                // Elements 0 and 3 lose their lower bound, 1 and 5 their upper one, and 2 and 4
                // keep both, so one-sided and two-sided bounds meet in the merges.
                bounds.push_back({static_cast<int>(e), e % 3 == 0 ? -1e30 : lo, e % 4 == 1 ? 1e30 : hi});
            }
            group.emplace_back(Var(m, kp::rangesFromIndices(at)), bounds);
        }
        VarBoundIndicator inTurn = group.front(), atOnce = group.front();
        std::vector<const VarBoundIndicator*> rest;
        for (std::size_t k = 1; k < group.size(); ++k) {
            inTurn.mergeWith(group[k]);
            // The pointers refer into group, which no longer grows here, so they stay valid until
            // the merge below.
            rest.push_back(&group[k]);
        }
        atOnce.mergeWithAll(rest);
        ASSERT_EQ(atOnce.vars[0].ranges(), inTurn.vars[0].ranges()) << "trial " << trial;
        ASSERT_EQ(atOnce.entries.size(), inTurn.entries.size()) << "trial " << trial;
        for (std::size_t e = 0; e < atOnce.entries.size(); ++e) {
            const BoundEntry &a = atOnce.entries[e], &b = inTurn.entries[e];
            EXPECT_EQ(a.element, b.element);
            EXPECT_EQ(a.hasLower, b.hasLower);
            EXPECT_EQ(a.hasUpper, b.hasUpper);
            // Intersecting only picks one of the given numbers and computes nothing new, so exact
            // equality is the right test.
            if (a.hasLower) { EXPECT_EQ(a.lower, b.lower); }
            if (a.hasUpper) { EXPECT_EQ(a.upper, b.upper); }
        }
    }
}

TEST(VarBoundIndicator, TextFormGroupsEqualBounds) {
    const Memory m("x", 3);
    const Var x(m);
    // Elements 0 and 1 have equal bounds and are printed as one range; element 2 differs and gets
    // a term of its own.
    VarBoundIndicator f(x, {{0, 1.0, 1e30}, {1, 1.0, 1e30}, {2, 0.0, 2.0}});
    const std::string first = Var(m, kp::IndexRangeList{{0, 2}}).toString();
    const std::string second = Var(m, kp::IndexRangeList{{2, 3}}).toString();
    EXPECT_EQ(text(f), "I( " + first + " >= 1), I( " + second + " IN [0, 2])");
    const Var s(Memory("s", 1));
    EXPECT_EQ(text(VarBoundIndicator(s, {{0, 3.0, 3.0}})), "I( " + s.toString() + " = 3)");
    EXPECT_EQ(text(VarBoundIndicator(s, {{0, -1e30, 4.0}})), "I( " + s.toString() + " <= 4)");
}

TEST(IndicatorBounds, EachIndicatorKindGivesItsInterval) {
    struct Case {
        int kind;
        double a, b, lo, hi;
    };
    // The interval solves the indicator's condition on a x - b. For the box, 0 <= 2 x - 1 <= 1
    // gives [0.5, 1], and a = -2 turns it into [-1, -0.5]. A kind that is no indicator, like
    // kAbsKind, gives the whole line, and an unsatisfiable condition gives the empty interval
    // (inf, -inf).
    const Case cases[] = {
        {kp::kIndBox01Kind, 2, 1, 0.5, 1.0},   {kp::kIndBox01Kind, -2, 1, -1.0, -0.5},
        {kp::kIndEq0Kind, 4, 2, 0.5, 0.5},     {kp::kIndGe0Kind, 2, 1, 0.5, kInf},
        {kp::kIndGe0Kind, -2, 1, -kInf, -0.5}, {kp::kIndLe0Kind, 2, 1, -kInf, 0.5},
        {kp::kIndLe0Kind, -2, 1, -0.5, kInf},  {kp::kAbsKind, 2, 1, -kInf, kInf},
        // a = 0: 0 x - b >= 0 holds everywhere for b = -1, nowhere for b = 1.
        {kp::kIndGe0Kind, 0, -1, -kInf, kInf}, {kp::kIndGe0Kind, 0, 1, kInf, -kInf},
    };
    for (const Case& c : cases) {
        kp::BasicPFun f(c.kind, Var(Memory("x", 1)));
        f.setScaleValue(c.a);
        f.setOffsetValue(c.b);
        const auto [lo, hi] = kp::indicatorBounds(f);
        EXPECT_EQ(lo, c.lo) << kp::basicKindName(c.kind) << " a=" << c.a << " b=" << c.b;
        EXPECT_EQ(hi, c.hi) << kp::basicKindName(c.kind) << " a=" << c.a << " b=" << c.b;
    }
}

}  // namespace
