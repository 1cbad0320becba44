// The fixed cost of a small solve: a QP of 50 variables and 100 rows stated
// the standard way (one vector x, ½xᵀPx + qᵀx with P a sparse constant, l ≤
// Ax ≤ u with A a sparse constant), from zorv_create to a read solution.
//
//   SmallQP/Whole/iters      zorv_create, the model built through the
//                            exports, zorv_optimize at `iters` iterations,
//                            the solution read, zorv_destroy.
//   SmallQP/ToPresolveEnd    the same up to the end of presolve (stopped by
//                            the presolve-end hook): the road's share.
//
// The 50 iterations alone are Whole/50 − Whole/1, over 49 iterations: what
// is left of Whole/1 is the fixed cost (building, the road, the solver's
// set-up and the result).  CPU time; run with --benchmark_repetitions and
// read the medians.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "Model/ZORV/presolve/PresolveEndHook.h"
#include "zorv.h"

namespace {

constexpr std::int32_t kVars = 50, kRows = 100;

void check(std::int32_t code, const char* what) {
    if (code != ZORV_OKAY) throw std::runtime_error(std::string(what) + " refused: " + zorv_explain_err(code));
}

// A fixed pseudo-random sequence in [0, 1).
struct Lcg {
    std::uint64_t s = 88172645463325252ULL;
    double next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(s >> 11) * (1.0 / 9007199254740992.0);
    }
};

struct Data {
    std::vector<std::int64_t> pAt, aAt;
    std::vector<double> pVal, aVal, q, l, u;
};

// P: a positive diagonal with a few symmetric off-diagonal pairs; A: five
// entries a row; rows 0..29 equalities, the rest ranges.
const Data& data() {
    static const Data d = [] {
        Data d;
        Lcg g;
        for (std::int32_t i = 0; i < kVars; ++i) {
            d.pAt.push_back(static_cast<std::int64_t>(i) * kVars + i);
            d.pVal.push_back(2.0 + g.next());
            d.q.push_back(g.next() - 0.5);
        }
        for (std::int32_t i = 0; i + 7 < kVars; i += 5) {
            const double v = 0.1 * g.next();
            d.pAt.push_back(static_cast<std::int64_t>(i) * kVars + i + 7);
            d.pVal.push_back(v);
            d.pAt.push_back(static_cast<std::int64_t>(i + 7) * kVars + i);
            d.pVal.push_back(v);
        }
        for (std::int32_t r = 0; r < kRows; ++r) {
            for (std::int32_t k = 0; k < 5; ++k) {
                d.aAt.push_back(static_cast<std::int64_t>(r) * kVars + (r + 11 * k) % kVars);
                d.aVal.push_back(g.next() - 0.5);
            }
            const double mid = g.next() - 0.5;
            d.l.push_back(r < 30 ? mid : mid - 1.0);
            d.u.push_back(r < 30 ? mid : mid + 1.0);
        }
        return d;
    }();
    return d;
}

std::int32_t sparse(ApiModel* m, std::int32_t rows, const std::vector<std::int64_t>& at, const std::vector<double>& v) {
    const std::int32_t dims[2] = {rows, kVars};
    std::int32_t i = -1;
    check(zorv_add_sparse(m, 2, dims, static_cast<std::int64_t>(at.size()), at.data(), v.data(), &i), "zorv_add_sparse");
    return i;
}

std::int32_t dense(ApiModel* m, const std::vector<double>& v) {
    const std::int32_t n = static_cast<std::int32_t>(v.size());
    std::int32_t i = -1;
    check(zorv_add_dense(m, 1, &n, v.data(), &i), "zorv_add_dense");
    return i;
}

// Builds, solves at `iters` iterations (or up to presolve's end) and reads x.
double solveOnce(std::int32_t iters, bool toPresolveEnd) {
    const Data& d = data();
    ApiModel* m = nullptr;
    check(zorv_create(&m, "small_qp", nullptr, nullptr), "zorv_create");
    std::int32_t x = -1, n = kVars;
    check(zorv_add_var(m, 1, &n, "x", 0, &x), "zorv_add_var");
    std::int32_t px = -1, xpx = -1, half = -1, quad = -1, qx = -1, obj = -1;
    check(zorv_add_expr_matmul(m, sparse(m, kVars, d.pAt, d.pVal), ZORV_KIND_S, x, ZORV_KIND_V, &px), "matmul");
    check(zorv_add_expr_matmul(m, x, ZORV_KIND_V, px, ZORV_KIND_E, &xpx), "matmul");
    const double h = 0.5;
    check(zorv_add_dense(m, 0, nullptr, &h, &half), "zorv_add_dense");
    check(zorv_add_expr_mul(m, half, ZORV_KIND_D, xpx, ZORV_KIND_E, &quad), "mul");
    check(zorv_add_expr_matmul(m, dense(m, d.q), ZORV_KIND_D, x, ZORV_KIND_V, &qx), "matmul");
    check(zorv_add_expr_add(m, quad, ZORV_KIND_E, qx, ZORV_KIND_E, &obj), "add");
    check(zorv_set_objective(m, obj), "zorv_set_objective");
    zorv_set_minsense(m, 1);
    std::int32_t ax = -1, c = -1;
    check(zorv_add_expr_matmul(m, sparse(m, kRows, d.aAt, d.aVal), ZORV_KIND_S, x, ZORV_KIND_V, &ax), "matmul");
    check(zorv_add_constr(m, ax, ZORV_KIND_E, ZORV_GE, dense(m, d.l), ZORV_KIND_D, &c), "zorv_add_constr");
    check(zorv_add_constr(m, ax, ZORV_KIND_E, ZORV_LE, dense(m, d.u), ZORV_KIND_D, &c), "zorv_add_constr");
    check(zorv_set_int_opt(m, "solver_verbosity_level", 3), "verbosity");
    check(zorv_set_int_opt(m, "zorv_max_iteration", iters), "iterations");
    // Tolerances no solve meets, so that every iteration runs.
    check(zorv_set_double_opt(m, "termination_absolute_error_threshold", 1e-15), "absolute threshold");
    check(zorv_set_double_opt(m, "termination_relative_error_threshold", 1e-15), "relative threshold");
    ProblemCtx* ctx = nullptr;
    check(zorv_create_problem_ctx(&ctx), "zorv_create_problem_ctx");
    if (toPresolveEnd) kp::setPresolveEndHook([](const kp::Model&) -> std::int32_t { return 4; });
    const char* message = nullptr;
    zorv_optimize(m, ctx, nullptr, nullptr, &message);
    kp::setPresolveEndHook(nullptr);
    zorv_destroy_problem_ctx(ctx);
    std::vector<double> sol(kVars, 0.0);
    if (!toPresolveEnd) check(zorv_get_var_solution(m, x, sol.data()), "zorv_get_var_solution");
    zorv_destroy(m);
    return sol[0];
}

void Whole(benchmark::State& state) {
    const auto iters = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(solveOnce(iters, false));
}
BENCHMARK(Whole)->Name("SmallQP/Whole")->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);

void ToPresolveEnd(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(solveOnce(50, true));
}
BENCHMARK(ToPresolveEnd)->Name("SmallQP/ToPresolveEnd")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
