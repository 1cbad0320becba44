// Model store under adversarial input, against the same amount of ordinary
// input in the same run:
// - 2^15 variables and 2^15 parameters whose names are made of the blocks
//   "Aa" and "BB" (one value under h = 31 h + c) against 2^15 ordinary names
//   of the same length; the plain std::unordered_set<std::string> insert of
//   the ordinary names is the baseline of a well-known hash container;
// - 80 000 dense constants [k, k] and sparse constants {(0, k), (1, k)}
//   (whose XOR of values cancels) against 80 000 constants [k, k + 1/4].
// The ratio adversarial / ordinary is the figure to watch (should stay
// near 1; a hash that can be flooded makes it grow with the count).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "Sdk/zorv.h"

namespace {

constexpr int kNameBlocks = 15;
constexpr int kNames = 1 << kNameBlocks;
constexpr int kConstants = 80000;

const std::vector<std::string>& collidingNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (uint32_t bits = 0; bits < static_cast<uint32_t>(kNames); ++bits) {
            std::string s;
            for (int b = 0; b < kNameBlocks; ++b) s += (bits >> b) & 1u ? "BB" : "Aa";
            out.push_back(s);
        }
        return out;
    }();
    return names;
}

const std::vector<std::string>& ordinaryNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        char text[64];
        for (int i = 0; i < kNames; ++i) {
            std::snprintf(text, sizeof text, "x%029d", i);  // 30 characters, as the colliding ones
            out.push_back(text);
        }
        return out;
    }();
    return names;
}

void addNamed(benchmark::State& state, const std::vector<std::string>& names) {
    const int32_t dims[] = {1};
    for (auto _ : state) {
        ApiModel* m = nullptr;
        zorv_create(&m, nullptr, nullptr, nullptr);
        int32_t index = 0;
        for (const std::string& n : names) {
            zorv_add_var(m, 1, dims, n.c_str(), 0, &index);
            zorv_add_param(m, 1, dims, n.c_str(), 0, &index);
        }
        benchmark::DoNotOptimize(index);
        zorv_destroy(m);
    }
    state.SetItemsProcessed(state.iterations() * 2 * static_cast<int64_t>(names.size()));
}

void BM_NamesOrdinary(benchmark::State& state) { addNamed(state, ordinaryNames()); }
void BM_NamesColliding(benchmark::State& state) { addNamed(state, collidingNames()); }

// Baseline: the ordinary names into a standard hash set, twice (as vars
// and params are two indexes).
void BM_NamesUnorderedSetBaseline(benchmark::State& state) {
    const std::vector<std::string>& names = ordinaryNames();
    for (auto _ : state) {
        std::unordered_set<std::string> vars, params;
        for (const std::string& n : names) {
            vars.insert(n);
            params.insert(n);
        }
        benchmark::DoNotOptimize(vars.size() + params.size());
    }
    state.SetItemsProcessed(state.iterations() * 2 * static_cast<int64_t>(names.size()));
}

// 80 000 dense and 80 000 sparse constants of two values: (k, k) when
// paired, (k, k + 1/4) otherwise.
void addConstants(benchmark::State& state, bool paired) {
    const int32_t dims[] = {2};
    const int64_t indices[] = {0, 1};
    for (auto _ : state) {
        ApiModel* m = nullptr;
        zorv_create(&m, nullptr, nullptr, nullptr);
        int32_t index = 0;
        for (int k = 0; k < kConstants; ++k) {
            const double values[] = {k + 0.5, paired ? k + 0.5 : k + 0.75};
            zorv_add_dense(m, 1, dims, values, &index);
            zorv_add_sparse(m, 1, dims, 2, indices, values, &index);
        }
        benchmark::DoNotOptimize(index);
        zorv_destroy(m);
    }
    state.SetItemsProcessed(state.iterations() * 2 * kConstants);
}

void BM_ConstantsOrdinary(benchmark::State& state) { addConstants(state, false); }
void BM_ConstantsPaired(benchmark::State& state) { addConstants(state, true); }

}  // namespace

BENCHMARK(BM_NamesUnorderedSetBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NamesOrdinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NamesColliding)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConstantsOrdinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConstantsPaired)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
