// Bound propagation: single-variable bounds of one-element storages meet in
// one interval, forced values leave the model and come back after the
// solve, and contradictions end the presolve with status 2.  Random models
// are presolved and a known point of the reduced model post-solved: the
// recovered point must be feasible for the original model and have the
// same objective.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "CAS/ScalarValue.h"
#include "CAS/linear/LinTerm.h"
#include "CAS/storage/IndexRange.h"
#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/ProximalLib/QuadPFun.h"
#include "Model/ZORV/ProximalLib/indicators/VarBoundIndicator.h"
#include "Model/ZORV/SolveDriver.h"
#include "Model/ZORV/presolve/PresolveSteps.h"
#include "Model/ZORV/presolve/PropagateTrans.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "matrices/Dense.h"
#include "runtime/SolveStatus.h"
#include "runtime/SolverParams.h"
#include "tests/Model/ZORV/BipartiteModels.h"
#include "tests/Model/ZORV/RawModelTestSupport.h"

namespace {

using kp::BasicPFun;
using kp::Constraint;
using kp::IndexRangeList;
using kp::Memory;
using kp::PropagateTrans;
using kp::RawModel;
using kp::Var;
using rawmodel_test::Point;

// As a bound it means that the side is open, so sumIn(3, {{1, x}}, kInf) says just x >= 3.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Ranges are half-open, so element i is {i, i + 1}. The tests also use the result as a key into
// step.fixed, which therefore has to hold fixed vector elements in this same one-element form.
Var element(const Memory& m, std::uint64_t i) { return Var(m, IndexRangeList{{i, i + 1}}); }

// sum_k c_k x_k in [lo, hi].
Constraint sumIn(double lo, const std::vector<std::pair<double, Var>>& terms, double hi) {
    kp::Linear form;
    for (const auto& [c, v] : terms) form.addVarTerm(c, v);
    // The limits belong to the weighted sum and not to the variable: sumIn(1, {{2, s}}, 6) puts s
    // itself in [0.5, 3].
    return Constraint(lo, std::move(form), hi);
}

// The offset is subtracted after scaling: scale 2 and offset 6 with kIndEq0Kind mean 2s - 6 = 0,
// and offset -5 with kIndGe0Kind means y >= -5. The setters are called only for values that differ
// from the defaults 1 and 0.
std::shared_ptr<BasicPFun> basic(int kind, const Var& x, double scale = 1.0, double offset = 0.0) {
    auto f = std::make_shared<BasicPFun>(kind, x);
    if (scale != 1.0) f->setScaleValue(scale);
    if (offset != 0.0) f->setOffsetValue(offset);
    return f;
}

// The bound constraints on x left in the model, as (lo, hi) of x itself.
std::vector<std::pair<double, double>> boundsOn(const RawModel& m, const Var& x) {
    std::vector<std::pair<double, double>> out;
    for (const Constraint& c : m.constraints) {
        const std::set<Var> vars = c.varSet();
        // Constraints that couple x with another variable are skipped, as they give no interval
        // for x alone.
        if (vars.size() != 1 || !(*vars.begin() == x)) continue;
        // Only the first term and the entry (0, 0) of the limits are read, which is enough for a
        // one-element x with a single scalar coefficient. That coefficient must not be zero.
        const double a = c.form.terms.front().scalarCoef();
        double lo = c.lo->at(0, 0) / a, hi = c.hi->at(0, 0) / a;
        // Dividing by a negative coefficient turns the interval round: 1 <= -2s <= 6 first gives
        // (-0.5, -3) and after the swap (-3, -0.5).
        if (a < 0) std::swap(lo, hi);
        out.emplace_back(lo, hi);
    }
    return out;
}

// s is the only element of its storage, which makes it eligible for the merging of scalar bounds.
class PropagateTransTest : public ::testing::Test {
protected:
    Memory sm{"s", 1};
    Var s{sm};
    SolverParams params;
};

}  // namespace

struct BoundCase {
    const char* what;
    std::vector<Constraint> constraints;
    std::vector<kp::ProximalFunctionPtr> pieces;
    int status;
    // Empty means that s must stay a variable. Otherwise it is the exact value expected both in
    // step.fixed and in the solution after postsolve.
    std::optional<double> fixedTo;
    // The list is compared exactly, so several bounds on s must have been merged into one. It is
    // empty when s is fixed and when an indicator piece alone carries the bound.
    std::vector<std::pair<double, double>> bounds;  // what stays on s
};

