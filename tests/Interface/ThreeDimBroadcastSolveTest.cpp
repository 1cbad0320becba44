// Operands of a smaller shape broadcast against a variable of three
// dimensions, solved end to end through the exported interface.  The
// broadcasting is the tensor kernels' (NumPy's): shapes align from the
// last axis and an extent 1 (or a missing leading axis) repeats.  Against
// X of [2, 3, 4] every road is tried: a scalar, a [4] vector, a [3, 4]
// matrix, [3, 1] and the three-dimensional [1, 3, 1], [2, 1, 4],
// [2, 3, 1] and [2, 1, 1], in the element-wise operators, as per-element
// operands of the built-in functions and in constraints; and variables of
// those smaller shapes against a constant of X's shape.
//
// Every case is a small strongly convex problem whose optimum is worked
// out here element by element; the solve, as built and after a model file
// round trip, must reach it, and "objval" must be the kernels' value of the
// objective at the returned point.  Broadcasts the kernels refuse are
// refused when the model is built.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "tests/Interface/KernelExprSupport.h"

namespace {

using namespace kernelexpr;

const Dims kX = {2, 3, 4};

// The row-major position in `from` that element t of `to` reads when `from`
// broadcasts to `to`.
std::size_t sourceIndex(const Dims& from, const Dims& to, std::size_t t) {
    std::size_t offset = 0, stride = 1;
    for (std::size_t k = 0; k < to.size(); ++k) {
        const std::size_t axis = to.size() - 1 - k;
        const std::size_t extent = static_cast<std::size_t>(to[axis]);
        const std::size_t index = t % extent;
        t /= extent;
        if (k < from.size()) {
            const std::size_t own = static_cast<std::size_t>(from[from.size() - 1 - k]);
            if (own != 1) offset += index * stride;
            stride *= own;
        }
    }
    return offset;
}

Vec broadcastTo(const Dims& from, const Vec& v, const Dims& to) {
    Vec out(countOf(to));
    for (std::size_t t = 0; t < out.size(); ++t) out[t] = v[sourceIndex(from, to, t)];
    return out;
}

// Values of both signs and sizes, none on a kink of the cases below.
Vec centre(std::size_t n) {
    Vec c(n);
    for (std::size_t i = 0; i < n; ++i) c[i] = 0.37 * static_cast<double>((i * 7) % 17) - 2.9;
    return c;
}

// The smaller operand R: positive values, different in every element.
struct Shape {
    std::string name;
    Dims dims;
};

std::vector<Shape> shapes() {
    return {{"R []", {}},           {"R [4]", {4}},         {"R [3,4]", {3, 4}},    {"R [3,1]", {3, 1}},
            {"R [1,3,1]", {1, 3, 1}}, {"R [2,1,4]", {2, 1, 4}}, {"R [2,3,1]", {2, 3, 1}}, {"R [2,1,1]", {2, 1, 1}}};
}

Vec positiveValues(std::size_t n) {
    Vec r(n);
    for (std::size_t i = 0; i < n; ++i) r[i] = 0.4 + 0.3 * static_cast<double>((i * 5) % 7);
    return r;
}

Vec each(const Vec& c, const Vec& r, double (*f)(double, double)) { return elementwise(c, r, f); }

std::vector<Case> constantCases() {
    std::vector<Case> out;
    const std::size_t n = countOf(kX);
    const Vec c = centre(n);
    const Expr X = variable(0, kX), zero = scalar(0.0);
    const Expr fit = halfDistance(X, kX, c);
    Vec w(n), wp(n), dv(n);
    for (std::size_t i = 0; i < n; ++i) {
        w[i] = 0.25 * static_cast<double>(i % 5) - 0.5;
        wp[i] = 0.25 + 0.25 * static_cast<double>(i % 5);
        dv[i] = 0.5 * static_cast<double>(i) - 4.0;
    }
    const Expr W = constant(kX, w), Wp = constant(kX, wp), Dm = constant(kX, dv);
    // The same bounds with R of X's own shape, and a bound on |X| itself.
    {
        const Vec r = positiveValues(n);
        const Expr R = constant(kX, r);
        const auto clampTo = [&](double lo, double hi) {
            Vec xs(n);
            for (std::size_t i = 0; i < n; ++i) xs[i] = std::clamp(c[i], lo + r[i], hi + r[i]);
            return xs;
        };
        out.push_back({"abs(X - R) <= 0.5, R [2,3,4]", {kX}, fit, {{fun(kAbs, {X - R}), ZORV_LE, scalar(0.5)}},
                       {clampTo(-0.5, 0.5)}});
        out.push_back({"abs(X) <= R, R [2,3,4]", {kX}, fit, {{fun(kAbs, {X}), ZORV_LE, R}}, {[&] {
                           Vec xs(n);
                           for (std::size_t i = 0; i < n; ++i) xs[i] = std::clamp(c[i], -r[i], r[i]);
                           return xs;
                       }()}});
        Vec plain(n);
        for (std::size_t i = 0; i < n; ++i) plain[i] = std::clamp(c[i], -0.5, 0.5);
        out.push_back({"abs(X) <= 0.5", {kX}, fit, {{fun(kAbs, {X}), ZORV_LE, scalar(0.5)}}, {plain}});
        out.push_back({"2 abs(X) <= 1", {kX}, fit, {{scalar(2.0) * fun(kAbs, {X}), ZORV_LE, scalar(1.0)}}, {plain}});
    }
    for (const Shape& sh : shapes()) {
        const Vec r = positiveValues(countOf(sh.dims));
        Vec minusR(r.size());
        for (std::size_t i = 0; i < r.size(); ++i) minusR[i] = -r[i];
        const Vec rb = broadcastTo(sh.dims, r, kX);
        const Expr R = constant(sh.dims, r), negR = constant(sh.dims, minusR);
        const std::string on = ", " + sh.name;
        auto add = [&](const std::string& what, const Expr& objective,
                       std::vector<std::tuple<Expr, int32_t, Expr>> constraints, Vec xs) {
            out.push_back({what + on, {kX}, objective, std::move(constraints), {std::move(xs)}});
        };

        // In constraints.
        add("X - R <= 0", fit, {{X - R, ZORV_LE, zero}}, each(c, rb, [](double ci, double ri) {
                return std::min(ci, ri);
            }));
        add("R - X >= 0", fit, {{R - X, ZORV_GE, zero}}, each(c, rb, [](double ci, double ri) {
                return std::min(ci, ri);
            }));
        add("X + R == D", fit, {{X + R, ZORV_EQ, Dm}}, each(dv, rb, [](double d, double ri) { return d - ri; }));
        add("R .* X <= 1", fit, {{R * X, ZORV_LE, scalar(1.0)}}, each(c, rb, [](double ci, double ri) {
                return std::min(ci, 1.0 / ri);
            }));
        add("X ./ R >= -1", fit, {{X / R, ZORV_GE, scalar(-1.0)}}, each(c, rb, [](double ci, double ri) {
                return std::max(ci, -ri);
            }));
        // A one-element bound on |X - R| is a ball about R in the largest
        // element, and R bounding |X| bounds each element on its own (the
        // sides of a constraint broadcast only from one element).
        add("abs(X - R) <= 0.5", fit, {{fun(kAbs, {X - R}), ZORV_LE, scalar(0.5)}},
            each(c, rb, [](double ci, double ri) { return std::clamp(ci, ri - 0.5, ri + 0.5); }));
        add("abs(R - X) <= 0.5", fit, {{fun(kAbs, {R - X}), ZORV_LE, scalar(0.5)}},
            each(c, rb, [](double ci, double ri) { return std::clamp(ci, ri - 0.5, ri + 0.5); }));
        add("abs(X) - R <= 0", fit, {{fun(kAbs, {X}) - R, ZORV_LE, zero}},
            each(c, rb, [](double ci, double ri) { return std::clamp(ci, -ri, ri); }));
        add("abs(X - D) - R <= 0", fit, {{fun(kAbs, {X - Dm}) - R, ZORV_LE, zero}}, [&] {
            Vec xs(n);
            for (std::size_t i = 0; i < n; ++i) xs[i] = std::clamp(c[i], dv[i] - rb[i], dv[i] + rb[i]);
            return xs;
        }());

        // Linear pieces: the constant part counts each broadcast element once.
        add("objective + sum(X + R)", fit + sum(X + R), {}, each(c, rb, [](double ci, double) { return ci - 1.0; }));
        add("objective + sum(R - X)", fit + sum(R - X), {}, each(c, rb, [](double ci, double) { return ci + 1.0; }));
        add("objective + sum(R .* X)", fit + sum(R * X), {}, each(c, rb, [](double ci, double ri) { return ci - ri; }));
        add("objective + sum(X ./ R)", fit + sum(X / R), {},
            each(c, rb, [](double ci, double ri) { return ci - 1.0 / ri; }));
        add("objective + sum(W .* (X + R))", fit + sum(W * (X + R)), {}, elementwise(c, w, [](double ci, double wi) {
                return ci - wi;
            }));

        // Inside functions of one operand.
        add("objective + sum(abs(X - R))", fit + sum(fun(kAbs, {X - R})), {},
            each(c, rb, [](double ci, double ri) { return ri + soft(ci - ri, 1.0); }));
        add("objective + |X + R|^2 / 2", fit + scalar(0.5) * sum(fun(kSquare, {X + R})), {},
            each(c, rb, [](double ci, double ri) { return (ci - ri) / 2.0; }));
        add("objective + |X .* R|^2 / 2", fit + scalar(0.5) * sum(fun(kSquare, {X * R})), {},
            each(c, rb, [](double ci, double ri) { return ci / (1.0 + ri * ri); }));
        add("objective + |X ./ R|^2 / 2", fit + scalar(0.5) * sum(fun(kSquare, {X / R})), {},
            each(c, rb, [](double ci, double ri) { return ci * ri * ri / (1.0 + ri * ri); }));
        // R as an element weight of a function.
        add("objective + sum(R .* square(X))", fit + sum(R * fun(kSquare, {X})), {},
            each(c, rb, [](double ci, double ri) { return ci / (1.0 + 2.0 * ri); }));
        add("objective + sum(square(X) .* R)", fit + sum(fun(kSquare, {X}) * R), {},
            each(c, rb, [](double ci, double ri) { return ci / (1.0 + 2.0 * ri); }));

        // R as a per-element constant operand of a function.
        add("objective + sum(huber(X, R))", fit + sum(fun(kHuber, {X, R})), {},
            each(c, rb, [](double ci, double ri) {
                return std::fabs(ci) <= 2.0 * ri ? ci / 2.0 : ci - ri * (ci > 0 ? 1.0 : -1.0);
            }));
        add("objective + sum(inrange(X, -R, R))", fit + sum(fun(kInRange, {X, negR, R})), {},
            each(c, rb, [](double ci, double ri) { return std::clamp(ci, -ri, ri); }));
        add("objective + sum(inrange(X, -R, 1))", fit + sum(fun(kInRange, {X, negR, scalar(1.0)})), {},
            each(c, rb, [](double ci, double ri) { return std::clamp(ci, -ri, 1.0); }));
        add("objective + sum(maximum(X, R))", fit + sum(fun(kMaximum, {X, R})), {},
            each(c, rb, [](double ci, double ri) { return ci <= ri ? ci : std::max(ri, ci - 1.0); }));
        add("objective + sum(W .* huber(X - R, 1))", fit + sum(Wp * fun(kHuber, {X - R, scalar(1.0)})), {}, [&] {
            Vec xs(n);
            for (std::size_t i = 0; i < n; ++i) {
                // The least point of w huber(u - r, 1) + (u - c)^2 / 2.
                const double d = c[i] - rb[i], wi = wp[i];
                xs[i] = rb[i] + (std::fabs(d) <= 1.0 + wi ? d / (1.0 + wi) : d - wi * (d > 0 ? 1.0 : -1.0));
            }
            return xs;
        }());
    }
    return out;
}

// A variable y of a smaller shape against X's shape: every element of y
// pairs with the elements of X (or of the constant C) that it broadcasts
// to, its group.
std::vector<Case> variableCases() {
    std::vector<Case> out;
    const std::size_t n = countOf(kX);
    const Vec c = centre(n);
    for (const Shape& sh : shapes()) {
        const Dims yd = sh.dims;
        const std::size_t m = countOf(yd);
        Vec e(m);
        for (std::size_t g = 0; g < m; ++g) e[g] = 0.5 * static_cast<double>(g % 3) - 0.5;
        std::vector<double> groupSum(m, 0.0), groupSize(m, 0.0);
        for (std::size_t t = 0; t < n; ++t) {
            const std::size_t g = sourceIndex(yd, kX, t);
            groupSum[g] += c[t];
            groupSize[g] += 1.0;
        }
        // |y - C|^2 / 2 alone: each y_g is the mean of its group of C.
        Vec mean(m);
        for (std::size_t g = 0; g < m; ++g) mean[g] = groupSum[g] / groupSize[g];
        const Expr y = variable(0, yd);
        out.push_back({"|y - C|^2 / 2, y of " + sh.name.substr(2), {yd},
                       scalar(0.5) * sum(fun(kSquare, {y - constant(kX, c)})), {}, {mean}});
        // |X - C|^2 / 2 + |y - e|^2 / 2 + |X - y|^2 / 2: X_t = (c_t + y_g) / 2
        // and y_g = (e_g + sum of its group of c / 2) / (1 + its size / 2).
        Vec ys(m), xs(n);
        for (std::size_t g = 0; g < m; ++g) ys[g] = (e[g] + groupSum[g] / 2.0) / (1.0 + groupSize[g] / 2.0);
        for (std::size_t t = 0; t < n; ++t) xs[t] = (c[t] + ys[sourceIndex(yd, kX, t)]) / 2.0;
        const Expr X = variable(0, kX), yv = variable(1, yd);
        out.push_back({"|X - y|^2 / 2, y of " + sh.name.substr(2), {kX, yd},
                       halfDistance(X, kX, c) + halfDistance(yv, yd, e) + scalar(0.5) * sum(fun(kSquare, {X - yv})),
                       {},
                       {xs, ys}});
        // |y - e|^2 / 2 + sum(huber(y, B)) and + sum(abs(y - C)) with B and
        // C of X's shape: each y_g is the least point of its group's terms.
        const Vec big = positiveValues(n);
        const auto perGroup = [&](double (*term)(double u, double b)) {
            Vec best(m);
            for (std::size_t g = 0; g < m; ++g)
                best[g] = argminOn(
                    [&](double u) {
                        double v = 0.5 * (u - e[g]) * (u - e[g]);
                        for (std::size_t t = 0; t < n; ++t)
                            if (sourceIndex(yd, kX, t) == g) v += term(u, big[t]);
                        return v;
                    },
                    -20.0, 20.0);
            return best;
        };
        out.push_back({"|y - e|^2 / 2 + sum(huber(y, B)), y of " + sh.name.substr(2), {yd},
                       halfDistance(y, yd, e) + sum(fun(kHuber, {y, constant(kX, big)})), {},
                       {perGroup([](double u, double d) {
                           return std::fabs(u) <= d ? 0.5 * u * u : d * std::fabs(u) - 0.5 * d * d;
                       })}});
        out.push_back({"|y - e|^2 / 2 + sum(abs(y - B)), y of " + sh.name.substr(2), {yd},
                       halfDistance(y, yd, e) + sum(fun(kAbs, {y - constant(kX, big)})), {},
                       {perGroup([](double u, double b) { return std::fabs(u - b); })}});
    }
    return out;
}

TEST(ThreeDimBroadcastSolve, SmallerConstantsReachTheOptimumAsBuiltAndAfterAModelFileRoundTrip) {
    solveEveryCase(constantCases());
}

TEST(ThreeDimBroadcastSolve, SmallerVariablesReachTheOptimumAsBuiltAndAfterAModelFileRoundTrip) {
    solveEveryCase(variableCases());
}

// Shapes that do not broadcast against [2, 3, 4]: the kernels refuse them,
// and so does the model, with a shape code, when the expression is built.
TEST(ThreeDimBroadcastSolve, ShapesTheKernelsRefuseAreRefusedWhenBuilt) {
    for (const Dims& bad : std::vector<Dims>{{3}, {2}, {4, 3}, {2, 3}, {3, 2, 4}, {2, 2, 4}}) {
        SCOPED_TRACE(testing::PrintToString(bad));
        const Vec r(countOf(bad), 1.0);
        Tensor* a = nullptr;
        ASSERT_EQ(zorv_create_dense(&a, 3, kX.data(), Vec(countOf(kX), 0.0).data()), 0);
        const TensorPtr ta(a, zorv_destroy_tensor);
        EXPECT_EQ(zorv_tensor_binary_op(ta.get(), tensorOf(bad, r).get(), ZORV_OP_ADD), ZORV_SHAPE_MISMATCHED);

        Model s;
        int32_t x = -1, rc = -1, e = -1;
        ASSERT_EQ(zorv_add_var(s.m, 3, kX.data(), nullptr, 0, &x), 0);
        ASSERT_EQ(zorv_add_dense(s.m, static_cast<int32_t>(bad.size()), bad.data(), r.data(), &rc), 0);
        EXPECT_EQ(zorv_add_expr_sub(s.m, x, V, rc, D, &e), ZORV_SHAPE_MISMATCHED);
        EXPECT_EQ(zorv_add_expr_mul(s.m, rc, D, x, V, &e), ZORV_SHAPE_MISMATCHED);
        EXPECT_EQ(zorv_add_binary_fun(s.m, kHuber, x, V, rc, D, &e), ZORV_SHAPE_MISMATCHED);
        EXPECT_EQ(zorv_add_ternary_fun(s.m, kInRange, x, V, rc, D, rc, D, &e), ZORV_SHAPE_MISMATCHED);
    }
}

}  // namespace
