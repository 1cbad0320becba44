#include "Model/ZORV/QP/CGSolver.h"

#include <algorithm>
#include <cmath>

namespace QP {

namespace {

double squaredNorm(const double* v, int32_t n) {
    double s = 0.0;
    for (int32_t i = 0; i < n; ++i) s += v[i] * v[i];
    return s;
}

double dot(const double* a, const double* b, int32_t n) {
    double s = 0.0;
    for (int32_t i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

}  // namespace

CGSolver::CGSolver(const trelm::MatrixPtr& P, const double* q, bool scalar, MatrixList couplings)
    : LinSolver(P, q, scalar, std::move(couplings)) {
    assembleSparse();
    work.assign(static_cast<std::size_t>(n) * 4, 0.0);
}

CGSolver::~CGSolver() = default;

void CGSolver::multiply(const double* x, double* y, bool clear) {
    if (clear) std::fill(y, y + n, 0.0);
    for (int32_t i = 0; i < n; ++i) {
        const int first = hColStarts[i], last = hColStarts[i + 1];
        for (int k = first; k < last; ++k) {
            const int row = hRowIdx[k];
            const double v = hValues[k];
            y[i] += v * x[row];
            if (row != i) y[row] += v * x[i];
        }
    }
}

bool CGSolver::solve(const SubSolverSettings& settings, const double* start, double* out) {
    double* r = work.data();
    double* p = r + n;
    double* Hp = p + n;
    double* x = Hp + n;
    iterations = 0;
    if (start != nullptr)
        std::copy(start, start + n, x);
    else
        std::fill(x, x + n, 0.0);
    for (int32_t i = 0; i < n; ++i) r[i] = -b[i];
    if (start != nullptr) multiply(x, r, false);
    double delta = squaredNorm(r, n);
    double beta = 0.0;
    while (delta > settings.epsAbs && iterations < settings.maxIter) {
        for (int32_t i = 0; i < n; ++i) p[i] = beta * p[i] - r[i];
        multiply(p, Hp, true);
        const double curvature = dot(p, Hp, n);
        if (!(curvature > 0.0) || !std::isfinite(curvature)) return false;
        const double alpha = delta / curvature;
        for (int32_t i = 0; i < n; ++i) {
            x[i] += alpha * p[i];
            r[i] += alpha * Hp[i];
        }
        const double next = squaredNorm(r, n);
        beta = next / delta;
        delta = next;
        ++iterations;
    }
    if (!allFinite(x, n) || !std::isfinite(delta)) return false;
    std::copy(x, x + n, out);
    return true;
}

}  // namespace QP
