// Verdicts that rounding must not decide, and contradictions that the
// grouping of rows must not hide.
//
// Rows that pin one point exactly give derived bounds that meet at that
// point only up to a rounding: 3 x0 <= 1 and 6 x0 >= 2 give 1/3 twice,
// once as 1 / 3 and once as 2 / 6, and the rows 2 x0 + 6 x1 <= 39,
// 6 x0 + 18 x1 >= 117 then pin x1 = 115 / 18.  A feasible model is not
// called infeasible for that, whether the box is stated element by element
// or as one vector.
//
// Rows that contradict each other are found infeasible at once, whether
// they are scalar constraints or rows of one matrix constraint.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace rounding_verdict {

constexpr int32_t V = ZORV_KIND_V, E = ZORV_KIND_E, D = ZORV_KIND_D;
constexpr int32_t kSuccess = 1, kInfeasible = 2;

int32_t element(SolveModel& s, int32_t x, int32_t i) {
    const int32_t starts[] = {i}, stops[] = {i + 1}, steps[] = {1};
    int32_t e = -1;
    EXPECT_EQ(zorv_add_expr_slice(s.m, x, V, 1, starts, stops, steps, &e), 0);
    return e;
}

// c * x_i, one element.
int32_t scaled(SolveModel& s, int32_t x, int32_t i, double c) { return s.mul(s.scalar(c), D, element(s, x, i), E); }

// The box -r <= x_i <= r on each of n elements, as scalar rows or as one
// vector constraint each side.
void box(SolveModel& s, int32_t x, int32_t n, double r, bool elementWise) {
    if (!elementWise) {
        s.constr(x, V, ZORV_GE, s.scalar(-r), D);
        s.constr(x, V, ZORV_LE, s.scalar(r), D);
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        s.constr(element(s, x, i), E, ZORV_GE, s.scalar(-r), D);
        s.constr(element(s, x, i), E, ZORV_LE, s.scalar(r), D);
    }
}

// A * x `sense` b with A given row-major (rows x cols).
void matrixRows(SolveModel& s, int32_t x, int32_t rows, int32_t cols, std::vector<double> a, int32_t sense,
                std::vector<double> b) {
    const int32_t A = s.dense({rows, cols}, std::move(a));
    s.constr(s.matmul(A, D, x, V), E, sense, s.dense({rows}, std::move(b)), D);
}

struct Pinned {
    const char* name;
    bool equality;  // 3 x0 == 1 instead of 3 x0 <= 1, 6 x0 >= 2
};

// min x0 - x1 over the rows that pin (1/3, 115/18).
void buildPinned(SolveModel& s, int32_t x, const Pinned& p, bool elementWiseBox) {
    s.objective(s.sub(element(s, x, 0), E, element(s, x, 1), E));
    if (p.equality) {
        s.constr(scaled(s, x, 0, 3.0), E, ZORV_EQ, s.scalar(1.0), D);
    } else {
        s.constr(scaled(s, x, 0, 3.0), E, ZORV_LE, s.scalar(1.0), D);
        s.constr(scaled(s, x, 0, 6.0), E, ZORV_GE, s.scalar(2.0), D);
    }
    // 2 x0 + 6 x1 <= 39 and 6 x0 + 18 x1 >= 117, as one matrix constraint.
    matrixRows(s, x, 2, 2, {2, 6, -6, -18}, ZORV_LE, {39, -117});
    box(s, x, 2, 10.0, elementWiseBox);
}

TEST(RoundingVerdictSolve, RowsThatPinOnePointSolveWithTheBoxStatedEitherWay) {
    const double optimum = 1.0 / 3.0 - 115.0 / 18.0;
    for (const Pinned& p : {Pinned{"3 x0 <= 1, 6 x0 >= 2", false}, Pinned{"3 x0 == 1", true}}) {
        for (const bool elementWise : {true, false}) {
            SCOPED_TRACE(std::string(p.name) + (elementWise ? ", box element by element" : ", box as a vector"));
            SolveModel s;
            const int32_t x = s.var({2}, "x");
            buildPinned(s, x, p, elementWise);
            const SolveModel::Result r = s.optimize();
            ASSERT_EQ(r.code, 0) << r.message;
            EXPECT_EQ(r.status, kSuccess) << r.message;
            EXPECT_NEAR(r.objective, optimum, 1e-4);
            const std::vector<double> v = s.values(x, 2);
            EXPECT_NEAR(v[0], 1.0 / 3.0, 1e-4);
            EXPECT_NEAR(v[1], 115.0 / 18.0, 1e-4);
        }
    }
}

