#include "bench/solve_suite/SuiteFamilies.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <random>

namespace suite {

namespace {

// Uniform and normal numbers from std::mt19937_64, whose sequence the
// standard fixes; the conversions are written out here for the same reason.
class Rng {
public:
    explicit Rng(uint64_t seed) : engine_(seed) {}
    double uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    double normal() {
        if (spare_) {
            spare_ = false;
            return next_;
        }
        double u1 = uniform();
        while (u1 <= 0.0) u1 = uniform();
        const double radius = std::sqrt(-2.0 * std::log(u1)), angle = 2.0 * M_PI * uniform();
        next_ = radius * std::sin(angle);
        spare_ = true;
        return radius * std::cos(angle);
    }
    int32_t below(int32_t n) { return static_cast<int32_t>(engine_() % static_cast<uint64_t>(n)); }

private:
    std::mt19937_64 engine_;
    bool spare_ = false;
    double next_ = 0.0;
};

// Entries per row of the sparse matrices: 15 % of the columns, at least 2
// and at most 30, so the largest instances hold 10^5 entries and more.
int32_t rowCount(int32_t cols) { return std::clamp(static_cast<int32_t>(0.15 * cols), std::min(2, cols), 30); }

// k distinct columns out of n, in increasing order.
std::vector<int32_t> pickColumns(Rng& rng, int32_t n, int32_t k) {
    std::vector<int32_t> cols;
    if (3 * k > n) {
        std::vector<int32_t> all(static_cast<size_t>(n));
        std::iota(all.begin(), all.end(), 0);
        for (int32_t i = 0; i < k; ++i) std::swap(all[static_cast<size_t>(i)], all[static_cast<size_t>(i + rng.below(n - i))]);
        cols.assign(all.begin(), all.begin() + k);
    } else {
        while (static_cast<int32_t>(cols.size()) < k) {
            const int32_t j = rng.below(n);
            if (std::find(cols.begin(), cols.end(), j) == cols.end()) cols.push_back(j);
        }
    }
    std::sort(cols.begin(), cols.end());
    return cols;
}

// A rows x cols matrix with `perRow` normal entries in each row.
Triplets sparseNormal(Rng& rng, int32_t rows, int32_t cols, int32_t perRow) {
    Triplets m;
    m.rows = rows;
    m.cols = cols;
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t j : pickColumns(rng, cols, perRow)) m.add(i, j, rng.normal());
    return m;
}

// Copies m into rows [row0, ...) and columns [col0, ...) of `into`, scaled.
void place(const Triplets& m, int32_t row0, int32_t col0, double scale, Triplets& into) {
    for (size_t k = 0; k < m.nnz(); ++k) into.add(row0 + m.r[k], col0 + m.c[k], scale * m.v[k]);
}

// -1 * identity on a block's columns, for rows [row0, row0 + size).
void placeMinusIdentity(const Block& b, int32_t row0, Triplets& into) {
    for (int32_t i = 0; i < b.size; ++i) into.add(row0 + i, b.offset + i, -1.0);
}

// MᵀM + shift·I for an n-column M, both triangles.
Triplets gram(const Triplets& m, double shift) {
    std::vector<std::vector<std::pair<int32_t, double>>> rows(static_cast<size_t>(m.rows));
    for (size_t k = 0; k < m.nnz(); ++k) rows[static_cast<size_t>(m.r[k])].push_back({m.c[k], m.v[k]});
    std::map<std::pair<int32_t, int32_t>, double> sum;
    for (const auto& row : rows)
        for (const auto& [i, a] : row)
            for (const auto& [j, b] : row) sum[{i, j}] += a * b;
    for (int32_t i = 0; i < m.cols; ++i) sum[{i, i}] += shift;
    Triplets g;
    g.rows = g.cols = m.cols;
    for (const auto& [ij, v] : sum) g.add(ij.first, ij.second, v);
    return g;
}

std::vector<double> times(const Triplets& m, const std::vector<double>& x) {
    std::vector<double> y(static_cast<size_t>(m.rows), 0.0);
    m.multiplyAdd(x, y);
    return y;
}

// ---- the families ----

// minimise ½xᵀPx + qᵀx  s.t.  l ≤ Ax ≤ u, P = MᵀM + 10⁻²I with sparse M;
// l < 0 < u, so x = 0 is feasible.
Instance randomQp(int32_t n, uint64_t seed) {
    Rng rng(seed);
    Instance in;
    const int32_t x = in.addBlock("x", n);
    in.p = gram(sparseNormal(rng, n, n, std::min(3, n)), 1e-2);
    for (double& e : in.q) e = rng.normal();
    RowGroup& g = in.addGroup("l <= Ax <= u", n, RowKind::Range);
    place(sparseNormal(rng, n, n, rowCount(n)), 0, in.blocks[static_cast<size_t>(x)].offset, 1.0, g.a);
    for (size_t i = 0; i < g.l.size(); ++i) {
        g.l[i] = -rng.uniform();
        g.u[i] = rng.uniform();
    }
    return in;
}

// minimise ½xᵀPx + qᵀx  s.t.  Ax = b with n/2 rows, b = A x₀.
Instance eqQp(int32_t n, uint64_t seed) {
    Rng rng(seed);
    Instance in;
    in.addBlock("x", n);
    in.p = gram(sparseNormal(rng, n, n, std::min(3, n)), 1e-2);
    for (double& e : in.q) e = rng.normal();
    const int32_t m = std::max(1, n / 2);
    RowGroup& g = in.addGroup("Ax = b", m, RowKind::Equal);
    g.a = sparseNormal(rng, m, n, rowCount(n));
    std::vector<double> x0(static_cast<size_t>(n));
    for (double& e : x0) e = rng.normal();
    g.l = g.u = times(g.a, x0);
    return in;
}

// Factor-model portfolio over n assets and k = n/20 factors:
// minimise ½xᵀDx + ½yᵀy − μᵀx  s.t.  y = Fᵀx, 1ᵀx = 1, 0 ≤ x ≤ 1.
Instance portfolio(int32_t n, uint64_t seed) {
    Rng rng(seed);
    Instance in;
    const int32_t k = std::max(2, n / 20);
    const int32_t x = in.addBlock("x", n), y = in.addBlock("y", k);
    const Block bx = in.blocks[static_cast<size_t>(x)], by = in.blocks[static_cast<size_t>(y)];
    const double factorScale = std::sqrt(static_cast<double>(k));
    for (int32_t i = 0; i < n; ++i) in.p.add(i, i, rng.uniform() * factorScale);
    for (int32_t i = 0; i < k; ++i) in.p.add(by.offset + i, by.offset + i, 1.0);
    for (int32_t i = 0; i < n; ++i) in.q[static_cast<size_t>(i)] = -rng.normal();
    RowGroup& f = in.addGroup("F'x - y = 0", k, RowKind::Equal);
    place(sparseNormal(rng, k, n, rowCount(n)), 0, bx.offset, 1.0, f.a);
    placeMinusIdentity(by, 0, f.a);
    RowGroup& budget = in.addGroup("1'x = 1", 1, RowKind::Equal);
    for (int32_t i = 0; i < n; ++i) budget.a.add(0, bx.offset + i, 1.0);
    budget.l[0] = budget.u[0] = 1.0;
    in.addBounds("0 <= x <= 1", x, 0.0, 1.0);
    return in;
}

// Lasso over n features and m = n/2 samples, in its QP form:
// minimise ½yᵀy + λ1ᵀt  s.t.  y = Ax − b, −t ≤ x ≤ t, λ = ‖Aᵀb‖∞ / 5.
Instance lasso(int32_t n, uint64_t seed) {
    Rng rng(seed);
    Instance in;
    const int32_t m = std::max(2, n / 2);
    const int32_t x = in.addBlock("x", n), y = in.addBlock("y", m), t = in.addBlock("t", n);
    const Block bx = in.blocks[static_cast<size_t>(x)], by = in.blocks[static_cast<size_t>(y)],
                bt = in.blocks[static_cast<size_t>(t)];
    const Triplets a = sparseNormal(rng, m, n, rowCount(n));
    std::vector<double> xTrue(static_cast<size_t>(n));
    for (double& e : xTrue) e = rng.uniform() < 0.5 ? 0.0 : rng.normal() / std::sqrt(static_cast<double>(n));
    std::vector<double> b = times(a, xTrue);
    for (double& e : b) e += rng.normal();
    std::vector<double> atb(static_cast<size_t>(n), 0.0);
    for (size_t k = 0; k < a.nnz(); ++k) atb[static_cast<size_t>(a.c[k])] += a.v[k] * b[static_cast<size_t>(a.r[k])];
    double lambda = 0.0;
    for (double e : atb) lambda = std::max(lambda, std::abs(e) / 5.0);
    for (int32_t i = 0; i < m; ++i) in.p.add(by.offset + i, by.offset + i, 1.0);
    for (int32_t i = 0; i < n; ++i) in.q[static_cast<size_t>(bt.offset + i)] = lambda;
    RowGroup& fit = in.addGroup("Ax - y = b", m, RowKind::Equal);
    place(a, 0, bx.offset, 1.0, fit.a);
    placeMinusIdentity(by, 0, fit.a);
    fit.l = fit.u = b;
    RowGroup& below = in.addGroup("x - t <= 0", n, RowKind::Upper);
    for (int32_t i = 0; i < n; ++i) below.a.add(i, bx.offset + i, 1.0), below.a.add(i, bt.offset + i, -1.0);
    RowGroup& above = in.addGroup("x + t >= 0", n, RowKind::Lower);
    for (int32_t i = 0; i < n; ++i) above.a.add(i, bx.offset + i, 1.0), above.a.add(i, bt.offset + i, 1.0);
    return in;
}

// Huber fitting of n features to m = 2n samples with 5 % outliers, as a QP:
// minimise ½uᵀu + M1ᵀt  s.t.  −t ≤ Ax − b − u ≤ t, M = 1.
Instance huber(int32_t n, uint64_t seed) {
    Rng rng(seed);
    Instance in;
    const int32_t m = 2 * n;
    const int32_t x = in.addBlock("x", n), u = in.addBlock("u", m), t = in.addBlock("t", m);
    const Block bx = in.blocks[static_cast<size_t>(x)], bu = in.blocks[static_cast<size_t>(u)],
                bt = in.blocks[static_cast<size_t>(t)];
    const Triplets a = sparseNormal(rng, m, n, rowCount(n));
    std::vector<double> xTrue(static_cast<size_t>(n));
    for (double& e : xTrue) e = rng.normal() / std::sqrt(static_cast<double>(n));
    std::vector<double> b = times(a, xTrue);
    for (double& e : b) e += rng.uniform() < 0.05 ? 10.0 * rng.normal() : 0.5 * rng.normal();
    for (int32_t i = 0; i < m; ++i) in.p.add(bu.offset + i, bu.offset + i, 1.0);
    for (int32_t i = 0; i < m; ++i) in.q[static_cast<size_t>(bt.offset + i)] = 1.0;
    RowGroup& upper = in.addGroup("Ax - u - t <= b", m, RowKind::Upper);
    place(a, 0, bx.offset, 1.0, upper.a);
    placeMinusIdentity(bu, 0, upper.a);
    placeMinusIdentity(bt, 0, upper.a);
    upper.u = b;
    RowGroup& lower = in.addGroup("Ax - u + t >= b", m, RowKind::Lower);
    place(a, 0, bx.offset, 1.0, lower.a);
    placeMinusIdentity(bu, 0, lower.a);
    for (int32_t i = 0; i < m; ++i) lower.a.add(i, bt.offset + i, 1.0);
    lower.l = b;
    return in;
}

// Soft-margin SVM over n features and m = n samples of two shifted classes:
// minimise ½wᵀw + C1ᵀt  s.t.  t ≥ 1 − y∘(Aw + β), t ≥ 0, C = 1.
Instance svm(int32_t n, uint64_t seed) {
    Rng rng(seed);
    Instance in;
    const int32_t m = std::max(2, n);
    const int32_t w = in.addBlock("w", n), beta = in.addBlock("beta", 1), t = in.addBlock("t", m);
    const Block bw = in.blocks[static_cast<size_t>(w)], bb = in.blocks[static_cast<size_t>(beta)],
                bt = in.blocks[static_cast<size_t>(t)];
    for (int32_t i = 0; i < n; ++i) in.p.add(bw.offset + i, bw.offset + i, 1.0);
    for (int32_t i = 0; i < m; ++i) in.q[static_cast<size_t>(bt.offset + i)] = 1.0;
    Triplets a = sparseNormal(rng, m, n, rowCount(n));
    const double shift = 1.0 / std::sqrt(static_cast<double>(rowCount(n)));
    RowGroup& margin = in.addGroup("y(Aw + beta) + t >= 1", m, RowKind::Lower);
    for (size_t k = 0; k < a.nnz(); ++k) {
        const double label = a.r[k] < m / 2 ? 1.0 : -1.0;
        margin.a.add(a.r[k], bw.offset + a.c[k], label * (a.v[k] + label * shift));
    }
    for (int32_t i = 0; i < m; ++i) {
        margin.a.add(i, bb.offset, i < m / 2 ? 1.0 : -1.0);
        margin.a.add(i, bt.offset + i, 1.0);
    }
    std::fill(margin.l.begin(), margin.l.end(), 1.0);
    in.addBounds("t >= 0", t, 0.0, kInf);
    return in;
}

// minimise cᵀx  s.t.  Ax ≤ A x₀ + s (s > 0, m = n rows), 0 ≤ x ≤ 1.
Instance randomLp(int32_t n, uint64_t seed) {
    Rng rng(seed);
    Instance in;
    const int32_t x = in.addBlock("x", n);
    for (double& e : in.q) e = rng.normal();
    RowGroup& g = in.addGroup("Ax <= u", n, RowKind::Upper);
    g.a = sparseNormal(rng, n, n, rowCount(n));
    std::vector<double> x0(static_cast<size_t>(n));
    for (double& e : x0) e = rng.uniform();
    g.u = times(g.a, x0);
    for (double& e : g.u) e += rng.uniform();
    in.addBounds("0 <= x <= 1", x, 0.0, 1.0);
    return in;
}

}  // namespace

