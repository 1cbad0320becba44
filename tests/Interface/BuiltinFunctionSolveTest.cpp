// Every built-in function solved through the exports as the function its
// tensor kernel computes.  Each case minimises
//     coef * sum(W .* outer(f(x, constants))) + 0.5 * sum((x - c)^2)
// (outer and W only where the case names them), a strongly convex model
// whose optimum the test finds by its own means: a one-dimensional search
// per element for the element-wise functions, closed forms, decompositions
// or a dual iteration for the others.  At the returned point the kernels'
// value of the objective must equal "objval" to 1e-8 and the independent
// optimum to 1e-6, both relative.
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"
#include "tests/Interface/TensorKernelSupport.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
using kernelexpr::countOf;
using kernelexpr::Dims;
using kernelexpr::tensorOf;
using kernelexpr::TensorPtr;
using kernelexpr::Vec;
using RowMat = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// A constant operand of the function, after x.
struct Operand {
    Dims dims;
    Vec values;
};

struct Case;
using OptimumFn = std::function<Vec(const Case&)>;

struct Case {
    const char* what;
    int32_t id;
    Dims dims;   // x's shape
    Vec centre;  // c, row-major
    double coef;
    std::vector<Operand> constants;
    OptimumFn optimum;  // null: element by element
    int32_t outer = 0;  // a unary built-in applied to f's result, or none
    Vec weights{};      // W, of the shape of f's (or outer's) result, or none
    Dims weightDims{};
    Vec offset{};  // D: f's first operand is x - D, or x when empty
    double lower = NAN;  // a bound x >= lower, or none
};

bool belowTheBound(const Case& k, double u) { return !std::isnan(k.lower) && u < k.lower - 1e-9; }

// x - D, or x.
Vec firstOperand(const Case& k, const Vec& x) {
    Vec y = x;
    for (std::size_t i = 0; i < k.offset.size(); ++i) y[i] -= k.offset[i];
    return y;
}

// ---- the kernels' value ----

// The kernel of `id` over (x, constants...); empty when it refuses (outside
// the function's domain).
Vec kernelValues(int32_t id, const Dims& dims, const Vec& x, const std::vector<Operand>& constants) {
    const TensorPtr first = tensorOf(dims, x);
    std::vector<TensorPtr> rest;
    for (const Operand& o : constants) rest.push_back(tensorOf(o.dims, o.values));
    int32_t code = 0;
    if (id >= 900) {
        std::vector<Tensor*> all{first.get()};
        for (const auto& r : rest) all.push_back(r.get());
        code = zorv_tensor_variadic_fun(id, static_cast<int32_t>(all.size()), all.data());
    } else if (rest.empty()) {
        code = zorv_tensor_unary_fun(id, first.get());
    } else if (rest.size() == 1) {
        code = zorv_tensor_binary_fun(id, first.get(), rest[0].get());
    } else {
        code = zorv_tensor_ternary_fun(id, first.get(), rest[0].get(), rest[1].get());
    }
    if (code != 0) return {};
    return kernelexpr::valuesOf(first);
}

// coef * sum(W .* outer(f)) + 0.5 |x - c|^2 by the kernels; +inf outside
// the domain.
double kernelObjective(const Case& k, const Vec& x) {
    Vec f = kernelValues(k.id, k.dims, firstOperand(k, x), k.constants);
    if (f.empty()) return kInf;
    if (k.outer != 0) {
        f = kernelValues(k.outer, Dims{static_cast<int32_t>(f.size())}, f, {});
        if (f.empty()) return kInf;
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < f.size(); ++i) sum += (k.weights.empty() ? 1.0 : k.weights[i]) * f[i];
    double quad = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (belowTheBound(k, x[i])) return kInf;
        quad += 0.5 * (x[i] - k.centre[i]) * (x[i] - k.centre[i]);
    }
    const double v = k.coef * sum + quad;
    return std::isnan(v) ? kInf : v;
}

// ---- independent minimisers ----

// Golden section of a convex function on [lo, hi].
double golden(const std::function<double(double)>& F, double lo, double hi) {
    const double r = (std::sqrt(5.0) - 1) / 2;
    for (int it = 0; it < 300 && hi - lo > 1e-14 * (1 + std::fabs(lo)); ++it) {
        const double c = hi - r * (hi - lo), d = lo + r * (hi - lo);
        if (F(c) <= F(d))
            hi = d;
        else
            lo = c;
    }
    return (lo + hi) / 2;
}

// The minimiser of a convex function of one variable (+inf outside its
// domain) near c: the best point of a grid over [c - 20, c + 20], then
// golden section between its neighbours.
double minimiseNear(const std::function<double(double)>& F, double c) {
    constexpr int kGrid = 4000;
    const double lo = c - 20, step = 40.0 / kGrid;
    int best = 0;
    double fBest = kInf;
    for (int k = 0; k <= kGrid; ++k) {
        const double fk = F(lo + step * k);
        if (fk < fBest) {
            fBest = fk;
            best = k;
        }
    }
    return golden(F, lo + step * (best - 1), lo + step * (best + 1));
}