// Contradicting rows, once as rows of one matrix constraint and once as
// scalar constraints; each model is infeasible.
struct Contradiction {
    const char* name;
    std::function<void(SolveModel&, int32_t x, bool asMatrix)> build;
};

const std::vector<Contradiction>& contradictions() {
    static const std::vector<Contradiction> all = {
        {"2 x0 == 3, 4 x0 == -6, x0 + x1 == 2",
         [](SolveModel& s, int32_t x, bool asMatrix) {
             if (asMatrix) {
                 matrixRows(s, x, 3, 2, {2, 0, 4, 0, 1, 1}, ZORV_EQ, {3, -6, 2});
                 return;
             }
             s.constr(scaled(s, x, 0, 2.0), E, ZORV_EQ, s.scalar(3.0), D);
             s.constr(scaled(s, x, 0, 4.0), E, ZORV_EQ, s.scalar(-6.0), D);
             s.constr(s.add(element(s, x, 0), E, element(s, x, 1), E), E, ZORV_EQ, s.scalar(2.0), D);
         }},
        {"x0 == 1, x0 == 1.001, x0 + x1 == 2 in a box",
         [](SolveModel& s, int32_t x, bool asMatrix) {
             if (asMatrix) {
                 matrixRows(s, x, 3, 2, {1, 0, 1, 0, 1, 1}, ZORV_EQ, {1, 1.001, 2});
             } else {
                 s.constr(element(s, x, 0), E, ZORV_EQ, s.scalar(1.0), D);
                 s.constr(element(s, x, 0), E, ZORV_EQ, s.scalar(1.001), D);
                 s.constr(s.add(element(s, x, 0), E, element(s, x, 1), E), E, ZORV_EQ, s.scalar(2.0), D);
             }
             box(s, x, 2, 10.0, false);
         }},
        {"2 x0 <= 3, -2 x0 <= -3, 4 x0 <= -6 beside x0 + x1 == 2",
         [](SolveModel& s, int32_t x, bool asMatrix) {
             if (asMatrix) {
                 matrixRows(s, x, 3, 2, {2, 0, -2, 0, 4, 0}, ZORV_LE, {3, -3, -6});
             } else {
                 s.constr(scaled(s, x, 0, 2.0), E, ZORV_LE, s.scalar(3.0), D);
                 s.constr(scaled(s, x, 0, -2.0), E, ZORV_LE, s.scalar(-3.0), D);
                 s.constr(scaled(s, x, 0, 4.0), E, ZORV_LE, s.scalar(-6.0), D);
             }
             s.constr(s.add(element(s, x, 0), E, element(s, x, 1), E), E, ZORV_EQ, s.scalar(2.0), D);
         }},
    };
    return all;
}

TEST(RoundingVerdictSolve, ContradictingRowsAreInfeasibleInOneMatrixAsAsScalars) {
    for (const Contradiction& c : contradictions()) {
        for (const bool asMatrix : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (asMatrix ? ", one matrix constraint" : ", scalar constraints"));
            SolveModel s;
            const int32_t x = s.var({2}, "x");
            s.objective(s.sum(x, V));
            c.build(s, x, asMatrix);
            const SolveModel::Result r = s.optimize();
            ASSERT_EQ(r.code, 0) << r.message;
            EXPECT_EQ(r.status, kInfeasible);
            // Found before the loop, not by running it out.
            int32_t iterations = -1;
            EXPECT_EQ(zorv_get_int_attr(s.m, "numiters", &iterations), 0);
            EXPECT_EQ(iterations, 0);
        }
    }
}

