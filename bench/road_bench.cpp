// The road from zorv_optimize to the first iteration on large sparse models:
// everything zorv_optimize does up to the end of presolve (the model copy,
// the expression trees and their passes, the conversion into the raw model,
// normalisation and the presolve steps), stopped by the presolve-end hook
// before the solver sets up its own linear systems.  One core.
//
//   Road/family/vars    zorv_optimize of a suite instance of about `vars`
//                       variables, stopped after presolve.
//   Standard/family/vars the same instance stated the standard way: one
//                       vector x, ½xᵀPx + qᵀx with P a sparse constant and
//                       l ≤ Ax ≤ u with A a sparse constant (its blocks
//                       concatenated, its row groups stacked), stopped after
//                       presolve.  block_ms is Road/family/vars measured in
//                       the same run, and to_block the ratio of the two.
//   Plain/family/vars   the least any road must do on the same model: every
//                       stored entry read back once through the getters and
//                       the rows of every matrix sorted.
//   DiagonalLasso/n     ½‖Dx − b‖² + λ‖x‖₁ with D a sparse n × n diagonal,
//                       through the solver's set-up and one iteration.
//   RepeatedRows/N      N copies of one constraint over 3 variables.
//   Deconvolution/n     ‖conv2d(X, K) − B‖² over an n × n image X, 5 × 5 K.
//   DeconvolutionL1/n   ‖conv2d(X, K) − B‖₁, whose convolution becomes an
//                       explicit linear form.
//   MaskedLogDet/n      covariance selection over an n × n X:
//                       −log_det(X) + sum(S .* X) with Mask .* X == 0, Mask
//                       one at every entry off a graph of 3n edges and the
//                       diagonal; the whole solve, not the road.  Reports
//                       first_ms (CPU time of the call up to the start of
//                       its first iteration: the tree passes, conversion,
//                       presolve and the solver's set-up), call_ms (the
//                       whole call), iters,
//                       first_share (first_ms / call_ms) and unmasked_ms
//                       (the call without the mask, measured in the same run).
//   FirstIteration/family/vars  the whole solve of a suite instance with
//                       the counters of MaskedLogDet but unmasked_ms.
//   ConvForm/n          the explicit linear form of conv2d(X, K, 'same') over
//                       an n × n variable X and a 5 × 5 K (what a convolution
//                       inside a constraint or a non-quadratic piece needs),
//                       beside writing its entries (row, column, element,
//                       weight) once into a new array in a plain loop:
//                       plain_ms and ratio.
//   ReshapeView/n       min trace(S M) - log_det(M) with M the n × n reshape
//                       of an n²-vector, S tridiagonal, up to the end of
//                       presolve; plain_ms the same model with M a matrix
//                       variable, ratio reshape / plain (a reshape of a whole
//                       vector converts as a view of its storage, not one
//                       form per element: the goal is a ratio near 1).
//   ReshapeForm/n       the conversion's own part of the same models: the
//                       linear forms (ENode::toLinear) of M and of
//                       trace(S M) read from the model's tree, for the
//                       reshape; plain_ms the same for the matrix variable,
//                       and ratio.
//
// Every road benchmark reports, beside its time: plain_ms (the plain pass on
// the same model, measured in the same run), ratio (road / plain, both in
// CPU time of the thread), nnz and
// model_MB (16 bytes a stored entry), and peak_MB, the peak resident memory
// of the process during one more road run (the peak is reset before it).
// The goals this measures: ratio ≤ 20 or 50 ms, whichever is larger; growth
// from 10^4 to 10^5 variables ≤ 15x; peak ≤ 1 GB and ≤ 30x model_MB.
//
// The 10^5 sizes take a while; select with --benchmark_filter, for instance
// 'Road/.*/(1000|10000)$'.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "CAS/AST/nodes/ENodeManager.h"
#include "CAS/AST/reading/CModelSnapshot.h"
#include "CAS/Linear.h"
#include "Interface/ProblemBuilder.h"
#include "CAS/Memory.h"
#include "CAS/linear/LinearConv2D.h"
#include "CAS/storage/Var.h"
#include "Model/ZORV/presolve/PresolveEndHook.h"
#include "bench/PeakMemory.h"
#include "bench/solve_suite/SuiteFamilies.h"
#include "bench/solve_suite/SuiteSolve.h"
#include "bench/solve_suite/SuiteStandard.h"
#include "matrices/Dense.h"
#include "zorv.h"

