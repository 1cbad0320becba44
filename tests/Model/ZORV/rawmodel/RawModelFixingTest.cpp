// Fixing variable elements in the raw model: conflicts with earlier values,
// what happens to each kind of piece, infeasible fixed parts, and the model
// meaning the same thing before and after at every point that takes the
// fixed values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "CAS/ScalarValue.h"
#include "CAS/linear/LinTerm.h"
#include "CAS/storage/IndexRange.h"
#include "Model/ZORV/ProximalLib/FixedPartVarProx.h"
#include "Model/ZORV/ProximalLib/QuadPFun.h"
#include "Model/ZORV/ProximalLib/indicators/VarBoundIndicator.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "matrices/Dense.h"
#include "runtime/SolveStatus.h"
#include "tests/Model/ZORV/RawModelTestSupport.h"

namespace {

using kp::BasicPFun;
using kp::Constraint;
using kp::FixedVarValues;
using kp::IndexRangeList;
using kp::Memory;
using kp::RawModel;
using kp::Var;
using rawmodel_test::Point;

// NaN compares unequal to every value, itself included, so a difference with it passes no "greater
// than tolerance" test and a stored NaN has to be recognised with std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Ranges are half open, so element(x, 2) covers [2, 3), which is x[2] alone. The tests key their
// fixed values with such one-element views.
Var element(const Memory& m, std::uint64_t i) { return Var(m, IndexRangeList{{i, i + 1}}); }
// The end e is excluded: part(x, 1, 3) holds x[1] and x[2].
Var part(const Memory& m, std::uint64_t b, std::uint64_t e) { return Var(m, IndexRangeList{{b, e}}); }

// The offset is subtracted inside the function, so basic(kAbsKind, x, 1.0) is |x - 1|. A zero
// offset leaves the piece with its default parameters instead of setting an explicit value.
std::shared_ptr<BasicPFun> basic(int kind, const Var& x, double offset = 0.0) {
    auto f = std::make_shared<BasicPFun>(kind, x);
    if (offset != 0.0) f->setOffsetValue(offset);
    return f;
}

// 0.5 z'Qz + q'z over the stacked elements of the variables, Q positive
// definite.
std::shared_ptr<kp::QuadPFun> quadratic(const std::vector<Var>& vars, std::mt19937& gen) {
    // Counts elements rather than variables, because Q and q are indexed by the position in the
    // stacked views, in the order of vars.
    int n = 0;
    for (const Var& v : vars) n += v.rows() * v.cols();
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> B(static_cast<std::size_t>(n * n)), Q(static_cast<std::size_t>(n * n), 0.0);
    for (double& e : B) e = u(gen);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = i == j ? 1.0 : 0.0;
            for (int k = 0; k < n; ++k) s += B[i + k * n] * B[j + k * n];
            Q[i + j * n] = s;
        }
    std::vector<double> q(static_cast<std::size_t>(n));
    for (double& e : q) e = u(gen);
    // The linear part is handed over as a 1 x n row, not as a column.
    return std::make_shared<kp::QuadPFun>(1.0, std::make_shared<trelm::DenseMat<double>>(n, n, Q),
                                          std::make_shared<trelm::DenseMat<double>>(1, n, q), vars);
}

// sum_k c_k x_k in [lo, hi].
Constraint sumIn(double lo, const std::vector<std::pair<double, Var>>& terms, double hi) {
    // Each term is a plain coefficient times a variable, and the two scalar bounds apply to the
    // sum. Use infinite bounds for a one-sided constraint.
    kp::Linear form;
    for (const auto& [c, v] : terms) form.addVarTerm(c, v);
    return Constraint(lo, std::move(form), hi);
}

// Sets the fixed values into a point.
void pin(Point& p, const FixedVarValues& values) {
    // Only the first index of each key is written, so a key must be a one-element view; further
    // elements of a longer one would keep their random values. The point must already hold values
    // for the memory.
    for (const auto& [v, x] : values) p[v.memory()][v.firstIndex()] = x;
}

}  // namespace

