#include "Model/ZORV/QP/KktPartBound.h"

#include <cmath>

namespace QP {

namespace {

// The shares tried, as every how many rows of several entries is kept.
constexpr int32_t kEvery[] = {8, 4, 2};
// Fewer rows of several entries than this: the parts say nothing K's own
// analysis would not say as fast.
constexpr int32_t kFewestRows = 64;

bool passes(double value, double limit) { return std::isfinite(limit) && value > limit; }

// Whether the part's counts, scaled to the whole, promise to pass a limit
// twice over.
bool promising(const FactorCost& cost, double share, double entryLimit, double flopLimit) {
    return passes(cost.entries / (share * share), 2.0 * entryLimit) ||
           passes(cost.flops / (share * share * share), 2.0 * flopLimit);
}

}  // namespace

int32_t kktPart(const KktLayout& k, int32_t n, int32_t every, std::vector<int>& colStarts,
                std::vector<int>& rowIdx) {
    const int32_t order = k.order;
    // New index of each of K's columns in the part, -1 where left out.
    std::vector<int> place(static_cast<std::size_t>(order), -1);
    int32_t kept = 0, several = 0;
    for (int32_t j = 0; j < n; ++j) place[j] = j;
    for (int32_t c = n; c < order; ++c) {
        // A coupling column holds its entries of E and its diagonal.
        if (k.colStarts[c + 1] - k.colStarts[c] <= 2) continue;
        if (several++ % every == 0) place[c] = n + kept++;
    }
    colStarts.assign(1, 0);
    rowIdx.clear();
    for (int32_t c = 0; c < order; ++c) {
        if (place[c] < 0) continue;
        for (int a = k.colStarts[c]; a < k.colStarts[c + 1]; ++a)
            if (place[k.rowIdx[a]] >= 0) rowIdx.push_back(place[k.rowIdx[a]]);
        colStarts.push_back(static_cast<int>(rowIdx.size()));
    }
    return kept;
}

KktPartVerdict kktPartVerdict(const KktLayout& k, int32_t n, double entryLimit, double flopLimit) {
    KktPartVerdict verdict;
    if (!std::isfinite(entryLimit) && !std::isfinite(flopLimit)) return verdict;
    int32_t several = 0;
    for (int32_t c = n; c < k.order; ++c)
        if (k.colStarts[c + 1] - k.colStarts[c] > 2) ++several;
    if (several < kFewestRows) return verdict;
    std::vector<int> starts, rows;
    const int32_t shares = static_cast<int32_t>(sizeof(kEvery) / sizeof(kEvery[0]));
    for (int32_t t = 0; t < shares; ++t) {
        const int32_t every = kEvery[t];
        // A middle share that the last part, scaled to it, does not bring
        // past a limit is passed over for the next one.
        if (t > 0 && t + 1 < shares) {
            const double grow = verdict.share * static_cast<double>(every);
            const FactorCost scaled{verdict.cost.entries / (grow * grow), verdict.cost.flops / (grow * grow * grow)};
            if (!passes(scaled.entries, entryLimit) && !passes(scaled.flops, flopLimit)) continue;
        }
        const int32_t kept = kktPart(k, n, every, starts, rows);
        const FactorCost cost = predictFactorCost(n + kept, starts.data(), rows.data());
        if (cost.entries < 0.0) return verdict;
        verdict.cost = cost;
        verdict.share = static_cast<double>(kept) / static_cast<double>(several);
        if (passes(cost.entries, entryLimit) || passes(cost.flops, flopLimit)) {
            verdict.over = true;
            return verdict;
        }
        if (!promising(cost, verdict.share, entryLimit, flopLimit)) return verdict;
    }
    return verdict;
}

}  // namespace QP