// ---- random pinned models --------------------------------------------------
//
// Each model pins one point x* = p / q (q from 1 to 7, so that its
// coordinates round) by rows of integer data through it with zero slack:
// an element is pinned by a single-entry pair k q x_i <= k p_i,
// 2 k q x_i >= 2 k p_i (or one equality), stated as scalar constraints or as
// rows of a matrix constraint, or by a parallel pair of general rows over it
// and an earlier element (a x_j + b x_i <= r and its multiple >= ).  More
// rows through x* make it degenerate, and the box -10 <= x <= 10 comes
// element by element or as one vector.  The feasible set is then {x*}, so
// the optimum of c·x is c·x* exactly.  Half the models have one pinning
// row's side moved by one unit the wrong way: no point is feasible then.
namespace pinned {

struct Row {
    std::vector<long> a;  // integer coefficients
    long side;            // integer side
    int sense;            // ZORV_LE, ZORV_GE or ZORV_EQ
    bool scalar;          // stated as a scalar constraint (single entry only)
};

struct Model {
    int n = 0;
    std::vector<long> p;  // x* = p / q
    long q = 1;
    std::vector<long> c;
    std::vector<Row> rows;
    bool elementWiseBox = true;
    bool feasible = true;
};

long pick(std::mt19937_64& rng, long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng); }

// a·p, the side of a row through x* once the row is multiplied by q.
long through(const std::vector<long>& a, const std::vector<long>& p) {
    long s = 0;
    for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * p[i];
    return s;
}

Model randomModel(std::mt19937_64& rng, bool feasible) {
    Model m;
    m.n = static_cast<int>(pick(rng, 2, 4));
    m.q = pick(rng, 1, 7);
    for (int i = 0; i < m.n; ++i) m.p.push_back(pick(rng, -9 * m.q, 9 * m.q));
    for (int i = 0; i < m.n; ++i) m.c.push_back(pick(rng, -5, 5));
    m.elementWiseBox = std::bernoulli_distribution(0.5)(rng);
    m.feasible = feasible;
    // The rows that pin each element, then the degenerate extras.
    std::vector<std::size_t> pinning;
    for (int i = 0; i < m.n; ++i) {
        std::vector<long> a(static_cast<std::size_t>(m.n), 0);
        const bool general = i > 0 && std::bernoulli_distribution(0.4)(rng);
        if (general) {
            const int j = static_cast<int>(pick(rng, 0, i - 1));
            a[static_cast<std::size_t>(j)] = pick(rng, 1, 4) * (std::bernoulli_distribution(0.5)(rng) ? 1 : -1);
        }
        a[static_cast<std::size_t>(i)] = m.q * pick(rng, 1, 3) * (std::bernoulli_distribution(0.5)(rng) ? 1 : -1);
        if (general) {
            for (std::size_t k = 0; k < a.size(); ++k) a[k] *= (k == static_cast<std::size_t>(i) ? 1 : m.q);
        }
        // a·x* = through(a, p) / q, an integer once every entry is a multiple of q.
        const long side = through(a, m.p) / m.q;
        const bool scalar = !general && std::bernoulli_distribution(0.5)(rng);
        if (!general && std::bernoulli_distribution(0.3)(rng)) {
            pinning.push_back(m.rows.size());
            m.rows.push_back({a, side, ZORV_EQ, scalar});
            continue;
        }
        const long k = pick(rng, 2, 3);
        std::vector<long> b = a;
        for (long& v : b) v *= k;
        pinning.push_back(m.rows.size());
        m.rows.push_back({a, side, ZORV_LE, scalar});
        m.rows.push_back({b, side * k, ZORV_GE, scalar});
    }
    const int extras = static_cast<int>(pick(rng, 0, 3));
    for (int e = 0; e < extras; ++e) {
        std::vector<long> a(static_cast<std::size_t>(m.n));
        for (long& v : a) v = m.q * pick(rng, -3, 3);
        const int sense = std::array<int, 3>{ZORV_LE, ZORV_GE, ZORV_EQ}[static_cast<std::size_t>(pick(rng, 0, 2))];
        m.rows.push_back({a, through(a, m.p) / m.q, sense, false});
    }
    if (!feasible) {
        // Row r says a·x <= side (or == side) with x* on it, and its partner
        // or its own equality keeps a·x >= side: one unit lower leaves
        // nothing.
        Row& r = m.rows[pinning[static_cast<std::size_t>(pick(rng, 0, static_cast<long>(pinning.size()) - 1))]];
        r.side -= 1;
        if (r.sense == ZORV_EQ) {
            // An equality moved alone still has points: state the old
            // side beside it.
            Row old = r;
            old.side += 1;
            old.scalar = false;
            m.rows.push_back(old);
        }
    }
    return m;
}

