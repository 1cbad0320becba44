// Models written term by term or row by row through the exports, and how
// the whole zorv_optimize call grows with their length:
//
//   SeparateSquares/N   min (x[0] - 0)^2 + (x[1] - 1)^2 + ... + (x[N-1] - N+1)^2,
//                       every term its own expression over a one-element
//                       slice (like terms are looked for among N terms);
//   SliceSum/N          min sum(square(x)) s.t. x[0] + x[1] + ... + x[N-1] >= 1,
//                       the sum chained from one-element slices;
//   AffineChain/N       min sum(square(x)) s.t. ((x * 1 + 0.001) * 1 + 0.001)...
//                       >= -1, N levels deep (cancelling terms are looked
//                       for at every level);
//   RowPairs/N          min sum(square(x)) s.t. sum(x[i:i+2]) >= b_i for
//                       i < N, one constraint a row.
//
// Each reports, beside its time (the optimize call, CPU time of the calling
// thread): plain_ms, the same model's construction through the exports in
// the same run (one export call a term: the least any road must touch),
// ratio (optimize / plain) and peak_MB, the peak resident memory of the
// process during one more optimize (the peak is reset before it).  The
// goals: 4x the terms cost at most 6x the time; 10^4 separate terms within
// 2 s; 10^5 row constraints within 10 s and 1 GB.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "PeakMemory.h"
#include "Sdk/zorv.h"

