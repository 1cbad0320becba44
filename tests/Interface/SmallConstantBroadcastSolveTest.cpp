// Constants of a smaller shape broadcast against a matrix-shaped variable,
// solved end to end through the exported interface.  Broadcasting is the
// tensor kernels' (NumPy's): a [n] or [1, n] operand against [m, n] runs
// along the last axis (the same row for every row), a [m, 1] one down the
// columns, also when m == n.  Weights and per-element constants beside a
// transposed variable inside a function pair with the elements of the
// transposed expression.
//
// Each model is built once as an expression tree that the test can both
// add to a model and evaluate with the tensor kernels.  Every case is a
// small strongly convex problem whose optimum is worked out here in closed
// form from its optimality conditions; the solve, as built and after a
// model file round trip, must reach that point, and "objval" must be the
// kernels' value of the objective at the returned point.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Sdk/zorv.h"

namespace {

using Vec = std::vector<double>;
using Dims = std::vector<int32_t>;
constexpr int32_t V = ZORV_KIND_V, E = ZORV_KIND_E, D = ZORV_KIND_D;

enum Fun : int32_t {
    kAbs = 101,
    kSquare = 109,
    kSum = 111,
    kMaximum = 201,
    kLogistic = 204,
    kHuber = 205,
    kKLDiv = 206,
    kScalene = 303,
    kVstack = 902
};

std::size_t countOf(const Dims& d) {
    std::size_t n = 1;
    for (int32_t e : d) n *= static_cast<std::size_t>(e);
    return n;
}

// ---- the tensor kernels ----

using TensorPtr = std::shared_ptr<Tensor>;

TensorPtr tensorOf(const Dims& dims, const Vec& values) {
    Tensor* t = nullptr;
    EXPECT_EQ(zorv_create_dense(&t, static_cast<int32_t>(dims.size()), dims.data(), values.data()), 0);
    return TensorPtr(t, zorv_destroy_tensor);
}

TensorPtr copyOf(const TensorPtr& t) {
    Tensor* out = nullptr;
    EXPECT_EQ(zorv_tensor_copy(&out, t.get()), 0);
    return TensorPtr(out, zorv_destroy_tensor);
}

Vec valuesOf(const TensorPtr& t) {
    int32_t nd = 0, dims[8];
    EXPECT_EQ(zorv_tensor_get_shape(t.get(), &nd, dims), 0);
    Vec v(countOf(Dims(dims, dims + nd)));
    EXPECT_EQ(zorv_tensor_get_dense(t.get(), v.data()), 0);
    return v;
}

// ---- one model on one handle ----

struct Model {
    Model() {
        EXPECT_EQ(zorv_create(&m, nullptr, nullptr, nullptr), 0);
        quiet(m);
    }
    ~Model() { zorv_destroy(m); }
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    static void quiet(ApiModel* model) {
        EXPECT_EQ(zorv_set_int_opt(model, "solver_verbosity_level", 3), 0);
        EXPECT_EQ(zorv_set_int_opt(model, "zorv_max_iteration", 20000), 0);
    }