// Every case plants an earlier value directly in fixedValues and then fixes the same element
// again. Agreement is judged by the size of the difference, and a rejected call must leave both
// the model text and the stored value as they were.
TEST(RawModelFixVariables, AValueWithinTheToleranceOfTheEarlierOneIsNoConflict) {
    struct Case {
        const char* what;
        double earlier;
        double now;
        int status;
    };
    // The spacing of doubles near 1/3 is about 5.6e-17, so adding 1e-16 moves the value by two
    // steps, roughly 1.1e-16, and must still be accepted. A difference of 1e-8 is already a
    // conflict, so the tolerance has to lie between these two. NaN - 1 is NaN, which exceeds no
    // tolerance, hence status 0.
    const Case cases[] = {
        {"the same value", 0.0, 0.0, 0},
        {"a difference of 1e-30", 0.0, 1e-30, 0},
        // Two derivations of one value differ by their rounding only.
        {"1/3 against 2/6 shifted by a rounding", 1.0 / 3.0, 2.0 / 6.0 + 1e-16, 0},
        {"a difference of 1e-8", 0.0, 1e-8, kp::SOLVE_INFEASIBLE},
        {"a clear conflict", 2.0, 3.0, kp::SOLVE_INFEASIBLE},
        {"a NaN difference", kNaN, 1.0, 0},
    };
    const Memory s("s", 1);
    for (const Case& c : cases) {
        RawModel m;
        m.addObjective(basic(kp::kAbsKind, Var(s)));
        // Written straight into the map, without substituting it anywhere, so the piece still
        // holds s when fixVariables runs.
        m.fixedValues[Var(s)] = c.earlier;
        // The text has to be taken before the call, as it is the reference for the unchanged
        // model.
        const std::string before = rawmodel_test::text(m);
        EXPECT_EQ(m.fixVariables({{Var(s), c.now}}), c.status) << c.what;
        if (c.status != 0) {
            EXPECT_EQ(rawmodel_test::text(m), before) << c.what << ": a conflict changes nothing";
            EXPECT_TRUE(m.fixedValues.at(Var(s)) == c.earlier || std::isnan(c.earlier)) << c.what;
        }
    }
}