// c·x* as a fraction, to double.
double optimumOf(const Model& m) { return static_cast<double>(through(m.c, m.p)) / static_cast<double>(m.q); }

void build(SolveModel& s, int32_t x, const Model& m) {
    s.objective(s.sum(s.matmul(s.dense({1, m.n}, std::vector<double>(m.c.begin(), m.c.end())), D, x, V), E));
    // The general rows go into two matrix constraints: the inequalities
    // (a >= row negated) and the equalities.
    std::vector<double> le, leSide, eq, eqSide;
    for (const Row& r : m.rows) {
        std::size_t single = 0, count = 0;
        for (std::size_t k = 0; k < r.a.size(); ++k)
            if (r.a[k] != 0) {
                single = k;
                ++count;
            }
        if (r.scalar && count == 1) {
            s.constr(scaled(s, x, static_cast<int32_t>(single), static_cast<double>(r.a[single])), E, r.sense,
                     s.scalar(static_cast<double>(r.side)), D);
            continue;
        }
        const double sign = r.sense == ZORV_GE ? -1.0 : 1.0;
        std::vector<double>& rows = r.sense == ZORV_EQ ? eq : le;
        for (long v : r.a) rows.push_back(sign * static_cast<double>(v));
        (r.sense == ZORV_EQ ? eqSide : leSide).push_back(sign * static_cast<double>(r.side));
    }
    const auto count = [](const std::vector<double>& side) { return static_cast<int32_t>(side.size()); };
    if (!leSide.empty()) matrixRows(s, x, count(leSide), m.n, le, ZORV_LE, leSide);
    if (!eqSide.empty()) matrixRows(s, x, count(eqSide), m.n, eq, ZORV_EQ, eqSide);
    box(s, x, m.n, 10.0, m.elementWiseBox);
}

}  // namespace pinned

TEST(RoundingVerdictSolve, RandomPinnedModelsGetTheirVerdictAndOptimum) {
    std::mt19937_64 rng(80);
    std::map<std::string, int> tally;
    for (int k = 0; k < 200; ++k) {
        const bool feasible = k % 2 == 0;
        const pinned::Model m = pinned::randomModel(rng, feasible);
        SCOPED_TRACE(std::string(feasible ? "feasible" : "infeasible") + " model " + std::to_string(k) + " (n " +
                     std::to_string(m.n) + ", q " + std::to_string(m.q) + ", rows " + std::to_string(m.rows.size()) +
                     (m.elementWiseBox ? ", box element by element)" : ", box as a vector)"));
        SolveModel s;
        const int32_t x = s.var({m.n}, "x");
        pinned::build(s, x, m);
        const SolveModel::Result r = s.optimize();
        ASSERT_EQ(r.code, 0) << r.message;
        ++tally[std::string(feasible ? "feasible" : "infeasible") + " status " + std::to_string(r.status)];
        if (!feasible) {
            EXPECT_NE(r.status, kSuccess) << "objective " << r.objective;
            continue;
        }
        EXPECT_NE(r.status, kInfeasible);
        if (r.status != kSuccess) continue;
        const double optimum = pinned::optimumOf(m);
        EXPECT_NEAR(r.objective, optimum, 1e-4 * std::max(1.0, std::fabs(optimum)));
        const std::vector<double> v = s.values(x, static_cast<std::size_t>(m.n));
        for (int i = 0; i < m.n; ++i)
            EXPECT_NEAR(v[static_cast<std::size_t>(i)], static_cast<double>(m.p[static_cast<std::size_t>(i)]) / m.q, 1e-4)
                << "x" << i;
    }
    for (const auto& [what, count] : tally) std::printf("  %-24s %d\n", what.c_str(), count);
}

}  // namespace rounding_verdict