TEST_F(PropagateTransTest, TheBoundsOfAScalarMeetInOneIntervalOrFixIt) {
    // The cases go from one interval to several. For example, 2s >= 8 means s >= 4, which meets
    // [0, 4] in the single point 4 and fixes s there; s >= 3 with s <= 2 leaves nothing and is
    // infeasible.
    const BoundCase cases[] = {
        {"1 <= 2s <= 6", {sumIn(1, {{2, s}}, 6)}, {}, 0, {}, {{0.5, 3.0}}},
        {"1 <= -2s <= 6", {sumIn(1, {{-2, s}}, 6)}, {}, 0, {}, {{-3.0, -0.5}}},
        {"s >= 1 alone", {sumIn(1, {{1, s}}, kInf)}, {}, 0, {}, {{1.0, kInf}}},
        {"-s >= 1 alone", {sumIn(1, {{-1, s}}, kInf)}, {}, 0, {}, {{-kInf, -1.0}}},
        {"s >= 2 and s <= 2", {sumIn(2, {{1, s}}, kInf), sumIn(-kInf, {{1, s}}, 2)}, {}, 0, 2.0, {}},
        {"s in [0, 4] and 2s >= 8", {sumIn(0, {{1, s}}, 4), sumIn(8, {{2, s}}, kInf)}, {}, 0, 4.0, {}},
        {"s >= 3 and s <= 2", {sumIn(3, {{1, s}}, kInf), sumIn(-kInf, {{1, s}}, 2)}, {}, kp::SOLVE_INFEASIBLE, {}, {}},
        {"3 <= s <= 2", {sumIn(3, {{1, s}}, 2)}, {}, kp::SOLVE_INFEASIBLE, {}, {}},
        {"indicators s >= 0 and s <= -1", {}, {basic(kp::kIndGe0Kind, s), basic(kp::kIndLe0Kind, s, 1.0, -1.0)},
         kp::SOLVE_INFEASIBLE, {}, {}},
        {"indicators s >= 0 and s <= 0", {}, {basic(kp::kIndGe0Kind, s), basic(kp::kIndLe0Kind, s)}, 0, 0.0, {}},
        {"the indicator s >= 0 alone keeps imposing it", {}, {basic(kp::kIndGe0Kind, s)}, 0, {}, {}},
        {"the indicator s >= 0 and s <= 5", {sumIn(-kInf, {{1, s}}, 5)}, {basic(kp::kIndGe0Kind, s)}, 0, {}, {{0.0, 5.0}}},
    };
    for (const BoundCase& c : cases) {
        RawModel m;
        // This piece keeps s in the objective in all cases, so when s is fixed the step must also
        // take it out of a piece, not just drop its bounds.
        m.addObjective(basic(kp::kSquareKind, s, 1.0, 0.5));
        for (const auto& f : c.pieces) m.addObjective(f);
        m.addConstraints(c.constraints);
        PropagateTrans step;
        ASSERT_TRUE(step.check(m, params)) << c.what;
        ASSERT_EQ(step.run(m, params), c.status) << c.what;
        // After a contradiction only the status counts; nothing is asked of the model left behind.
        if (c.status != 0) continue;
        if (c.fixedTo) {
            ASSERT_EQ(step.fixed.size(), 1u) << c.what;
            EXPECT_EQ(step.fixed.at(s), *c.fixedTo) << c.what;
            EXPECT_TRUE(m.memorySet().empty()) << c.what << ": s has left the model";
            // The solution starts without any value for s, so the one found after postsolve must
            // come from the step's own record.
            kp::KPSolution sol;
            sol.status = kp::SOLVE_OPT_SUCCESS;
            step.postsolve(sol);
            EXPECT_EQ(sol.scalarValues.at(sm), *c.fixedTo) << c.what;
        } else {
            EXPECT_TRUE(step.fixed.empty()) << c.what;
        }
        EXPECT_EQ(boundsOn(m, s), c.bounds) << c.what;
        // Whatever stays must still keep s where the bounds say.
        for (const auto& f : m.pieces) {
            const auto* b = dynamic_cast<const BasicPFun*>(f.get());
            if (b != nullptr && b->kind == kp::kIndGe0Kind) {
                // Once s >= 0 has been merged into a constraint such as 0 <= s <= 5, the indicator
                // has to go. It may stay only when no bound constraint is left on s.
                EXPECT_TRUE(c.bounds.empty()) << c.what << ": said twice";
            }
        }
    }
}