    ApiModel* m = nullptr;
    std::vector<int32_t> vars;
};

// A model row and its kind.
struct Ref {
    int32_t id, kind;
};

// An expression over the model's variables: how the model builds it, and
// what the tensor kernels make of it at a point (one value list per
// variable).
struct Expr {
    std::function<Ref(Model&)> build;
    std::function<TensorPtr(const std::vector<Vec>&)> at;
};

Expr variable(std::size_t k, Dims dims) {
    return {[k](Model& s) {
                return Ref{s.vars[k], V};
            },
            [k, dims](const std::vector<Vec>& x) { return tensorOf(dims, x[k]); }};
}

Expr constant(Dims dims, Vec values) {
    return {[dims, values](Model& s) {
                int32_t i = -1;
                EXPECT_EQ(zorv_add_dense(s.m, static_cast<int32_t>(dims.size()), dims.data(), values.data(), &i), 0);
                return Ref{i, D};
            },
            [dims, values](const std::vector<Vec>&) { return tensorOf(dims, values); }};
}

Expr scalar(double v) { return constant({}, {v}); }

using BinaryExport = int32_t (*)(ApiModel*, int32_t, int32_t, int32_t, int32_t, int32_t*);

Expr binary(BinaryExport fn, int32_t op, const Expr& a, const Expr& b) {
    return {[fn, a, b](Model& s) {
                const Ref l = a.build(s), r = b.build(s);
                int32_t e = -1;
                EXPECT_EQ(fn(s.m, l.id, l.kind, r.id, r.kind, &e), 0);
                return Ref{e, E};
            },
            [op, a, b](const std::vector<Vec>& x) {
                TensorPtr l = copyOf(a.at(x));
                EXPECT_EQ(zorv_tensor_binary_op(l.get(), b.at(x).get(), op), 0);
                return l;
            }};
}

Expr operator+(const Expr& a, const Expr& b) { return binary(zorv_add_expr_add, ZORV_OP_ADD, a, b); }
Expr operator-(const Expr& a, const Expr& b) { return binary(zorv_add_expr_sub, ZORV_OP_SUB, a, b); }
Expr operator*(const Expr& a, const Expr& b) { return binary(zorv_add_expr_mul, ZORV_OP_MUL, a, b); }

Expr transposed(const Expr& a) {
    return {[a](Model& s) {
                const Ref r = a.build(s);
                int32_t e = -1;
                EXPECT_EQ(zorv_add_expr_trans(s.m, r.id, r.kind, &e), 0);
                return Ref{e, E};
            },
            [a](const std::vector<Vec>& x) {
                TensorPtr t = copyOf(a.at(x));
                EXPECT_EQ(zorv_tensor_unary_op(t.get(), ZORV_OP_TRS), 0);
                return t;
            }};
}

// The built-in function `id` over the operands.
Expr fun(int32_t id, std::vector<Expr> args) {
    return {[id, args](Model& s) {
                std::vector<int32_t> refs, kinds;
                for (const Expr& a : args) {
                    const Ref r = a.build(s);
                    refs.push_back(r.id);
                    kinds.push_back(r.kind);
                }
                int32_t e = -1;
                if (id >= 900)
                    EXPECT_EQ(zorv_add_variadic_fun(s.m, id, static_cast<int32_t>(refs.size()), refs.data(),
                                                    kinds.data(), &e),
                              0);
                else if (refs.size() == 1)
                    EXPECT_EQ(zorv_add_unary_fun(s.m, id, refs[0], kinds[0], &e), 0);
                else if (refs.size() == 2)
                    EXPECT_EQ(zorv_add_binary_fun(s.m, id, refs[0], kinds[0], refs[1], kinds[1], &e), 0);
                else
                    EXPECT_EQ(
                        zorv_add_ternary_fun(s.m, id, refs[0], kinds[0], refs[1], kinds[1], refs[2], kinds[2], &e), 0);
                return Ref{e, E};
            },
            [id, args](const std::vector<Vec>& x) {
                std::vector<TensorPtr> held;
                for (const Expr& a : args) held.push_back(copyOf(a.at(x)));
                std::vector<Tensor*> raw;
                for (const TensorPtr& t : held) raw.push_back(t.get());
                if (id >= 900)
                    EXPECT_EQ(zorv_tensor_variadic_fun(id, static_cast<int32_t>(raw.size()), raw.data()), 0);
                else if (raw.size() == 1)
                    EXPECT_EQ(zorv_tensor_unary_fun(id, raw[0]), 0);
                else if (raw.size() == 2)
                    EXPECT_EQ(zorv_tensor_binary_fun(id, raw[0], raw[1]), 0);
                else
                    EXPECT_EQ(zorv_tensor_ternary_fun(id, raw[0], raw[1], raw[2]), 0);
                return held[0];
            }};
}

Expr sum(const Expr& a) { return fun(kSum, {a}); }

// 0.5 * sum(square(a - c)).
Expr halfDistance(const Expr& a, Dims dims, Vec c) {
    return scalar(0.5) * sum(fun(kSquare, {a - constant(std::move(dims), std::move(c))}));
}

// ---- broadcasting and closed forms, worked out here ----

// A constant of at most two dims broadcast to rows x cols, row-major, by
// NumPy's rule: dims align from the last; an extent 1 repeats.
Vec broadcastTo(const Dims& dims, const Vec& v, int rows, int cols) {
    const int r = dims.size() == 2 ? dims[0] : 1;
    const int c = dims.empty() ? 1 : dims.back();
    Vec out(static_cast<std::size_t>(rows * cols));
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            out[static_cast<std::size_t>(i * cols + j)] =
                v[static_cast<std::size_t>((r == 1 ? 0 : i) * c + (c == 1 ? 0 : j))];
    return out;
}

// The row-major transpose of a rows x cols list.
Vec transposeOf(const Vec& v, int rows, int cols) {
    Vec out(v.size());
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            out[static_cast<std::size_t>(j * rows + i)] = v[static_cast<std::size_t>(i * cols + j)];
    return out;
}

// The least point of a convex function of one variable on [lo, hi], by
// golden-section search to the last bits.
double argminOn(const std::function<double(double)>& f, double lo, double hi) {
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    for (int i = 0; i < 400 && hi - lo > 1e-14 * (1.0 + std::fabs(lo)); ++i) {
        const double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
        if (f(a) <= f(b))
            hi = b;
        else
            lo = a;
    }
    return 0.5 * (lo + hi);
}

double soft(double c, double t) { return c > t ? c - t : (c < -t ? c + t : 0.0); }

Vec elementwise(const Vec& a, const Vec& b, const std::function<double(double, double)>& f) {
    Vec out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) out[i] = f(a[i], b[i]);
    return out;
}