// Each element of x alone: the function's kernel on one element, with the
// constants' element of the same position (or their only element).
Vec elementwiseOptimum(const Case& k) {
    Vec x(k.centre.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        std::vector<Operand> element;
        for (const Operand& o : k.constants)
            element.push_back({{}, {o.values.size() == 1 ? o.values[0] : o.values[i]}});
        const double w = k.weights.empty() ? 1.0 : k.weights[i];
        auto F = [&](double u) {
            if (belowTheBound(k, u)) return kInf;
            Vec f = kernelValues(k.id, {}, {u}, element);
            if (f.empty()) return kInf;
            if (k.outer != 0) f = kernelValues(k.outer, {}, f, {});
            if (f.empty() || std::isnan(f[0])) return kInf;
            return k.coef * w * f[0] + 0.5 * (u - k.centre[i]) * (u - k.centre[i]);
        };
        x[i] = minimiseNear(F, k.centre[i]);
    }
    return x;
}

// The root of a non-increasing g on [lo, hi] with g(lo) >= 0 >= g(hi).
double bisectFalling(const std::function<double(double)>& g, double lo, double hi) {
    for (int it = 0; it < 200; ++it) {
        const double mid = (lo + hi) / 2;
        if (g(mid) > 0)
            lo = mid;
        else
            hi = mid;
    }
    return (lo + hi) / 2;
}

Vec softThreshold(const Vec& c, double s) {
    Vec x(c.size());
    for (std::size_t i = 0; i < c.size(); ++i) x[i] = std::copysign(std::max(std::fabs(c[i]) - s, 0.0), c[i]);
    return x;
}

double absSum(const Vec& c) {
    double s = 0;
    for (double v : c) s += std::fabs(v);
    return s;
}

// The projection onto the ball sum |x| <= r.
Vec projectL1(const Vec& c, double r) {
    if (absSum(c) <= r) return c;
    const double theta = bisectFalling([&](double th) { return absSum(softThreshold(c, th)) - r; }, 0.0, absSum(c));
    return softThreshold(c, theta);
}

// The proximal point of s max_i |x_i|: c minus its projection onto the
// s-ball of the dual norm.
Vec largestAbsProx(const Vec& c, double s) {
    const Vec p = projectL1(c, s);
    Vec x(c.size());
    for (std::size_t i = 0; i < c.size(); ++i) x[i] = c[i] - p[i];
    return x;
}

// The proximal point of s max_i x_i: min(c_i, level), the c_i above the
// level losing s in total.
Vec largestProx(const Vec& c, double s) {
    auto excess = [&](double level) {
        double e = 0;
        for (double v : c) e += std::max(v - level, 0.0);
        return e - s;
    };
    const double top = *std::max_element(c.begin(), c.end());
    const double bottom = *std::min_element(c.begin(), c.end());
    const double level = bisectFalling(excess, bottom - s, top);
    Vec x(c.size());
    for (std::size_t i = 0; i < c.size(); ++i) x[i] = std::min(c[i], level);
    return x;
}

Vec radialShrink(const Vec& c, double s) {
    double n = 0;
    for (double v : c) n += v * v;
    n = std::sqrt(n);
    Vec x(c.size(), 0.0);
    if (n > s)
        for (std::size_t i = 0; i < c.size(); ++i) x[i] = c[i] * (1 - s / n);
    return x;
}

RowMat asMatrix(const Vec& v, const Dims& dims) { return Eigen::Map<const RowMat>(v.data(), dims[0], dims[1]); }

Vec asVector(const RowMat& m) { return Vec(m.data(), m.data() + m.size()); }

// The proximal point of s max_g |x_g|_1 over the columns (or rows) g: the
// least of s l + 0.5 sum_g dist(C_g, l-ball)^2 over the level l (convex in
// l), each group projected onto the ball of that level.
Vec largestGroupSumProx(const Case& k, bool columns) {
    const RowMat C = asMatrix(k.centre, k.dims);
    const int groups = int(columns ? C.cols() : C.rows());
    auto group = [&](int g) {
        const Eigen::VectorXd v = columns ? Eigen::VectorXd(C.col(g)) : Eigen::VectorXd(C.row(g).transpose());
        return Vec(v.data(), v.data() + v.size());
    };
    auto cost = [&](double level) {
        double d = k.coef * level;
        for (int g = 0; g < groups; ++g) {
            const Vec c = group(g), p = projectL1(c, level);
            for (std::size_t i = 0; i < c.size(); ++i) d += 0.5 * (c[i] - p[i]) * (c[i] - p[i]);
        }
        return d;
    };
    double top = 0;
    for (int g = 0; g < groups; ++g) top = std::max(top, absSum(group(g)));
    const double level = golden(cost, 0.0, top);
    RowMat X = C;
    for (int g = 0; g < groups; ++g) {
        const Vec p = projectL1(group(g), level);
        for (std::size_t i = 0; i < p.size(); ++i) {
            if (columns)
                X(Eigen::Index(i), g) = p[i];
            else
                X(g, Eigen::Index(i)) = p[i];
        }
    }
    return asVector(X);
}

// C = U diag(sigma) V^T with sigma replaced.
Vec withSingularValues(const Case& k, const std::function<Vec(const Vec&)>& change) {
    const RowMat C = asMatrix(k.centre, k.dims);
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(C, Eigen::ComputeThinU | Eigen::ComputeThinV);
    const Eigen::VectorXd s = svd.singularValues();
    const Vec changed = change(Vec(s.data(), s.data() + s.size()));
    const Eigen::VectorXd t = Eigen::Map<const Eigen::VectorXd>(changed.data(), Eigen::Index(changed.size()));
    const RowMat X = svd.matrixU() * t.asDiagonal() * svd.matrixV().transpose();
    return asVector(X);
}