// Only check is called here, not run: it decides from the constraints and pieces whether the step
// is worth running at all.
TEST_F(PropagateTransTest, HasWorkOnlyWhereAScalarIsBoundedOrAnElementPinned) {
    const Memory x("x", 3), t("t", 1);
    struct Case {
        const char* what;
        std::vector<Constraint> constraints;
        std::vector<kp::ProximalFunctionPtr> pieces;
        bool work;
    };
    // A bound counts only if its one variable is a whole one-element storage. Elements of larger
    // storages count only through a bound piece whose two limits practically coincide: 2 and 2 +
    // 1e-9 pin the element, 2 and 3 do not.
    const Case cases[] = {
        {"a bound on a one-element storage", {sumIn(0, {{2, s}}, 1)}, {}, true},
        {"a bound on two scalars", {sumIn(0, {{1, s}, {1, Var(t)}}, 1)}, {}, false},
        {"a bound on one element of a larger storage", {sumIn(0, {{1, element(x, 1)}}, 1)}, {}, false},
        {"an indicator on a scalar", {}, {basic(kp::kIndGe0Kind, s)}, true},
        {"an absolute value on a scalar", {}, {basic(kp::kAbsKind, s)}, false},
        {"an indicator on a vector", {}, {basic(kp::kIndGe0Kind, Var(x))}, false},
        {"a bound piece pinning an element",
         {},
         {std::make_shared<kp::VarBoundIndicator>(Var(x), std::vector<kp::ElementBound>{{1, 2.0, 2.0 + 1e-9}})},
         true},
        {"a bound piece pinning nothing",
         {},
         {std::make_shared<kp::VarBoundIndicator>(Var(x), std::vector<kp::ElementBound>{{1, 2.0, 3.0}})},
         false},
    };
    for (const Case& c : cases) {
        RawModel m;
        for (const auto& f : c.pieces) m.addObjective(f);
        m.addConstraints(c.constraints);
        EXPECT_EQ(kp::makePropagateTrans()->check(m, params), c.work) << c.what;
    }
}

// One fixing has to lead to the next: 2 x1 = 4 gives x1 = 2, putting that into x1 + y = 3 leaves y
// = 1, and y = 1 agrees with y >= -5. Both equalities then vanish, and only the constraint on x0
// and x2 remains.
TEST_F(PropagateTransTest, AOneTermEqualityFixesItsElementAndTheConstraintsItMeetsFollow) {
    const Memory x("x", 3), y("y", 1);
    RawModel m;
    m.addObjective(basic(kp::kAbsKind, Var(x), 1.0, 0.25));
    m.addObjective(basic(kp::kSquareKind, Var(y)));
    // y >= -5: a scalar bound, which gives the step its work.
    m.addObjective(basic(kp::kIndGe0Kind, Var(y), 1.0, -5.0));
    m.addConstraint(sumIn(4, {{2, element(x, 1)}}, 4));
    m.addConstraint(sumIn(3, {{1, element(x, 1)}, {1, Var(y)}}, 3));
    m.addConstraint(sumIn(-1, {{1, element(x, 0)}, {1, element(x, 2)}}, 1));
    // This keeps the model with all its variables, because the recovered point must be judged by
    // constraints and pieces that the step removes.
    const RawModel before(m);

    PropagateTrans step;
    ASSERT_TRUE(step.check(m, params));
    ASSERT_EQ(step.run(m, params), 0);
    ASSERT_EQ(step.fixed.size(), 2u);
    EXPECT_EQ(step.fixed.at(element(x, 1)), 2.0);
    EXPECT_EQ(step.fixed.at(Var(y)), 1.0) << "x1 + y = 3 became a bound on y";
    EXPECT_EQ(m.constraints.size(), 1u);

    // The solver only sees x0 and x2; post-solving fills in the rest.
    const double nan = std::nan("");
    // NaN stands at x1, which the reduced model must no longer use. If a piece still read it, the
    // objective would be NaN and the comparison at the end would fail.
    const Point reduced{{x, {0.5, nan, -0.25}}};
    kp::KPSolution sol = rawmodel_test::solutionOf(reduced, kp::SOLVE_OPT_SUCCESS);
    step.postsolve(sol);
    const Point recovered = rawmodel_test::pointIn(sol, before.memorySet());
    EXPECT_EQ(recovered.at(x), (std::vector<double>{0.5, 2.0, -0.25}));
    EXPECT_EQ(recovered.at(y), (std::vector<double>{1.0}));
    // The violation can be exactly zero because the numbers are exact in binary: 2 * 2 = 4, 2 + 1
    // = 3, and 0.5 - 0.25 lies within [-1, 1].
    EXPECT_EQ(rawmodel_test::violationAt(before, recovered), 0.0);
    EXPECT_NEAR(rawmodel_test::objectiveAt(before, recovered), rawmodel_test::objectiveAt(m, reduced), 1e-12);
}

