// The values a solve hands back keep the bounds the model declares on its
// variables (the nonneg and nonpos attributes, bounds stated as constraints
// on the variable, single-entry rows of a matrix constraint) after every
// status that leaves values readable: a run cut short by the iteration or
// the time limit, an infeasible model that runs into the limit, an
// unbounded one, a solved one.  The solver's split copies of a variable
// disagree before convergence, and only one of them carries the bounds.
// objval is the objective at the values handed back.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace declared_bounds_after_stop {

constexpr int32_t kFunSquare = 109;
constexpr int32_t kNonneg = 1, kNonpos = 2;
constexpr double kInf = std::numeric_limits<double>::infinity();

// A model over one variable x and what it declares about x.
struct Built {
    int32_t x = -1;
    std::size_t n = 0;
    std::vector<double> lo, hi;
    std::function<double(const std::vector<double>&)> objective;  // null: not checked
};

using Builder = std::function<Built(SolveModel&)>;

int32_t boundedVar(SolveModel& s, std::size_t n, int32_t attr) {
    const std::vector<int32_t> dims{static_cast<int32_t>(n)};
    int32_t x = -1;
    EXPECT_EQ(zorv_add_var(s.m, 1, dims.data(), nullptr, attr, &x), 0);
    return x;
}

// c . x as an expression.
int32_t dot(SolveModel& s, const std::vector<double>& c, int32_t x) {
    return s.sum(s.matmul(s.dense({1, static_cast<int32_t>(c.size())}, c), ZORV_KIND_D, x, ZORV_KIND_V), ZORV_KIND_E);
}

// sum((x - t)^2) as an expression.
int32_t squaredDistance(SolveModel& s, int32_t x, const std::vector<double>& t) {
    const int32_t d = s.sub(x, ZORV_KIND_V, s.dense({static_cast<int32_t>(t.size())}, t), ZORV_KIND_D);
    return s.sum(s.unary(kFunSquare, d, ZORV_KIND_E), ZORV_KIND_E);
}

double squaredDistanceAt(const std::vector<double>& x, const std::vector<double>& t) {
    double v = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) v += (x[i] - t[i]) * (x[i] - t[i]);
    return v;
}

// sum(x) == 1, x >= 0 (the attribute), a . x >= side with max(a) = 1.5:
// no point for a side above 1.5; min c . x.
Built simplex(SolveModel& s, double side) {
    Built b;
    b.n = 3;
    b.x = boundedVar(s, b.n, kNonneg);
    b.lo.assign(b.n, 0.0);
    b.hi.assign(b.n, kInf);
    const std::vector<double> c{1.0, 2.0, 3.0}, a{1.0, 1.5, 0.5};
    s.objective(dot(s, c, b.x));
    s.constr(s.sum(b.x, ZORV_KIND_V), ZORV_KIND_E, ZORV_EQ, s.scalar(1.0), ZORV_KIND_D);
    s.constr(dot(s, a, b.x), ZORV_KIND_E, ZORV_GE, s.scalar(side), ZORV_KIND_D);
    b.objective = [c](const std::vector<double>& x) { return c[0] * x[0] + c[1] * x[1] + c[2] * x[2]; };
    return b;
}

// min 1/2 |F x|^2 + c . x s.t. A x <= b (x = 1 strictly inside), 0 <= x <= 5
// as the attribute and an upper bound: a coupled quadratic, the bounds on
// one copy of x and the rows on the other.
Built coupledQp(SolveModel& s) {
    Built b;
    b.n = 5;
    const int n = 5;
    const std::vector<double> F{1, 2, 0, -1, 0.5, 0, 1, 3, 1, -2, 2, -1, 1, 0, 1};  // 3 x 5
    const std::vector<double> c{-3, 1, -2, 4, -1};
    const std::vector<double> A{1, 1, 1, 1, 1, 2, -1, 0, 1, 0};  // 2 x 5
    b.x = boundedVar(s, b.n, kNonneg);
    b.lo.assign(b.n, 0.0);
    b.hi.assign(b.n, 5.0);
    const int32_t V = ZORV_KIND_V, D = ZORV_KIND_D, E = ZORV_KIND_E;
    const int32_t Fx = s.matmul(s.dense({3, n}, F), D, b.x, V);
    const int32_t half = s.mul(s.scalar(0.5), D, s.sum(s.unary(kFunSquare, Fx, E), E), E);
    s.objective(s.add(half, E, dot(s, c, b.x), E));
    s.constr(s.matmul(s.dense({2, n}, A), D, b.x, V), E, ZORV_LE, s.dense({2}, {6.0, 3.0}), D);
    s.constr(b.x, V, ZORV_LE, s.scalar(5.0), D);
    b.objective = [F, c](const std::vector<double>& x) {
        double v = 0.0;
        for (int r = 0; r < 3; ++r) {
            double fx = 0.0;
            for (int j = 0; j < 5; ++j) fx += F[static_cast<std::size_t>(r * 5 + j)] * x[static_cast<std::size_t>(j)];
            v += 0.5 * fx * fx;
        }
        for (int j = 0; j < 5; ++j) v += c[static_cast<std::size_t>(j)] * x[static_cast<std::size_t>(j)];
        return v;
    };
    return b;
}