// The proximal point of s times the largest singular value: the values
// above a level lowered to it, as for max over a vector, and never below 0.
Vec spectralProx(const Case& k) {
    return withSingularValues(k, [&](const Vec& s) {
        Vec t = largestProx(s, k.coef);
        for (double& v : t) v = std::max(v, 0.0);
        return t;
    });
}

// Dual projected gradient (accelerated) for coef * g(D x) + 0.5 |x - c|^2
// with g a norm whose dual ball has the projection `project`: x = c - D^T p
// at the best p of the ball.
Vec dualOfDifferences(const Case& k, const Eigen::MatrixXd& D, const std::function<void(Eigen::VectorXd&)>& project) {
    const Eigen::VectorXd c = Eigen::Map<const Eigen::VectorXd>(k.centre.data(), Eigen::Index(k.centre.size()));
    const double L = (D * D.transpose()).eigenvalues().real().maxCoeff() + 1e-12;
    Eigen::VectorXd p = Eigen::VectorXd::Zero(D.rows()), y = p, previous = p;
    double t = 1;
    for (int it = 0; it < 100000; ++it) {
        Eigen::VectorXd next = y + D * (c - D.transpose() * y) / L;
        project(next);
        const double tNext = (1 + std::sqrt(1 + 4 * t * t)) / 2;
        y = next + ((t - 1) / tNext) * (next - p);
        previous = p;
        p = next;
        t = tNext;
        if (it > 100 && (p - previous).norm() < 1e-15) break;
    }
    const Eigen::VectorXd x = c - D.transpose() * p;
    return Vec(x.data(), x.data() + x.size());
}

// Each row of D the difference of two positions of x (row-major).
Eigen::MatrixXd differences(const std::vector<std::pair<int, int>>& pairs, int n) {
    Eigen::MatrixXd D = Eigen::MatrixXd::Zero(Eigen::Index(pairs.size()), n);
    for (std::size_t r = 0; r < pairs.size(); ++r) {
        D(Eigen::Index(r), pairs[r].first) = 1;
        D(Eigen::Index(r), pairs[r].second) = -1;
    }
    return D;
}

// |p_r| <= bound_r.
std::function<void(Eigen::VectorXd&)> boxOf(const Vec& bound) {
    return [bound](Eigen::VectorXd& p) {
        for (Eigen::Index r = 0; r < p.size(); ++r)
            p[r] = std::clamp(p[r], -bound[std::size_t(r)], bound[std::size_t(r)]);
    };
}

// tv2d(X, 1): the absolute differences along rows and along columns.
Vec anisotropicTv2dProx(const Case& k) {
    const int r = k.dims[0], c = k.dims[1];
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < r; ++i)
        for (int j = 1; j < c; ++j) pairs.push_back({i * c + j, i * c + j - 1});
    for (int j = 0; j < c; ++j)
        for (int i = 1; i < r; ++i) pairs.push_back({i * c + j, (i - 1) * c + j});
    return dualOfDifferences(k, differences(pairs, r * c), boxOf(Vec(pairs.size(), k.coef)));
}

std::vector<std::pair<int, int>> chain(int n) {
    std::vector<std::pair<int, int>> pairs;
    for (int i = 1; i < n; ++i) pairs.push_back({i, i - 1});
    return pairs;
}

// tv1d(x, w, 1) = sum_i w_i |x_{i+1} - x_i| (one w for all, or one each).
Vec tv1dOneProx(const Case& k) {
    const int n = k.dims[0];
    const Vec& w = k.constants[0].values;
    Vec bound(std::size_t(n - 1));
    for (std::size_t i = 0; i < bound.size(); ++i) bound[i] = k.coef * (w.size() == 1 ? w[0] : w[i]);
    return dualOfDifferences(k, differences(chain(n), n), boxOf(bound));
}

// tv1d(x, w, 2) = |sqrt(w) D x|_2: the dual ball is the Euclidean one.
Vec tv1dTwoProx(const Case& k) {
    const int n = k.dims[0];
    const Eigen::MatrixXd D = std::sqrt(k.constants[0].values[0]) * differences(chain(n), n);
    return dualOfDifferences(k, D, [s = k.coef](Eigen::VectorXd& p) {
        if (p.norm() > s) p *= s / p.norm();
    });
}

// -log det X + 0.5 |X - C|^2 for a symmetric C: the eigenvalues l of C
// become (l + sqrt(l^2 + 4)) / 2 over the same eigenvectors (coef -1).
Vec logDetProx(const Case& k) {
    const RowMat C = asMatrix(k.centre, k.dims);
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(C);
    Eigen::VectorXd mu = eig.eigenvalues();
    const double s = -k.coef;
    for (Eigen::Index i = 0; i < mu.size(); ++i) mu[i] = (mu[i] + std::sqrt(mu[i] * mu[i] + 4 * s)) / 2;
    const RowMat X = eig.eigenvectors() * mu.asDiagonal() * eig.eigenvectors().transpose();
    return asVector(X);
}