// The column (1, 2) times s gives two equations for one scalar. With right-hand side (1, 2) both
// rows say s = 1; with (1, 3) they say 1 and 1.5, which no s can meet.
TEST_F(PropagateTransTest, AStackedOneTermEqualityFixesItsScalarWhenItsRowsAgree) {
    // The cast gives both pairs the same type, which the braced list needs for its element type to
    // be deduced.
    for (const auto& [rhs, status] : {std::pair{std::vector<double>{1, 2}, 0},
                                      std::pair{std::vector<double>{1, 3}, int(kp::SOLVE_INFEASIBLE)}}) {
        RawModel m;
        m.addObjective(basic(kp::kSquareKind, s));
        // The bound s >= -10 is loose enough not to influence either outcome.
        m.addObjective(basic(kp::kIndGe0Kind, s, 1.0, -10.0));
        const kp::ValuePtr b = kp::makeOneColMatrixValue(rhs);
        // The same value b is passed as lower and upper limit, which makes the constraint an
        // equality in each row.
        m.addConstraint(Constraint(b, kp::Linear(std::vector<kp::LinTerm>{kp::LinTerm(1.0, kp::makeOneColMatrixValue({1, 2}), s)}), b));
        PropagateTrans step;
        ASSERT_EQ(step.run(m, params), status) << rhs[1];
        if (status == 0) {
            EXPECT_EQ(step.fixed.at(s), 1.0);
        }
    }
}

TEST_F(PropagateTransTest, AOneTermEqualityOverSeveralElementsStaysInTheModel) {
    // 2 r = 4 on a 1 x 2 row says r0 = r1 = 2; fixing r0 alone would lose r1.
    const Memory r("r", 2);
    RawModel m;
    m.addObjective(basic(kp::kSquareKind, Var(r)));
    m.addObjective(basic(kp::kIndGe0Kind, s));
    // The variable has a single term but two elements, so one term is not enough to fix it; the
    // step must also look at how many elements the term covers.
    m.addConstraint(sumIn(4, {{2, Var(r, 1, 2)}}, 4));
    PropagateTrans step;
    ASSERT_EQ(step.run(m, params), 0);
    EXPECT_TRUE(step.fixed.empty());
    ASSERT_EQ(m.constraints.size(), 1u);
    EXPECT_EQ(rawmodel_test::violationOf(m.constraints[0], {{r, {2.0, 2.0}}}), 0.0);
    // The second point is right in r0 and wrong in r1, so it shows that the surviving constraint
    // still holds r1 to 2.
    EXPECT_GT(rawmodel_test::violationOf(m.constraints[0], {{r, {2.0, 5.0}}}), 0.0);
}

// No constraint is involved here: the value comes from an indicator piece alone, as 6 / 2 = 3.
// Both pieces then depend on nothing but s and must leave the model.
TEST_F(PropagateTransTest, AScalarEqualityIndicatorFixesItsVariable) {
    RawModel m;
    m.addObjective(basic(kp::kIndEq0Kind, s, 2.0, 6.0));  // 2s - 6 = 0
    m.addObjective(basic(kp::kAbsKind, s));
    PropagateTrans step;
    ASSERT_TRUE(step.check(m, params));
    ASSERT_EQ(step.run(m, params), 0);
    EXPECT_EQ(step.fixed.at(s), 3.0);
    EXPECT_TRUE(m.pieces.empty());
    EXPECT_DOUBLE_EQ(m.constant, 3.0) << "|3| went into the constant";
}