// min sum((x - t)^2) s.t. sum(x) <= 1.5 with x in [0, 2] stated three ways:
// as vector constraints on x, as the single-entry rows of one matrix
// constraint beside a general row, and as the attribute with an upper row.
enum class BoxForm { VectorConstraints, SingleEntryRows, AttributeAndRow };

Built boxedQp(SolveModel& s, BoxForm form) {
    Built b;
    b.n = 4;
    const std::vector<double> t{-1.0, 0.5, 3.0, 1.0};
    b.x = boundedVar(s, b.n, form == BoxForm::AttributeAndRow ? kNonneg : 0);
    b.lo.assign(b.n, 0.0);
    b.hi.assign(b.n, 2.0);
    s.objective(squaredDistance(s, b.x, t));
    const int32_t V = ZORV_KIND_V, D = ZORV_KIND_D, E = ZORV_KIND_E;
    switch (form) {
        case BoxForm::VectorConstraints:
            s.constr(b.x, V, ZORV_GE, s.dense({4}, {0.0, 0.0, 0.0, 0.0}), D);
            s.constr(b.x, V, ZORV_LE, s.scalar(2.0), D);
            s.constr(s.sum(b.x, V), E, ZORV_LE, s.scalar(1.5), D);
            break;
        case BoxForm::SingleEntryRows: {
            // [I; -I; 1 1 1 1] x <= [2; 0; 1.5]
            std::vector<double> rows;
            for (int sign : {1, -1})
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j) rows.push_back(i == j ? sign : 0.0);
            for (int j = 0; j < 4; ++j) rows.push_back(1.0);
            const int32_t A = s.dense({9, 4}, rows);
            const int32_t side = s.dense({9}, {2, 2, 2, 2, 0, 0, 0, 0, 1.5});
            s.constr(s.matmul(A, D, b.x, V), E, ZORV_LE, side, D);
            break;
        }
        case BoxForm::AttributeAndRow:
            s.constr(b.x, V, ZORV_LE, s.scalar(2.0), D);
            s.constr(s.sum(b.x, V), E, ZORV_LE, s.scalar(1.5), D);
            break;
    }
    b.objective = [t](const std::vector<double>& x) { return squaredDistanceAt(x, t); };
    return b;
}

// min sum((x + t)^2) over x <= 0 (the attribute) s.t. sum(x) >= -1.
Built nonposQp(SolveModel& s) {
    Built b;
    b.n = 3;
    const std::vector<double> t{2.0, -1.0, 0.5};
    b.x = boundedVar(s, b.n, kNonpos);
    b.lo.assign(b.n, -kInf);
    b.hi.assign(b.n, 0.0);
    const std::vector<double> minusT{-2.0, 1.0, -0.5};
    s.objective(squaredDistance(s, b.x, minusT));
    s.constr(s.sum(b.x, ZORV_KIND_V), ZORV_KIND_E, ZORV_GE, s.scalar(-1.0), ZORV_KIND_D);
    b.objective = [minusT](const std::vector<double>& x) { return squaredDistanceAt(x, minusT); };
    return b;
}

// min -sum(x) over x >= 0 (the attribute) s.t. x0 - x1 <= 1: falls without
// end along x0 = x1; objval is then no value of the point.
Built unboundedRay(SolveModel& s) {
    Built b;
    b.n = 2;
    b.x = boundedVar(s, b.n, kNonneg);
    b.lo.assign(b.n, 0.0);
    b.hi.assign(b.n, kInf);
    s.objective(dot(s, {-1.0, -1.0}, b.x));
    s.constr(dot(s, {1.0, -1.0}, b.x), ZORV_KIND_E, ZORV_LE, s.scalar(1.0), ZORV_KIND_D);
    return b;
}