// ---- the cases ----

struct Case {
    std::string what;
    std::vector<Dims> vars;
    Expr objective;
    // (lhs, sense, rhs)
    std::vector<std::tuple<Expr, int32_t, Expr>> constraints;
    std::vector<Vec> xStar;
};

// A smaller constant R and the matrix X (rows x cols) it meets.
struct Shape {
    std::string name;
    int rows, cols;
    Dims rDims;
    Vec r;
};

// Each shape a different road: a [n] vector (a column form) and a [1, n]
// row against a wide and a square matrix, a [m, 1] column.
std::vector<Shape> shapes() {
    return {
        {"X 2x3, R [3]", 2, 3, {3}, {1.0, 0.25, 2.0}},      {"X 2x3, R [2,1]", 2, 3, {2, 1}, {1.0, 0.5}},
        {"X 3x3, R [3]", 3, 3, {3}, {1.0, 0.25, 2.0}},      {"X 3x3, R [1,3]", 3, 3, {1, 3}, {1.0, 0.25, 2.0}},
        {"X 3x3, R [3,1]", 3, 3, {3, 1}, {1.0, 0.25, 2.0}},
    };
}

// The square matrix against a [n] vector, where the form alone cannot
// tell rows from columns: every further use of R is tried there.
bool triesEveryUse(const Shape& sh) { return sh.rows == sh.cols && sh.rDims.size() == 1; }

// C of n elements: values of both signs and sizes, none on a kink.
Vec centre(std::size_t n) {
    const Vec base = {1.5, -2.0, 0.3, 3.0, -0.4, 2.5, -1.2, 0.9, 4.0};
    return Vec(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(n));
}