namespace {

constexpr std::int32_t kStoppedAfterPresolve = 4;  // reported as an iteration limit

std::int32_t stopAfterPresolve(const kp::Model&) { return kStoppedAfterPresolve; }

struct ModelDeleter {
    void operator()(ApiModel* m) const { zorv_destroy(m); }
};
using ModelPtr = std::unique_ptr<ApiModel, ModelDeleter>;

void check(std::int32_t code, const char* what) {
    if (code != ZORV_OKAY) throw std::runtime_error(std::string(what) + " refused: " + zorv_explain_err(code));
}

// ---- measuring ----

// CPU seconds of the calling thread (the road runs on one core), so that
// a busy machine does not blur the ratios.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double seconds(const std::function<void()>& f) {
    const double t0 = threadSeconds();
    f();
    return threadSeconds() - t0;
}

// The best of three runs, in milliseconds.
double bestMs(const std::function<void()>& f) {
    double best = 1e300;
    for (int k = 0; k < 3; ++k) best = std::min(best, seconds(f));
    return 1e3 * best;
}

// ---- the road and the plain pass ----

// With throughSetUp the solve goes on through the solver's set-up to its
// first iteration (the model's iteration limit is 1).
void optimizeToPresolveEnd(ApiModel* m, bool throughSetUp = false) {
    ProblemCtx* ctx = nullptr;
    check(zorv_create_problem_ctx(&ctx), "zorv_create_problem_ctx");
    const char* message = nullptr;
    if (!throughSetUp) kp::setPresolveEndHook(stopAfterPresolve);
    const std::int32_t code = zorv_optimize(m, ctx, nullptr, nullptr, &message);
    kp::setPresolveEndHook(nullptr);
    zorv_destroy_problem_ctx(ctx);
    if (code != ZORV_OKAY) throw std::runtime_error(std::string("zorv_optimize: ") + (message ? message : "failed"));
}

// Every dense and sparse constant the model reaches read back, and the
// entries of each sparse one sorted by (row, column).  Returns a checksum.
double plainPass(ApiModel* m) {
    double sum = 0.0;
    for (const std::int32_t kind : {ZORV_KIND_D, ZORV_KIND_S}) {
        std::int32_t total = 0, count = 0;
        zorv_list_entities(m, kind, &total, &count, nullptr);
        std::vector<std::int32_t> rows(static_cast<std::size_t>(total));
        zorv_list_entities(m, kind, &total, &count, rows.data());
        for (std::int32_t k = 0; k < count; ++k) {
            std::int32_t ndim = 0, dims[8] = {0};
            if (kind == ZORV_KIND_D) {
                const double* values = nullptr;
                check(zorv_get_dense_ref(m, rows[static_cast<std::size_t>(k)], &values), "zorv_get_dense_ref");
                check(zorv_get_dense(m, rows[static_cast<std::size_t>(k)], &ndim, dims, nullptr), "zorv_get_dense");
                std::int64_t n = 1;
                for (int d = 0; d < ndim; ++d) n *= dims[d];
                for (std::int64_t i = 0; i < n; ++i) sum += values[i];
                continue;
            }
            std::int64_t nnz = 0;
            check(zorv_get_sparse(m, rows[static_cast<std::size_t>(k)], &ndim, dims, &nnz, nullptr, nullptr),
                  "zorv_get_sparse");
            std::vector<std::int64_t> at(static_cast<std::size_t>(nnz));
            std::vector<double> values(static_cast<std::size_t>(nnz));
            check(zorv_get_sparse(m, rows[static_cast<std::size_t>(k)], &ndim, dims, &nnz, at.data(), values.data()),
                  "zorv_get_sparse");
            const std::int64_t cols = ndim >= 2 ? dims[ndim - 1] : 1;
            std::vector<std::pair<std::int64_t, double>> entries(static_cast<std::size_t>(nnz));
            for (std::size_t e = 0; e < entries.size(); ++e) entries[e] = {at[e], values[e]};
            std::sort(entries.begin(), entries.end(), [cols](const auto& a, const auto& b) {
                const std::int64_t ra = a.first / cols, rb = b.first / cols;
                return ra != rb ? ra < rb : a.first % cols < b.first % cols;
            });
            for (const auto& e : entries) sum += e.second;
        }
    }
    return sum;
}

