// Model file throughput: a model holding 10^6 dense values (one constraint
// x <= c over a variable and a constant of 10^6 elements), written and read
// as plain text and as gzip.  Bytes counted are those of the uncompressed
// text, so the rates of the two forms compare directly.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Sdk/zorv.h"

namespace {

constexpr int32_t kValues = 1000000;

ApiModel* buildModel() {
    ApiModel* m = nullptr;
    zorv_create(&m, "bench", nullptr, nullptr);
    std::vector<double> values(kValues);
    for (int32_t i = 0; i < kValues; ++i) values[static_cast<size_t>(i)] = 0.001 * i - 17.25 + 1.0 / (i + 3);
    const int32_t dims[] = {kValues};
    int32_t x = 0, c = 0, k = 0;
    zorv_add_var(m, 1, dims, "x", 0, &x);
    zorv_add_dense(m, 1, dims, values.data(), &c);
    zorv_add_constr(m, x, ZORV_KIND_V, ZORV_LE, c, ZORV_KIND_D, &k);
    return m;
}

std::string benchPath(const char* suffix) {
    return "/tmp/zorv-modelio-bench-" + std::to_string(getpid()) + suffix;
}

int64_t fileSize(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return 0;
    std::fseek(f, 0, SEEK_END);
    int64_t n = std::ftell(f);
    std::fclose(f);
    return n;
}

// Size of the plain text, the unit of both forms.
int64_t textBytes(ApiModel* m) {
    static int64_t bytes = [m] {
        std::string p = benchPath(".size.txt");
        zorv_model_write(m, p.c_str());
        int64_t n = fileSize(p);
        std::remove(p.c_str());
        return n;
    }();
    return bytes;
}

void BM_ModelWrite(benchmark::State& state, const char* suffix) {
    ApiModel* m = buildModel();
    std::string path = benchPath(suffix);
    for (auto _ : state) {
        if (zorv_model_write(m, path.c_str()) != 0) state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * textBytes(m));
    state.counters["file_bytes"] = static_cast<double>(fileSize(path));
    std::remove(path.c_str());
    zorv_destroy(m);
}

void BM_ModelRead(benchmark::State& state, const char* suffix) {
    ApiModel* m = buildModel();
    std::string path = benchPath(suffix);
    zorv_model_write(m, path.c_str());
    for (auto _ : state) {
        ApiModel* r = nullptr;
        zorv_create(&r, nullptr, nullptr, nullptr);
        if (zorv_model_read(r, path.c_str()) != 0) state.SkipWithError("read failed");
        zorv_destroy(r);
    }
    state.SetBytesProcessed(state.iterations() * textBytes(m));
    std::remove(path.c_str());
    zorv_destroy(m);
}

}  // namespace

BENCHMARK_CAPTURE(BM_ModelWrite, plain, ".txt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ModelWrite, gzip, ".gz")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ModelRead, plain, ".txt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ModelRead, gzip, ".gz")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