std::vector<Case> broadcastCases() {
    std::vector<Case> out;
    for (const Shape& sh : shapes()) {
        const Dims xd = {sh.rows, sh.cols};
        const std::size_t n = countOf(xd);
        const Vec c = centre(n);
        const Vec rb = broadcastTo(sh.rDims, sh.r, sh.rows, sh.cols);
        const Expr X = variable(0, xd), R = constant(sh.rDims, sh.r), zero = scalar(0.0);
        const Expr fit = halfDistance(X, xd, c);
        const std::string on = ", " + sh.name;
        Vec dv(n);
        for (std::size_t i = 0; i < n; ++i) dv[i] = 0.5 * static_cast<double>(i) - 1.0;
        const Expr Dm = constant(xd, dv);
        const auto minOf = [](double a, double b) { return std::min(a, b); };

        // In a constraint, R >= 0 here, so the stack holds -R <= X <= R.
        out.push_back({"X - R <= 0" + on, {xd}, fit, {{X - R, ZORV_LE, zero}}, {elementwise(c, rb, minOf)}});
        out.push_back(
            {"X + R == D" + on, {xd}, fit, {{X + R, ZORV_EQ, Dm}}, {elementwise(dv, rb, [](double d, double r) {
                 return d - r;
             })}});
        out.push_back({"vstack(R - X, R + X) >= 0" + on,
                       {xd},
                       fit,
                       {{fun(kVstack, {R - X, R + X}), ZORV_GE, zero}},
                       {elementwise(c, rb, [](double ci, double r) { return std::clamp(ci, -r, r); })}});
        // Linear pieces with R: the point is C - 1 or C - W, the constant
        // part of the value counts each broadcast element once.
        out.push_back({"objective |X - C|^2 / 2 + sum(X + R)" + on,
                       {xd},
                       fit + sum(X + R),
                       {},
                       {elementwise(c, c, [](double ci, double) { return ci - 1.0; })}});
        Vec w(n);
        for (std::size_t i = 0; i < n; ++i) w[i] = 0.25 * static_cast<double>(i % 4) - 0.5;
        out.push_back({"objective |X - C|^2 / 2 + sum(W .* (X + R))" + on,
                       {xd},
                       fit + sum(constant(xd, w) * (X + R)),
                       {},
                       {elementwise(c, w, [](double ci, double wi) { return ci - wi; })}});
        // R inside a function, and as an element weight.
        out.push_back({"objective |X - C|^2 / 2 + sum(abs(X - R))" + on,
                       {xd},
                       fit + sum(fun(kAbs, {X - R})),
                       {},
                       {elementwise(c, rb, [](double ci, double r) { return r + soft(ci - r, 1.0); })}});
        out.push_back({"objective |X - C|^2 / 2 + sum(R .* X)" + on,
                       {xd},
                       fit + sum(R * X),
                       {},
                       {elementwise(c, rb, [](double ci, double r) { return ci - r; })}});
        if (!triesEveryUse(sh)) continue;
        out.push_back({"R - X >= 0" + on, {xd}, fit, {{R - X, ZORV_GE, zero}}, {elementwise(c, rb, minOf)}});
        out.push_back({"abs(X - R) <= 0.5" + on,
                       {xd},
                       fit,
                       {{fun(kAbs, {X - R}), ZORV_LE, scalar(0.5)}},
                       {elementwise(c, rb, [](double ci, double r) { return std::clamp(ci, r - 0.5, r + 0.5); })}});
        out.push_back({"R .* X <= 1" + on,
                       {xd},
                       fit,
                       {{R * X, ZORV_LE, scalar(1.0)}},
                       {elementwise(c, rb, [](double ci, double r) { return std::min(ci, 1.0 / r); })}});
        out.push_back({"objective |X - C|^2 / 2 + sum(R - X)" + on,
                       {xd},
                       fit + sum(R - X),
                       {},
                       {elementwise(c, c, [](double ci, double) { return ci + 1.0; })}});
        out.push_back({"objective |X - C|^2 / 2 + |X + R|^2 / 2" + on,
                       {xd},
                       fit + scalar(0.5) * sum(fun(kSquare, {X + R})),
                       {},
                       {elementwise(c, rb, [](double ci, double r) { return (ci - r) / 2.0; })}});
        out.push_back({"objective |X - C|^2 / 2 + |X .* R|^2 / 2" + on,
                       {xd},
                       fit + scalar(0.5) * sum(fun(kSquare, {X * R})),
                       {},
                       {elementwise(c, rb, [](double ci, double r) { return ci / (1.0 + r * r); })}});
        // R as a constant operand of a function of two operands.
        out.push_back({"objective |X - C|^2 / 2 + sum(maximum(X, R))" + on,
                       {xd},
                       fit + sum(fun(kMaximum, {X, R})),
                       {},
                       {elementwise(c, rb, [](double ci, double r) { return ci <= r ? ci : std::max(r, ci - 1.0); })}});
        out.push_back({"objective |X - C|^2 / 2 + sum(logistic(X, R))" + on,
                       {xd},
                       fit + sum(fun(kLogistic, {X, R})),
                       {},
                       {elementwise(c, rb, [](double ci, double r) {
                           return argminOn(
                               [&](double u) { return std::log(r + std::exp(u)) + 0.5 * (u - ci) * (u - ci); }, -30.0,
                               30.0);
                       })}});
        // R against the transposed variable: X.T - R pairs X(j, i) with
        // R broadcast over X.T's shape at (i, j).
        const Vec rbt = transposeOf(broadcastTo(sh.rDims, sh.r, sh.cols, sh.rows), sh.cols, sh.rows);
        out.push_back(
            {"X.T - R <= 0" + on, {xd}, fit, {{transposed(X) - R, ZORV_LE, zero}}, {elementwise(c, rbt, minOf)}});
    }
    return out;
}