std::size_t storedEntries(ApiModel* m) {
    std::size_t n = 0;
    for (const std::int32_t kind : {ZORV_KIND_D, ZORV_KIND_S}) {
        std::int32_t total = 0, count = 0;
        zorv_list_entities(m, kind, &total, &count, nullptr);
        std::vector<std::int32_t> rows(static_cast<std::size_t>(total));
        zorv_list_entities(m, kind, &total, &count, rows.data());
        for (std::int32_t k = 0; k < count; ++k) {
            std::int32_t ndim = 0, dims[8] = {0};
            std::int64_t nnz = 0;
            if (kind == ZORV_KIND_S) {
                zorv_get_sparse(m, rows[static_cast<std::size_t>(k)], &ndim, dims, &nnz, nullptr, nullptr);
            } else {
                zorv_get_dense(m, rows[static_cast<std::size_t>(k)], &ndim, dims, nullptr);
                nnz = 1;
                for (int d = 0; d < ndim; ++d) nnz *= dims[d];
            }
            n += static_cast<std::size_t>(nnz);
        }
    }
    return n;
}

void runRoad(benchmark::State& st, ApiModel* m, bool throughSetUp = false) {
    try {
        for (auto _ : st) optimizeToPresolveEnd(m, throughSetUp);
        const double plain = bestMs([&] { benchmark::DoNotOptimize(plainPass(m)); });
        const double road = 1e3 * seconds([&] { optimizeToPresolveEnd(m, throughSetUp); });
        resetPeakMemory();
        optimizeToPresolveEnd(m, throughSetUp);
        const double nnz = static_cast<double>(storedEntries(m));
        st.counters["plain_ms"] = plain;
        st.counters["ratio"] = road / std::max(plain, 1e-6);
        st.counters["nnz"] = nnz;
        st.counters["model_MB"] = 16.0 * nnz / (1024.0 * 1024.0);
        st.counters["peak_MB"] = peakMemoryMb();
    } catch (const std::exception& e) {
        st.SkipWithError(e.what());
    }
}

void runPlain(benchmark::State& st, ApiModel* m) {
    for (auto _ : st) benchmark::DoNotOptimize(plainPass(m));
}

// ---- the suite families ----

ModelPtr suiteModel(const std::string& family, std::int64_t vars) {
    const suite::Family* f = suite::findFamily(family);
    if (f == nullptr) throw std::invalid_argument("no family " + family);
    ModelPtr m(suite::buildModel(suite::makeInstance(*f, suite::sizeForVariables(*f, vars))));
    check(zorv_set_int_opt(m.get(), "solver_verbosity_level", 3), "solver_verbosity_level");
    return m;
}

void BM_Road(benchmark::State& st, const std::string& family) {
    ModelPtr m = suiteModel(family, st.range(0));
    runRoad(st, m.get());
}

// The same instance in the standard statement; beside its road, the road of
// the block statement measured once in the same run.
void BM_Standard(benchmark::State& st, const std::string& family) {
    const suite::Family* f = suite::findFamily(family);
    if (f == nullptr) throw std::invalid_argument("no family " + family);
    const suite::Instance instance = suite::makeInstance(*f, suite::sizeForVariables(*f, st.range(0)));
    ModelPtr m(suite::buildStandardModel(suite::standardOf(instance)));
    check(zorv_set_int_opt(m.get(), "solver_verbosity_level", 3), "solver_verbosity_level");
    runRoad(st, m.get());
    try {
        ModelPtr block(suite::buildModel(instance));
        check(zorv_set_int_opt(block.get(), "solver_verbosity_level", 3), "solver_verbosity_level");
        const double blockMs = bestMs([&] { optimizeToPresolveEnd(block.get()); });
        const double standardMs = bestMs([&] { optimizeToPresolveEnd(m.get()); });
        st.counters["block_ms"] = blockMs;
        st.counters["to_block"] = standardMs / std::max(blockMs, 1e-6);
    } catch (const std::exception& e) {
        st.SkipWithError(e.what());
    }
}

void BM_Plain(benchmark::State& st, const std::string& family) {
    ModelPtr m = suiteModel(family, st.range(0));
    runPlain(st, m.get());
}

// ---- the three shapes the issue names ----

class Builder {
  public:
    Builder() {
        ApiModel* m = nullptr;
        check(zorv_create(&m, "road", nullptr, nullptr), "zorv_create");
        m_.reset(m);
        check(zorv_set_int_opt(m, "solver_verbosity_level", 3), "solver_verbosity_level");
    }
    ApiModel* get() const { return m_.get(); }
    ModelPtr take() { return std::move(m_); }