// One model carries a piece for each outcome: shrinking, substitution, wrapping, removal and no
// change. The structure is checked first, then the meaning at random points.
TEST(RawModelFixVariables, EachKindOfPieceTakesItsFixedElementsItsOwnWay) {
    std::mt19937 gen(11);
    const Memory x("x", 3), y("y", 2), s("s", 1), t("t", 1);
    RawModel m;
    m.addObjective(basic(kp::kAbsKind, Var(x), 1.0));           // loses x[0], keeps two elements
    m.addObjective(quadratic({part(x, 1, 3), Var(y)}, gen));    // substituted
    m.addObjective(std::make_shared<kp::VarBoundIndicator>(Var(y), 2, std::vector<double>{-5.0, -5.0}));  // wrapped
    m.addObjective(basic(kp::kAbsKind, Var(s), 2.0));           // fully fixed: gone
    m.addObjective(basic(kp::kSquareKind, Var(t)));             // untouched
    // The fixed elements add -1.5 + 0.5 = -1 here, which leaves 2t - 1 in [-10, 10] with t as the
    // only free element. The violation check below catches a fixed part that gets lost.
    m.addConstraint(sumIn(-10.0, {{1.0, element(x, 0)}, {1.0, Var(s)}, {2.0, Var(t)}}, 10.0));
    const FixedVarValues values{{element(x, 0), -1.5}, {Var(s), 0.5}, {element(y, 1), 0.25}};
    // The reference for all later comparisons, so it must be copied before anything is fixed.
    const RawModel before(m);

    ASSERT_EQ(m.fixVariables(values), 0);
    EXPECT_EQ(m.fixedValues.size(), 3u);
    // Five pieces went in and only |s - 2| lost all its elements.
    ASSERT_EQ(m.pieces.size(), 4u);
    int basics = 0, plain = 0, batch = 0, quadratics = 0;
    for (const kp::ProximalFunctionPtr& f : m.pieces) {
        // typeid compares the exact dynamic type, so a class derived from BasicPFun would not be
        // counted here.
        if (typeid(*f) == typeid(BasicPFun)) {
            ++basics;
            // The basic pieces that remain are the absolute value over x[1] and x[2], and the
            // square over t with one element.
            EXPECT_EQ(f->varSize(), f->firstVar().memory() == x ? 2 : 1) << "the absolute value keeps two elements";
        }
        if (typeid(*f) == typeid(kp::FixedPartVarProx)) ++plain;
        if (typeid(*f) == typeid(kp::FixedPartVarBatchProx)) ++batch;
        if (typeid(*f) == typeid(kp::QuadPFun)) ++quadratics;
        // A wrapper must list only its free elements in vars as well. An element left in place
        // would be treated as free by whoever reads vars, although its value is already settled.
        for (const Var& v : f->vars) {
            for (const auto& [fv, value] : values) {
                const bool holds = v.memory() == fv.memory() && kp::rangesContain(v.ranges(), fv.firstIndex());
                EXPECT_FALSE(holds) << "a piece still holds a fixed element";
            }
        }
    }
    EXPECT_EQ(basics, 2);
    EXPECT_EQ(plain, 0) << "the quadratic is not wrapped";
    EXPECT_EQ(quadratics, 1) << "the quadratic keeps its model, the fixed values substituted";
    EXPECT_EQ(batch, 1) << "the element-wise bound piece gets the element-wise wrapper";
    // |x0 - 1| at -1.5 and |s - 2| at 0.5 went into the constant, and the
    // quadratic's terms in the fixed y1 alone: its value where only y1 (its
    // fourth element) is not 0.
    const std::vector<double> onlyY1{0.0, 0.0, 0.0, 0.25};
    // The stacked order is x1, x2, y0, y1. With the first three at zero the cross terms vanish,
    // and what is left of the quadratic is 0.5 * Q33 * 0.25^2 + q3 * 0.25. The cross terms belong
    // in the reduced linear part instead. The bound piece adds nothing, as 0.25 lies inside its
    // bounds.
    EXPECT_NEAR(m.constant, 2.5 + 1.5 + before.pieces[1]->valueOp()(onlyY1.data()), 1e-12);

    // The two models agree only where the point takes the fixed values, so each random point is
    // pinned before it is restricted to the memories the reduced model still uses; s, for example,
    // is gone from it.
    for (int k = 0; k < 20; ++k) {
        Point p = rawmodel_test::randomPoint({x, y, s, t}, gen);
        pin(p, values);
        const Point reduced = rawmodel_test::restrictedTo(p, m.memorySet());
        EXPECT_NEAR(rawmodel_test::objectiveAt(m, reduced), rawmodel_test::objectiveAt(before, p), 1e-9);
        EXPECT_NEAR(rawmodel_test::violationAt(m, reduced), rawmodel_test::violationAt(before, p), 1e-9);
    }
    EXPECT_EQ(before.pieces.size(), 5u) << "the source model's pieces are not changed";
}