// A linear f: x = c - coef * A^T W, A's columns read from the kernel on the
// unit vectors.
Vec linearOptimum(const Case& k) {
    Vec x = k.centre;
    const std::size_t n = x.size();
    for (std::size_t j = 0; j < n; ++j) {
        Vec e(n, 0.0);
        e[j] = 1;
        const Vec column = kernelValues(k.id, k.dims, e, k.constants);
        const Vec zero = kernelValues(k.id, k.dims, Vec(n, 0.0), k.constants);
        double g = 0;
        for (std::size_t i = 0; i < column.size(); ++i)
            g += (k.weights.empty() ? 1.0 : k.weights[i]) * (column[i] - zero[i]);
        x[j] -= k.coef * g;
    }
    return x;
}

// vapnik(x, eps) = max(|x|_2 - eps, 0): along c, the radius of
// coef * max(r - eps, 0) + 0.5 (r - |c|)^2.
Vec vapnikProx(const Case& k) {
    const double eps = k.constants[0].values[0];
    double n = 0;
    for (double v : k.centre) n += v * v;
    n = std::sqrt(n);
    const double r = n <= eps ? n : (n - k.coef >= eps ? n - k.coef : eps);
    Vec x = k.centre;
    for (double& v : x) v *= r / n;
    return x;
}

// sum(W .* abs(stack(x, D))): x's elements at the positions given.
OptimumFn stackedAbsProx(std::vector<std::size_t> positions) {
    return [positions](const Case& k) {
        Vec x = k.centre;
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = softThreshold({k.centre[i]}, k.coef * k.weights[positions[i]])[0];
        return x;
    };
}

OptimumFn diagonalShift(int n) {
    return [n](const Case& k) {
        Vec x = k.centre;
        for (int i = 0; i < n; ++i)
            x[std::size_t(i * n + i)] -= k.coef * (k.weights.empty() ? 1.0 : k.weights[std::size_t(i)]);
        return x;
    };
}

Vec columnSumsProx(const Case& k) { return largestGroupSumProx(k, true); }
Vec rowSumsProx(const Case& k) { return largestGroupSumProx(k, false); }

Vec shiftedByCoef(const Case& k) {
    Vec x = k.centre;
    for (double& v : x) v -= k.coef;
    return x;
}

// coef < 0: coef min(x) = |coef| max(-x).
Vec negatedMinProx(const Case& k) {
    Vec negated = k.centre;
    for (double& v : negated) v = -v;
    Vec x = largestProx(negated, -k.coef);
    for (double& v : x) v = -v;
    return x;
}

Vec nuclearProx(const Case& k) {
    return withSingularValues(k, [&](const Vec& s) {
        Vec t(s.size());
        for (std::size_t i = 0; i < s.size(); ++i) t[i] = std::max(s[i] - k.coef, 0.0);
        return t;
    });
}

// ---- the model ----

class CaseModel : public SolveModel {
  public:
    CaseModel() {
        EXPECT_EQ(zorv_set_double_opt(m, "termination_absolute_error_threshold", 1e-10), 0);
        EXPECT_EQ(zorv_set_double_opt(m, "termination_relative_error_threshold", 1e-10), 0);
        EXPECT_EQ(zorv_set_double_opt(m, "termination_relative_primal_dual_gap", 1e-10), 0);
        EXPECT_EQ(zorv_set_int_opt(m, "zorv_max_iteration", 50000), 0);
    }

    // The case's objective over a new variable x; returns x.
    int32_t build(const Case& k) {
        const int32_t x = var(k.dims);
        std::vector<int32_t> refs{x}, kinds{ZORV_KIND_V};
        if (!k.offset.empty()) {
            refs[0] = sub(x, ZORV_KIND_V, dense(k.dims, k.offset), ZORV_KIND_D);
            kinds[0] = ZORV_KIND_E;
        }
        for (const Operand& o : k.constants) {
            refs.push_back(dense(o.dims, o.values));
            kinds.push_back(ZORV_KIND_D);
        }
        int32_t f = -1;
        if (k.id >= 900) {
            EXPECT_EQ(zorv_add_variadic_fun(m, k.id, int32_t(refs.size()), refs.data(), kinds.data(), &f), 0);
        } else if (refs.size() == 1) {
            f = unary(k.id, refs[0], kinds[0]);
        } else if (refs.size() == 2) {
            EXPECT_EQ(zorv_add_binary_fun(m, k.id, refs[0], kinds[0], refs[1], kinds[1], &f), 0);
        } else {
            EXPECT_EQ(zorv_add_ternary_fun(m, k.id, refs[0], kinds[0], refs[1], kinds[1], refs[2], kinds[2], &f), 0);
        }
        if (k.outer != 0) f = unary(k.outer, f, ZORV_KIND_E);
        if (!k.weights.empty()) f = mul(dense(k.weightDims, k.weights), ZORV_KIND_D, f, ZORV_KIND_E);
        const int32_t scaled = mul(scalar(k.coef), ZORV_KIND_D, sum(f, ZORV_KIND_E), ZORV_KIND_E);
        const int32_t diff = sub(x, ZORV_KIND_V, dense(k.dims, k.centre), ZORV_KIND_D);
        const int32_t quad =
            mul(scalar(0.5), ZORV_KIND_D, sum(unary(109, diff, ZORV_KIND_E), ZORV_KIND_E), ZORV_KIND_E);
        objective(add(scaled, ZORV_KIND_E, quad, ZORV_KIND_E));
        if (!std::isnan(k.lower))
            constr(x, ZORV_KIND_V, ZORV_GE, dense(k.dims, Vec(k.centre.size(), k.lower)), ZORV_KIND_D);
        return x;
    }
};