// Weights W and per-element constants beside X.T inside a function of more
// than one operand: each X(i, j) meets W(j, i) and B(j, i).
std::vector<Case> transposedOperandCases() {
    const Dims xd = {2, 3}, td = {3, 2};
    const Vec c = centre(6);
    const Vec w = {0.5, 1.0, 2.0, 0.25, 3.0, 0.1};                   // 3 x 2, beside X.T
    const Vec b = {1.0, -1.0, 0.0, 2.0, -3.0, 0.5};                  // 3 x 2, beside X.T
    const Vec wx = transposeOf(w, 3, 2), bx = transposeOf(b, 3, 2);  // over X, row-major
    const Expr X = variable(0, xd), Xt = transposed(X), W = constant(td, w), B = constant(td, b);
    const Expr fit = halfDistance(X, xd, c);
    auto each = [&](const std::function<double(double, double, double)>& f) {
        Vec x(6);
        for (std::size_t i = 0; i < 6; ++i) x[i] = f(c[i], wx[i], bx[i]);
        return x;
    };
    std::vector<Case> out;
    // w huber(u, 1) + (u - c)^2 / 2: quadratic inside, a shift outside.
    out.push_back({"sum(W .* huber(X.T, 1))",
                   {xd},
                   fit + sum(W * fun(kHuber, {Xt, scalar(1.0)})),
                   {},
                   {each([](double ci, double wi, double) {
                       return std::fabs(ci) <= 1.0 + wi ? ci / (1.0 + wi) : ci - wi * (ci > 0 ? 1.0 : -1.0);
                   })}});
    out.push_back({"sum(huber(X.T, 1) .* W)",
                   {xd},
                   fit + sum(fun(kHuber, {Xt, scalar(1.0)}) * W),
                   {},
                   {each([](double ci, double wi, double) {
                       return std::fabs(ci) <= 1.0 + wi ? ci / (1.0 + wi) : ci - wi * (ci > 0 ? 1.0 : -1.0);
                   })}});
    // With an offset: u - b = v where v is least for c - b as above.
    out.push_back({"sum(W .* huber(X.T - B, 1))",
                   {xd},
                   fit + sum(W * fun(kHuber, {Xt - B, scalar(1.0)})),
                   {},
                   {each([](double ci, double wi, double bi) {
                       const double d = ci - bi;
                       return bi + (std::fabs(d) <= 1.0 + wi ? d / (1.0 + wi) : d - wi * (d > 0 ? 1.0 : -1.0));
                   })}});
    // w max(u, b) + (u - c)^2 / 2: c below b stays, else c - w held at b.
    out.push_back({"sum(W .* maximum(X.T, B))",
                   {xd},
                   fit + sum(W * fun(kMaximum, {Xt, B})),
                   {},
                   {each([](double ci, double wi, double bi) { return ci <= bi ? ci : std::max(bi, ci - wi); })}});
    // w scalene(u, -1, 2) + (u - c)^2 / 2: slopes -w and 2w either side of 0.
    out.push_back({"sum(W .* scalene(X.T, -1, 2))",
                   {xd},
                   fit + sum(W * fun(kScalene, {Xt, scalar(-1.0), scalar(2.0)})),
                   {},
                   {each([](double ci, double wi, double) {
                       return ci > 2.0 * wi ? ci - 2.0 * wi : (ci < -wi ? ci + wi : 0.0);
                   })}});
    // p log(p / q) + (p - c)^2 / 2 with Q a constant beside X.T.
    const Vec q = {0.5, 1.0, 2.0, 0.25, 1.5, 3.0};  // 3 x 2
    const Vec qx = transposeOf(q, 3, 2);
    Vec klx(6);
    for (std::size_t i = 0; i < 6; ++i)
        klx[i] =
            argminOn([&](double u) { return u * std::log(u / qx[i]) + 0.5 * (u - c[i]) * (u - c[i]); }, 1e-12, 20.0);
    out.push_back({"sum(kl_div(X.T, Q))", {xd}, fit + sum(fun(kKLDiv, {Xt, constant(td, q)})), {}, {klx}});
    // p log(p / q) + (p - c)^2 / 2 + (q - e)^2 / 2 with Y a 3 x 2 variable
    // beside X.T: for a given p the best q solves q^2 - e q - p = 0, and the
    // value left is convex in p.
    const Vec e = {1.0, 2.0, 0.5, 1.5, 2.5, 0.75};  // Y's centre, 3 x 2
    const Vec ex = transposeOf(e, 3, 2);
    Vec px(6), qy(6);
    for (std::size_t i = 0; i < 6; ++i) {
        auto bestQ = [&](double p) { return 0.5 * (ex[i] + std::sqrt(ex[i] * ex[i] + 4.0 * p)); };
        auto value = [&](double p) {
            const double qq = bestQ(p);
            return p * std::log(p / qq) + 0.5 * (p - c[i]) * (p - c[i]) + 0.5 * (qq - ex[i]) * (qq - ex[i]);
        };
        px[i] = argminOn(value, 1e-12, 20.0);
        qy[i] = bestQ(px[i]);
    }
    const Expr Y = variable(1, td);
    out.push_back({"sum(kl_div(X.T, Y))",
                   {xd, td},
                   fit + halfDistance(Y, td, e) + sum(fun(kKLDiv, {Xt, Y})),
                   {},
                   {px, transposeOf(qy, 2, 3)}});
    return out;
}