// A quadratic piece stays a quadratic over its free elements (the block
// operators solve it through its linear system, it has no proximal map to
// wrap), and the model means the same at every point with the fixed values:
// Q need not be symmetric, q may be one value for every element or absent,
// and the weight scales the substituted constant too.
TEST(RawModelFixVariables, AQuadraticPieceGetsItsFixedValuesSubstituted) {
    const Memory x("x", 4), y("y", 2);
    struct Case {
        const char* what;
        bool symmetric;
        int linear;  // 0 none, 1 one value for all, 2 one per element
        double weight;
        FixedVarValues values;
    };
    // With four elements in x and two in y, the cases leave 5, 4, 5 and 1 elements free. Fixing
    // y[1] hits stacked position 5, so a mistake in the offset of the second variable shows up.
    const std::vector<Case> cases = {
        {"one element of a symmetric Q", true, 2, 1.0, {{element(x, 1), 0.75}}},
        {"two elements of a non-symmetric Q", false, 2, 1.0, {{element(x, 0), -2.0}, {element(y, 1), 3.0}}},
        {"a broadcast q and a weight", false, 1, 2.5, {{element(x, 3), 1.5}}},
        {"no q, all but one element", true, 0, 0.5,
         {{element(x, 0), 1.0}, {element(x, 1), -1.0}, {element(x, 2), 2.0}, {element(y, 0), 0.5},
          {element(y, 1), -0.25}}},
    };
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int n = 6;
        // Q is random and need not be positive definite, because this test only evaluates the
        // quadratic and never minimises it.
        std::vector<double> Q(static_cast<std::size_t>(n * n));
        for (double& e : Q) e = u(gen);
        // Mirrors the upper triangle into the lower one. Without this step Q stays non-symmetric,
        // and a fixed value v at position f then adds 0.5 * (Q_if + Q_fi) * v to the linear
        // coefficient of a free element i; using one of the two entries alone would be wrong.
        if (c.symmetric)
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < i; ++j) Q[i + j * n] = Q[j + i * n];
        // Stays null when linear is 0, which is the case of a quadratic without a linear part.
        kp::ValuePtr q;
        // A 1 x 1 value stands for the same coefficient on all six elements, so the reduced piece
        // must not lose or repeat it.
        if (c.linear == 1) q = std::make_shared<trelm::DenseMat<double>>(1, 1, std::vector<double>{0.7});
        if (c.linear == 2) {
            std::vector<double> v(static_cast<std::size_t>(n));
            for (double& e : v) e = u(gen);
            q = std::make_shared<trelm::DenseMat<double>>(1, n, v);
        }
        const std::vector<Var> vars{Var(x), Var(y)};
        RawModel m;
        m.addObjective(
            std::make_shared<kp::QuadPFun>(c.weight, std::make_shared<trelm::DenseMat<double>>(n, n, Q), q, vars));
        const RawModel before(m);
        ASSERT_EQ(m.fixVariables(c.values), 0);
        ASSERT_EQ(m.pieces.size(), 1u);
        ASSERT_EQ(typeid(*m.pieces[0]), typeid(kp::QuadPFun));
        // Subtracting the number of values works only because each key covers one element: 6 - 5 =
        // 1 in the last case.
        EXPECT_EQ(m.pieces[0]->varSize(), n - static_cast<int>(c.values.size()));
        // The reduced piece keeps its weight as a factor, so the constant split off from it has to
        // be multiplied by the weight. With x[3] = 1.5, q = 0.7 and weight 2.5 that constant is
        // 2.5 * (1.125 * Q33 + 1.05).
        EXPECT_DOUBLE_EQ(m.pieces[0]->weight, c.weight);
        for (int k = 0; k < 10; ++k) {
            Point p = rawmodel_test::randomPoint({x, y}, gen);
            pin(p, c.values);
            const Point reduced = rawmodel_test::restrictedTo(p, m.memorySet());
            EXPECT_NEAR(rawmodel_test::objectiveAt(m, reduced), rawmodel_test::objectiveAt(before, p), 1e-12);
        }
    }
}