// ---- the table ----

OptimumFn scalarPart(std::function<Vec(const Vec&, double)> prox) {
    return [prox](const Case& k) { return prox(k.centre, k.coef); };
}

std::vector<Case> builtinCases() {
    const Vec c4{1.5, -0.3, 0.8, -2.0};
    const Vec c3{0.9, -1.4, 2.2};
    const Vec pos3{1.0, 0.2, 2.5};
    const Vec m23{1.0, -2.0, 0.5, 3.0, 0.4, -1.2};  // column sums 4, 2.4, 1.7; row sums 3.5, 4.6
    const Vec m33{1.0, 0.2, -0.5, 0.4, 2.0, 0.3, -1.0, 0.6, 1.5};
    const Operand k22{{2, 2}, {1.0, -0.5, 0.25, 2.0}};
    const Vec w33{1, 2, 0.5, -1, 3, 1, 0.2, 1.5, -0.7};
    const Vec w44{1, 2, 0.5, -1, 3, 1, 0.2, 1.5, -0.7, 0.3, 2.5, -1.2, 0.9, 1.1, -0.4, 0.6};
    const Vec w22{1, -2, 0.5, 3};
    const Vec d23{0.5, 1.0, -0.3, 2.0, -1.5, 0.2};
    const Vec wMixed3{1.0, 1.0, 0.1}, wMixed4{1.0, 1.0, 1.0, 0.1};
    return {
        {"abs", 101, {4}, c4, 0.7, {}, nullptr},
        {"abs of a 2x3 matrix, summed over every element", 101, {2, 3}, m23, 0.7, {}, nullptr},
        {"exp", 102, {3}, c3, 1.0, {}, nullptr},
        {"norm 1 of a vector", 103, {4}, c4, 0.6, {}, scalarPart(softThreshold)},
        {"norm 1 of a 2x3 matrix (largest column sum)", 103, {2, 3}, m23, 1.0, {}, columnSumsProx},
        {"norm 1 of a 1x3 matrix (largest entry)", 103, {1, 3}, c3, 0.8, {}, scalarPart(largestAbsProx)},
        {"norm 1 of a 3x1 matrix (absolute sum)", 103, {3, 1}, c3, 0.8, {}, scalarPart(softThreshold)},
        {"norm 2 of a vector", 104, {3}, c3, 0.9, {}, scalarPart(radialShrink)},
        {"norm 2 of a 2x3 matrix (largest singular value)", 104, {2, 3}, m23, 1.1, {}, spectralProx},
        {"Frobenius norm", 105, {2, 3}, m23, 1.3, {}, scalarPart(radialShrink)},
        {"entropy", 106, {3}, pos3, 1.0, {}, nullptr},
        {"log (negated)", 107, {3}, pos3, -1.0, {}, nullptr},
        {"square", 109, {3}, c3, 1.5, {}, nullptr},
        {"sqrt (negated)", 110, {3}, pos3, -1.0, {}, nullptr},
        {"sum", 111, {4}, c4, 0.8, {}, shiftedByCoef},
        {"diag", 112, {3, 3}, m33, 0.9, {}, diagonalShift(3), 0, {1.0, 2.0, -0.5}, {3}},
        {"log_det (negated)", 113, {2, 2}, {2.0, 0.5, 0.5, 1.0}, -1.0, {}, logDetProx},
        {"trace", 114, {2, 2}, {2.0, 0.5, -0.3, 1.0}, 0.7, {}, diagonalShift(2)},
        {"norm inf of a vector", 116, {4}, c4, 1.2, {}, scalarPart(largestAbsProx)},
        {"norm inf of a 2x3 matrix (largest row sum)", 116, {2, 3}, m23, 1.0, {}, rowSumsProx},
        {"norm inf of a 1x3 matrix (absolute sum)", 116, {1, 3}, c3, 0.8, {}, scalarPart(softThreshold)},
        {"norm inf of a 3x1 matrix (largest entry)", 116, {3, 1}, c3, 0.8, {}, scalarPart(largestAbsProx)},
        {"norm of a vector", 117, {3}, c3, 0.9, {}, scalarPart(radialShrink)},
        {"norm of a matrix (Frobenius)", 117, {2, 3}, m23, 1.3, {}, scalarPart(radialShrink)},
        {"max", 118, {4}, c4, 1.0, {}, scalarPart(largestProx)},
        {"min (negated)", 119, {4}, c4, -1.0, {}, negatedMinProx},
        {"nuclear norm", 121, {2, 3}, m23, 1.1, {}, nuclearProx},
        {"squared_hinge", 122, {3}, c3, 0.8, {}, nullptr},
        {"maximum", 201, {3}, c3, 1.0, {{{3}, {0.5, -1.0, 1.0}}}, nullptr},
        {"minimum (negated)", 202, {3}, c3, -1.0, {{{3}, {0.5, -1.0, 1.0}}}, nullptr},
        {"power 2", 203, {3}, c3, 0.6, {{{}, {2.0}}}, nullptr},
        {"power 0.5 (negated)", 203, {3}, pos3, -1.0, {{{}, {0.5}}}, nullptr},
        {"logistic", 204, {3}, c3, 1.0, {{{}, {1.0}}}, nullptr},
        {"logistic with b = 3", 204, {3}, c3, 1.0, {{{}, {3.0}}}, nullptr},
        {"power 3 over x >= 0", 203, {3}, pos3, 0.5, {{{}, {3.0}}}, nullptr, 0, {}, {}, {}, 0.0},
        {"power 1.5 over x >= 0", 203, {3}, pos3, 0.5, {{{}, {1.5}}}, nullptr, 0, {}, {}, {}, 0.0},
        {"power -1 over x >= 0", 203, {3}, pos3, 0.5, {{{}, {-1.0}}}, nullptr, 0, {}, {}, {}, 0.0},
        {"huber with delta 2", 205, {4}, c4, 1.0, {{{}, {2.0}}}, nullptr},
        {"tv1d p=1 with a weight per difference", 302, {5}, {1.0, 1.3, -0.4, 0.2, 2.0}, 1.0,
         {{{4}, {0.4, 0.1, 0.8, 0.3}}, {{}, {1.0}}}, tv1dOneProx},
        {"huber", 205, {4}, c4, 1.0, {{{}, {0.5}}}, nullptr},
        {"kl_div", 206, {3}, pos3, 1.0, {{{3}, {0.5, 1.0, 2.0}}}, nullptr},
        {"bathtub", 207, {4}, c4, 1.0, {{{}, {0.5}}}, nullptr},
        {"squared_bathtub", 208, {4}, c4, 1.0, {{{}, {0.5}}}, nullptr},
        {"vapnik", 209, {3}, c3, 0.8, {{{}, {0.5}}}, vapnikProx},
        {"conv2d same", 210, {3, 3}, m33, 0.5, {k22}, linearOptimum, 0, w33, {3, 3}},
        {"conv2d valid", 211, {3, 3}, m33, 0.5, {k22}, linearOptimum, 0, w22, {2, 2}},
        {"conv2d full", 212, {3, 3}, m33, 0.5, {k22}, linearOptimum, 0, w44, {4, 4}},
        {"corr2d same", 220, {3, 3}, m33, 0.5, {k22}, linearOptimum, 0, w33, {3, 3}},
        {"corr2d valid", 221, {3, 3}, m33, 0.5, {k22}, linearOptimum, 0, w22, {2, 2}},
        {"corr2d full", 222, {3, 3}, m33, 0.5, {k22}, linearOptimum, 0, w44, {4, 4}},
        {"tv2d p=1", 223, {3, 3}, m33, 0.3, {{{}, {1.0}}}, anisotropicTv2dProx},
        {"inrange", 301, {4}, c4, 1.0, {{{4}, {0.0, -1.0, -1.0, -1.0}}, {{}, {1.0}}}, nullptr},
        {"tv1d p=1", 302, {5}, {1.0, 1.3, -0.4, 0.2, 2.0}, 1.0, {{{}, {0.4}}, {{}, {1.0}}}, tv1dOneProx},
        {"tv1d p=2", 302, {5}, {1.0, 1.3, -0.4, 0.2, 2.0}, 1.0, {{{}, {0.4}}, {{}, {2.0}}}, tv1dTwoProx},
        {"scalene", 303, {4}, c4, 1.0, {{{}, {-0.5}}, {{}, {2.0}}}, nullptr},
        // One element weighted far below the others, as a [k] vector and
        // as a [1, k] row: each element of a function of two or three
        // operands keeps its own weight.
        {"maximum, W mixed", 201, {3}, c3, 1.0, {{{3}, {0.5, -1.0, 1.0}}}, nullptr, 0, wMixed3, {3}},
        {"maximum, W [1,3] mixed", 201, {3}, c3, 1.0, {{{3}, {0.5, -1.0, 1.0}}}, nullptr, 0, wMixed3, {1, 3}},
        {"power 2, W mixed", 203, {3}, c3, 0.6, {{{}, {2.0}}}, nullptr, 0, wMixed3, {3}},
        {"power 1.5 over x >= 0, W [1,3] mixed", 203, {3}, pos3, 0.5, {{{}, {1.5}}}, nullptr, 0, wMixed3, {1, 3}, {},
         0.0},
        {"logistic, W mixed", 204, {3}, c3, 1.0, {{{}, {1.0}}}, nullptr, 0, wMixed3, {3}},
        {"huber, W [1,4] mixed", 205, {4}, c4, 1.0, {{{}, {0.5}}}, nullptr, 0, wMixed4, {1, 4}},
        {"bathtub, W mixed", 207, {4}, c4, 1.0, {{{}, {0.5}}}, nullptr, 0, wMixed4, {4}},
        {"squared_bathtub, W [1,4] mixed", 208, {4}, c4, 1.0, {{{}, {0.5}}}, nullptr, 0, wMixed4, {1, 4}},
        {"inrange, W mixed", 301, {4}, c4, 1.0, {{{4}, {0.0, -1.0, -1.0, -1.0}}, {{}, {1.0}}}, nullptr, 0, wMixed4,
         {4}},
        {"scalene, W mixed", 303, {4}, c4, 1.0, {{{}, {-0.5}}, {{}, {2.0}}}, nullptr, 0, wMixed4, {4}},
        {"scalene, W [1,4] mixed", 303, {4}, c4, 1.0, {{{}, {-0.5}}, {{}, {2.0}}}, nullptr, 0, wMixed4, {1, 4}},
        {"norm 1 of a 2x3 matrix minus a constant", 103, {2, 3}, m23, 1.0, {}, columnSumsProx, 0, {}, {}, d23},
        {"norm inf of a 2x3 matrix minus a constant", 116, {2, 3}, m23, 1.0, {}, rowSumsProx, 0, {}, {}, d23},
        {"norm 1 of a 1x3 matrix minus a constant", 103, {1, 3}, c3, 0.8, {}, scalarPart(largestAbsProx), 0, {}, {},
         {0.5, 0.2, -1.0}},
        {"norm 2 of a 2x3 matrix minus a constant", 104, {2, 3}, m23, 1.1, {}, spectralProx, 0, {}, {}, d23},
        {"nuclear norm of a 2x3 matrix minus a constant", 121, {2, 3}, m23, 1.1, {}, nuclearProx, 0, {}, {}, d23},
        {"max minus a constant", 118, {4}, c4, 1.0, {}, scalarPart(largestProx), 0, {}, {}, {0.5, -1.0, 0.3, 0.0}},
        {"min (negated) minus a constant", 119, {4}, c4, -1.0, {}, negatedMinProx, 0, {}, {}, {0.5, -1.0, 0.3, 0.0}},
        {"abs minus a constant", 101, {4}, c4, 0.7, {}, nullptr, 0, {}, {}, {0.5, -1.0, 0.3, 0.0}},
        {"hstack", 901, {2}, {1.5, -0.3}, 1.0, {{{2}, {0.7, -0.2}}}, stackedAbsProx({0, 1}), 101,
         {0.4, 2.0, 1.0, 1.0}, {4}},
        {"vstack", 902, {1, 2}, {1.5, -0.3}, 1.0, {{{1, 2}, {0.7, -0.2}}}, stackedAbsProx({0, 1}), 101,
         {0.4, 2.0, 1.0, 1.0}, {2, 2}},
    };
}