    std::int32_t var(std::vector<std::int32_t> dims, const char* name) {
        std::int32_t i = -1;
        check(zorv_add_var(get(), static_cast<std::int32_t>(dims.size()), dims.data(), name, 0, &i), "zorv_add_var");
        return i;
    }
    std::int32_t dense(std::vector<std::int32_t> dims, const std::vector<double>& v) {
        std::int32_t i = -1;
        check(zorv_add_dense(get(), static_cast<std::int32_t>(dims.size()), dims.data(), v.data(), &i),
              "zorv_add_dense");
        return i;
    }
    std::int32_t scalar(double v) { return dense({}, {v}); }
    std::int32_t unary(std::int32_t fn, std::int32_t ref, std::int32_t kind) {
        std::int32_t e = -1;
        check(zorv_add_unary_fun(get(), fn, ref, kind, &e), "zorv_add_unary_fun");
        return e;
    }
    using Binary = std::int32_t (*)(ApiModel*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t*);
    std::int32_t binary(Binary fn, std::int32_t a, std::int32_t ka, std::int32_t b, std::int32_t kb) {
        std::int32_t e = -1;
        check(fn(get(), a, ka, b, kb, &e), "binary expression");
        return e;
    }

  private:
    ModelPtr m_;
};

constexpr std::int32_t kAbs = 101, kNormOne = 103, kSquare = 109, kSum = 111, kLogDet = 113, kTrace = 114,
                        kConv2dSame = 210;

// ½ sum((Dx − b)²) + λ‖x‖₁, D = diag(1 + (i mod 7) / 2) sparse.
ModelPtr diagonalLasso(std::int32_t n) {
    Builder b;
    const std::int32_t x = b.var({n}, "x");
    std::vector<std::int64_t> at(static_cast<std::size_t>(n));
    std::vector<double> d(static_cast<std::size_t>(n)), rhs(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
        at[static_cast<std::size_t>(i)] = static_cast<std::int64_t>(i) * n + i;
        d[static_cast<std::size_t>(i)] = 1.0 + 0.5 * (i % 7);
        rhs[static_cast<std::size_t>(i)] = (i % 5) - 2.0;
    }
    const std::int32_t dims[2] = {n, n};
    std::int32_t D = -1;
    check(zorv_add_sparse(b.get(), 2, dims, n, at.data(), d.data(), &D), "zorv_add_sparse");
    const std::int32_t dx = b.binary(zorv_add_expr_matmul, D, ZORV_KIND_S, x, ZORV_KIND_V);
    const std::int32_t r = b.binary(zorv_add_expr_sub, dx, ZORV_KIND_E, b.dense({n}, rhs), ZORV_KIND_D);
    const std::int32_t fit = b.binary(zorv_add_expr_mul, b.scalar(0.5), ZORV_KIND_D,
                                      b.unary(kSum, b.unary(kSquare, r, ZORV_KIND_E), ZORV_KIND_E), ZORV_KIND_E);
    const std::int32_t reg =
        b.binary(zorv_add_expr_mul, b.scalar(0.1), ZORV_KIND_D, b.unary(kNormOne, x, ZORV_KIND_V), ZORV_KIND_E);
    check(zorv_set_objective(b.get(), b.binary(zorv_add_expr_add, fit, ZORV_KIND_E, reg, ZORV_KIND_E)),
          "zorv_set_objective");
    return b.take();
}

// sum(|x − c|) subject to N copies of [1 2 3] x <= 6.
ModelPtr repeatedRows(std::int32_t n) {
    Builder b;
    const std::int32_t x = b.var({3}, "x");
    const std::int32_t dev = b.binary(zorv_add_expr_sub, x, ZORV_KIND_V, b.dense({3}, {1.0, 2.0, 3.0}), ZORV_KIND_D);
    check(zorv_set_objective(b.get(), b.unary(kSum, b.unary(kAbs, dev, ZORV_KIND_E), ZORV_KIND_E)),
          "zorv_set_objective");
    const std::int32_t row = b.dense({1, 3}, {1.0, 2.0, 3.0}), rhs = b.scalar(6.0);
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t lhs = b.binary(zorv_add_expr_matmul, row, ZORV_KIND_D, x, ZORV_KIND_V);
        std::int32_t c = -1;
        check(zorv_add_constr(b.get(), lhs, ZORV_KIND_E, ZORV_LE, rhs, ZORV_KIND_D, &c), "zorv_add_constr");
    }
    return b.take();
}

