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

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/Interface/KernelExprSupport.h"

namespace {

using namespace kernelexpr;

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

TEST(SmallConstantBroadcastSolve, EveryCaseReachesItsOptimumAsBuiltAndAfterAModelFileRoundTrip) {
    solveEveryCase(allCases());
}

}  // namespace