// The fixed part of a piece is evaluated at its values, and a result that is infinite or NaN makes
// the model infeasible.
TEST(RawModelFixVariables, AFixedPartOutsideThePiecesDomainMakesTheModelInfeasible) {
    const Memory s("s", 1), x("x", 3);
    struct Case {
        const char* what;
        kp::ProximalFunctionPtr piece;
        FixedVarValues values;
        int status;
    };
    // One element outside is enough: in the bounds case only x[0] = 2 exceeds 1. In the wrapper
    // case x[0] and x[1] are already held at 0 by a single entry, so fixing x[2] at 4 leaves
    // nothing free and the inner bounds are judged at (0, 0, 4).
    const Case cases[] = {
        {"s >= 0 fixed at -1", basic(kp::kIndGe0Kind, Var(s)), {{Var(s), -1.0}}, kp::SOLVE_INFEASIBLE},
        {"s >= 0 fixed at 1", basic(kp::kIndGe0Kind, Var(s)), {{Var(s), 1.0}}, 0},
        {"-log s fixed at 0", basic(kp::kNegLogKind, Var(s)), {{Var(s), 0.0}}, kp::SOLVE_INFEASIBLE},
        {"a square fixed at NaN", basic(kp::kSquareKind, Var(s)), {{Var(s), kNaN}}, kp::SOLVE_INFEASIBLE},
        {"x >= 0 with x[1] fixed at -1", basic(kp::kIndGe0Kind, Var(x)), {{element(x, 1), -1.0}},
         kp::SOLVE_INFEASIBLE},
        {"bounds x <= 1 with every element fixed above",
         std::make_shared<kp::VarBoundIndicator>(Var(x), 1, std::vector<double>{1.0, 1.0, 1.0}),
         {{element(x, 0), 2.0}, {element(x, 1), 0.0}, {element(x, 2), 0.0}},
         kp::SOLVE_INFEASIBLE},
        {"a wrapper whose last free element is fixed outside",
         std::make_shared<kp::FixedPartVarProx>(
             std::make_shared<kp::VarBoundIndicator>(Var(x), 1, std::vector<double>{1.0, 1.0, 1.0}),
             kp::FixedVarList{{part(x, 0, 2), 0.0}}),
         {{element(x, 2), 4.0}},
         kp::SOLVE_INFEASIBLE},
    };
    for (const Case& c : cases) {
        RawModel m;
        m.addObjective(c.piece);
        EXPECT_EQ(m.fixVariables(c.values), c.status) << c.what;
        // Holds for the infeasible cases too: an infinite or NaN value is reported through the
        // status and must not reach the constant.
        EXPECT_FALSE(std::isinf(m.constant) || std::isnan(m.constant)) << c.what << ": " << m.constant;
    }
}

// Once s is fixed, the first constraint has no free element and can be decided at once, while the
// second keeps t.
TEST(RawModelFixVariables, FixingEveryElementOfAConstraintChecksIt) {
    const Memory s("s", 1), t("t", 1);
    // For s = 1 the first constraint holds and the second becomes t in [-2, 0]; for s = 5 the
    // first one fails, since 5 > 2. The cast to int gives both pairs the same type, which the
    // braced list needs.
    for (const auto& [value, status] : {std::pair{1.0, 0}, std::pair{5.0, int(kp::SOLVE_INFEASIBLE)}}) {
        RawModel m;
        m.addObjective(basic(kp::kSquareKind, Var(t)));
        m.addConstraint(sumIn(0.0, {{1.0, Var(s)}}, 2.0));
        m.addConstraint(sumIn(-1.0, {{1.0, Var(s)}, {1.0, Var(t)}}, 1.0));
        EXPECT_EQ(m.fixVariables({{Var(s), value}}), status) << value;
    }
}

