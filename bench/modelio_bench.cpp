// Model file throughput: a model holding 10^6 dense values (one constraint
// x <= c over a variable and a constant of 10^6 elements), written and read
// as plain text and as gzip.  Bytes counted are those of the uncompressed
// text, so the rates of all cases compare directly.  Baselines in the same
// run: a from_chars loop over the file's text in memory (read), a to_chars
// loop producing the same digits into memory (write), and zlib's gzread of
// the gzip file (gzip read).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <zlib.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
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
    return (std::filesystem::temp_directory_path() / ("zorv-modelio-bench-" + std::to_string(getpid()) + suffix)).string();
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
        // Only the read is timed, not making and freeing the model.
        state.PauseTiming();
        ApiModel* r = nullptr;
        zorv_create(&r, nullptr, nullptr, nullptr);
        state.ResumeTiming();
        if (zorv_model_read(r, path.c_str()) != 0) state.SkipWithError("read failed");
        state.PauseTiming();
        zorv_destroy(r);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * textBytes(m));
    std::remove(path.c_str());
    zorv_destroy(m);
}

std::string fileText(ApiModel* m) {
    std::string p = benchPath(".text.txt");
    zorv_model_write(m, p.c_str());
    std::ifstream in(p, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(p.c_str());
    return text;
}

// Every number of the text (the DENSE data lines) through from_chars.
void BM_FromCharsLoop(benchmark::State& state) {
    ApiModel* m = buildModel();
    const std::string text = fileText(m);
    const char* data = text.data() + text.find("\n  ", text.find("DENSE\n  (") + 7);
    const char* end = text.data() + text.size();
    for (auto _ : state) {
        double sum = 0;
        for (const char* p = data; p < end;) {
            while (p < end && (*p == ' ' || *p == '\n')) ++p;
            double v = 0;
            auto r = std::from_chars(p, end, v);
            if (r.ec != std::errc()) break;
            sum += v;
            p = r.ptr;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * textBytes(m));
    zorv_destroy(m);
}

// The same values with the writer's digits (12 or 9 significant) into memory.
void BM_ToCharsLoop(benchmark::State& state) {
    ApiModel* m = buildModel();
    std::vector<double> values(kValues);
    for (int32_t i = 0; i < kValues; ++i) values[static_cast<size_t>(i)] = 0.001 * i - 17.25 + 1.0 / (i + 3);
    std::string out(static_cast<size_t>(kValues) * 24, ' ');
    for (auto _ : state) {
        char* p = out.data();
        for (double v : values) {
            double a = std::fabs(v);
            int e = 0;
            std::frexp(a, &e);
            if (v < 0) *p++ = '-';
            p = std::to_chars(p, p + 24, a, std::chars_format::general, e >= 1 && e <= 31 ? 12 : 9).ptr;
            *p++ = ' ';
        }
        benchmark::DoNotOptimize(p);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * textBytes(m));
    zorv_destroy(m);
}

void BM_GzRead(benchmark::State& state) {
    ApiModel* m = buildModel();
    std::string path = benchPath(".gz");
    zorv_model_write(m, path.c_str());
    std::vector<char> buffer(1 << 18);
    for (auto _ : state) {
        gzFile gz = gzopen(path.c_str(), "r");
        gzbuffer(gz, 1 << 17);
        int64_t total = 0;
        int n;
        while ((n = gzread(gz, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) total += n;
        gzclose(gz);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * textBytes(m));
    std::remove(path.c_str());
    zorv_destroy(m);
}

}  // namespace

// Wall-clock time throughout: a compressed read decompresses on a second
// thread.
BENCHMARK(BM_FromCharsLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ToCharsLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GzRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ModelWrite, plain, ".txt")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ModelWrite, gzip, ".gz")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ModelRead, plain, ".txt")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ModelRead, gzip, ".gz")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