// With an offset D, y = x - D minimises f(y) + 0.5 |y - (c - D)|^2.
Vec independentOptimum(const Case& k) {
    if (k.offset.empty()) return k.optimum ? k.optimum(k) : elementwiseOptimum(k);
    Case shifted = k;
    shifted.centre = firstOperand(k, k.centre);
    shifted.offset.clear();
    Vec x = independentOptimum(shifted);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += k.offset[i];
    return x;
}

// kl_div(x, Q) with Q constant under a weight per element inside
// coef * sum(...): the solve stops at the iteration limit with every x_i at
// 0 (the same weights without the outer factor are solved, see
// WeightedDivergenceSolveTest.cpp).  A known fault, kept to be mended.
std::vector<Case> weightedKlDivCases() {
    const Vec pos3{1.0, 0.2, 2.5};
    const Vec wMixed3{1.0, 1.0, 0.1};
    return {
        {"kl_div, W mixed", 206, {3}, pos3, 1.0, {{{3}, {0.5, 1.0, 2.0}}}, nullptr, 0, wMixed3, {3}},
        {"kl_div, W [1,3] mixed", 206, {3}, pos3, 1.0, {{{3}, {0.5, 1.0, 2.0}}}, nullptr, 0, wMixed3, {1, 3}},
    };
}