// Both wrappers start with one fixed element and get a second. They differ in how the result is
// built: a new wrapper around the same inner piece, or a wrapper around the wrapper.
TEST(RawModelWrapFixedParts, APlainWrapperIsSetUpAgainAndAnElementWiseOneWrappedOnceMore) {
    const Memory x("x", 3), y("y", 3);
    std::mt19937 gen(2);
    auto plain = std::make_shared<kp::FixedPartVarProx>(quadratic({Var(x)}, gen), kp::FixedVarList{{element(x, 0), 1.0}});
    auto batch = std::make_shared<kp::FixedPartVarBatchProx>(basic(kp::kAbsKind, Var(y)),
                                                             kp::FixedVarList{{element(y, 0), 1.0}});
    RawModel m;
    m.addObjective(plain);
    m.addObjective(batch);
    // Maps a memory to element indices and their values: x[1] = 2 and y[2] = 3.
    const kp::FixedValueMap values{{x, {{1, 2.0}}}, {y, {{2, 3.0}}}};
    // The return value sums up the pieces that lost their last free element. Here x[2] and y[1]
    // stay free, so it is zero.
    EXPECT_EQ(m.wrapFixedParts(values), 0.0);
    ASSERT_EQ(m.pieces.size(), 2u);

    ASSERT_EQ(typeid(*m.pieces[0]), typeid(kp::FixedPartVarProx));
    const auto& again = static_cast<const kp::FixedPartVarProx&>(*m.pieces[0]);
    EXPECT_NE(m.pieces[0].get(), plain.get()) << "the wrapper is cloned, never changed in place";
    // Sharing the inner quadratic shows that the wrappers are not nested: the new layout lists
    // x[0] and x[1] together and leaves x[2].
    EXPECT_EQ(again.inner, plain->inner);
    EXPECT_EQ(again.layout.fixed.size(), 2u);
    EXPECT_EQ(again.varSize(), 1);
    // The wrapper that the test still holds keeps its single fixed element, so other holders of it
    // see no change.
    EXPECT_EQ(plain->layout.fixed.size(), 1u);

    ASSERT_EQ(typeid(*m.pieces[1]), typeid(kp::FixedPartVarBatchProx));
    const auto& outer = static_cast<const kp::FixedPartVarBatchProx&>(*m.pieces[1]);
    // The outer layer fixes y[2], the inner one still fixes y[0], and only y[1] is free.
    EXPECT_EQ(typeid(*outer.inner), typeid(kp::FixedPartVarBatchProx));
    EXPECT_EQ(outer.varSize(), 1);
}

TEST(RawModelWrapFixedParts, PiecesLeftWithoutElementsGoWithTheirValue) {
    const Memory x("x", 2);
    RawModel m;
    // |x0| + |x1| at (1, -3) and nothing free.
    m.addObjective(std::make_shared<kp::FixedPartVarBatchProx>(basic(kp::kAbsKind, Var(x)),
                                                               kp::FixedVarList{{element(x, 0), 1.0}, {element(x, 1), -3.0}}));
    m.addObjective(basic(kp::kAbsKind, Var(Memory("z", 2))));
    // No new values are given, yet a piece with nothing free is still removed and its value |1| +
    // |-3| = 4 is handed back to the caller.
    EXPECT_DOUBLE_EQ(m.wrapFixedParts({}), 4.0);
    ASSERT_EQ(m.pieces.size(), 1u);
    EXPECT_EQ(m.pieces[0]->varSize(), 2);
}

TEST(RawModelFixedValuesOf, ReadsTheElementsInRangeOrderAndNamesAMissingOne) {
    const Memory x("x", 4);
    const kp::FixedValueMap values{{x, {{0, 1.0}, {2, 3.0}, {3, 4.0}}}};
    // Values follow the ranges as written, [2, 4) before [0, 1), and are not sorted by index. This
    // keeps them aligned with the element order of the view.
    EXPECT_EQ(RawModel::fixedValuesOf(values, {Var(x, IndexRangeList{{2, 4}, {0, 1}})}), (std::vector<double>{3, 4, 1}));
    try {
        // An unknown memory fails in the outer map and a missing element in the inner one, and the
        // two messages tell them apart. The texts are compared exactly, so a change of wording
        // breaks this test.
        RawModel::fixedValuesOf(values, {Var(Memory("y", 2))});
        ADD_FAILURE() << "no value for y";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid map<K, T> key");
    }
    try {
        RawModel::fixedValuesOf(values, {Var(x)});
        ADD_FAILURE() << "no value for x[1]";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid unordered_map<K, T> key");
    }
}