const std::vector<Family>& families() {
    static const std::vector<Family> all = {
        {"randqp", "random QP, l <= Ax <= u", randomQp},
        {"eqqp", "equality-constrained QP, Ax = b", eqQp},
        {"portfolio", "factor-model portfolio, budget and box", portfolio},
        {"lasso", "lasso in QP form", lasso},
        {"huber", "Huber fitting in QP form", huber},
        {"svm", "soft-margin SVM in QP form", svm},
        {"randlp", "random LP with a box", randomLp},
    };
    return all;
}

const Family* findFamily(const std::string& name) {
    for (const Family& f : families())
        if (name == f.name) return &f;
    return nullptr;
}

Instance makeInstance(const Family& family, int32_t size) {
    // One seed per (family, size), fixed for good: the committed reference
    // optima belong to exactly these instances.
    uint64_t index = 0;
    while (index < families().size() && families()[index].make != family.make) ++index;
    const uint64_t seed = 20261216ULL + 1000003ULL * index + static_cast<uint64_t>(size);
    Instance in = family.make(size, seed);
    in.family = family.name;
    in.size = size;
    in.seed = seed;
    return in;
}

const std::vector<int32_t>& quickSizes() {
    static const std::vector<int32_t> sizes = {10, 30, 100};
    return sizes;
}

int32_t sizeForVariables(const Family& family, int64_t vars) {
    // Every family's variable count is about proportional to its size.
    const double perSize = static_cast<double>(makeInstance(family, 100).numVars()) / 100.0;
    return std::max<int32_t>(2, static_cast<int32_t>(static_cast<double>(vars) / perSize + 0.5));
}

const std::vector<int32_t>& fullSizes() {
    static const std::vector<int32_t> sizes = {10, 30, 100, 300, 1000, 3000, 10000};
    return sizes;
}

}  // namespace suite