// A variable vector y of [n] against a matrix X of [m, n] pairs y_j with
// every X(i, j): in 1/2 |X - C|^2 + 1/2 |y - e|^2 + 1/2 |X - y|^2 each
// column j alone has X(i, j) = (c_ij + y_j) / 2 and
// y_j = (e_j + sum_i c_ij / 2) / (1 + m / 2).
std::vector<Case> variableVectorCases() {
    std::vector<Case> out;
    for (int m : {2, 3}) {
        const Dims xd = {m, 3}, yd = {3};
        const Vec c = centre(static_cast<std::size_t>(3 * m)), e = {0.5, -1.0, 2.0};
        const Expr X = variable(0, xd), y = variable(1, yd);
        Vec xs(c.size()), ys(3);
        for (int j = 0; j < 3; ++j) {
            double column = 0.0;
            for (int i = 0; i < m; ++i) column += c[static_cast<std::size_t>(i * 3 + j)];
            ys[static_cast<std::size_t>(j)] = (e[static_cast<std::size_t>(j)] + column / 2.0) / (1.0 + m / 2.0);
            for (int i = 0; i < m; ++i)
                xs[static_cast<std::size_t>(i * 3 + j)] =
                    (c[static_cast<std::size_t>(i * 3 + j)] + ys[static_cast<std::size_t>(j)]) / 2.0;
        }
        out.push_back({"|X - y|^2 / 2 with y [3], X " + std::to_string(m) + "x3",
                       {xd, yd},
                       halfDistance(X, xd, c) + halfDistance(y, yd, e) + scalar(0.5) * sum(fun(kSquare, {X - y})),
                       {},
                       {xs, ys}});
    }
    return out;
}

