#include "Model/ZORV/QP/LinSolver.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iterator>
#include <ostream>

#include "Model/ZORV/QP/CouplingEntries.h"
#include "matrices/COO.h"
#include "matrices/Dense.h"
#include "matrices/MatrixBuild.h"
#include "runtime/SolverParams.h"

namespace QP {

namespace {

// Compressed columns of the upper triangle (diagonal included) of A.
struct UpperColumns {
    std::vector<int> starts;
    std::vector<int> rows;
    std::vector<double> values;
};

UpperColumns upperColumns(const trelm::Matrix& A) {
    UpperColumns c;
    A.toCSC(c.starts, c.rows, c.values, trelm::kUpperGramTag);
    return c;
}

// Sums of sparse columns, one column at a time: the entries are scattered
// into a dense accumulator of n values and the touched rows listed, so that
// the work is proportional to the entries, not to n^2.
class ColumnAccumulator {
  public:
    explicit ColumnAccumulator(int32_t n) : sum_(static_cast<std::size_t>(n), 0.0), seen_(static_cast<std::size_t>(n), 0) {}
    void add(int row, double value) {
        if (!seen_[row]) {
            seen_[row] = 1;
            rows_.push_back(row);
        }
        sum_[row] += value;
    }
    void addColumn(const UpperColumns& g, int32_t c, double scale = 1.0) {
        if (c + 1 >= static_cast<int32_t>(g.starts.size())) return;
        for (int k = g.starts[c]; k < g.starts[c + 1]; ++k) add(g.rows[k], scale * g.values[k]);
    }
    // The touched rows in increasing order, then cleared for the next column.
    template <class Emit>
    void drain(Emit emit) {
        std::sort(rows_.begin(), rows_.end());
        for (int row : rows_) {
            emit(row, sum_[row]);
            sum_[row] = 0.0;
            seen_[row] = 0;
        }
        rows_.clear();
    }