namespace {

constexpr std::int32_t kSquare = 109;
constexpr std::int32_t kSum = 111;
constexpr std::int32_t V = ZORV_KIND_V, D = ZORV_KIND_D, E = ZORV_KIND_E;

void check(std::int32_t code, const char* what) {
    if (code != ZORV_OKAY) throw std::runtime_error(std::string(what) + " refused: " + zorv_explain_err(code));
}

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// A model and the export calls the builders use.
struct Model {
    ApiModel* m = nullptr;
    Model() {
        check(zorv_create(&m, nullptr, nullptr, nullptr), "zorv_create");
        check(zorv_set_int_opt(m, "solver_verbosity_level", 3), "verbosity");
    }
    ~Model() { zorv_destroy(m); }
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    std::int32_t var(std::int32_t n) {
        std::int32_t i = -1;
        check(zorv_add_var(m, 1, &n, "x", 0, &i), "zorv_add_var");
        return i;
    }
    std::int32_t scalar(double v) {
        std::int32_t i = -1;
        check(zorv_add_dense(m, 0, nullptr, &v, &i), "zorv_add_dense");
        return i;
    }
    std::int32_t slice(std::int32_t x, std::int32_t start, std::int32_t stop) {
        const std::int32_t step = 1;
        std::int32_t e = -1;
        check(zorv_add_expr_slice(m, x, V, 1, &start, &stop, &step, &e), "zorv_add_expr_slice");
        return e;
    }
    using Binary = std::int32_t (*)(ApiModel*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t*);
    std::int32_t binary(Binary f, std::int32_t a, std::int32_t ka, std::int32_t b, std::int32_t kb) {
        std::int32_t e = -1;
        check(f(m, a, ka, b, kb, &e), "a binary expression");
        return e;
    }
    std::int32_t unary(std::int32_t id, std::int32_t a, std::int32_t ka) {
        std::int32_t e = -1;
        check(zorv_add_unary_fun(m, id, a, ka, &e), "zorv_add_unary_fun");
        return e;
    }
    void constr(std::int32_t lhs, std::int32_t sense, double rhs) {
        std::int32_t c = -1;
        check(zorv_add_constr(m, lhs, E, sense, scalar(rhs), D, &c), "zorv_add_constr");
    }
    void objective(std::int32_t e) { check(zorv_set_objective(m, e), "zorv_set_objective"); }
    // min sum(square(x))
    void sumOfSquares(std::int32_t x) { objective(unary(kSum, unary(kSquare, x, V), E)); }
};

void separateSquares(Model& s, int n) {
    const std::int32_t x = s.var(n);
    std::int32_t total = -1;
    for (int i = 0; i < n; ++i) {
        const std::int32_t d = s.binary(zorv_add_expr_sub, s.slice(x, i, i + 1), E, s.scalar(i), D);
        const std::int32_t t = s.unary(kSquare, d, E);
        total = i == 0 ? t : s.binary(zorv_add_expr_add, total, E, t, E);
    }
    s.objective(s.unary(kSum, total, E));
}

void sliceSum(Model& s, int n) {
    const std::int32_t x = s.var(n);
    std::int32_t total = s.slice(x, 0, 1);
    for (int i = 1; i < n; ++i) total = s.binary(zorv_add_expr_add, total, E, s.slice(x, i, i + 1), E);
    s.constr(s.unary(kSum, total, E), ZORV_GE, 1.0);
    s.sumOfSquares(x);
}

void affineChain(Model& s, int n) {
    const std::int32_t x = s.var(1);
    std::int32_t chain = s.binary(zorv_add_expr_mul, x, V, s.scalar(1.0), D);
    for (int i = 0; i < n; ++i) {
        chain = s.binary(zorv_add_expr_add, chain, E, s.scalar(0.001), D);
        if (i + 1 < n) chain = s.binary(zorv_add_expr_mul, chain, E, s.scalar(1.0), D);
    }
    s.constr(s.unary(kSum, chain, E), ZORV_GE, -1.0);
    s.sumOfSquares(x);
}

void rowPairs(Model& s, int n) {
    const std::int32_t x = s.var(n + 1);
    for (int i = 0; i < n; ++i) s.constr(s.unary(kSum, s.slice(x, i, i + 2), E), ZORV_GE, 1.0 + (i % 3));
    s.sumOfSquares(x);
}

double optimizeSeconds(Model& s) {
    ProblemCtx* ctx = nullptr;
    check(zorv_create_problem_ctx(&ctx), "zorv_create_problem_ctx");
    const char* message = nullptr;
    const double t0 = threadSeconds();
    const std::int32_t code = zorv_optimize(s.m, ctx, nullptr, nullptr, &message);
    const double t = threadSeconds() - t0;
    zorv_destroy_problem_ctx(ctx);
    if (code != ZORV_OKAY) throw std::runtime_error(std::string("zorv_optimize: ") + (message ? message : "failed"));
    return t;
}

template <void (*Build)(Model&, int)>
void run(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    try {
        double plain = 1e300, road = 0.0;
        for (auto _ : st) {
            st.PauseTiming();
            Model s;
            const double t0 = threadSeconds();
            Build(s, n);
            plain = std::min(plain, threadSeconds() - t0);
            st.ResumeTiming();
            road = optimizeSeconds(s);
            st.SetIterationTime(road);
        }
        Model s;
        Build(s, n);
        resetPeakMemory();
        optimizeSeconds(s);
        st.counters["plain_ms"] = 1e3 * plain;
        st.counters["ratio"] = road / std::max(plain, 1e-9);
        st.counters["peak_MB"] = peakMemoryMb();
    } catch (const std::exception& e) {
        st.SkipWithError(e.what());
    }
}

void SeparateSquares(benchmark::State& s) { run<separateSquares>(s); }
void SliceSum(benchmark::State& s) { run<sliceSum>(s); }
void AffineChain(benchmark::State& s) { run<affineChain>(s); }
void RowPairs(benchmark::State& s) { run<rowPairs>(s); }

#define GROWTH(name) BENCHMARK(name)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)
// 10^3, 10^4 and 10^5, each beside four times its size where that fits
// (the ratio the goal names).
#define SIZES ->Arg(1000)->Arg(4000)->Arg(10000)->Arg(40000)->Arg(100000)
GROWTH(SeparateSquares) SIZES;
GROWTH(SliceSum) SIZES;
GROWTH(AffineChain) SIZES;
GROWTH(RowPairs) SIZES->Arg(25000)->Arg(400000);

}  // namespace

BENCHMARK_MAIN();
