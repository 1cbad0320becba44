/*
 * Builds reproducible test systems as entry lists and checks solutions against those same lists,
 * independently of the solver's own storage and assembly. A generator fills P, q and the couplings
 * E, matrixOfP and couplingsOf convert them for a solver, and relativeResidual takes the solution
 * back and multiplies it out entry by entry. The matrices of a system are drawn from one seeded
 * engine, so changing the order or number of draws changes whatever is drawn afterwards. The
 * residuals of the couplings are stacked in the order of E, an order that solver and check must
 * share.
 */
#include "LinSolveTestSupport.h"

#include <cmath>
#include <random>
#include <set>

#include "matrices/CSC.h"
#include "matrices/Dense.h"

namespace qptest {

// Neither checks the indices against rows and cols nor merges repeated positions. A repeat stays a
// separate entry, and the products below add it in.
void Triplets::add(int i, int j, double x) {
    r.push_back(i);
    c.push_back(j);
    v.push_back(x);
}

// Adds to y, so callers zero it first when they want the plain product. x and y must be different
// arrays, as y changes while x is still being read.
void Triplets::multiplyAdd(const double* x, double s, double* y) const {
    for (std::size_t k = 0; k < v.size(); ++k) y[r[k]] += s * v[k] * x[c[k]];
}

void Triplets::multiplyTransAdd(const double* x, double s, double* y) const {
    for (std::size_t k = 0; k < v.size(); ++k) y[c[k]] += s * v[k] * x[r[k]];
}

trelm::MatrixPtr toCSCMatrix(const Triplets& t) {
    auto m = std::make_shared<trelm::sparse::VecCSC<double>>();
    m->setFromTriplets(t.r, t.c, t.v);
    // The entries cannot show empty trailing rows or columns, so the size is set explicitly. The
    // coupling of kktSpdSystem needs this: it is primal + dual wide but has entries in the primal
    // columns alone.
    m->growCols(t.cols);
    m->growRows(t.rows);
    return m;
}

trelm::MatrixPtr toDenseMatrix(const Triplets& t) {
    auto m = std::make_shared<trelm::DenseMat<double>>(t.rows, t.cols);
    // Storage is column-major, entry (r, c) at r + c * rows, and += lets repeated positions add
    // up. The cast keeps the offset from overflowing int.
    for (std::size_t k = 0; k < t.v.size(); ++k)
        m->storage[t.r[k] + static_cast<std::size_t>(t.c[k]) * t.rows] += t.v[k];
    return m;
}

int System::couplingRows() const {
    int m = 0;
    for (const Triplets& e : E) m += e.rows;
    return m;
}

Vec randomVector(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Vec v(static_cast<std::size_t>(n));
    for (double& x : v) x = u(gen);
    return v;
}

namespace {

// A rows x cols matrix with about perRow entries per row, every column hit.
Triplets randomSparse(int rows, int cols, int perRow, std::mt19937& gen) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> col(0, cols - 1);
    Triplets t{rows, cols, {}, {}, {}};
    for (int i = 0; i < rows; ++i) {
        // Row i starts from column i % cols, so column j is sure to be hit once there are more
        // than j rows. The set keeps columns distinct, which means perRow must not exceed cols or
        // the filling loop never ends.
        std::set<int> used{i % cols};
        while (static_cast<int>(used.size()) < perRow) used.insert(col(gen));
        for (int j : used) t.add(i, j, u(gen));
    }
    return t;
}

// Symmetric, strictly diagonally dominant (so positive definite) entries on
// a random pattern.
Triplets randomSpdSparse(int n, int perRow, std::mt19937& gen) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> col(0, n - 1);
    Triplets t{n, n, {}, {}, {}};
    Vec rowSum(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < perRow; ++k) {
            const int j = col(gen);
            // A draw of the diagonal is dropped, not repeated, so a row may contribute fewer than
            // perRow pairs.
            if (j == i) continue;
            const double x = u(gen);
            t.add(i, j, x);
            t.add(j, i, x);
            // Absolute values are summed per draw, so a pair drawn twice stays covered: 0.5 and
            // -0.3 add up to an entry of 0.2 but count 0.8 here. The diagonal then exceeds the
            // off-diagonal sum by at least 1.
            rowSum[i] += std::fabs(x);
            rowSum[j] += std::fabs(x);
        }
    for (int i = 0; i < n; ++i) t.add(i, i, rowSum[i] + 1.0 + std::fabs(u(gen)));
    return t;
}

}  // namespace