// sum((conv2d(X, K, 'same') − B)²) over an n × n image, or with `piece`
// another function of the residual in place of the square.
ModelPtr deconvolution(std::int32_t n, std::int32_t piece = kSquare) {
    Builder b;
    const std::int32_t x = b.var({n, n}, "X");
    std::vector<double> k(25), image(static_cast<std::size_t>(n) * n);
    for (int i = 0; i < 25; ++i) k[static_cast<std::size_t>(i)] = 1.0 / (1.0 + (i % 5) + (i / 5));
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<double>((i * 7919) % 101) / 101.0;
    const std::int32_t kernel = b.dense({5, 5}, k);
    std::int32_t conv = -1;
    check(zorv_add_binary_fun(b.get(), kConv2dSame, x, ZORV_KIND_V, kernel, ZORV_KIND_D, &conv), "zorv_add_binary_fun");
    const std::int32_t r = b.binary(zorv_add_expr_sub, conv, ZORV_KIND_E, b.dense({n, n}, image), ZORV_KIND_D);
    check(zorv_set_objective(b.get(), b.unary(kSum, b.unary(piece, r, ZORV_KIND_E), ZORV_KIND_E)),
          "zorv_set_objective");
    return b.take();
}

// The diagonal coupling's cost lay in the solver's set-up, so this one runs
// on to the first iteration.
void BM_DiagonalLasso(benchmark::State& st) {
    ModelPtr m = diagonalLasso(static_cast<std::int32_t>(st.range(0)));
    check(zorv_set_int_opt(m.get(), "zorv_max_iteration", 1), "zorv_max_iteration");
    runRoad(st, m.get(), true);
}
void BM_RepeatedRows(benchmark::State& st) {
    ModelPtr m = repeatedRows(static_cast<std::int32_t>(st.range(0)));
    runRoad(st, m.get());
}
void BM_Deconvolution(benchmark::State& st) {
    ModelPtr m = deconvolution(static_cast<std::int32_t>(st.range(0)));
    runRoad(st, m.get());
}
void BM_DeconvolutionL1(benchmark::State& st) {
    ModelPtr m = deconvolution(static_cast<std::int32_t>(st.range(0)), kAbs);
    runRoad(st, m.get());
}

// ---- covariance selection ----

// The off-diagonal pairs (i, j), i < j, of a graph of 3n edges over n nodes:
// a ring and 2n chords from a fixed linear congruential sequence.
std::vector<std::pair<std::int32_t, std::int32_t>> graphEdges(std::int32_t n) {
    std::vector<std::pair<std::int32_t, std::int32_t>> edges;
    auto add = [&](std::int32_t i, std::int32_t j) {
        const std::pair<std::int32_t, std::int32_t> e{std::min(i, j), std::max(i, j)};
        if (i != j && std::find(edges.begin(), edges.end(), e) == edges.end()) edges.push_back(e);
    };
    for (std::int32_t i = 0; i < n; ++i) add(i, (i + 1) % n);
    std::uint64_t state = 12345;
    while (static_cast<std::int32_t>(edges.size()) < 3 * n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        add(static_cast<std::int32_t>((state >> 33) % static_cast<std::uint64_t>(n)),
            static_cast<std::int32_t>((state >> 13) % static_cast<std::uint64_t>(n)));
    }
    return edges;
}

// S = BᵀB / (2n) + I / 10 with B a fixed 2n × n pseudo-random matrix.
std::vector<double> sampleCovariance(std::int32_t n) {
    const std::int32_t m = 2 * n;
    std::vector<double> b(static_cast<std::size_t>(m) * n), s(static_cast<std::size_t>(n) * n, 0.0);
    std::uint64_t state = 777;
    for (double& v : b) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        v = static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
    }
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j) {
            double sum = 0.0;
            for (std::int32_t k = 0; k < m; ++k)
                sum += b[static_cast<std::size_t>(k) * n + i] * b[static_cast<std::size_t>(k) * n + j];
            s[static_cast<std::size_t>(i) * n + j] = sum / m + (i == j ? 0.1 : 0.0);
        }
    return s;
}

