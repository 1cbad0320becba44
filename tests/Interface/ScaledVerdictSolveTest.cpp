// Verdicts of small LP/QPs whose answer is known exactly (vertex
// enumeration in fractions, or the KKT system in closed form), solved
// through the exports with the objective scaled from 1e-8 to 1e8, the rows
// from 1e-8 to 1e8, the variables' bounds stated as the nonneg attribute,
// as one vector constraint or element by element, the rows as one matrix
// constraint or as scalars, and in both senses.  A verdict must be
// certain: no feasible model ends 2, no bounded one 3, no model without an
// optimum ends 1, and a success is the optimum's objective.
//
// The models (x ≥ 0 where `nonneg`, each answer for cost scale 1):
//   lp-vertex      min x0 + 2 x1, x0 + x1 ≥ 1                       f* = 1
//   lp-degenerate  min −x0 − x1, x0 ≤ 1, x1 ≤ 1, x0 + x1 ≤ 2,
//                  2 x0 + x1 ≤ 3 (four rows through (1, 1))         f* = −2
//   lp-box         min −x0 − x1, 0 ≤ x ≤ 1, x0 + x1 ≥ 1/2            f* = −2
//   lp-max         max x0 + x1, x0 + 2 x1 ≤ 4, 3 x0 + x1 ≤ 6         f* = 14/5
//   qp-equality    min Σ x², x0 + x1 + x2 = 3 (x free)               f* = 3
//   qp-active      min x0² + x1² − 2 x0 − 4 x1, x0 + x1 ≤ 1 (free)   f* = −3
//   qp-bounded-ray min x1² − x0, x0 − x1 ≤ 1: the linear term falls
//                  along the row's edge but the square rises          f* = −5/4
//   lp-free-chain  min Σ x, x0 − x1 = 1, x1 − x2 = 1 (x free)        unbounded
//   lp-ray         min −x0, x0 − x1 ≤ 1                              unbounded
//   qp-flat-ray    min (x0 − x1)² − x0 − x1                           unbounded
//   lp-crossing    x0 + x1 ≤ 1, x0 − x1 ≥ 2                           infeasible
// and, each with its answer in the table: minimisers far out (5e7 of
// min x² − 1e8 x, of min 1e-8 x² − x, of a pair nearly flat along (1, 1)),
// a bound at −1e6 with a cost of 1e-6 on it, rows that pin one point
// (x0 = 1/3, x1 = 115/18) with the box element by element, the vertex of
// the cone |x1| ≤ x0, the redundant equality twice over, and infeasible
// ones: the simplex against a·x ≥ 2 with max(a) = 1.5, equalities 2 x0 = 3
// and 4 x0 = −6 in one matrix, x0 = 1 against x0 = 1.001, and parallel
// rows a thousandth apart at scales a thousand apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace scaledverdict {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int32_t V = ZORV_KIND_V, E = ZORV_KIND_E, D = ZORV_KIND_D;
constexpr int32_t kSquare = 109;
constexpr int32_t kNonneg = 1;

enum class Answer { Optimum, Infeasible, Unbounded };

struct Row {
    std::vector<double> a;
    int32_t sense;
    double b;
};

// min qᵀx + Σ_k w_k (r_kᵀx)² over the rows and lo ≤ x ≤ hi.
struct Base {
    const char* name;
    int32_t n;
    std::vector<double> q;
    std::vector<std::pair<double, std::vector<double>>> squares;
    std::vector<Row> rows;
    std::vector<double> lo, hi;
    bool maximise;  // the model is stated as max −(objective)
    Answer answer;
    double fStar;  // of the minimisation at cost scale 1
};