System denseSpdSystem(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    System s;
    s.name = "DenseSpd";
    s.denseP = true;
    Vec B(static_cast<std::size_t>(n) * n);
    for (double& x : B) x = u(gen);
    s.P = Triplets{n, n, {}, {}, {}};
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double g = i == j ? 1.0 : 0.0;
            // Accumulates I + B^T B / n with B column-major, so the eigenvalues are at least 1
            // whatever B is. Entries (i, j) and (j, i) sum the same products in the same order and
            // agree exactly.
            for (int k = 0; k < n; ++k) g += B[k + i * n] * B[k + j * n] / n;
            s.P.add(i, j, g);
        }
    s.q = randomVector(n, seed + 1);
    // Has n / 3 rows, rounded down: one for n = 3, none below that.
    Triplets E{n / 3, n, {}, {}, {}};
    for (int i = 0; i < E.rows; ++i)
        for (int j = 0; j < n; ++j) E.add(i, j, u(gen));
    s.E.push_back(E);
    return s;
}

System sparseSpdSystem(int n, unsigned seed) {
    std::mt19937 gen(seed);
    System s;
    s.name = "SparseSpd";
    s.P = randomSpdSparse(n, 2, gen);
    s.q = randomVector(n, seed + 1);
    s.E.push_back(randomSparse(n / 4, n, 3, gen));
    s.E.push_back(randomSparse(n / 5, n, 2, gen));
    return s;
}

System diagonalBudgetSystem(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.1, 3.0);
    System s;
    s.name = "DiagonalBudget";
    s.P = Triplets{n, n, {}, {}, {}};
    for (int i = 0; i < n; ++i) s.P.add(i, i, u(gen));
    s.q = randomVector(n, seed + 1);
    // The order factor rows, budget, bounds fixes which penalty and which stretch of the residuals
    // belongs to each. For n = 50 the stretches are 5, 1 and 50 long.
    s.E.push_back(randomSparse(n / 10, n, 6, gen));
    Triplets budget{1, n, {}, {}, {}}, bounds{n, n, {}, {}, {}};
    for (int i = 0; i < n; ++i) {
        budget.add(0, i, 1.0);
        bounds.add(i, i, 1.0);
    }
    s.E.push_back(budget);
    s.E.push_back(bounds);
    return s;
}

Triplets laplacian2d(int g) {
    const int n = g * g;
    Triplets t{n, n, {}, {}, {}};
    for (int y = 0; y < g; ++y)
        for (int x = 0; x < g; ++x) {
            // Neighbours outside the grid are left out while the diagonal stays 4. For g = 3 the
            // centre, i = 4, couples to 1, 3, 5 and 7, and the corner 0 to 1 and 3.
            const int i = x + y * g;
            t.add(i, i, 4.0);
            if (x > 0) t.add(i, i - 1, -1.0);
            if (x + 1 < g) t.add(i, i + 1, -1.0);
            if (y > 0) t.add(i, i - g, -1.0);
            if (y + 1 < g) t.add(i, i + g, -1.0);
        }
    return t;
}

System laplacianSystem(int g, unsigned seed) {
    std::mt19937 gen(seed);
    System s;
    s.name = "Laplacian2d";
    s.P = laplacian2d(g);
    s.q = randomVector(g * g, seed + 1);
    // Four distinct columns per row need g * g >= 4, so g must be at least 2.
    s.E.push_back(randomSparse(g, g * g, 4, gen));
    return s;
}

namespace {

// [[Q, A^T], [A, d I]] with the diagonal of Q and the d given per row.
Triplets kktMatrix(int primal, int dual, std::mt19937& gen, bool definite, double delta) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int n = primal + dual;
    Triplets A = randomSparse(dual, primal, 3, gen);
    Triplets Q = randomSpdSparse(primal, 1, gen);
    Triplets t = Q;
    t.rows = t.cols = n;
    Vec colAbs(static_cast<std::size_t>(primal), 0.0), rowAbs(static_cast<std::size_t>(dual), 0.0);
    for (std::size_t k = 0; k < A.v.size(); ++k) {
        t.add(primal + A.r[k], A.c[k], A.v[k]);
        t.add(A.c[k], primal + A.r[k], A.v[k]);
        colAbs[A.c[k]] += std::fabs(A.v[k]);
        rowAbs[A.r[k]] += std::fabs(A.v[k]);
    }
    for (int j = 0; j < primal; ++j)
        if (definite) t.add(j, j, colAbs[j]);
    for (int i = 0; i < dual; ++i) t.add(primal + i, primal + i, definite ? rowAbs[i] + 1.0 : -delta);
    return t;
}

}  // namespace

