// The row-sum proximal step of kp::Linf: the proximal point of
// s * max_r sum_c |x(r, c)|.
//
// By duality the result is x(r, c) - s * lambda_r * sign(x(r, c)) clipped at
// zero, where lambda_r >= 0, sum lambda_r = 1, and every row with
// lambda_r > 0 ends with the same absolute sum, the level l.  For a given l,
// the row whose sum exceeds l is soft-thresholded at tau_r, the threshold
// that brings its sum down to l, and lambda_r = tau_r / s; bisection finds
// the l at which the lambda_r sum to one.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Model/ZORV/ProximalLib/norms/Linf.h"

namespace kp {

namespace {

constexpr double kLevelTolerance = 1e-6;
// Enough to halve any finite interval of doubles down to adjacent values.
constexpr int kMaxBisectionPasses = 200;

template <class T>
void fillRow(const double* row, int cols, T* sortedAbs, T* means) {
    std::vector<double> a(static_cast<std::size_t>(cols));
    for (int c = 0; c < cols; ++c) a[std::size_t(c)] = std::abs(row[c]);
    std::sort(a.begin(), a.end(), [](double x, double y) { return x > y; });
    double sum = 0.0;
    for (int j = 0; j < cols; ++j) {
        sum += a[std::size_t(j)];
        sortedAbs[j] = T(a[std::size_t(j)]);
        means[j] = T(sum / double(j + 1));
    }
}

// tau_r for one row (1-based positions in the comments, 0-based here): the
// first j with v_j - m_j + l / j < 0 gives k = j - 1 values above tau.
template <class T>
double rowThreshold(const T* v, const T* m, int cols, double level) {
    int k = cols;
    for (int j = 0; j < cols; ++j)
        if (double(v[j]) - double(m[j]) + level / double(j + 1) < 0) {
            k = j;
            break;
        }
    if (k == 0) k = 1;  // only for a negative level, which the bisection never tries
    return double(m[k - 1]) - level / double(k);
}

// lambda_r of every row (in the table's order) at a level; their sum.
template <class T>
double lambdasAt(const RowSumTable<T>& t, int cols, double level, double s, std::vector<double>& lambda) {
    double total = 0.0;
    std::fill(lambda.begin(), lambda.end(), 0.0);
    for (std::size_t i = 0; i < t.order.size() && t.order[i].first > level; ++i) {
        const std::size_t at = i * std::size_t(cols);
        lambda[i] = rowThreshold(t.sortedAbs.data() + at, t.means.data() + at, cols, level) / s;
        total += lambda[i];
    }
    return total;
}

template <class T>
void bisect(const RowSumTable<T>& t, int cols, double s, std::vector<double>& lambda) {
    double lo = 0.0, hi = t.order.front().first;
    for (int pass = 0; pass < kMaxBisectionPasses && hi - lo > kLevelTolerance; ++pass) {
        const double level = (lo + hi) * 0.5;
        if (level <= lo || level >= hi) break;  // the bounds are adjacent doubles
        if (lambdasAt(t, cols, level, s, lambda) > 1.0) lo = level;
        else hi = level;
    }
}

}  // namespace

template <class T>
bool sortRowsByAbsSum(double s, int rows, int cols, const double* rowMajor, RowSumTable<T>& table) {
    table.order.resize(std::size_t(rows));
    double dualNorm = 0.0;
    for (int r = 0; r < rows; ++r) {
        double sum = 0.0, largest = 0.0;
        for (int c = 0; c < cols; ++c) {
            const double a = std::abs(rowMajor[std::size_t(r) * std::size_t(cols) + std::size_t(c)]);
            sum += a;
            largest = std::max(largest, a);
        }
        table.order[std::size_t(r)] = {sum, r};
        dualNorm += largest;
    }
    std::sort(table.order.begin(), table.order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // X lies in the s-ball of the dual norm sum_r max_c |x|: the prox is 0.
    // (s above the largest row sum alone is not enough.)
    if (s >= dualNorm) return true;
    const std::size_t n = std::size_t(rows) * std::size_t(cols);
    table.sortedAbs.resize(n);
    table.means.resize(n);
    for (int i = 0; i < rows; ++i) {
        const std::size_t at = std::size_t(i) * std::size_t(cols);
        const double* row = rowMajor + std::size_t(table.order[std::size_t(i)].second) * std::size_t(cols);
        fillRow(row, cols, table.sortedAbs.data() + at, table.means.data() + at);
    }
    return false;
}

template <class T>
void rowSumProx(double* x, int rows, int cols, double s) {
    if (rows <= 0 || cols <= 0 || s == 0.0) return;
    const std::size_t ld = std::size_t(rows);
    std::vector<double> rowMajor(ld * std::size_t(cols));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) rowMajor[std::size_t(r) * std::size_t(cols) + std::size_t(c)] = x[std::size_t(r) + std::size_t(c) * ld];
    for (double v : rowMajor)
        if (!std::isfinite(v)) return;  // no finite level to bisect on
    RowSumTable<T> table;
    if (sortRowsByAbsSum(s, rows, cols, rowMajor.data(), table)) {
        std::fill(x, x + rowMajor.size(), 0.0);
        return;
    }
    if (!std::isfinite(table.order.front().first)) return;  // the sums overflowed
    std::vector<double> lambda(ld, 0.0);
    bisect(table, cols, s, lambda);
    for (std::size_t i = 0; i < ld; ++i) {
        const std::size_t r = std::size_t(table.order[i].second);
        const double cut = s * lambda[i];
        for (int c = 0; c < cols; ++c) {
            double& v = x[r + std::size_t(c) * ld];
            const double m = std::abs(v) - cut;
            v = m > 0 ? (v > 0 ? m : -m) : 0.0;
        }
    }
}

template bool sortRowsByAbsSum<double>(double, int, int, const double*, RowSumTable<double>&);
template bool sortRowsByAbsSum<float>(double, int, int, const double*, RowSumTable<float>&);
template void rowSumProx<double>(double*, int, int, double);
template void rowSumProx<float>(double*, int, int, double);

}  // namespace kp
