/*
 * Picks out the matrix forms that forEachNonZero can walk without building compressed columns, and
 * puts coordinate entries into the column order that walk promises.
 */
#include "Model/ZORV/QP/CouplingEntries.h"

#include <algorithm>
#include <numeric>

#include "matrices/COO.h"

namespace QP {

bool readsDenseInPlace(const trelm::Matrix& E) { return dynamic_cast<const trelm::DenseData*>(&E) != nullptr; }

bool sortedCoordinateEntries(const trelm::Matrix& E, std::vector<int>& cols, std::vector<int>& rows,
                             std::vector<double>& values) {
    if (dynamic_cast<const trelm::sparse::COO<double>*>(&E) == nullptr) return false;
    std::vector<int> r, c;
    std::vector<double> v;
    E.appendTriplets(r, c, v);
    std::vector<std::size_t> order(v.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorting indices leaves the triplets in place, and stability adds up duplicates in their
    // stored order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return c[a] != c[b] ? c[a] < c[b] : r[a] < r[b]; });
    cols.clear();
    rows.clear();
    values.clear();
    for (const std::size_t k : order) {
        if (r[k] < 0 || r[k] >= E.rows || c[k] < 0 || c[k] >= E.cols) continue;
        // Sorting made duplicates neighbours, so comparing with the last entry suffices; 1.5 and
        // -1.5 at one position leave a stored 0.
        if (!cols.empty() && cols.back() == c[k] && rows.back() == r[k]) {
            values.back() += v[k];
            continue;
        }
        cols.push_back(c[k]);
        rows.push_back(r[k]);
        values.push_back(v[k]);
    }
    return true;
}

}  // namespace QP
