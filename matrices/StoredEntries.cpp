#include "matrices/StoredEntries.h"

#include <algorithm>
#include <cstddef>

#include "matrices/COO.h"
#include "matrices/CSC.h"

namespace trelm {

bool readsFirstTriplet(const Matrix& m) {
    return dynamic_cast<const sparse::CSCData*>(&m) != nullptr ||
           dynamic_cast<const sparse::COO<double>*>(&m) != nullptr;
}

namespace {

// Reorders `order` by key[k] in [0, buckets), keeping the order of equal
// keys (a counting sort).
void stableBucketSort(std::vector<std::size_t>& order, const std::vector<int>& key, int buckets) {
    std::vector<std::size_t> start(static_cast<std::size_t>(buckets) + 1, 0);
    for (std::size_t k : order) ++start[static_cast<std::size_t>(key[k]) + 1];
    for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    std::vector<std::size_t> out(order.size());
    for (std::size_t k : order) out[start[static_cast<std::size_t>(key[k])]++] = k;
    order.swap(out);
}

// Sorts the triplets' positions by (row, column), stably, so the first
// triplet of a position stays first.  Two counting sorts (by column, then by
// row) give that order when the matrix is not much larger than its list;
// a list already in that order (coordinates list it so) is left as it is,
// and the column pass is skipped for a list in column order, as
// column-major storage lists it.
void sortByPosition(std::vector<std::size_t>& order, const std::vector<int>& r, const std::vector<int>& c,
                    const Matrix& m) {
    const auto byPosition = [&](std::size_t a, std::size_t b) { return r[a] != r[b] ? r[a] < r[b] : c[a] < c[b]; };
    if (std::is_sorted(order.begin(), order.end(), byPosition)) return;
    const double buckets = static_cast<double>(m.rows) + static_cast<double>(m.cols);
    if (buckets > 4.0 * static_cast<double>(order.size()) + 64.0) {
        std::stable_sort(order.begin(), order.end(), byPosition);
        return;
    }
    const bool columnOrder =
        std::is_sorted(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return c[a] < c[b]; });
    if (!columnOrder) stableBucketSort(order, c, m.cols);
    stableBucketSort(order, r, m.rows);
}

}  // namespace

std::vector<ReadEntry> readEntries(const Matrix& m) {
    std::vector<int> r, c;
    std::vector<double> v;
    m.appendTriplets(r, c, v);
    std::vector<std::size_t> order;
    order.reserve(v.size());
    for (std::size_t k = 0; k < v.size(); ++k)
        if (r[k] >= 0 && r[k] < m.rows && c[k] >= 0 && c[k] < m.cols) order.push_back(k);
    sortByPosition(order, r, c, m);
    std::vector<ReadEntry> out;
    out.reserve(order.size());
    for (std::size_t k : order) {
        if (!out.empty() && out.back().row == r[k] && out.back().col == c[k]) continue;
        out.push_back({r[k], c[k], v[k]});
    }
    return out;
}

namespace {

template <class V>
bool someCscReadIsNonZero(const sparse::CSCData& A, const V* values) {
    const int* cp = A.colPtr();
    const int* ri = A.rowIdx();
    if (cp == nullptr || A.cols <= 0) return false;
    const int nnz = cp[A.cols];
    for (int k = 0; k < nnz; ++k) {
        if (static_cast<double>(values[k]) == 0.0 || ri[k] < 0 || ri[k] >= A.rows) continue;
        // The column of entry k, and whether an earlier entry of that
        // column holds the same row (an element read finds that one).
        const int j = static_cast<int>(std::upper_bound(cp, cp + A.cols + 1, k) - cp) - 1;
        bool first = true;
        for (int q = cp[j]; q < k && first; ++q) first = ri[q] != ri[k];
        if (first) return true;
    }
    return false;
}

bool someCooReadIsNonZero(const sparse::COO<double>& A) {
    const std::vector<SparseEntry>& es = A.entries;
    for (std::size_t k = 0; k < es.size(); ++k) {
        const SparseEntry& e = es[k];
        if (e.value == 0.0 || e.major < 0 || e.major >= A.rows || e.minor < 0 || e.minor >= A.cols) continue;
        bool first = true;
        for (std::size_t q = 0; q < k && first; ++q) first = es[q].major != e.major || es[q].minor != e.minor;
        if (first) return true;
    }
    return false;
}

}  // namespace

bool someReadIsNonZero(const Matrix& m) {
    if (const auto* csc = dynamic_cast<const sparse::CSCData*>(&m))
        return csc->isDouble() ? someCscReadIsNonZero(*csc, csc->doubleValues())
                               : someCscReadIsNonZero(*csc, csc->floatValues());
    if (const auto* coo = dynamic_cast<const sparse::COO<double>*>(&m)) return someCooReadIsNonZero(*coo);
    for (const ReadEntry& e : readEntries(m))
        if (!(e.value == 0.0)) return true;
    return false;
}

}  // namespace trelm
