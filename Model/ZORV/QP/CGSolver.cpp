#include "Model/ZORV/QP/CGSolver.h"

#include <algorithm>
#include <cmath>

#include "Model/ZORV/QP/CouplingEntries.h"

namespace QP {

namespace {

double dot(const double* a, const double* b, int32_t n) {
    double s = 0.0;
    for (int32_t i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

// Each solve gains at least this factor on the residual it starts from.
constexpr double kReduction = 0.1;
// A residual this small against the right-hand side is as good as exact.
constexpr double kRelativeFloor = 1e-12;
// True-residual restarts of one solve.
constexpr int kRestarts = 3;
// The recursive residual drifts from H x - b by rounding only, of the order
// of the machine precision times the condition and the steps taken: against
// a residual asked no tighter than this share of the right-hand side it is
// trusted without forming the true one.
constexpr double kTrustedRelative = 1e-6;
// Solves in a row whose starting residual comes from the previous solve's
// product instead of a fresh one, before a fresh product bounds the drift.
constexpr int kReusedProducts = 20;

// One coupling's compressed columns, for telling equal couplings apart.
struct Columns {
    int32_t rows = 0, cols = 0;
    std::vector<int> starts, rowIdx;
    std::vector<double> values;
    bool operator==(const Columns& o) const {
        return rows == o.rows && cols == o.cols && starts == o.starts && rowIdx == o.rowIdx && values == o.values;
    }
};

Columns columnsOf(const trelm::Matrix& E) {
    Columns c;
    c.rows = E.rows;
    c.cols = E.cols;
    E.toCSC(c.starts, c.rowIdx, c.values, trelm::kGeneralTag);
    return c;
}

}  // namespace

CGSolver::CGSolver(const trelm::MatrixPtr& P, const double* q, bool scalar, MatrixList couplings, Products products)
    : LinSolver(P, q, scalar, std::move(couplings)) {
    if (products == Products::Automatic) {
        double direct = static_cast<double>(P->nnz()) + n;
        for (const trelm::MatrixPtr& E : couplingMatrices) direct += 2.0 * static_cast<double>(E->nnz());
        const double gram = gramEntryBounds(couplingMatrices).total;
        products = gram + static_cast<double>(P->nnz()) + n > direct ? Products::MatrixFree : Products::Assembled;
    }
    matrixFree = products == Products::MatrixFree;
    if (matrixFree)
        setUpMatrixFree();
    else
        assembleSparse();
    work.assign(static_cast<std::size_t>(n) * 5, 0.0);
    inverseDiag.assign(static_cast<std::size_t>(n), 1.0);
}

CGSolver::~CGSolver() = default;

void CGSolver::setUpMatrixFree() {
    pMatrix->toCSC(pStarts, pRows, pVals, trelm::kUpperGramTag);
    pDiagonal.assign(static_cast<std::size_t>(n), 0.0);
    for (int32_t j = 0; j < n; ++j)
        for (int k = pStarts[j]; k < pStarts[j + 1]; ++k)
            if (pRows[k] == j) pDiagonal[j] += pVals[k];
    std::size_t rows = 0;
    // A coupling equal to an earlier one is found by its size and entry
    // count first; only then are the entries compared.
    firstEqual.clear();
    for (std::size_t i = 0; i < couplingMatrices.size(); ++i) {
        const trelm::Matrix& E = *couplingMatrices[i];
        std::vector<double>& sums = columnSquares.emplace_back(static_cast<std::size_t>(n), 0.0);
        forEachNonZero(E, [&sums, this](int, int col, double v) {
            if (col < n) sums[col] += v * v;
        });
        rows = std::max(rows, static_cast<std::size_t>(E.rows));
        std::size_t first = i;
        for (std::size_t e = 0; e < i && first == i; ++e) {
            if (firstEqual[e] != e) continue;
            const trelm::Matrix& F = *couplingMatrices[e];
            if (couplingMatrices[e] == couplingMatrices[i]) {
                first = e;
            } else if (F.rows == E.rows && F.cols == E.cols && F.nnz() == E.nnz() && columnSquares[e] == sums &&
                       columnsOf(F) == columnsOf(E)) {
                first = e;
            }
        }
        firstEqual.push_back(first);
    }
    groupScale.assign(couplingMatrices.size(), 0.0);
    productWork.assign(rows, 0.0);
    if (scalarPenalty) shiftOnDiagonal.assign(static_cast<std::size_t>(n), shift);
}

// The scales enter the products directly: only the preconditioner has to
// follow a penalty change.
void CGSolver::updateMatrixForPenalty(double inversePenalty) {
    if (!matrixFree) {
        LinSolver::updateMatrixForPenalty(inversePenalty);
        return;
    }
    pScale = inversePenalty;
    matrixChanged = true;
}

void CGSolver::updateMatrixForPenalties() {
    if (!matrixFree) {
        LinSolver::updateMatrixForPenalties();
        return;
    }
    matrixChanged = true;
}

void CGSolver::multiply(const double* x, double* y, bool clear) {
    if (!matrixFree) {
        multiplyStoredUpper(x, y, clear);
        return;
    }
    if (clear) std::fill(y, y + n, 0.0);
    const double s = scalarPenalty ? pScale : 1.0;
    for (int32_t j = 0; j < n; ++j) {
        double sum = 0.0;
        for (int k = pStarts[j]; k < pStarts[j + 1]; ++k) {
            const int row = pRows[k];
            sum += pVals[k] * x[row];
            if (row != j) y[row] += s * pVals[k] * x[j];
        }
        y[j] += s * sum;
        if (scalarPenalty) y[j] += shift * x[j];
    }
    std::fill(groupScale.begin(), groupScale.end(), 0.0);
    for (std::size_t i = 0; i < couplingMatrices.size(); ++i)
        groupScale[firstEqual[i]] += scalarPenalty ? 1.0 : penalties[i];
    for (std::size_t i = 0; i < couplingMatrices.size(); ++i) {
        if (firstEqual[i] != i) continue;
        const trelm::Matrix& E = *couplingMatrices[i];
        E.multiplyDouble(x, 1.0, 0.0, productWork.data(), false);
        E.multiplyTransDouble(productWork.data(), groupScale[i], 1.0, y, false);
    }
}

void CGSolver::updatePreconditioner() {
    preconditionerReady = true;
    if (matrixFree) {
        for (int32_t j = 0; j < n; ++j) {
            double d = scalarPenalty ? pScale * pDiagonal[j] + shift : pDiagonal[j];
            for (std::size_t i = 0; i < columnSquares.size(); ++i)
                d += (scalarPenalty ? 1.0 : penalties[i]) * columnSquares[i][j];
            inverseDiag[j] = d > 0.0 && std::isfinite(d) ? 1.0 / d : 1.0;
        }
        return;
    }
    std::fill(inverseDiag.begin(), inverseDiag.end(), 1.0);
    for (int32_t j = 0; j < n; ++j)
        for (int k = hColStarts[j]; k < hColStarts[j + 1]; ++k)
            if (hRowIdx[k] == j && hValues[k] > 0.0 && std::isfinite(hValues[k])) inverseDiag[j] = 1.0 / hValues[k];
}

bool CGSolver::solve(const SubSolverSettings& settings, const double* start, double* out) {
    if (matrixChanged || !preconditionerReady) updatePreconditioner();
    double* r = work.data();
    double* z = r + n;
    double* p = z + n;
    double* Hp = p + n;
    double* x = Hp + n;
    iterations = 0;
    if (start != nullptr)
        std::copy(start, start + n, x);
    else
        std::fill(x, x + n, 0.0);
    startResidual(start, r);
    double rr = dot(r, r, n);
    const double bb = dot(b.data(), b.data(), n);
    const double floor = kRelativeFloor * kRelativeFloor * bb;
    const double tolerance = std::max(floor, std::min(settings.epsAbs, kReduction * kReduction * rr));
    const bool verify = tolerance < kTrustedRelative * kTrustedRelative * bb;
    // The recursive residual drifts from H x - b on hard systems: when it
    // says "converged" the true residual is formed, and the iteration
    // restarts from it while it is still too large (a few times at most).
    int restarts = 0;
    bool restart = true;
    double delta = 0.0, beta = 0.0;
    while (iterations < settings.maxIter) {
        if (restart) {
            for (int32_t i = 0; i < n; ++i) z[i] = inverseDiag[i] * r[i];
            delta = dot(r, z, n);
            beta = 0.0;
            restart = false;
        }
        if (rr <= tolerance) {
            if (iterations == 0 || restarts == kRestarts || !verify) break;
            for (int32_t i = 0; i < n; ++i) r[i] = -b[i];
            multiply(x, r, false);
            rr = dot(r, r, n);
            ++restarts;
            restart = true;
            if (rr <= tolerance) break;
            continue;
        }
        for (int32_t i = 0; i < n; ++i) p[i] = beta * p[i] - z[i];
        multiply(p, Hp, true);
        const double curvature = dot(p, Hp, n);
        if (!(curvature > 0.0) || !std::isfinite(curvature)) return false;
        const double alpha = delta / curvature;
        for (int32_t i = 0; i < n; ++i) {
            x[i] += alpha * p[i];
            r[i] += alpha * Hp[i];
            z[i] = inverseDiag[i] * r[i];
        }
        const double next = dot(r, z, n);
        rr = dot(r, r, n);
        beta = next / delta;
        delta = next;
        ++iterations;
    }
    if (!allFinite(x, n) || !std::isfinite(rr)) return false;
    keepProduct(x, r);
    std::copy(x, x + n, out);
    return true;
}

// r := H x0 - b.  A start equal to the previous solve's result under an
// unchanged H has its product H x0 = r_last + b_last kept from that solve,
// which saves a product per solve while the outer iteration warm-starts
// each solve from the last one.
void CGSolver::startResidual(const double* start, double* r) {
    const bool reuse = start != nullptr && !matrixChanged && reusedProducts < kReusedProducts &&
                       keptStart.size() == static_cast<std::size_t>(n) && std::equal(start, start + n, keptStart.begin());
    if (reuse) {
        for (int32_t i = 0; i < n; ++i) r[i] = keptProduct[i] - b[i];
        ++reusedProducts;
        return;
    }
    for (int32_t i = 0; i < n; ++i) r[i] = -b[i];
    if (start != nullptr) multiply(start, r, false);
    reusedProducts = 0;
}

void CGSolver::keepProduct(const double* x, const double* r) {
    keptStart.assign(x, x + n);
    keptProduct.resize(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i) keptProduct[i] = r[i] + b[i];
}

}  // namespace QP
