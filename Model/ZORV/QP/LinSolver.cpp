#include "Model/ZORV/QP/LinSolver.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <ostream>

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

// Sorts (index, value) pairs by index and adds up repeated indices.
void sortAndCombine(std::vector<int64_t>& index, std::vector<double>& value) {
    std::vector<std::size_t> order(index.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return index[a] < index[b]; });
    std::vector<int64_t> ix;
    std::vector<double> vx;
    ix.reserve(index.size());
    vx.reserve(index.size());
    for (std::size_t k : order) {
        if (!ix.empty() && ix.back() == index[k])
            vx.back() += value[k];
        else {
            ix.push_back(index[k]);
            vx.push_back(value[k]);
        }
    }
    index.swap(ix);
    value.swap(vx);
}

}  // namespace

SubSolverSettings SubSolverSettings::fromParams(const SolverParams& params) {
    return SubSolverSettings{params.sub_solver_max_iter, params.sub_solver_eps_abs};
}

LinSolver::~LinSolver() = default;

LinSolver::LinSolver(const trelm::MatrixPtr& P, const double* qIn, bool scalar, MatrixList couplings)
    : couplingMatrices(std::move(couplings)), pMatrix(P), scalarPenalty(scalar) {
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

void LinSolver::sumGramMatrices(std::vector<int>& colStarts, std::vector<int>& rowIdx,
                                std::vector<double>& values) const {
    std::vector<int64_t> index;
    std::vector<double> value;
    for (int32_t i = 0; i < n; ++i) {
        index.push_back(static_cast<int64_t>(i) * n + i);
        value.push_back(shift);
    }
    for (const trelm::MatrixPtr& E : couplingMatrices) {
        const UpperColumns g = upperColumns(*E->gramAtA(trelm::kUpperGramTag));
        for (int32_t c = 0; c + 1 < static_cast<int32_t>(g.starts.size()); ++c)
            for (int k = g.starts[c]; k < g.starts[c + 1]; ++k) {
                index.push_back(static_cast<int64_t>(c) * n + g.rows[k]);
                value.push_back(g.values[k]);
            }
    }
    sortAndCombine(index, value);
    colStarts.assign(static_cast<std::size_t>(n) + 1, 0);
    rowIdx.clear();
    values.clear();
    for (std::size_t k = 0; k < index.size(); ++k) {
        if (value[k] == 0.0) continue;
        rowIdx.push_back(static_cast<int>(index[k] % n));
        values.push_back(value[k]);
        ++colStarts[index[k] / n + 1];
    }
    for (int32_t c = 0; c < n; ++c) colStarts[c + 1] += colStarts[c];
}

void LinSolver::assembleForPenalty() {
    std::vector<int> ks, kr;
    std::vector<double> kv;
    sumGramMatrices(ks, kr, kv);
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

std::vector<LinSolver::GramEntries> LinSolver::collectGramEntries() {
    std::vector<GramEntries> all(couplingMatrices.size());
    for (std::size_t i = 0; i < couplingMatrices.size(); ++i) {
        trelm::MatrixPtr G = couplingMatrices[i]->gramAtA(trelm::kUpperGramTag);
        const UpperColumns g = upperColumns(*G);
        gramMatrices.push_back(G);
        for (int32_t c = 0; c + 1 < static_cast<int32_t>(g.starts.size()); ++c)
            for (int k = g.starts[c]; k < g.starts[c + 1]; ++k) {
                if (g.values[k] == 0.0) continue;
                all[i].index.push_back(static_cast<int64_t>(c) * n + g.rows[k]);
                all[i].value.push_back(g.values[k]);
            }
    }
    return all;
}

void LinSolver::assembleForPenalties() {
    std::vector<GramEntries> gram = collectGramEntries();
    std::vector<int64_t> pattern;
    for (const GramEntries& g : gram) pattern.insert(pattern.end(), g.index.begin(), g.index.end());
    std::sort(pattern.begin(), pattern.end());
    pattern.erase(std::unique(pattern.begin(), pattern.end()), pattern.end());

    const UpperColumns p = upperColumns(*pMatrix);
    hColStarts.assign(1, 0);
    hRowIdx.clear();
    hValues.clear();
    std::size_t u = 0;
    for (int32_t c = 0; c < n; ++c) {
        int a = p.starts[c];
        const int aEnd = p.starts[c + 1];
        const int64_t colEnd = static_cast<int64_t>(c + 1) * n;
        while (a < aEnd || (u < pattern.size() && pattern[u] < colEnd)) {
            const int pr = a < aEnd ? p.rows[a] : n;
            const int ur = (u < pattern.size() && pattern[u] < colEnd) ? static_cast<int>(pattern[u] % n) : n;
            if (pr < ur) {
                hRowIdx.push_back(pr);
                hValues.push_back(p.values[a++]);
                continue;
            }
            const double base = pr == ur ? p.values[a++] : 0.0;
            sharedPositions.push_back(static_cast<int64_t>(hValues.size()));
            baseValues.push_back(base);
            hRowIdx.push_back(ur);
            hValues.push_back(base);
            ++u;
        }
        hColStarts.push_back(static_cast<int>(hValues.size()));
    }

    termPositions.resize(gram.size());
    termValues.resize(gram.size());
    for (std::size_t i = 0; i < gram.size(); ++i)
        for (std::size_t k = 0; k < gram[i].index.size(); ++k) {
            const int64_t col = gram[i].index[k] / n;
            const int row = static_cast<int>(gram[i].index[k] % n);
            const auto first = hRowIdx.begin() + hColStarts[col];
            const auto last = hRowIdx.begin() + hColStarts[col + 1];
            termPositions[i].push_back(std::lower_bound(first, last, row) - hRowIdx.begin());
            termValues[i].push_back(gram[i].value[k]);
        }
}

bool LinSolver::solveForPenalty(const SubSolverSettings& settings, double rho, const double* residuals,
                                const double* start, double* out) {
    if (penalties.empty()) penalties.assign(1, 0.0);  // a per-coupling solver without couplings
    penaltyChanged = !(rho == penalties[0]);
    if (penaltyChanged) penalties[0] = rho;
    matrixChanged = false;
    buildRhsForPenalty(1.0 / rho, residuals);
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
    if (penaltyChanged) updateMatrixForPenalties();
    return solve(settings, start, out);
}

void LinSolver::subtractCouplingTerms(const double* residuals, const double* scales) {
    std::vector<double> term(static_cast<std::size_t>(n));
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