// −log_det(X) + sum(S .* X), with Mask .* X == 0 when masked; the mask a
// sparse constant of ones or a dense one of zeros and ones.
ModelPtr maskedLogDet(std::int32_t n, bool masked, bool denseMask = false) {
    Builder b;
    const std::int32_t x = b.var({n, n}, "X");
    const std::int32_t s = b.dense({n, n}, sampleCovariance(n));
    const std::int32_t fit = b.unary(kSum, b.binary(zorv_add_expr_mul, s, ZORV_KIND_D, x, ZORV_KIND_V), ZORV_KIND_E);
    const std::int32_t logDet = b.unary(kLogDet, x, ZORV_KIND_V);
    check(zorv_set_objective(b.get(), b.binary(zorv_add_expr_sub, fit, ZORV_KIND_E, logDet, ZORV_KIND_E)),
          "zorv_set_objective");
    if (!masked) return b.take();
    std::vector<char> onGraph(static_cast<std::size_t>(n) * n, 0);
    for (std::int32_t i = 0; i < n; ++i) onGraph[static_cast<std::size_t>(i) * n + i] = 1;
    for (const auto& [i, j] : graphEdges(n)) {
        onGraph[static_cast<std::size_t>(i) * n + j] = 1;
        onGraph[static_cast<std::size_t>(j) * n + i] = 1;
    }
    std::int32_t mask = -1;
    if (denseMask) {
        std::vector<double> values(onGraph.size());
        for (std::size_t k = 0; k < onGraph.size(); ++k) values[k] = onGraph[k] != 0 ? 0.0 : 1.0;
        mask = b.dense({n, n}, values);
    } else {
        std::vector<std::int64_t> at;
        for (std::size_t k = 0; k < onGraph.size(); ++k)
            if (onGraph[k] == 0) at.push_back(static_cast<std::int64_t>(k));
        const std::vector<double> ones(at.size(), 1.0);
        const std::int32_t dims[2] = {n, n};
        check(zorv_add_sparse(b.get(), 2, dims, static_cast<std::int64_t>(at.size()), at.data(), ones.data(), &mask),
              "zorv_add_sparse");
    }
    const std::int32_t masking =
        b.binary(zorv_add_expr_mul, mask, denseMask ? ZORV_KIND_D : ZORV_KIND_S, x, ZORV_KIND_V);
    std::int32_t c = -1;
    check(zorv_add_constr(b.get(), masking, ZORV_KIND_E, ZORV_EQ, b.scalar(0.0), ZORV_KIND_D, &c), "zorv_add_constr");
    return b.take();
}

// The CPU time of the calling thread when the first iteration starts (the
// solver calls back before each one); the callback changes nothing.
void markFirstIteration(void* data, std::int32_t*, std::int32_t*, std::int32_t*, double*) {
    auto* at = static_cast<double*>(data);
    if (*at < 0.0) *at = threadSeconds();
}

// Seconds of one whole call; with firstAt, the call stops after its first
// iteration and *firstAt receives the seconds up to that iteration's start.
double solveSeconds(ApiModel* m, double* firstAt = nullptr) {
    ProblemCtx* ctx = nullptr;
    check(zorv_create_problem_ctx(&ctx), "zorv_create_problem_ctx");
    const char* message = nullptr;
    double mark = -1.0;
    if (firstAt != nullptr) check(zorv_set_int_opt(m, "zorv_max_iteration", 1), "zorv_max_iteration");
    const double t0 = threadSeconds();
    const std::int32_t code = firstAt != nullptr ? zorv_optimize(m, ctx, markFirstIteration, &mark, &message)
                                                 : zorv_optimize(m, ctx, nullptr, nullptr, &message);
    const double t1 = threadSeconds();
    zorv_destroy_problem_ctx(ctx);
    if (firstAt != nullptr) {
        zorv_reset_opts(m);
        check(zorv_set_int_opt(m, "solver_verbosity_level", 3), "solver_verbosity_level");
        *firstAt = mark - t0;
    }
    if (code != ZORV_OKAY) throw std::runtime_error(std::string("zorv_optimize: ") + (message ? message : "failed"));
    return t1 - t0;
}

// call_ms, first_ms, first_share and iters of one model's solve.
void firstIterationCounters(benchmark::State& st, ApiModel* m) {
    double call = 0.0;
    for (auto _ : st) call = solveSeconds(m);
    std::int32_t iters = 0;
    check(zorv_get_int_attr(m, "numiters", &iters), "numiters");
    double first = 0.0;
    solveSeconds(m, &first);
    st.counters["call_ms"] = 1e3 * call;
    st.counters["first_ms"] = 1e3 * first;
    st.counters["first_share"] = first / std::max(call, 1e-9);
    st.counters["iters"] = iters;
}