TEST_F(PropagateTransTest, PassesOnTheInfeasibilityOfTheFixingItRuns) {
    // s is forced to -1 by its bounds, where -log s has no value; the
    // pinned element z0 = 1 breaks 5 <= 2 z0 <= 6.
    const Memory z("z", 2);
    struct Case {
        const char* what;
        // Each case fills an empty model, so that no bound or piece carries over from the other.
        std::function<void(RawModel&)> build;
    };
    const Case cases[] = {
        {"a piece fixed outside its domain",
         [&](RawModel& m) {
             // The limits s >= -1 and s <= -1 agree with each other, so the contradiction only
             // shows when the value is put into this piece.
             m.addObjective(basic(kp::kNegLogKind, s));
             m.addConstraint(sumIn(-1, {{1, s}}, kInf));
             m.addConstraint(sumIn(-kInf, {{1, s}}, -1));
         }},
        {"a constraint broken by a pinned element",
         [&](RawModel& m) {
             // Equal limits pin z0 to 1, which makes 2 z0 = 2 and misses the interval [5, 6]. The
             // other element of z stays free.
             m.addObjective(std::make_shared<kp::VarBoundIndicator>(Var(z), std::vector<kp::ElementBound>{{0, 1.0, 1.0}}));
             m.addConstraint(sumIn(5, {{2, element(z, 0)}}, 6));
         }},
    };
    for (const Case& c : cases) {
        RawModel m;
        c.build(m);
        PropagateTrans step;
        ASSERT_TRUE(step.check(m, params)) << c.what;
        EXPECT_EQ(step.run(m, params), kp::SOLVE_INFEASIBLE) << c.what;
        // Infeasibility is to be reported by the status; the infinite value of a piece outside its
        // domain must not end up in the objective constant.
        EXPECT_FALSE(std::isinf(m.constant)) << c.what;
    }
}

// The limits are crossed within one constraint, row by row (1 > 0, 2 > 1, 3 > 2), and on a storage
// of three elements, so this is not found by merging the bounds of scalars.
TEST_F(PropagateTransTest, BoundsCrossedOnEveryElementAreInfeasible) {
    const Memory x("x", 3);
    RawModel m;
    m.addObjective(basic(kp::kSquareKind, Var(x)));
    m.addObjective(basic(kp::kIndGe0Kind, s));
    m.addConstraint(Constraint(kp::makeOneColMatrixValue({1, 2, 3}), kp::Linear(Var(x)),
                               kp::makeOneColMatrixValue({0, 1, 2})));
    EXPECT_EQ(PropagateTrans().run(m, params), kp::SOLVE_INFEASIBLE);
}

// An empty result is always written as (1, 0), whichever intervals produced it, so callers can
// recognise it by lo > hi. Intervals that just touch are not empty: [0, 4] and [4, 6] meet in [4,
// 4], the case that fixes a variable.
TEST(PropagateTransIntervals, IntersectionsOfOrderedOverlappingIntervalsOnly) {
    const Var x(Memory("x", 1));
    struct Case {
        std::pair<double, double> first, second, result;
    };
    const Case cases[] = {
        {{0, 4}, {1, 6}, {1, 4}},
        {{1, 6}, {0, 4}, {1, 4}},
        {{0, 4}, {4, 6}, {4, 4}},
        {{0, 4}, {5, 6}, {1, 0}},
        {{3, 2}, {0, 9}, {1, 0}},
        {{0, 9}, {3, 2}, {1, 0}},
        {{-kInf, kInf}, {2, kInf}, {2, kInf}},
    };
    for (const Case& c : cases) {
        kp::VarIntervalMap map;
        kp::intersectInterval(map, x, c.first.first, c.first.second);
        // The first interval for a variable is stored as given, even a crossed one such as (3, 2);
        // only the next intersection turns it into (1, 0).
        EXPECT_EQ(map.at(x), c.first);
        kp::intersectInterval(map, x, c.second.first, c.second.second);
        EXPECT_EQ(map.at(x), c.result) << c.first.first << " " << c.first.second << " / " << c.second.first;
    }
}

// The same kind of contradiction is sent through the whole solver here. The presolve status must
// become the status of the solution, and zero iterations show that the main loop was not entered.
TEST(PropagateTransSolve, ContradictingBoundsEndTheSolveBeforeItStarts) {
    RawModel m;
    const Var x = bgtest::addVar(m, "x", 1, 0);
    m.addObjective(bgtest::squarePiece(x, {1.0}));
    m.addConstraint(sumIn(3, {{1, x}}, kInf));
    m.addConstraint(sumIn(-kInf, {{1, x}}, 2));
    SolveInput input;
    input.rawModel = &m;
    const kp::KPSolution sol = kp::solveModel(input, bgtest::quiet(1000));
    EXPECT_EQ(sol.status, kp::SOLVE_INFEASIBLE);
    EXPECT_EQ(sol.iterations, 0);
}

// ---- round trips ----