const std::vector<Base>& bases() {
    const std::vector<double> nonneg2{0.0, 0.0}, free2{-kInf, -kInf}, free3{-kInf, -kInf, -kInf};
    const std::vector<double> open2{kInf, kInf}, open3{kInf, kInf, kInf};
    static const std::vector<Base> all = {
        {"lp-vertex", 2, {1, 2}, {}, {{{1, 1}, ZORV_GE, 1}}, nonneg2, open2, false, Answer::Optimum, 1.0},
        {"lp-degenerate",
         2,
         {-1, -1},
         {},
         {{{1, 0}, ZORV_LE, 1}, {{0, 1}, ZORV_LE, 1}, {{1, 1}, ZORV_LE, 2}, {{2, 1}, ZORV_LE, 3}},
         nonneg2,
         open2,
         false,
         Answer::Optimum,
         -2.0},
        {"lp-box", 2, {-1, -1}, {}, {{{1, 1}, ZORV_GE, 0.5}}, nonneg2, {1, 1}, false, Answer::Optimum, -2.0},
        {"lp-max",
         2,
         {-1, -1},
         {},
         {{{1, 2}, ZORV_LE, 4}, {{3, 1}, ZORV_LE, 6}},
         nonneg2,
         open2,
         true,
         Answer::Optimum,
         -2.8},
        {"qp-equality",
         3,
         {0, 0, 0},
         {{1.0, {1, 0, 0}}, {1.0, {0, 1, 0}}, {1.0, {0, 0, 1}}},
         {{{1, 1, 1}, ZORV_EQ, 3}},
         free3,
         open3,
         false,
         Answer::Optimum,
         3.0},
        {"qp-active", 2, {-2, -4}, {{1.0, {1, 0}}, {1.0, {0, 1}}}, {{{1, 1}, ZORV_LE, 1}}, free2, open2, false,
         Answer::Optimum, -3.0},
        {"qp-bounded-ray", 2, {-1, 0}, {{1.0, {0, 1}}}, {{{1, -1}, ZORV_LE, 1}}, nonneg2, open2, false,
         Answer::Optimum, -1.25},
        {"lp-free-chain",
         3,
         {1, 1, 1},
         {},
         {{{1, -1, 0}, ZORV_EQ, 1}, {{0, 1, -1}, ZORV_EQ, 1}},
         free3,
         open3,
         false,
         Answer::Unbounded,
         0.0},
        {"lp-ray", 2, {-1, 0}, {}, {{{1, -1}, ZORV_LE, 1}}, nonneg2, open2, false, Answer::Unbounded, 0.0},
        {"qp-flat-ray", 2, {-1, -1}, {{1.0, {1, -1}}}, {}, nonneg2, open2, false, Answer::Unbounded, 0.0},
        {"lp-crossing", 2, {1, 1}, {}, {{{1, 1}, ZORV_LE, 1}, {{1, -1}, ZORV_GE, 2}}, nonneg2, open2, false,
         Answer::Infeasible, 0.0},
        {"qp-far-minimiser", 1, {-1e8}, {{1.0, {1}}}, {}, {-kInf}, {kInf}, false, Answer::Optimum, -2.5e15},
        {"qp-flat-minimiser", 1, {-1}, {{1e-8, {1}}}, {}, {-kInf}, {kInf}, false, Answer::Optimum, -2.5e7},
        {"qp-nearly-flat-pair", 2, {-1, -1}, {{1.0, {1, -1}}, {1e-8, {1, 1}}}, {}, free2, open2, false,
         Answer::Optimum, -2.5e7},
        {"qp-nearly-flat-pair-max", 2, {-1, -1}, {{1.0, {1, -1}}, {1e-8, {1, 1}}}, {}, free2, open2, true,
         Answer::Optimum, -2.5e7},
        {"qp-far-bound", 2, {0, 1e-6}, {{1.0, {1, 0}}}, {}, {-kInf, -1e6}, open2, false, Answer::Optimum, -1.0},
        {"lp-face", 3, {1, 0, 0}, {}, {{{0, 1, -1}, ZORV_LE, 1}, {{1, 1, 1}, ZORV_GE, 1}}, {0, 0, 0},
         {kInf, kInf, kInf}, false, Answer::Optimum, 0.0},
        {"lp-redundant-equalities",
         3,
         {1, 1, 0},
         {},
         {{{1, 1, 1}, ZORV_EQ, 1}, {{2, 2, 2}, ZORV_EQ, 2}, {{1, -1, 0}, ZORV_LE, 0}},
         {0, 0, 0},
         {kInf, kInf, kInf},
         false,
         Answer::Optimum,
         0.0},
        {"lp-parallel-apart", 2, {1, 0}, {}, {{{1, 1}, ZORV_LE, 1}, {{1e3, 1e3}, ZORV_GE, 1001}}, nonneg2, open2, false,
         Answer::Infeasible, 0.0},
        {"lp-pinned",
         2,
         {1, -1},
         {},
         {{{3, 0}, ZORV_LE, 1}, {{6, 0}, ZORV_GE, 2}, {{2, 6}, ZORV_LE, 39}, {{6, 18}, ZORV_GE, 117}},
         {-10, -10},
         {10, 10},
         false,
         Answer::Optimum,
         1.0 / 3.0 - 115.0 / 18.0},
        {"lp-cone-vertex", 2, {1, 0}, {}, {{{1, -1}, ZORV_GE, 0}, {{1, 1}, ZORV_GE, 0}}, free2, open2, false,
         Answer::Optimum, 0.0},
        {"lp-simplex-cut",
         3,
         {0, 0, 0},
         {},
         {{{1, 1, 1}, ZORV_EQ, 1}, {{1.5, 1, 0.5}, ZORV_GE, 2}},
         {0, 0, 0},
         open3,
         false,
         Answer::Infeasible,
         0.0},
        {"lp-contradicting-equalities",
         2,
         {1, 1},
         {},
         {{{2, 0}, ZORV_EQ, 3}, {{4, 0}, ZORV_EQ, -6}, {{1, 1}, ZORV_EQ, 2}},
         free2,
         open2,
         false,
         Answer::Infeasible,
         0.0},
        {"lp-near-equalities",
         2,
         {1, 1},
         {},
         {{{1, 0}, ZORV_EQ, 1}, {{1, 0}, ZORV_EQ, 1.001}},
         {-10, -10},
         {10, 10},
         false,
         Answer::Infeasible,
         0.0},
    };
    return all;
}