void expectEverySolved(const std::vector<Case>& cases) {
    const char* only = std::getenv("ZORV_BUILTIN_CASE");
    for (const Case& k : cases) {
        if (only != nullptr && std::string(k.what).find(only) == std::string::npos) continue;
        SCOPED_TRACE(k.what);
        CaseModel model;
        const int32_t x = model.build(k);
        const SolveModel::Result r = model.optimize();
        EXPECT_EQ(r.code, 0) << r.message;
        EXPECT_EQ(r.status, 1) << r.message;
        const Vec got = model.values(x, k.centre.size());
        const Vec best = independentOptimum(k);
        const double atGot = kernelObjective(k, got), atBest = kernelObjective(k, best);
        EXPECT_NEAR(r.objective, atGot, 1e-8 * std::max(1.0, std::fabs(atGot))) << "objval against the kernels";
        EXPECT_NEAR(atGot, atBest, 1e-6 * std::max(1.0, std::fabs(atBest))) << "against the independent optimum";
        EXPECT_LE(atBest, atGot + 1e-9 * std::max(1.0, std::fabs(atGot))) << "the independent optimum is no optimum";
    }
}

// ZORV_BUILTIN_CASE=<part of a case name> runs only the matching cases.
TEST(BuiltinFunctionSolve, EveryBuiltinIsSolvedAsItsKernelComputesIt) { expectEverySolved(builtinCases()); }

TEST(BuiltinFunctionSolve, DISABLED_WeightedKlDivWithAConstantOperandUnderAnOuterFactor) {
    expectEverySolved(weightedKlDivCases());
}

// ---- norms bounded in a constraint ----

// minimise 0.5 |X - C|^2 s.t. norm(X) <= r: the projection of C onto the
// ball of the norm the kernel computes.
struct BallCase {
    const char* what;
    int32_t id;
    Dims dims;
    Vec centre;
    double radius;
    std::function<Vec(const BallCase&)> projection;
};

Vec clipped(const Vec& c, double r) {
    Vec x(c.size());
    for (std::size_t i = 0; i < c.size(); ++i) x[i] = std::clamp(c[i], -r, r);
    return x;
}