namespace {

// A random model with a known feasible point p whose structure forces
// s1 (two bounds that meet), s3 (an equality indicator), x2 (a one-term
// equality), x0 (an equality with s3) and y0 (a pinned bound entry).
struct RandomModel {
    Memory s0{"s0", 1}, s1{"s1", 1}, s2{"s2", 1}, s3{"s3", 1};
    Memory x{"x", 4}, y{"y", 3};
    RawModel model;
    // The constraints are built around this point, and it serves as the reference for the
    // objective before and after the step.
    Point p;
};

// The default index suits the one-element storages. A storage missing from p throws, but the index
// itself is not checked.
double at(const Point& p, const Memory& m, std::size_t i = 0) { return p.at(m)[i]; }

// n must be the total number of elements in vars, for instance 5 for x with four elements and s0
// with one.
std::shared_ptr<kp::QuadPFun> quadraticOn(const std::vector<Var>& vars, int n, std::mt19937& gen) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> Q(static_cast<std::size_t>(n * n), 0.0), q(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) Q[i + i * n] = 1.0 + u(gen) * u(gen);
    // Both mirrored entries get the same draw, so Q is symmetric and it does not matter whether
    // the array is read by rows or by columns.
    for (int i = 0; i + 1 < n; ++i) Q[i + (i + 1) * n] = Q[i + 1 + i * n] = 0.3 * u(gen);
    for (double& e : q) e = u(gen);
    return std::make_shared<kp::QuadPFun>(1.0, std::make_shared<trelm::DenseMat<double>>(n, n, Q),
                                          std::make_shared<trelm::DenseMat<double>>(1, n, q), vars);
}

// The point is drawn first and each limit is then computed from its values, so the point is
// feasible by construction. The draws share one generator, so adding or moving one changes the
// models that follow.
void buildRandomModel(RandomModel& r, std::mt19937& gen) {
    std::uniform_real_distribution<double> u(-2.0, 2.0), scale(0.5, 2.0);
    r.p = rawmodel_test::randomPoint({r.s0, r.s1, r.s2, r.s3, r.x, r.y}, gen);
    const Point& p = r.p;
    RawModel& m = r.model;
    m.constant = u(gen);
    // The coefficient is at least 0.5 in size, so dividing by it is harmless, and its random sign
    // also exercises bounds that turn round.
    const double a = (gen() % 2 ? 1.0 : -1.0) * scale(gen);
    // Each side lies at least 0.5 away from the value at p, so s0 is bounded but not fixed.
    m.addConstraint(sumIn(a * at(p, r.s0) - scale(gen), {{a, Var(r.s0)}}, a * at(p, r.s0) + scale(gen)));
    m.addConstraint(sumIn(at(p, r.s1), {{1, Var(r.s1)}}, kInf));
    // Doubling a floating-point number is exact, so this upper bound meets the lower bound above
    // at precisely the same value, and s1 is fixed.
    m.addConstraint(sumIn(-kInf, {{2, Var(r.s1)}}, 2 * at(p, r.s1)));
    // With the indicator further down, s2 is kept between 0.5 below and 1 above its value at p, an
    // interval that leaves it a variable.
    m.addConstraint(sumIn(-kInf, {{1, Var(r.s2)}}, at(p, r.s2) + 1.0));
    m.addConstraint(sumIn(3 * at(p, r.x, 2), {{3, element(r.x, 2)}}, 3 * at(p, r.x, 2)));
    const double c0 = at(p, r.s3) - 2 * at(p, r.x, 0);
    // This has two terms at first. Once the indicator has fixed s3, only -2 x0 is left, and x0
    // follows from it.
    m.addConstraint(sumIn(c0, {{1, Var(r.s3)}, {-2, element(r.x, 0)}}, c0));
    const double c1 = at(p, r.x, 1) + at(p, r.x, 3) + at(p, r.s0);
    m.addConstraint(sumIn(-kInf, {{1, element(r.x, 1)}, {1, element(r.x, 3)}, {1, Var(r.s0)}}, c1 + scale(gen)));
    const double c2 = at(p, r.y, 1) + at(p, r.y, 2) - at(p, r.s2);
    // None of the three variables is forced, so this equality has to survive the step.
    m.addConstraint(sumIn(c2, {{1, element(r.y, 1)}, {1, element(r.y, 2)}, {-1, Var(r.s2)}}, c2));

    // The quadratic mixes x0 and x2, which get fixed, with x1, x3 and s0, which stay. The step
    // must therefore reduce a piece partly instead of turning it into a constant.
    m.addObjective(quadraticOn({Var(r.x), Var(r.s0)}, 5, gen));
    m.addObjective(basic(kp::kAbsKind, Var(r.y), 1.0, u(gen)));
    m.addObjective(basic(kp::kSquareKind, Var(r.s1), scale(gen), u(gen)));
    m.addObjective(basic(kp::kSquareKind, Var(r.s2), 1.0, u(gen)));
    m.addObjective(basic(kp::kIdentityKind, Var(r.s3), u(gen)));
    m.addObjective(basic(kp::kIndGe0Kind, Var(r.s2), 1.0, at(p, r.s2) - 0.5));
    const double a3 = scale(gen);
    // Scale and offset share the factor a3, so the root is the value of s3 at p up to rounding.
    m.addObjective(basic(kp::kIndEq0Kind, Var(r.s3), a3, a3 * at(p, r.s3)));
    // Equal limits pin y0, while y1 has an interval of width 2 and stays free to move. y2 gets no
    // entry.
    m.addObjective(std::make_shared<kp::VarBoundIndicator>(
        Var(r.y), std::vector<kp::ElementBound>{{0, at(p, r.y), at(p, r.y)}, {1, at(p, r.y, 1) - 1, at(p, r.y, 1) + 1}}));
}

}  // namespace