// A QP large enough that a short time limit ends it during the iterations:
// min sum((x - t)^2) + (sum(x))^2 over 0 <= x <= 1, t alternating +-2.
Built timedQp(SolveModel& s) {
    Built b;
    b.n = 4000;
    std::vector<double> t(b.n);
    for (std::size_t i = 0; i < b.n; ++i) t[i] = i % 2 == 0 ? 2.0 : -2.0;
    b.x = boundedVar(s, b.n, kNonneg);
    b.lo.assign(b.n, 0.0);
    b.hi.assign(b.n, 1.0);
    const int32_t coupled = s.unary(kFunSquare, s.sum(b.x, ZORV_KIND_V), ZORV_KIND_E);
    s.objective(s.add(squaredDistance(s, b.x, t), ZORV_KIND_E, coupled, ZORV_KIND_E));
    s.constr(b.x, ZORV_KIND_V, ZORV_LE, s.scalar(1.0), ZORV_KIND_D);
    b.objective = [t](const std::vector<double>& x) {
        double sum = 0.0;
        for (double v : x) sum += v;
        return squaredDistanceAt(x, t) + sum * sum;
    };
    return b;
}

struct Case {
    std::string what;
    Builder build;
    int32_t iterations;
    double seconds;  // 0: the default time limit
};

bool valuesReadable(int32_t status) { return status == 1 || status == 3 || status == 4 || status == 5; }

TEST(DeclaredBoundsAfterStop, ReturnedValuesKeepTheDeclaredBoundsAndObjvalIsTheirObjective) {
    std::vector<Case> cases;
    for (int32_t limit : {1, 20, 1000}) {
        cases.push_back({"infeasible simplex, limit " + std::to_string(limit),
                         [](SolveModel& s) { return simplex(s, 2.0); }, limit, 0.0});
        cases.push_back({"feasible simplex, limit " + std::to_string(limit),
                         [](SolveModel& s) { return simplex(s, 1.2); }, limit, 0.0});
    }
    for (int32_t limit : {1, 4, 30, 20000})
        cases.push_back({"coupled QP, limit " + std::to_string(limit), coupledQp, limit, 0.0});
    const std::pair<BoxForm, const char*> forms[] = {{BoxForm::VectorConstraints, "vector constraints"},
                                                     {BoxForm::SingleEntryRows, "single-entry rows"},
                                                     {BoxForm::AttributeAndRow, "attribute and row"}};
    for (const auto& [form, name] : forms)
        for (int32_t limit : {1, 3, 10, 20000})
            cases.push_back({std::string("boxed QP, ") + name + ", limit " + std::to_string(limit),
                             [form = form](SolveModel& s) { return boxedQp(s, form); }, limit, 0.0});
    for (int32_t limit : {1, 5, 20000})
        cases.push_back({"nonpos QP, limit " + std::to_string(limit), nonposQp, limit, 0.0});
    for (int32_t limit : {1, 50, 1000})
        cases.push_back({"unbounded ray, limit " + std::to_string(limit), unboundedRay, limit, 0.0});
    cases.push_back({"large QP at a short time limit", timedQp, 1000000, 0.3});

    int readable = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SolveModel s;
        const Built b = c.build(s);
        ASSERT_EQ(zorv_set_int_opt(s.m, "zorv_max_iteration", c.iterations), 0);
        if (c.seconds > 0.0) {
            ASSERT_EQ(zorv_set_double_opt(s.m, "solver_max_time_limit", c.seconds), 0);
        }
        const SolveModel::Result r = s.optimize();
        ASSERT_EQ(r.code, 0) << r.message;
        if (!valuesReadable(r.status)) continue;
        std::vector<double> x(b.n, std::numeric_limits<double>::quiet_NaN());
        // A time limit that ran out before the solver had a point leaves no values.
        if (zorv_get_var_solution(s.m, b.x, x.data()) != 0 && r.status == 5) continue;
        ++readable;
        for (std::size_t i = 0; i < b.n; ++i) {
            EXPECT_GE(x[i], b.lo[i]) << "status " << r.status << ", element " << i;
            EXPECT_LE(x[i], b.hi[i]) << "status " << r.status << ", element " << i;
        }
        if (r.status == 3 || !b.objective) continue;
        const double at = b.objective(x);
        EXPECT_NEAR(r.objective, at, 1e-9 * std::max(1.0, std::fabs(at))) << "status " << r.status;
    }
    EXPECT_GE(readable, 20) << "most cases end with values to read";
}

}  // namespace declared_bounds_after_stop