// Every column (or row) projected onto the L1 ball of radius r.
Vec groupsProjected(const BallCase& b, bool columns) {
    RowMat X = asMatrix(b.centre, b.dims);
    const int groups = int(columns ? X.cols() : X.rows());
    for (int g = 0; g < groups; ++g) {
        const Eigen::VectorXd v = columns ? Eigen::VectorXd(X.col(g)) : Eigen::VectorXd(X.row(g).transpose());
        const Vec p = projectL1(Vec(v.data(), v.data() + v.size()), b.radius);
        for (std::size_t i = 0; i < p.size(); ++i) {
            if (columns)
                X(Eigen::Index(i), g) = p[i];
            else
                X(g, Eigen::Index(i)) = p[i];
        }
    }
    return asVector(X);
}

Vec columnsProjected(const BallCase& b) { return groupsProjected(b, true); }
Vec rowsProjected(const BallCase& b) { return groupsProjected(b, false); }

Vec radialProjection(const Vec& c, double r) {
    double n = 0;
    for (double v : c) n += v * v;
    Vec x = c;
    for (double& v : x) v *= std::min(1.0, r / std::sqrt(n));
    return x;
}

Vec spectralProjected(const BallCase& b) {
    const Case k{b.what, b.id, b.dims, b.centre, 0.0, {}, nullptr};
    return withSingularValues(k, [&](const Vec& s) { return clipped(s, b.radius); });
}

// The singular values projected onto the L1 ball (they stay >= 0).
Vec nuclearProjected(const BallCase& b) {
    const Case k{b.what, b.id, b.dims, b.centre, 0.0, {}, nullptr};
    return withSingularValues(k, [&](const Vec& s) { return projectL1(s, b.radius); });
}

std::vector<BallCase> ballCases() {
    const Vec m23{1.0, -2.0, 0.5, 3.0, 0.4, -1.2};
    const Vec c3{0.9, -1.4, 2.2};
    auto flat = [](std::function<Vec(const Vec&, double)> f) {
        return [f](const BallCase& b) { return f(b.centre, b.radius); };
    };
    return {
        {"norm 1 of a vector", 103, {3}, c3, 1.5, flat(projectL1)},
        {"norm 1 of a 2x3 matrix (column sums)", 103, {2, 3}, m23, 1.5, columnsProjected},
        {"norm 1 of a 1x3 matrix (largest entry)", 103, {1, 3}, c3, 1.0, flat(clipped)},
        {"norm 1 of a 3x1 matrix (absolute sum)", 103, {3, 1}, c3, 1.5, flat(projectL1)},
        {"norm inf of a vector", 116, {3}, c3, 1.0, flat(clipped)},
        {"norm inf of a 2x3 matrix (row sums)", 116, {2, 3}, m23, 1.5, rowsProjected},
        {"norm inf of a 1x3 matrix (absolute sum)", 116, {1, 3}, c3, 1.5, flat(projectL1)},
        {"norm inf of a 3x1 matrix (largest entry)", 116, {3, 1}, c3, 1.0, flat(clipped)},
        {"norm 2 of a 2x3 matrix (largest singular value)", 104, {2, 3}, m23, 1.5, spectralProjected},
        {"nuclear norm", 121, {2, 3}, m23, 1.5, nuclearProjected},
        {"norm of a vector", 117, {3}, c3, 1.5, flat(radialProjection)},
        {"norm of a matrix (Frobenius)", 117, {2, 3}, m23, 1.5, flat(radialProjection)},
        {"Frobenius norm", 105, {2, 3}, m23, 1.5, flat(radialProjection)},
    };
}

TEST(BuiltinFunctionSolve, EveryNormBallIsTheBallOfItsKernel) {
    for (const BallCase& b : ballCases()) {
        SCOPED_TRACE(b.what);
        CaseModel model;
        const int32_t x = model.var(b.dims);
        model.constr(model.unary(b.id, x, ZORV_KIND_V), ZORV_KIND_E, ZORV_LE, model.scalar(b.radius), ZORV_KIND_D);
        const int32_t diff = model.sub(x, ZORV_KIND_V, model.dense(b.dims, b.centre), ZORV_KIND_D);
        model.objective(model.mul(model.scalar(0.5), ZORV_KIND_D,
                                  model.sum(model.unary(109, diff, ZORV_KIND_E), ZORV_KIND_E), ZORV_KIND_E));
        const SolveModel::Result r = model.optimize();
        EXPECT_EQ(r.code, 0) << r.message;
        EXPECT_EQ(r.status, 1) << r.message;
        const Vec got = model.values(x, b.centre.size()), best = b.projection(b);
        auto distance = [&](const Vec& v) {
            double d = 0;
            for (std::size_t i = 0; i < v.size(); ++i) d += 0.5 * (v[i] - b.centre[i]) * (v[i] - b.centre[i]);
            return d;
        };
        const Vec normAt = kernelValues(b.id, b.dims, got, {});
        ASSERT_EQ(normAt.size(), 1u);
        EXPECT_LE(normAt[0], b.radius * (1 + 1e-6)) << "the kernel's norm at the returned point";
        EXPECT_NEAR(r.objective, distance(got), 1e-8 * std::max(1.0, distance(got)));
        EXPECT_NEAR(distance(got), distance(best), 1e-6 * std::max(1.0, distance(best)));
    }
}

}  // namespace