TEST(PropagateTransRoundTrip, RandomModelsComeBackFeasibleWithTheSameObjective) {
    std::mt19937 gen(29);
    SolverParams params;
    for (int k = 0; k < 25; ++k) {
        RandomModel r;
        buildRandomModel(r, gen);
        const RawModel before(r.model);
        // This checks the model builder and not the step: if p were not feasible here, the
        // comparisons below would prove nothing.
        ASSERT_LE(rawmodel_test::violationAt(before, r.p), 1e-12) << "model " << k;
        const double objective = rawmodel_test::objectiveAt(before, r.p);
        ASSERT_TRUE(std::isfinite(objective)) << "model " << k;

        PropagateTrans step;
        ASSERT_EQ(step.run(r.model, params), 0) << "model " << k;
        const std::vector<Var> forced = {Var(r.s1), Var(r.s3), element(r.x, 0), element(r.x, 2), element(r.y, 0)};
        // The right count together with the five lookups below means that nothing beyond the
        // forced elements was fixed.
        EXPECT_EQ(step.fixed.size(), forced.size()) << "model " << k;
        for (const Var& v : forced) EXPECT_EQ(step.fixed.count(v), 1u) << "model " << k << " " << rawmodel_test::text(v);
        EXPECT_LT(r.model.constraints.size(), before.constraints.size());

        // The reduced model's point: the known one on what it still uses,
        // NaN where the solver has nothing to say.
        Point reduced = rawmodel_test::restrictedTo(r.p, r.model.memorySet());
        // Forced elements of x and y still have a slot, because other elements of these storages
        // remain in use. Overwriting them with NaN makes the objective comparison fail if the
        // reduced model still reads one of them.
        for (const Var& v : forced)
            if (reduced.count(v.memory()) != 0 && v.memory().size > 1) reduced[v.memory()][v.firstIndex()] = std::nan("");
        ASSERT_LE(rawmodel_test::violationAt(r.model, reduced), 1e-12) << "model " << k;
        ASSERT_NEAR(rawmodel_test::objectiveAt(r.model, reduced), objective, 1e-9) << "model " << k;

        kp::KPSolution sol = rawmodel_test::solutionOf(reduced, kp::SOLVE_OPT_SUCCESS);
        step.postsolve(sol);
        // The point is read for all storages of the original model, including those the reduced
        // one has lost, so postsolve must have supplied them.
        const Point recovered = rawmodel_test::pointIn(sol, before.memorySet());
        EXPECT_LE(rawmodel_test::violationAt(before, recovered), 1e-12) << "model " << k;
        EXPECT_NEAR(rawmodel_test::objectiveAt(before, recovered), objective, 1e-9) << "model " << k;
    }
}