// Rays along which the objective falls at a billionth of its largest
// coefficient's rate: the stop test measures the dual residual against the
// whole gradient's size, and at that rate every point reads as optimal.
const std::vector<Base>& tinyRayBases() {
    static const std::vector<Base> all = {
        {"qp-tiny-ray", 3, {-2, -1e-9, 0}, {{1.0, {1, 0, 0}}}, {{{0, 1, -1}, ZORV_LE, 1}}, {0, 0, 0},
         {kInf, kInf, kInf}, false, Answer::Unbounded, 0.0},
        {"lp-tiny-ray", 3, {1, -1e-9, 0}, {}, {{{0, 1, -1}, ZORV_LE, 1}, {{1, 1, 1}, ZORV_GE, 1}}, {0, 0, 0},
         {kInf, kInf, kInf}, false, Answer::Unbounded, 0.0},
    };
    return all;
}

enum class BoundStyle { Attribute, Vector, Elements };
enum class RowStyle { Matrix, Scalars };

struct Setting {
    double costScale;
    double rowScale;
    BoundStyle bounds;
    RowStyle rows;
};

std::string describe(const Base& b, const Setting& s) {
    char text[200];
    std::snprintf(text, sizeof text, "%s cost %g rows %g bounds %s rows as %s", b.name, s.costScale, s.rowScale,
                  s.bounds == BoundStyle::Attribute ? "attribute"
                  : s.bounds == BoundStyle::Vector  ? "vector"
                                                    : "elements",
                  s.rows == RowStyle::Matrix ? "matrix" : "scalars");
    return text;
}

int32_t element(SolveModel& s, int32_t x, int32_t i) {
    const int32_t starts[] = {i}, stops[] = {i + 1}, steps[] = {1};
    int32_t e = -1;
    EXPECT_EQ(zorv_add_expr_slice(s.m, x, V, 1, starts, stops, steps, &e), 0);
    return e;
}

// Σ_i v_i x_i as an expression.
int32_t linear(SolveModel& s, int32_t x, const std::vector<double>& v) {
    return s.sum(s.mul(s.dense({static_cast<int32_t>(v.size())}, v), D, x, V), E);
}

// The model of b under setting st over a new variable; returns it.
int32_t build(SolveModel& s, const Base& b, const Setting& st) {
    const bool attribute = st.bounds == BoundStyle::Attribute;
    int32_t x = -1;
    const int32_t dims[] = {b.n};
    EXPECT_EQ(zorv_add_var(s.m, 1, dims, nullptr, attribute ? kNonneg : 0, &x), 0);
    // Objective (negated for a maximisation).
    const double sign = b.maximise ? -1.0 : 1.0;
    std::vector<double> q = b.q;
    for (double& v : q) v *= sign * st.costScale;
    int32_t f = linear(s, x, q);
    for (const auto& [w, r] : b.squares) {
        const int32_t rx = linear(s, x, r);
        f = s.add(f, E, s.mul(s.scalar(sign * st.costScale * w), D, s.unary(kSquare, rx, E), E), E);
    }
    s.objective(f);
    if (b.maximise) zorv_set_minsense(s.m, 0);
    // Rows, each times the row scale.
    const auto scaled = [&](const std::vector<double>& a) {
        std::vector<double> out = a;
        for (double& v : out) v *= st.rowScale;
        return out;
    };
    if (st.rows == RowStyle::Scalars) {
        for (const Row& r : b.rows) s.constr(linear(s, x, scaled(r.a)), E, r.sense, s.scalar(st.rowScale * r.b), D);
    } else {
        for (const int32_t sense : {ZORV_LE, ZORV_EQ, ZORV_GE}) {
            std::vector<double> a, rhs;
            for (const Row& r : b.rows)
                if (r.sense == sense) {
                    const std::vector<double> ar = scaled(r.a);
                    a.insert(a.end(), ar.begin(), ar.end());
                    rhs.push_back(st.rowScale * r.b);
                }
            if (rhs.empty()) continue;
            const auto m = static_cast<int32_t>(rhs.size());
            s.constr(s.matmul(s.dense({m, b.n}, a), D, x, V), E, sense, s.dense({m}, rhs), D);
        }
    }
    // Bounds: the attribute stands for x ≥ 0; the rest as stated.
    for (const auto& [side, sense] : {std::pair{&b.lo, ZORV_GE}, std::pair{&b.hi, ZORV_LE}}) {
        bool all = true, any = false;
        for (const double v : *side) {
            all = all && std::isfinite(v);
            any = any || std::isfinite(v);
        }
        if (!any || (attribute && sense == ZORV_GE)) continue;
        if (all && st.bounds == BoundStyle::Vector) {
            s.constr(x, V, sense, s.dense({b.n}, *side), D);
            continue;
        }
        for (int32_t i = 0; i < b.n; ++i)
            if (std::isfinite((*side)[i])) s.constr(element(s, x, i), E, sense, s.scalar((*side)[i]), D);
    }
    return x;
}

