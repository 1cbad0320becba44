// Anisotropic TV with one or two line penalties by proximal Dykstra: the
// prox of f1 + f2 as alternating proxes of f1 and f2, each corrected by the
// increment it removed in the previous pass.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <memory>
#include <new>

#include "Model/ZORV/ProximalLib/tv/TV1Routines.h"
#include "Model/ZORV/ProximalLib/tv/TV2Routines.h"
#include "Model/ZORV/ProximalLib/tv/TVScratch.h"
#include "Model/ZORV/ProximalLib/tv/TVSupport.h"

namespace {

constexpr long long kMaxElements = 268435455;
constexpr int kDefaultPasses = 35;

int refuse(const char* text, double* info) {
    tvReport("PD2_TV", text);
    tvSetStatus(info, kTVStatusError);
    return 0;
}

// The product of the sizes, or -1 (after its message) when a size is below
// 1 or the product overflows.
long long checkedVolume(const int* sizes, int nd, double* info, int& longest) {
    long long L = 1;
    longest = 0;
    for (int k = 0; k < nd; ++k) {
        const char* fault = nullptr;
        if (sizes[k] < 1)
            fault = "sizes must be at least 1";
        else if (L * sizes[k] > INT_MAX)
            fault = "size overflow";
        if (fault) {
            refuse(fault, info);
            return -1;
        }
        L *= sizes[k];
        longest = std::max(longest, sizes[k]);
    }
    if (L > kMaxElements) {
        refuse("size overflow", info);
        return -1;
    }
    return L;
}

// The penalty's dimension as a 0-based index, or -1 when it is not one of
// 1 .. nd.
int penaltyDimension(double d, int nd) {
    if (!(d >= 1 && d <= nd) || d != std::floor(d)) return -1;
    return static_cast<int>(d) - 1;
}

struct Lines {
    const int* sizes;
    const long long* inc;
    long long L;
    // Line s of dimension k: its first element; its elements are
    // size_k apart by inc_k.
    long long start(int k, long long s) const {
        long long r = s % inc[k];
        return r + sizes[k] * (s - r);
    }
    long long count(int k) const { return L / sizes[k]; }
};

struct ScratchTable {
    TVScratch** table = nullptr;
    int k = 0;
    ~ScratchTable() { freeTVScratchArray(table, k); }
};

struct Penalty {
    int dim;
    double lambda, p;
};

// dst = line-wise prox of the penalty at a + b, solved in the record W.
void penaltyPass(const Lines& G, const Penalty& P, const double* a, const double* b,
                 double* dst, TVScratch* W) {
    W->warm = 0;
    const int size = G.sizes[P.dim];
    const long long stride = G.inc[P.dim];
    for (long long s = 0; s < G.count(P.dim); ++s) {
        const long long first = G.start(P.dim, s);
        for (int i = 0; i < size; ++i) W->in[i] = a[first + i * stride] + b[first + i * stride];
        rewindTVScratch(W);
        TVopt(W->in, P.lambda, W->out, nullptr, size, P.p, W);
        for (int i = 0; i < size; ++i) dst[first + i * stride] = W->out[i];
    }
}

}  // namespace

int PD2_TV(const double* y, const double* lambdas, const double* norms, const double* dims,
           double* x, double* info, const int* sizes, int nd, int npen, int workers,
           int maxIters) {
    if (npen > 2) return refuse("this algorithm can not work with more than 2 penalties", info);
    if (npen < 1) return refuse("at least one penalty is needed", info);
    if (nd < 1) return refuse("at least one dimension is needed", info);
    int longest = 0;
    const long long L = checkedVolume(sizes, nd, info, longest);
    if (L < 0) return 0;
    Penalty pen[2];
    for (int t = 0; t < npen; ++t) {
        pen[t] = {penaltyDimension(dims[t], nd), lambdas[t], norms[t]};
        if (pen[t].dim < 0) return refuse("penalised dimension out of range", info);
        // A refused line would leave its part of x stale, so refuse once here.
        if (!(pen[t].p >= 1)) return refuse("TV only works for norms p >= 1", info);
    }
    std::unique_ptr<double[]> z1(new (std::nothrow) double[L]()), t(new (std::nothrow) double[L]),
        z2(new (std::nothrow) double[L]()), xPrev(new (std::nothrow) double[L]);
    ScratchTable records;
    records.k = std::max(1, workers);
    records.table = newTVScratchArray(longest, records.k);
    std::unique_ptr<long long[]> inc(new (std::nothrow) long long[nd]);
    if (!z1 || !t || !z2 || !xPrev || !records.table || !inc) return refuse("out of memory", info);
    TVScratch* W = records.table[0];

    inc[0] = 1;
    for (int k = 1; k < nd; ++k) inc[k] = inc[k - 1] * sizes[k - 1];
    const Lines G{sizes, inc.get(), L};
    std::copy(y, y + L, x);

    int k = 0;
    double delta = DBL_MAX;
    const int K = maxIters >= 1 ? maxIters : kDefaultPasses;
    while ((npen > 1 || k == 0) && k < K) {
        std::copy(x, x + L, xPrev.get());
        penaltyPass(G, pen[0], x, z1.get(), t.get(), W);
        for (long long i = 0; i < L; ++i) z1[i] += x[i] - t[i];
        if (npen == 1) {
            std::copy(t.get(), t.get() + L, x);
        } else {
            penaltyPass(G, pen[1], t.get(), z2.get(), x, W);
            for (long long i = 0; i < L; ++i) z2[i] += t[i] - x[i];
        }
        delta = 0;
        for (long long i = 0; i < L; ++i) delta += std::fabs(x[i] - xPrev[i]);
        delta /= L;
        ++k;
        if (!(delta > 1e-6)) break;
    }
    tvSetInfo(info, k, delta, k >= kDefaultPasses ? kTVStatusIterLimit : kTVStatusConverged);
    return 1;
}