System kktSpdSystem(int primal, int dual, unsigned seed) {
    std::mt19937 gen(seed);
    System s;
    s.name = "KktShaped";
    s.P = kktMatrix(primal, dual, gen, true, 0.0);
    s.q = randomVector(primal + dual, seed + 1);
    Triplets E = randomSparse(primal / 2, primal, 2, gen);
    E.cols = primal + dual;
    s.E.push_back(E);
    return s;
}

Triplets kktQuasiDefinite(int primal, int dual, unsigned seed, double delta) {
    std::mt19937 gen(seed);
    return kktMatrix(primal, dual, gen, false, delta);
}

trelm::MatrixPtr matrixOfP(const System& s) { return s.denseP ? toDenseMatrix(s.P) : toCSCMatrix(s.P); }

QP::LinSolver::MatrixList couplingsOf(const System& s) {
    QP::LinSolver::MatrixList list;
    for (const Triplets& e : s.E) list.push_back(s.denseP ? toDenseMatrix(e) : toCSCMatrix(e));
    return list;
}

namespace {

double norm(const Vec& v) {
    double s = 0.0;
    for (double x : v) s += x * x;
    return std::sqrt(s);
}

}  // namespace

double relativeResidual(const System& s, bool scalarMode, const Vec& penalties, double diagShift, const Vec& residuals,
                        const Vec& x, bool shiftEveryDiagonal) {
    const int n = s.n();
    Vec Hx(static_cast<std::size_t>(n), 0.0), rhs(static_cast<std::size_t>(n), 0.0);
    // Scalar mode is the penalised system divided by rho: P and q are scaled by 1 / rho and the
    // couplings get weight 1, which is why rho below is 1 in that mode.
    const double pScale = scalarMode ? 1.0 / penalties[0] : 1.0;
    s.P.multiplyAdd(x.data(), pScale, Hx.data());
    for (int i = 0; i < n && i < static_cast<int>(s.q.size()); ++i) rhs[i] = -pScale * s.q[i];
    std::vector<bool> pDiag(static_cast<std::size_t>(n), false);
    // A stored zero does not count as a diagonal element here, so such a row still receives the
    // shift.
    for (std::size_t k = 0; k < s.P.v.size(); ++k)
        if (s.P.r[k] == s.P.c[k] && s.P.v[k] != 0.0) pDiag[s.P.r[k]] = true;
    for (int i = 0; i < n; ++i)
        if (scalarMode || shiftEveryDiagonal || !pDiag[i]) Hx[i] += diagShift * x[i];
    const double* r = residuals.data();
    for (std::size_t i = 0; i < s.E.size(); ++i) {
        const Triplets& E = s.E[i];
        const double rho = scalarMode ? 1.0 : penalties[i];
        Vec Ex(static_cast<std::size_t>(E.rows), 0.0);
        E.multiplyAdd(x.data(), 1.0, Ex.data());
        // Applies E^T to E x, so E^T E is never formed. r then moves on by E.rows to the residuals
        // of the next coupling.
        E.multiplyTransAdd(Ex.data(), rho, Hx.data());
        E.multiplyTransAdd(r, -rho, rhs.data());
        r += E.rows;
    }
    for (int i = 0; i < n; ++i) Hx[i] -= rhs[i];
    // The right-hand side must not be zero, since the result is relative to its norm.
    return norm(Hx) / norm(rhs);
}

double relativeResidual(const Triplets& H, const Vec& b, const Vec& x) {
    Vec Hx(b.size(), 0.0);
    H.multiplyAdd(x.data(), 1.0, Hx.data());
    for (std::size_t i = 0; i < b.size(); ++i) Hx[i] -= b[i];
    return norm(Hx) / norm(b);
}

}  // namespace qptest