std::vector<Case> allCases() {
    std::vector<Case> all;
    for (auto part : {broadcastCases(), variableVectorCases(), transposedOperandCases()})
        for (Case& k : part) all.push_back(std::move(k));
    return all;
}

// ---- solving and checking ----

void build(const Case& k, Model& s) {
    for (const Dims& d : k.vars) {
        int32_t i = -1;
        EXPECT_EQ(zorv_add_var(s.m, static_cast<int32_t>(d.size()), d.data(), nullptr, 0, &i), 0);
        s.vars.push_back(i);
    }
    EXPECT_EQ(zorv_set_objective(s.m, k.objective.build(s).id), 0);
    for (const auto& [lhs, sense, rhs] : k.constraints) {
        const Ref l = lhs.build(s), r = rhs.build(s);
        int32_t row = -1;
        EXPECT_EQ(zorv_add_constr(s.m, l.id, l.kind, sense, r.id, r.kind, &row), 0);
    }
}

double kernelValue(const Case& k, const std::vector<Vec>& x) { return valuesOf(k.objective.at(x))[0]; }

void expectSolved(const Case& k, ApiModel* m, const std::vector<int32_t>& vars) {
    ProblemCtx* ctx = nullptr;
    ASSERT_EQ(zorv_create_problem_ctx(&ctx), 0);
    const char* message = nullptr;
    const int32_t code = zorv_optimize(m, ctx, nullptr, nullptr, &message);
    const std::string text = message != nullptr ? message : "";
    zorv_destroy_problem_ctx(ctx);
    int32_t status = -1;
    double objval = NAN;
    EXPECT_EQ(zorv_get_int_attr(m, "status", &status), 0);
    EXPECT_EQ(zorv_get_double_attr(m, "objval", &objval), 0);
    ASSERT_EQ(code, 0) << text;
    ASSERT_EQ(status, 1) << text;
    std::vector<Vec> got;
    for (std::size_t v = 0; v < vars.size(); ++v) {
        got.emplace_back(k.xStar[v].size(), NAN);
        ASSERT_EQ(zorv_get_var_solution(m, vars[v], got.back().data()), 0);
        for (std::size_t i = 0; i < got.back().size(); ++i)
            EXPECT_NEAR(got.back()[i], k.xStar[v][i], 1e-4) << "variable " << v << " element " << i;
    }
    const double atPoint = kernelValue(k, got), atOptimum = kernelValue(k, k.xStar);
    EXPECT_NEAR(objval, atPoint, 1e-8 * std::max(1.0, std::fabs(atPoint))) << "the kernels' value at the point";
    EXPECT_NEAR(objval, atOptimum, 1e-4 * std::max(1.0, std::fabs(atOptimum))) << "the optimal value";
}

std::string temporaryModelPath() {
    char name[] = "/tmp/zorv-broadcast-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    std::remove(name);
    return std::string(name) + ".zrv";
}

TEST(SmallConstantBroadcastSolve, EveryCaseReachesItsOptimumAsBuiltAndAfterAModelFileRoundTrip) {
    // ZORV_SOLVE_CASE=<text> runs only the cases whose name holds the text.
    const char* only = std::getenv("ZORV_SOLVE_CASE");
    for (const Case& k : allCases()) {
        if (only != nullptr && k.what.find(only) == std::string::npos) continue;
        SCOPED_TRACE(k.what);
        Model s;
        build(k, s);
        {
            SCOPED_TRACE("as built");
            expectSolved(k, s.m, s.vars);
        }
        const std::string path = temporaryModelPath();
        ASSERT_EQ(zorv_model_write(s.m, path.c_str()), 0);
        ApiModel* again = nullptr;
        ASSERT_EQ(zorv_create(&again, nullptr, path.c_str(), nullptr), 0);
        Model::quiet(again);
        {
            SCOPED_TRACE("after a round trip");
            expectSolved(k, again, s.vars);
        }
        zorv_destroy(again);
        std::remove(path.c_str());
    }
}

}  // namespace