// The limits x >= 3 and 2x <= 6 fix x at 3, and the equality between x and z carries that value to
// z. The first case leaves the solver nothing to decide, while the second adds a pair that it must
// still solve.
TEST(PropagateTransSolve, FixedVariablesComeBackFromTheSolveAtTheirValues) {
    struct Case {
        const char* what;
        bool keepAFreePair;
    };
    for (const Case c : {Case{"everything fixed", false}, Case{"a free pair besides", true}}) {
        RawModel m;
        const Var x = bgtest::addVar(m, "x", 1, 0);
        const Var z = bgtest::addVar(m, "z", 1, 1);
        m.addObjective(bgtest::squarePiece(x, {1.0}));
        m.addObjective(bgtest::squarePiece(z, {2.0}));
        bgtest::addCopyEquality(m, x, z);
        m.addConstraint(sumIn(3, {{1, x}}, kInf));
        m.addConstraint(sumIn(-kInf, {{2, x}}, 6));
        // 0.5 (x - 1)^2 + 0.5 (z - 2)^2 at x = z = 3.
        double objective = 2.5;
        Var u, w;
        if (c.keepAFreePair) {
            u = bgtest::addVar(m, "u", 1, 0);
            w = bgtest::addVar(m, "w", 1, 1);
            m.addObjective(bgtest::squarePiece(u, {1.0}));
            m.addObjective(bgtest::squarePiece(w, {2.0}));
            bgtest::addCopyEquality(m, u, w);
            // With u = w the sum 0.5 (u - 1)^2 + 0.5 (u - 2)^2 is smallest at u = 1.5, where each
            // half contributes 0.125.
            objective += 0.25;
        }
        SolveInput input;
        input.rawModel = &m;
        const kp::KPSolution sol = kp::solveModel(input, bgtest::quiet(20000));
        ASSERT_EQ(sol.status, kp::SOLVE_OPT_SUCCESS) << c.what;
        // Fixed values come from the presolve and are compared exactly, whereas u and w below come
        // from the iteration and need a tolerance.
        EXPECT_EQ(sol.scalarValues.at(x.memory()), 3.0) << c.what;
        EXPECT_EQ(sol.scalarValues.at(z.memory()), 3.0) << c.what;
        EXPECT_NEAR(sol.primalObjective, objective, 1e-4) << c.what;
        if (c.keepAFreePair) {
            EXPECT_NEAR(sol.scalarValues.at(u.memory()), 1.5, 1e-3);
            EXPECT_NEAR(sol.scalarValues.at(w.memory()), 1.5, 1e-3);
        }
    }
}

// The models come from a shared generator that was not built around this step, with two scalars
// added to give it work. Each goes through the step and back, and a known feasible point must keep
// its objective throughout.
TEST(PropagateTransRoundTrip, SharedRandomFeasibleModelsStayFeasibleAndKeepTheirObjective) {
    std::mt19937 gen(41);
    SolverParams params;
    int applied = 0;
    for (int k = 0; k < 60; ++k) {
        rawmodel_test::FeasibleModel f = rawmodel_test::randomFeasibleModel(gen, 6, 7);
        // A scalar pinned by two bounds and one bounded from one side, so
        // that most models give the step work.
        const Memory pinned("pinned", 1), half("half", 1);
        // The point needs values for the two new storages before the reference objective is
        // computed from it.
        f.point[pinned] = {0.75};
        f.point[half] = {-0.5};
        f.model.addObjective(basic(kp::kAbsKind, Var(pinned), 1.0, 0.25));
        f.model.addObjective(basic(kp::kSquareKind, Var(half)));
        f.model.addConstraint(sumIn(1.5, {{2, Var(pinned)}}, kInf));
        // The negative coefficient turns the bound round: -4p >= -3 means p <= 0.75, and 2p >= 1.5
        // above means p >= 0.75, so the two meet in one value.
        f.model.addConstraint(sumIn(-3, {{-4, Var(pinned)}}, kInf));
        // With pinned at 0.75 this becomes a bound on half alone, from -1.75 to 0.25, which
        // contains its value -0.5.
        f.model.addConstraint(sumIn(-1, {{1, Var(half)}, {1, Var(pinned)}}, 1));
        const RawModel before(f.model);
        const double objective = rawmodel_test::objectiveAt(before, f.point);
        ASSERT_LE(rawmodel_test::violationAt(before, f.point), 1e-9) << k;

        PropagateTrans step;
        // The model has a feasible point, so a report of infeasibility would be wrong for any k.
        ASSERT_EQ(step.run(f.model, params), 0) << "model " << k << " holds at its point";
        if (!step.applied) continue;
        ++applied;
        EXPECT_EQ(step.fixed.count(Var(pinned)), 1u) << k;
        const Point reduced = rawmodel_test::restrictedTo(f.point, f.model.memorySet());
        EXPECT_LE(rawmodel_test::violationAt(f.model, reduced), 1e-9) << k;
        EXPECT_NEAR(rawmodel_test::objectiveAt(f.model, reduced), objective, 1e-9) << k;

        kp::KPSolution sol = rawmodel_test::solutionOf(reduced);
        step.postsolve(sol);
        const Point recovered = rawmodel_test::pointIn(sol, before.memorySet());
        EXPECT_LE(rawmodel_test::violationAt(before, recovered), 1e-9) << k;
        EXPECT_NEAR(rawmodel_test::objectiveAt(before, recovered), objective, 1e-9) << k;
    }
    // The loop skips models on which the step did nothing, so this count makes sure that none of
    // the 60 was passed over silently.
    EXPECT_EQ(applied, 60);
}