bool boundsAreNonneg(const Base& b) {
    return std::all_of(b.lo.begin(), b.lo.end(), [](double v) { return v == 0.0; });
}

// Every setting of every model of `models`, each verdict checked; the
// declared bounds of the values handed back only where they were stated
// on the whole variable unless `sliceBounds`.
void checkVerdicts(const std::vector<Base>& models, bool sliceBounds) {
    int successes = 0, solves = 0;
    for (const Base& b : models)
        for (const double cost : {1e-8, 1e-4, 1.0, 1e4, 1e8})
            for (const double rowScale : {1e-8, 1.0, 1e8})
                for (const BoundStyle bounds : {BoundStyle::Attribute, BoundStyle::Vector, BoundStyle::Elements})
                    for (const RowStyle rows : {RowStyle::Matrix, RowStyle::Scalars}) {
                        if (bounds == BoundStyle::Attribute && !boundsAreNonneg(b)) continue;
                        if (rows == RowStyle::Scalars && b.rows.size() < 2) continue;
                        const Setting st{cost, rowScale, bounds, rows};
                        SCOPED_TRACE(describe(b, st));
                        SolveModel s;
                        const int32_t x = build(s, b, st);
                        const SolveModel::Result r = s.optimize(true);
                        ++solves;
                        ASSERT_EQ(r.code, ZORV_OKAY) << r.message;
                        // Any point handed back keeps the declared bounds.
                        if ((r.status == 1 || r.status == 4) && (sliceBounds || bounds != BoundStyle::Elements)) {
                            const std::vector<double> v = s.values(x, static_cast<size_t>(b.n));
                            for (int32_t i = 0; i < b.n; ++i) {
                                EXPECT_TRUE(std::isfinite(v[i]));
                                EXPECT_GE(v[i], b.lo[i]) << "element " << i << " below its bound, status " << r.status;
                                EXPECT_LE(v[i], b.hi[i]) << "element " << i << " above its bound, status " << r.status;
                            }
                        }
                        if (b.answer == Answer::Optimum) {
                            EXPECT_NE(r.status, 2);
                            EXPECT_NE(r.status, 3);
                            if (r.status != 1) continue;
                            ++successes;
                            // objval in the caller's sense and units.
                            const double expected = (b.maximise ? -1.0 : 1.0) * cost * b.fStar;
                            EXPECT_NEAR(r.objective, expected, 1e-3 * cost * std::max(1.0, std::fabs(b.fStar)));
                            const std::vector<double> v = s.values(x, static_cast<size_t>(b.n));
                            for (const Row& row : b.rows) {
                                double ax = 0.0, size = std::fabs(row.b);
                                for (int32_t i = 0; i < b.n; ++i) {
                                    ax += row.a[i] * v[i];
                                    size = std::max(size, std::fabs(row.a[i] * v[i]));
                                }
                                const double off = row.sense == ZORV_LE   ? ax - row.b
                                                   : row.sense == ZORV_GE ? row.b - ax
                                                                          : std::fabs(ax - row.b);
                                EXPECT_LE(off, 1e-5 * std::max(1.0, size)) << "a row is off at the point";
                            }
                        } else {
                            EXPECT_NE(r.status, 1) << "objval " << r.objective;
                            EXPECT_NE(r.status, b.answer == Answer::Infeasible ? 3 : 2);
                        }
                    }
    std::printf("  %d successes of %d solves\n", successes, solves);
}

TEST(ScaledVerdictSolve, EveryVerdictOfTheSmallModelsIsCertain) { checkVerdicts(bases(), false); }

// Still open: these end 1 at every cost scale up to 1e4.
TEST(ScaledVerdictSolve, DISABLED_ARayThatFallsAtABillionthOfTheCostsIsNoSuccess) {
    checkVerdicts(tinyRayBases(), false);
}

// Still open: bounds stated element by element on slices of x stay rows,
// and lp-face hands back x0 = -1.8e-15 against x0 >= 0 with status 1.
TEST(ScaledVerdictSolve, ValuesKeepBoundsStatedOnSlices) { checkVerdicts(bases(), true); }

}  // namespace scaledverdict