void BM_MaskedLogDet(benchmark::State& st) {
    const auto n = static_cast<std::int32_t>(st.range(0));
    try {
        ModelPtr m = maskedLogDet(n, true, st.range(1) != 0);
        firstIterationCounters(st, m.get());
        ModelPtr unmasked = maskedLogDet(n, false);
        st.counters["unmasked_ms"] = 1e3 * solveSeconds(unmasked.get());
    } catch (const std::exception& e) {
        st.SkipWithError(e.what());
    }
}

void BM_FirstIteration(benchmark::State& st, const std::string& family) {
    try {
        ModelPtr m = suiteModel(family, st.range(0));
        firstIterationCounters(st, m.get());
    } catch (const std::exception& e) {
        st.SkipWithError(e.what());
    }
}

// 1/(1 + i + j) at kernel position (i, j).
std::vector<double> convKernel() {
    std::vector<double> k(25);
    for (int i = 0; i < 25; ++i) k[static_cast<std::size_t>(i)] = 1.0 / (1.0 + (i % 5) + (i / 5));
    return k;
}

struct FormEntry {
    int row, col, index;
    double value;
};

// The entries of the 'same' convolution of an n × n X with the 5 × 5 kernel
// k, output position by output position, into a new array: the least any
// explicit form does, since a form is new memory too.
std::size_t writeConvEntries(int n, const std::vector<double>& k) {
    std::vector<FormEntry> out;
    out.reserve(static_cast<std::size_t>(n) * static_cast<std::size_t>(n) * k.size());
    for (int q = 0; q < n; ++q)
        for (int p = 0; p < n; ++p)
            for (int j = 0; j < 5; ++j)
                for (int i = 0; i < 5; ++i) {
                    const int r = p - i + 2, c = q - j + 2;
                    if (r < 0 || r >= n || c < 0 || c >= n) continue;
                    out.push_back({p, q, r + c * n, k[static_cast<std::size_t>(i + 5 * j)]});
                }
    return out.size();
}

void BM_ConvForm(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    const std::vector<double> k = convKernel();
    const kp::Memory memory("X", n * n);
    const kp::Linear x(kp::Var(memory, n, n));
    const auto kernel = std::make_shared<trelm::DenseMat<double>>(5, 5, k);
    try {
        std::size_t terms = 0;
        for (auto _ : st) {
            kp::Linear y = kp::conv2DSame(x, kernel);
            terms = y.terms.size();
            benchmark::DoNotOptimize(terms);
        }
        std::size_t entries = 0;
        const double plain = bestMs([&] { benchmark::DoNotOptimize(entries = writeConvEntries(n, k)); });
        const double form = 1e3 * seconds([&] { benchmark::DoNotOptimize(kp::conv2DSame(x, kernel)); });
        st.counters["plain_ms"] = plain;
        st.counters["ratio"] = form / std::max(plain, 1e-6);
        st.counters["nnz"] = static_cast<double>(entries);
        st.counters["terms"] = static_cast<double>(terms);
    } catch (const std::exception& e) {
        st.SkipWithError(e.what());
    }
}

// min trace(S M) - log_det(M) over an n × n M, S tridiagonal (2 on the
// diagonal, 0.5 beside it): M the reshape of an n²-vector, or a matrix
// variable.  With the references of M and of trace(S M).
struct Covariance {
    ModelPtr model;
    std::int32_t m = -1, kind = ZORV_KIND_V, trace = -1;
};

Covariance covariance(std::int32_t n, bool reshaped) {
    Builder b;
    std::vector<double> s(static_cast<std::size_t>(n) * n, 0.0);
    for (std::int32_t i = 0; i < n; ++i) {
        s[static_cast<std::size_t>(i) * n + i] = 2.0;
        if (i + 1 < n) s[static_cast<std::size_t>(i) * n + i + 1] = s[static_cast<std::size_t>(i + 1) * n + i] = 0.5;
    }
    Covariance c;
    if (reshaped) {
        const std::int32_t v = b.var({n * n}, "v");
        const std::int32_t dims[2] = {n, n};
        check(zorv_add_expr_reshape(b.get(), v, ZORV_KIND_V, 2, dims, &c.m), "zorv_add_expr_reshape");
        c.kind = ZORV_KIND_E;
    } else {
        c.m = b.var({n, n}, "M");
    }
    const std::int32_t sm = b.binary(zorv_add_expr_matmul, b.dense({n, n}, s), ZORV_KIND_D, c.m, c.kind);
    c.trace = b.unary(kTrace, sm, ZORV_KIND_E);
    const std::int32_t objective =
        b.binary(zorv_add_expr_sub, c.trace, ZORV_KIND_E, b.unary(kLogDet, c.m, c.kind), ZORV_KIND_E);
    check(zorv_set_objective(b.get(), objective), "zorv_set_objective");
    c.model = b.take();
    return c;
}