  private:
    std::vector<double> sum_;
    std::vector<char> seen_;
    std::vector<int> rows_;
};

// E^T E (upper triangle).  A coupling stored densely that holds few
// nonzeros -- a row over a long variable -- gets its Gram matrix from its
// nonzeros: the dense product would fill an n x n matrix of zeros for it.
// Both give the same entries; zeros are dropped from the sum either way.
// A small matrix is listed at once and the list's length decides (one walk
// instead of a count and then a list); a large one is counted first, so that
// a dense one is never listed.
constexpr double kListedAtOnce = 65536.0;

trelm::MatrixPtr sparseGram(const trelm::Matrix& E) {
    const bool dense = dynamic_cast<const trelm::DenseMat<double>*>(&E) != nullptr;
    if (!dense || E.rows < 1 || E.cols < 1) return E.gramAtA(trelm::kUpperGramTag);
    const double elements = static_cast<double>(E.rows) * static_cast<double>(E.cols);
    if (elements > kListedAtOnce && static_cast<double>(E.nnz()) > 0.1 * elements)
        return E.gramAtA(trelm::kUpperGramTag);
    std::vector<int> starts, rows;
    std::vector<double> values;
    E.toCSC(starts, rows, values, trelm::kGeneralTag);
    if (static_cast<double>(values.size()) > 0.1 * elements) return E.gramAtA(trelm::kUpperGramTag);
    return trelm::buildMatrixFromCSCArrays(E.rows, E.cols, std::move(starts), std::move(rows), std::move(values))
        ->gramAtA(trelm::kUpperGramTag);
}

// One entry of a coupling's Gram matrix: row <= col.
struct GramEntry {
    int32_t col;
    int row;
    double value;
};

// The Gram entries of a one-row coupling stored as entries, each of its own
// column, straight from them: a_i a_j for i <= j, the products its Gram
// matrix holds.  False (nothing added) for any other coupling.
bool appendRowProducts(const trelm::Matrix& E, std::vector<GramEntry>& out) {
    if (E.rows != 1 || dynamic_cast<const trelm::sparse::COO<double>*>(&E) == nullptr) return false;
    std::vector<int> rows, cols;
    std::vector<double> values;
    E.appendTriplets(rows, cols, values);
    std::vector<std::pair<int, double>> row;
    for (std::size_t k = 0; k < cols.size(); ++k) row.emplace_back(cols[k], values[k]);
    std::sort(row.begin(), row.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 1; k < row.size(); ++k)
        if (row[k].first == row[k - 1].first) return false;
    for (std::size_t b = 0; b < row.size(); ++b)
        for (std::size_t a = 0; a <= b; ++a) out.push_back({row[b].first, row[a].first, row[a].second * row[b].second});
    return true;
}

// The entries of columns 0 .. n-1 put in column order, those of one column
// in the order they came (a stable counting sort: linear in the entries and
// n); the sum reads no other column.
std::vector<GramEntry> byColumnKeepingOrder(int32_t n, const std::vector<GramEntry>& entries) {
    const auto inside = [n](const GramEntry& e) { return e.col >= 0 && e.col < n; };
    std::vector<std::size_t> starts(static_cast<std::size_t>(n) + 1, 0);
    for (const GramEntry& e : entries)
        if (inside(e)) ++starts[static_cast<std::size_t>(e.col) + 1];
    for (std::size_t c = 1; c < starts.size(); ++c) starts[c] += starts[c - 1];
    std::vector<GramEntry> sorted(starts.back());
    for (const GramEntry& e : entries)
        if (inside(e)) sorted[starts[static_cast<std::size_t>(e.col)]++] = e;
    return sorted;
}

// The sum with each coupling's Gram matrix kept beside it, for an assembly
// per coupling.
GramSumPtr sumOfGramsWithParts(int32_t n, const LinSolver::MatrixList& couplings) {
    std::vector<UpperColumns> grams;
    grams.reserve(couplings.size());
    for (const trelm::MatrixPtr& E : couplings) grams.push_back(upperColumns(*sparseGram(*E)));
    auto sum = std::make_shared<GramSum>();
    sum->colStarts.reserve(static_cast<std::size_t>(n) + 1);
    sum->colStarts.assign(1, 0);
    ColumnAccumulator column(n);
    for (int32_t c = 0; c < n; ++c) {
        column.add(c, 0.0);
        for (const UpperColumns& g : grams) column.addColumn(g, c);
        column.drain([&](int row, double v) {
            if (v == 0.0 && row != c) return;
            sum->rowIdx.push_back(row);
            sum->values.push_back(v);
        });
        sum->colStarts.push_back(static_cast<int>(sum->rowIdx.size()));
    }
    for (UpperColumns& g : grams)
        sum->parts.push_back(GramColumns{std::move(g.starts), std::move(g.rows), std::move(g.values)});
    return sum;
}

}  // namespace

SubSolverSettings SubSolverSettings::fromParams(const SolverParams& params) {
    return SubSolverSettings{params.sub_solver_max_iter, params.sub_solver_eps_abs};
}

LinSolver::~LinSolver() = default;

LinSolver::LinSolver(const trelm::MatrixPtr& P, const double* qIn, bool scalar, MatrixList couplings, GramSumPtr gram)
    : couplingMatrices(std::move(couplings)), formedGram(std::move(gram)), pMatrix(P), scalarPenalty(scalar) {
    n = P->cols;
    b.assign(static_cast<std::size_t>(n), 0.0);
    if (qIn != nullptr) q.assign(qIn, qIn + n);
    penalties.assign(scalarPenalty ? 1 : couplingMatrices.size(), 0.0);
}

void LinSolver::assembleSparse() {
    if (scalarPenalty)
        assembleForPenalty();
    else
        assembleForPenalties();
}

GramSumPtr LinSolver::sumOfGrams(int32_t n, const MatrixList& couplings, bool keepParts) {
    if (keepParts) return sumOfGramsWithParts(n, couplings);
    // Every coupling's upper-triangle entries, listed coupling by coupling
    // (a column's rows ascending within a coupling), then put in column
    // order keeping that order: each column sums its entries in the same
    // sequence as adding the couplings' Gram matrices one after another,
    // and the work follows the entries, not the couplings times n.
    std::vector<GramEntry> entries;
    for (const trelm::MatrixPtr& E : couplings) {
        if (appendRowProducts(*E, entries)) continue;
        const UpperColumns g = upperColumns(*sparseGram(*E));
        const int32_t columns = std::min<int32_t>(n, static_cast<int32_t>(g.starts.size()) - 1);
        for (int32_t c = 0; c < columns; ++c)
            for (int k = g.starts[c]; k < g.starts[c + 1]; ++k) entries.push_back({c, g.rows[k], g.values[k]});
    }
    entries = byColumnKeepingOrder(n, entries);
    auto sum = std::make_shared<GramSum>();
    sum->colStarts.reserve(static_cast<std::size_t>(n) + 1);
    sum->colStarts.assign(1, 0);
    ColumnAccumulator column(n);
    std::size_t next = 0;
    for (int32_t c = 0; c < n; ++c) {
        column.add(c, 0.0);
        for (; next < entries.size() && entries[next].col == c; ++next) column.add(entries[next].row, entries[next].value);
        column.drain([&](int row, double v) {
            if (v == 0.0 && row != c) return;
            sum->rowIdx.push_back(row);
            sum->values.push_back(v);
        });
        sum->colStarts.push_back(static_cast<int>(sum->rowIdx.size()));
    }
    return sum;
}

void LinSolver::sumGramMatrices(int32_t n, const MatrixList& couplings, double shift, std::vector<int>& colStarts,
                                std::vector<int>& rowIdx, std::vector<double>& values, const GramSum* formed) {
    GramSumPtr own;
    if (formed == nullptr) {
        own = sumOfGrams(n, couplings);
        formed = own.get();
    }
    colStarts.assign(1, 0);
    rowIdx.clear();
    values.clear();
    rowIdx.reserve(formed->rowIdx.size());
    values.reserve(formed->values.size());
    for (int32_t c = 0; c < n; ++c) {
        for (int k = formed->colStarts[c]; k < formed->colStarts[c + 1]; ++k) {
            const int row = formed->rowIdx[k];
            const double v = row == c ? shift + formed->values[k] : formed->values[k];
            if (v == 0.0) continue;
            rowIdx.push_back(row);
            values.push_back(v);
        }
        colStarts.push_back(static_cast<int>(rowIdx.size()));
    }
}

void LinSolver::assembleForPenalty() {
    shiftOnDiagonal.assign(static_cast<std::size_t>(n), shift);
    std::vector<int> ks, kr;
    std::vector<double> kv;
    sumGramMatrices(n, couplingMatrices, shift, ks, kr, kv, formedGram.get());
    formedGram.reset();
    const UpperColumns p = upperColumns(*pMatrix);
    hColStarts.assign(1, 0);
    hRowIdx.clear();
    hValues.clear();
    auto append = [&](int row, double value) {
        hRowIdx.push_back(row);
        hValues.push_back(value);
    };
    auto track = [&](double pv, double kvalue) {
        trackedPositions.push_back(static_cast<int64_t>(hValues.size()) - 1);
        pValues.push_back(pv);
        kValues.push_back(kvalue);
    };
    for (int32_t c = 0; c < n; ++c) {
        int a = p.starts[c], aEnd = p.starts[c + 1], k = ks[c], kEnd = ks[c + 1];
        while (a < aEnd || k < kEnd) {
            const int pr = a < aEnd ? p.rows[a] : n;
            const int kRow = k < kEnd ? kr[k] : n;
            if (pr < kRow) {  // only in P
                if (p.values[a] != 0.0) {
                    append(pr, 0.0);
                    track(p.values[a], 0.0);
                }
                ++a;
            } else if (pr == kRow) {
                if (p.values[a] != 0.0) {
                    append(pr, kv[k]);
                    track(p.values[a], kv[k]);
                } else if (kv[k] != 0.0) {
                    append(pr, kv[k]);
                }
                ++a;
                ++k;
            } else {  // only in K
                if (kv[k] != 0.0) append(kRow, kv[k]);
                ++k;
            }
        }
        hColStarts.push_back(static_cast<int>(hValues.size()));
    }
}

// The union of P's upper pattern and every Gram pattern, column by column;
// each coupling's entries find their place through the row -> position map
// of the column being built.
void LinSolver::assembleForPenalties() {
    std::vector<GramColumns> own;
    const bool formed = formedGram != nullptr && formedGram->parts.size() == couplingMatrices.size();
    if (!formed)
        for (const trelm::MatrixPtr& E : couplingMatrices) {
            UpperColumns g = upperColumns(*E->gramAtA(trelm::kUpperGramTag));
            own.push_back(GramColumns{std::move(g.starts), std::move(g.rows), std::move(g.values)});
        }
    const std::vector<GramColumns>& grams = formed ? formedGram->parts : own;
    const UpperColumns p = upperColumns(*pMatrix);
    termPositions.assign(grams.size(), {});
    termValues.assign(grams.size(), {});
    hColStarts.assign(1, 0);
    hRowIdx.clear();
    hValues.clear();
    std::vector<char> reached(static_cast<std::size_t>(n), 0);
    std::vector<int64_t> slot(static_cast<std::size_t>(n), -1);
    ColumnAccumulator column(n);
    for (int32_t c = 0; c < n; ++c) {
        for (int a = p.starts[c]; a < p.starts[c + 1]; ++a) column.add(p.rows[a], p.values[a]);
        for (const GramColumns& g : grams)
            for (int k = g.colStarts[c]; k < g.colStarts[c + 1]; ++k)
                if (g.values[k] != 0.0) {
                    column.add(g.rowIdx[k], 0.0);
                    reached[g.rowIdx[k]] = 1;
                }
        column.drain([&](int row, double v) {
            slot[row] = static_cast<int64_t>(hValues.size());
            if (reached[row]) {
                // Reset to P's value (or 0) before the penalised terms are added.
                sharedPositions.push_back(slot[row]);
                baseValues.push_back(v);
                reached[row] = 0;
            }
            hRowIdx.push_back(row);
            hValues.push_back(v);
        });
        for (std::size_t i = 0; i < grams.size(); ++i) {
            const GramColumns& g = grams[i];
            for (int k = g.colStarts[c]; k < g.colStarts[c + 1]; ++k) {
                if (g.values[k] == 0.0) continue;
                termPositions[i].push_back(slot[g.rowIdx[k]]);
                termValues[i].push_back(g.values[k]);
            }
        }
        hColStarts.push_back(static_cast<int>(hValues.size()));
    }
    formedGram.reset();
}

GramBounds gramEntryBounds(const LinSolver::MatrixList& couplings) {
    GramBounds bounds;
    for (const trelm::MatrixPtr& E : couplings) {
        std::vector<int> counts(static_cast<std::size_t>(E->rows), 0);
        forEachNonZero(*E, [&counts](int row, int, double) { ++counts[row]; });
        for (int c : counts) {
            bounds.entries += c;
            const double clique = 0.5 * c * (c + 1.0);
            bounds.largestRow = std::max(bounds.largestRow, clique);
            bounds.total += clique;
        }
    }
    return bounds;
}

void normalMatrixPattern(const trelm::Matrix& P, const LinSolver::MatrixList& couplings, std::vector<int>& colStarts,
                         std::vector<int>& rowIdx) {
    normalMatrixPattern(P, *LinSolver::sumOfGrams(P.cols, couplings), colStarts, rowIdx);
}

void normalMatrixPattern(const trelm::Matrix& P, const GramSum& gram, std::vector<int>& colStarts,
                         std::vector<int>& rowIdx) {
    const int32_t n = P.cols;
    const UpperColumns p = upperColumns(P);
    colStarts.assign(1, 0);
    colStarts.reserve(static_cast<std::size_t>(n) + 1);
    rowIdx.clear();
    rowIdx.reserve(gram.rowIdx.size() + p.rows.size());
    for (int32_t c = 0; c < n; ++c) {
        // Both columns hold their rows ascending; the Gram sum's holds the diagonal.
        std::set_union(gram.rowIdx.begin() + gram.colStarts[c], gram.rowIdx.begin() + gram.colStarts[c + 1],
                       p.rows.begin() + p.starts[c], p.rows.begin() + p.starts[c + 1], std::back_inserter(rowIdx));
        colStarts.push_back(static_cast<int>(rowIdx.size()));
    }
}

bool LinSolver::solveForPenalty(const SubSolverSettings& settings, double rho, const double* residuals,
                                const double* start, double* out) {
    if (penalties.empty()) penalties.assign(1, 0.0);  // a per-coupling solver without couplings
    penaltyChanged = !(rho == penalties[0]);
    if (penaltyChanged) penalties[0] = rho;
    matrixChanged = false;
    buildRhsForPenalty(1.0 / rho, residuals);
    addShiftTerm(start);
    if (penaltyChanged) updateMatrixForPenalty(1.0 / rho);
    return solve(settings, start, out);
}

bool LinSolver::solveForPenalties(const SubSolverSettings& settings, const double* newPenalties,
                                  const double* residuals, const double* start, double* out) {
    penaltyChanged = false;
    for (std::size_t i = 0; i < penalties.size(); ++i)
        if (!(newPenalties[i] == penalties[i])) penaltyChanged = true;
    if (penaltyChanged) std::copy(newPenalties, newPenalties + penalties.size(), penalties.begin());
    matrixChanged = false;
    buildRhsForPenalties(residuals);
    addShiftTerm(start);
    if (penaltyChanged) updateMatrixForPenalties();
    return solve(settings, start, out);
}

void LinSolver::addShiftTerm(const double* start) {
    if (!compensateShift || start == nullptr || shiftOnDiagonal.size() != b.size()) return;
    for (std::size_t i = 0; i < b.size(); ++i) b[i] += shiftOnDiagonal[i] * start[i];
}

void LinSolver::subtractCouplingTerms(const double* residuals, const double* scales) {
    const double* r = residuals;
    for (std::size_t i = 0; i < couplingMatrices.size(); ++i) {
        const trelm::Matrix& E = *couplingMatrices[i];
        const double s = scales == nullptr ? 1.0 : scales[i];
        E.multiplyTransDouble(r, -s, 1.0, b.data(), false);
        r += E.rows;
    }
}

void LinSolver::buildRhsForPenalty(double inversePenalty, const double* residuals) {
    if (static_cast<int32_t>(q.size()) == n)
        for (int32_t i = 0; i < n; ++i) b[i] = -inversePenalty * q[i];
    else
        std::fill(b.begin(), b.end(), 0.0);
    subtractCouplingTerms(residuals, nullptr);
}

void LinSolver::updateMatrixForPenalty(double inversePenalty) {
    for (std::size_t k = 0; k < trackedPositions.size(); ++k)
        hValues[trackedPositions[k]] = inversePenalty * pValues[k] + kValues[k];
    if (!trackedPositions.empty()) matrixChanged = true;
}

void LinSolver::buildRhsForPenalties(const double* residuals) {
    if (static_cast<int32_t>(q.size()) == n)
        for (int32_t i = 0; i < n; ++i) b[i] = -q[i];
    else
        std::fill(b.begin(), b.end(), 0.0);
    subtractCouplingTerms(residuals, penalties.data());
}

void LinSolver::updateMatrixForPenalties() {
    for (std::size_t k = 0; k < sharedPositions.size(); ++k) hValues[sharedPositions[k]] = baseValues[k];
    for (std::size_t i = 0; i < termPositions.size(); ++i)
        for (std::size_t k = 0; k < termPositions[i].size(); ++k)
            hValues[termPositions[i][k]] += penalties[i] * termValues[i][k];
    if (!sharedPositions.empty()) matrixChanged = true;
}

bool LinSolver::allFinite(const double* v, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

void LinSolver::multiplyStoredUpper(const double* x, double* y, bool clear) const {
    if (clear) std::fill(y, y + n, 0.0);
    for (int32_t i = 0; i < n; ++i) {
        double sum = 0.0;
        const double xi = x[i];
        for (int k = hColStarts[i]; k < hColStarts[i + 1]; ++k) {
            const int row = hRowIdx[k];
            const double v = hValues[k];
            sum += v * x[row];
            if (row != i) y[row] += v * xi;
        }
        y[i] += sum;
    }
}

double LinSolver::storedEntry(int32_t i, int32_t j) const {
    if (i > j) std::swap(i, j);
    if (hColStarts.size() != static_cast<std::size_t>(n) + 1) return 0.0;
    for (int k = hColStarts[j]; k < hColStarts[j + 1]; ++k)
        if (hRowIdx[k] == i) return hValues[k];
    return 0.0;
}

void LinSolver::printVector(std::ostream& os, const std::vector<double>& v) const {
    os << "b=[";
    for (double x : v) os << std::setw(7) << x << "\n   ";
    os << " ]";
}

void LinSolver::print(std::ostream& os) const {
    printMatrix(os);
    printVector(os, b);
}

void LinSolver::printMatrix(std::ostream& os) const {
    os.precision(3);
    os << "H=[";
    for (int32_t i = 0; i < n; ++i) {
        if (i > 0) os << "\n  ";
        for (int32_t j = 0; j < n; ++j) {
            if (j > 0) os << " ";
            os << std::setw(7) << storedEntry(i, j);
        }
    }
    os << " ]\n\n";
}

}  // namespace QP
