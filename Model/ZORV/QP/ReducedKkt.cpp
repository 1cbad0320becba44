#include "Model/ZORV/QP/ReducedKkt.h"

#include <algorithm>

namespace QP {

bool ReducedKkt::build(int32_t order, int32_t n, const int* colStarts, const int* rowIdx, const double* values,
                       double shift) {
    n_ = n;
    m_ = order - n;
    if (n < 1 || m_ < 1) return false;
    diagonal_.assign(static_cast<std::size_t>(n), 0);
    for (int32_t j = 0; j < n; ++j) {
        const int k = colStarts[j];
        if (colStarts[j + 1] != k + 1 || rowIdx[k] != j || !(values[k] > shift)) return false;
        diagonal_[j] = k;
    }
    // Entries of E per unknown over the rows of several entries, and the
    // work of forming E A'^-1 E^T from them: a column of E with c entries
    // adds c (c + 1) / 2.
    std::vector<int64_t> perUnknown(static_cast<std::size_t>(n) + 1, 0);
    rowStarts_.assign(1, 0);
    dualDiagonal_.clear();
    kRow_.clear();
    singles_.clear();
    for (int32_t i = 0; i < m_; ++i) {
        const int first = colStarts[n + i], last = colStarts[n + i + 1] - 1;
        if (last < first || rowIdx[last] != n + i) return false;
        for (int k = first; k < last; ++k)
            if (rowIdx[k] >= n) return false;
        if (last - first <= 1) {
            // An empty row only gives z_i = -g_i / D_i.
            const bool empty = last == first;
            singles_.push_back({i, empty ? -1 : rowIdx[first], empty ? -1 : first, last});
            continue;
        }
        for (int k = first; k < last; ++k) ++perUnknown[rowIdx[k] + 1];
        kRow_.push_back(i);
        dualDiagonal_.push_back(last);
        rowStarts_.push_back(rowStarts_.back() + (last - first));
    }
    const int32_t rowsS = rows();
    if (rowsS < 1) return false;
    double work = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        const double c = static_cast<double>(perUnknown[j + 1]);
        work += 0.5 * c * (c + 1.0);
    }
    if (work > kWorkPerEntry * static_cast<double>(colStarts[order])) return false;
    for (int32_t j = 0; j < n; ++j) perUnknown[j + 1] += perUnknown[j];
    byUnknownStarts_ = perUnknown;
    const std::size_t entries = static_cast<std::size_t>(rowStarts_[rowsS]);
    byUnknownRows_.assign(entries, 0);
    byUnknownPositions_.assign(entries, 0);
    rowUnknowns_.assign(entries, 0);
    rowPositions_.assign(entries, 0);
    std::vector<int64_t> next(perUnknown.begin(), perUnknown.end() - 1);
    for (int32_t i = 0; i < rowsS; ++i) {
        int64_t at = rowStarts_[i];
        const int32_t c = n + kRow_[i];
        for (int k = colStarts[c]; k < colStarts[c + 1] - 1; ++k, ++at) {
            const int j = rowIdx[k];
            rowUnknowns_[at] = j;
            rowPositions_[at] = k;
            byUnknownRows_[next[j]] = i;
            byUnknownPositions_[next[j]++] = k;
        }
    }
    // S's pattern, column i: the rows r <= i that share an unknown with
    // row i, and i itself.
    sStarts_.assign(1, 0);
    sRows_.clear();
    slot_.assign(static_cast<std::size_t>(rowsS), -1);
    std::vector<int> column;
    for (int32_t i = 0; i < rowsS; ++i) {
        column.clear();
        column.push_back(i);
        slot_[i] = i;
        for (int64_t k = rowStarts_[i]; k < rowStarts_[i + 1]; ++k) {
            const int j = rowUnknowns_[k];
            for (int64_t t = byUnknownStarts_[j]; t < byUnknownStarts_[j + 1]; ++t) {
                const int r = byUnknownRows_[t];
                if (r > i) break;
                if (slot_[r] != i) {
                    slot_[r] = i;
                    column.push_back(r);
                }
            }
        }
        std::sort(column.begin(), column.end());
        sRows_.insert(sRows_.end(), column.begin(), column.end());
        sStarts_.push_back(static_cast<int>(sRows_.size()));
    }
    std::fill(slot_.begin(), slot_.end(), -1);
    sValues_.assign(sRows_.size(), 0.0);
    return true;
}

bool ReducedKkt::assemble(const double* values) {
    folded_.resize(static_cast<std::size_t>(n_));
    for (int32_t j = 0; j < n_; ++j) folded_[j] = values[diagonal_[j]];
    // e^2 / D_i, with -D_i stored.
    for (const SingleRow& r : singles_)
        if (r.entry >= 0) folded_[r.unknown] -= values[r.entry] * values[r.entry] / values[r.dual];
    for (int32_t j = 0; j < n_; ++j)
        if (!(folded_[j] > 0.0) || !(values[diagonal_[j]] > 0.0)) return false;
    // The solves' own copies, in the order they read them.
    singleEntry_.resize(singles_.size());
    singleDual_.resize(singles_.size());
    for (std::size_t s = 0; s < singles_.size(); ++s) {
        singleEntry_[s] = singles_[s].entry >= 0 ? values[singles_[s].entry] : 0.0;
        singleDual_[s] = values[singles_[s].dual];
    }
    rowValues_.resize(rowPositions_.size());
    for (std::size_t k = 0; k < rowPositions_.size(); ++k) rowValues_[k] = values[rowPositions_[k]];
    byUnknownValues_.resize(byUnknownPositions_.size());
    for (std::size_t k = 0; k < byUnknownPositions_.size(); ++k) byUnknownValues_[k] = values[byUnknownPositions_[k]];
    // Each entry of S sums a product per unknown two rows share: the
    // diagonal entry of a long row (the budget row: one term per unknown)
    // sums as many terms as the row has, so the sums are compensated.
    compensation_.resize(sValues_.size());
    for (int32_t i = 0; i < rows(); ++i) {
        for (int k = sStarts_[i]; k < sStarts_[i + 1]; ++k) {
            slot_[sRows_[k]] = k;
            sValues_[k] = 0.0;
            compensation_[k] = 0.0;
        }
        for (int64_t k = rowStarts_[i]; k < rowStarts_[i + 1]; ++k) {
            const int j = rowUnknowns_[k];
            const double scaled = rowValues_[k] / folded_[j];
            for (int64_t t = byUnknownStarts_[j]; t < byUnknownStarts_[j + 1]; ++t) {
                const int r = byUnknownRows_[t];
                if (r > i) break;
                const int at = slot_[r];
                addCompensated(sValues_[at], compensation_[at], scaled * byUnknownValues_[t]);
            }
        }
        for (int k = sStarts_[i]; k < sStarts_[i + 1]; ++k) sValues_[k] += compensation_[k];
        // The diagonal closes the column (rows ascending).
        sValues_[sStarts_[i + 1] - 1] -= values[dualDiagonal_[i]];
    }
    return true;
}

}  // namespace QP