void BM_ReshapeView(benchmark::State& st) {
    const std::int32_t n = static_cast<std::int32_t>(st.range(0));
    const Covariance view = covariance(n, true), plain = covariance(n, false);
    try {
        for (auto _ : st) optimizeToPresolveEnd(view.model.get());
        const double plainMs = bestMs([&] { optimizeToPresolveEnd(plain.model.get()); });
        const double viewMs = bestMs([&] { optimizeToPresolveEnd(view.model.get()); });
        st.counters["plain_ms"] = plainMs;
        st.counters["reshape_ms"] = viewMs;
        st.counters["ratio"] = viewMs / std::max(plainMs, 1e-6);
    } catch (const std::exception& e) {
        st.SkipWithError(e.what());
    }
}

// The forms of M and trace(S M), read from a fresh tree of the model.
std::size_t convertForms(const Covariance& r) {
    kp::CModelSnapshot snapshot(r.model.get());
    kp::ENodeManager manager(&snapshot, r.model.get());
    std::size_t terms = 0;
    for (const auto& [ref, kind] : {std::pair{r.m, r.kind}, std::pair{r.trace, std::int32_t{ZORV_KIND_E}}}) {
        const kp::ENode* node = kp::buildOperandNode(manager, r.model.get(), snapshot, ref, kind);
        terms += node->toLinear(kp::SliceRange()).terms.size();
    }
    return terms;
}

void BM_ReshapeForm(benchmark::State& st) {
    const std::int32_t n = static_cast<std::int32_t>(st.range(0));
    const Covariance view = covariance(n, true), plain = covariance(n, false);
    try {
        for (auto _ : st) benchmark::DoNotOptimize(convertForms(view));
        const double plainMs = bestMs([&] { benchmark::DoNotOptimize(convertForms(plain)); });
        const double viewMs = bestMs([&] { benchmark::DoNotOptimize(convertForms(view)); });
        st.counters["plain_ms"] = plainMs;
        st.counters["reshape_ms"] = viewMs;
        st.counters["ratio"] = viewMs / std::max(plainMs, 1e-6);
    } catch (const std::exception& e) {
        st.SkipWithError(e.what());
    }
}

void registerAll() {
    for (const suite::Family& f : suite::families()) {
        const std::string name = f.name;
        auto* road = benchmark::RegisterBenchmark(("Road/" + name).c_str(), BM_Road, name);
        auto* standard = benchmark::RegisterBenchmark(("Standard/" + name).c_str(), BM_Standard, name);
        auto* plain = benchmark::RegisterBenchmark(("Plain/" + name).c_str(), BM_Plain, name);
        for (auto* b : {road, standard, plain}) b->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("FirstIteration/" + name).c_str(), BM_FirstIteration, name)
            ->Arg(1000)
            ->Arg(10000)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("DiagonalLasso", BM_DiagonalLasso)
        ->Arg(1000)
        ->Arg(4000)
        ->Arg(10000)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("RepeatedRows", BM_RepeatedRows)
        ->Arg(1000)
        ->Arg(8000)
        ->Arg(64000)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Deconvolution", BM_Deconvolution)
        ->Arg(32)
        ->Arg(64)
        ->Arg(128)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("DeconvolutionL1", BM_DeconvolutionL1)
        ->Arg(32)
        ->Arg(64)
        ->Arg(128)
        ->Arg(256)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("MaskedLogDet", BM_MaskedLogDet)
        ->ArgsProduct({{20, 40, 100}, {0, 1}})
        ->ArgNames({"n", "dense"})
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ConvForm", BM_ConvForm)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
    for (auto* b : {benchmark::RegisterBenchmark("ReshapeView", BM_ReshapeView),
                    benchmark::RegisterBenchmark("ReshapeForm", BM_ReshapeForm)})
        b->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
