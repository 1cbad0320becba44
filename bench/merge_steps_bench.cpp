// The merging presolve steps beside plain loops doing the same grouping on
// bare records, one core:
//   MergeMultiConstr      MergeMultiConstrTrans::apply on n two-variable
//                         scalar constraints, four per (bound kind,
//                         variable pair), stacked per group;
//   PlainGroupBaseline    a std::map from (kind, id pair) to the rows'
//                         (coefficients, bounds) records, walked in order;
//   MergeQP               MergeQPTrans::apply on n scalar blocks with two
//                         square pieces each (plus an absolute value);
//   PlainQuadBaseline     per block in a std::map, the sums of c a^2, c a b
//                         and c b^2 of its pieces.
// The gap is the symbolic machinery (forms, views and shared values made
// per group); both should grow as n log n.  Argument: n.  The model copy
// each iteration starts from is made outside the timing.
#include <benchmark/benchmark.h>

#include <array>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "CAS/ScalarValue.h"
#include "Model/ZORV/presolve/MergeConstrTrans.h"
#include "Model/ZORV/presolve/MergeQPTrans.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "runtime/SolverParams.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

std::vector<kp::Var> scalarVars(int n, const char* prefix) {
    std::vector<kp::Var> vars;
    for (int i = 0; i < n; ++i) vars.emplace_back(kp::Memory(prefix + std::to_string(i), 1));
    return vars;
}

struct Row {
    int kind, i, j;
    double a, b, lo, hi;
};

std::vector<Row> randomRows(int n) {
    std::mt19937 g(5);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    const int pairs = n / 4 > 0 ? n / 4 : 1;
    std::vector<Row> rows;
    for (int k = 0; k < n; ++k) {
        const int p = static_cast<int>(g() % pairs);
        const int kind = p % 3;  // 0 equality, 1 upper only, 2 ranged
        const double v = d(g);
        rows.push_back(
            {kind, p, (p + 1) % (pairs + 1), d(g), d(g), kind == 1 ? -kInf : v - 1.0, kind == 0 ? v - 1.0 : v + 1.0});
    }
    return rows;
}

kp::RawModel constraintModel(const std::vector<Row>& rows, int n) {
    const std::vector<kp::Var> x = scalarVars(n / 4 + 2, "x");
    kp::RawModel m;
    for (const Row& r : rows) {
        kp::Linear f;
        f.addVarTerm(r.a, x[static_cast<std::size_t>(r.i)]);
        f.addVarTerm(r.b, x[static_cast<std::size_t>(r.j)]);
        m.constraints.emplace_back(r.lo, std::move(f), r.kind == 0 ? r.lo : r.hi);
    }
    return m;
}

void BM_MergeMultiConstr(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    const kp::RawModel source = constraintModel(randomRows(n), n);
    SolverParams params;
    kp::MergeMultiConstrTrans step;
    for (auto _ : st) {
        st.PauseTiming();
        kp::RawModel m(source);
        st.ResumeTiming();
        benchmark::DoNotOptimize(step.apply(m, params));
    }
    st.SetItemsProcessed(st.iterations() * n);
}

void BM_PlainGroupBaseline(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    const std::vector<Row> rows = randomRows(n);
    for (auto _ : st) {
        std::map<std::tuple<int, int, int>, std::vector<std::array<double, 4>>> groups;
        for (const Row& r : rows) groups[{r.kind, r.i, r.j}].push_back({r.a, r.b, r.lo, r.hi});
        double sum = 0.0;
        for (const auto& [key, g] : groups) sum += g.front()[0] * static_cast<double>(g.size());
        benchmark::DoNotOptimize(sum);
    }
    st.SetItemsProcessed(st.iterations() * n);
}

struct Square {
    int block;
    double a, b, c;
};

std::vector<Square> randomSquares(int n) {
    std::mt19937 g(7);
    std::uniform_real_distribution<double> d(0.5, 2.0);
    std::vector<Square> out;
    for (int k = 0; k < 2 * n; ++k) out.push_back({static_cast<int>(g() % n), d(g), d(g), d(g)});
    return out;
}

kp::RawModel squareModel(const std::vector<Square>& squares, int n) {
    const std::vector<kp::Var> x = scalarVars(n, "x");
    kp::RawModel m;
    for (const Square& s : squares) {
        auto f = std::make_shared<kp::BasicPFun>(kp::kSquareKind, x[static_cast<std::size_t>(s.block)]);
        f->setScaleValue(s.a);
        f->setOffsetValue(s.b);
        f->setCoefValue(s.c);
        m.addObjective(f);
    }
    for (int k = 0; k < n; k += 2)
        m.addObjective(std::make_shared<kp::BasicPFun>(kp::kAbsKind, x[static_cast<std::size_t>(k)]));
    return m;
}

void BM_MergeQP(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    const kp::RawModel source = squareModel(randomSquares(n), n);
    SolverParams params;
    kp::MergeQPTrans step;
    for (auto _ : st) {
        st.PauseTiming();
        kp::RawModel m(source);
        st.ResumeTiming();
        benchmark::DoNotOptimize(step.apply(m, params));
    }
    st.SetItemsProcessed(st.iterations() * n);
}

void BM_PlainQuadBaseline(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    const std::vector<Square> squares = randomSquares(n);
    for (auto _ : st) {
        std::map<int, std::array<double, 3>> sums;
        for (const Square& s : squares) {
            std::array<double, 3>& e = sums[s.block];
            e[0] += s.c * s.a * s.a;
            e[1] -= s.c * s.a * s.b;
            e[2] += 0.5 * s.c * s.b * s.b;
        }
        benchmark::DoNotOptimize(sums.size());
    }
    st.SetItemsProcessed(st.iterations() * n);
}

}  // namespace

BENCHMARK(BM_MergeMultiConstr)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainGroupBaseline)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeQP)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainQuadBaseline)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