TEST(RawModelFixedElementsOf, ListsTheFixedElementsInsideTheVariablesOnly) {
    const Memory x("x", 5);
    const kp::FixedValueMap values{{x, {{0, 1.0}, {2, 3.0}, {4, 5.0}}}};
    // The view covers indices 1 to 3, so the fixed elements 0 and 4 fall outside. A memory without
    // fixed values is skipped here, whereas fixedValuesOf throws for it.
    const kp::FixedElementList list = RawModel::fixedElementsOf({part(x, 1, 4), Var(Memory("y", 2))}, values);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].first, element(x, 2));
    EXPECT_EQ(list[0].second, 3.0);
}

TEST(RawModelSubstituteFixedInObjective, ABasicPieceGivesItsFixedTermsAndItsRestGoesLast) {
    const Memory x("x", 3), z("z", 2);
    for (const bool allFixed : {false, true}) {
        RawModel m;
        m.addObjective(basic(kp::kAbsKind, Var(x), 1.0));  // |x_i - 1|
        m.addObjective(basic(kp::kSquareKind, Var(z)));
        // The index sets say which elements to take out and the map gives their values, so both
        // have to name the same elements; the branch below extends them together.
        kp::FixedValueMap values{{x, {{1, 4.0}}}};
        kp::FixedIndexSets sets{{x, {1}}};
        if (allFixed) {
            values[x].insert({{0, -1.0}, {2, 1.5}});
            sets[x].insert({0, 2});
        }
        ASSERT_EQ(m.substituteFixedInObjective(sets, values), 0);
        // |4 - 1|, and with every element fixed also |-1 - 1| + |1.5 - 1|.
        EXPECT_DOUBLE_EQ(m.constant, allFixed ? 5.5 : 3.0);
        ASSERT_EQ(m.pieces.size(), allFixed ? 1u : 2u);
        // The piece on x was added first. Its remainder is appended at the end, which moves the
        // piece on z to the front.
        EXPECT_EQ(m.pieces.front()->firstVar().memory(), z);
        if (allFixed) continue;
        const auto& rest = dynamic_cast<const BasicPFun&>(*m.pieces.back());
        // Taking out the middle element leaves a view of two separate ranges.
        EXPECT_EQ(rest.firstVar().ranges(), (IndexRangeList{{0, 1}, {2, 3}}));
        EXPECT_EQ(rest.kind, kp::kAbsKind);
    }
}

TEST(RawModelFixVariables, AnEmptyInputStillFoldsPiecesWithoutElementsAndChecksTheConstraints) {
    const Memory x("x", 2);
    for (const bool crossed : {false, true}) {
        RawModel m;
        // |1| + |-3| with nothing free.
        m.addObjective(std::make_shared<kp::FixedPartVarBatchProx>(
            basic(kp::kAbsKind, Var(x)), kp::FixedVarList{{element(x, 0), 1.0}, {element(x, 1), -3.0}}));
        m.addObjective(basic(kp::kSquareKind, Var(Memory("z", 1))));
        const Memory w("w", 2);
        // Element-wise bounds: normally w[0] is in [-1, 0] and w[1] in [0, 1]. When crossed, w[0]
        // would have to lie in [1, 0], which is empty although w itself is not fixed.
        m.addConstraint(Constraint(kp::makeOneColMatrixValue({crossed ? 1.0 : -1.0, 0.0}), kp::Linear(Var(w)),
                                   kp::makeOneColMatrixValue({0.0, 1.0})));
        EXPECT_EQ(m.fixVariables({}), crossed ? kp::SOLVE_INFEASIBLE : 0);
        EXPECT_TRUE(m.fixedValues.empty());
        // Expected in both runs, so the folding of |1| + |-3| takes place even when the
        // constraints turn out to be infeasible.
        EXPECT_DOUBLE_EQ(m.constant, 4.0);
        EXPECT_EQ(m.pieces.size(), 1u);
    }
}
