// Element sums of products of two affine forms, of affine forms with a
// smaller operand broadcast over them, and squares of such forms, solved end
// to end through the exported interface against optima worked out here from
// the optimality conditions.
//
// The products: min 1/2 ||X - A||^2 + 1/2 ||Y - B||^2 + sum(weights .* X' .* Y')
// for X a 2 x 3 variable and X', Y' arrangements of X and Y (transposes,
// slices, reshapes) whose elements meet in pairs.  A pair (x, y) of weight
// w (|w| < 1, so the model is convex) is least where x - a + w y = 0 and
// y - b + w x = 0; an element in no pair is least at its own data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace {

constexpr int32_t kFunSquare = 109;
constexpr double kTol = 1e-4;

int32_t transposed(SolveModel& s, int32_t ref, int32_t kind) {
    int32_t t = -1;
    EXPECT_EQ(zorv_add_expr_trans(s.m, ref, kind, &t), 0);
    return t;
}

int32_t reshaped(SolveModel& s, int32_t ref, int32_t kind, std::vector<int32_t> dims) {
    int32_t r = -1;
    EXPECT_EQ(zorv_add_expr_reshape(s.m, ref, kind, static_cast<int32_t>(dims.size()), dims.data(), &r), 0);
    return r;
}

// A unit-step slice; a stop of -1 drops the axis.
int32_t sliced(SolveModel& s, int32_t ref, int32_t kind, std::vector<int32_t> starts, std::vector<int32_t> stops) {
    const std::vector<int32_t> steps(starts.size(), 1);
    int32_t r = -1;
    EXPECT_EQ(zorv_add_expr_slice(s.m, ref, kind, static_cast<int32_t>(starts.size()), starts.data(), stops.data(),
                                  steps.data(), &r),
              0);
    return r;
}

// 1/2 sum(square(v - c)) for a variable v.
int32_t halfDistance(SolveModel& s, int32_t v, std::vector<int32_t> dims, const std::vector<double>& c) {
    const int32_t d = s.sub(v, ZORV_KIND_V, s.dense(std::move(dims), c), ZORV_KIND_D);
    return s.mul(s.scalar(0.5), ZORV_KIND_D, s.sum(s.unary(kFunSquare, d, ZORV_KIND_E), ZORV_KIND_E), ZORV_KIND_E);
}

// ---- products of two forms ----

// X is 2 x 3 and Y has `yDims`, both row-major.
const std::vector<double> kA = {1.5, -2.0, 0.3, 3.0, -0.4, 2.5};
const std::vector<double> kB = {-1.0, 0.5, 2.0, -0.3, 1.2, 0.8};

// An element of X, one of Y, and the weight of their product.
struct Pair {
    int x;
    int y;
    double w;
};

struct ProductCase {
    const char* what;
    std::vector<int32_t> yDims;
    // The cross term built on the variables x and y.
    std::function<int32_t(SolveModel&, int32_t, int32_t)> cross;
    std::vector<Pair> pairs;
};

// Element (i, j) of a row-major matrix with `cols` columns.
int at(int i, int j, int cols) { return i * cols + j; }

// Every element of X with the element of Y in the same row-major place, or
// (transposed) at (j, i) of a 3 x 2 Y; weights row-major over X.
std::vector<Pair> allPairs(const std::vector<double>& w, bool transposedY) {
    std::vector<Pair> out;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            out.push_back(
                {at(i, j, 3), transposedY ? at(j, i, 2) : at(i, j, 3), w[static_cast<std::size_t>(at(i, j, 3))]});
    return out;
}

const std::vector<double> kW23 = {0.5, -0.25, 0.75, 0.1, -0.6, 0.3};

std::vector<ProductCase> productCases() {
    const double r[3] = {0.5, -0.4, 0.25};  // a [1, 3] or [3] weight
    const double c[2] = {0.6, -0.3};        // a [2, 1] weight
    std::vector<double> rowWeights, colWeights;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) {
            rowWeights.push_back(r[j]);
            colWeights.push_back(c[i]);
        }
    const auto E = ZORV_KIND_E, V = ZORV_KIND_V, D = ZORV_KIND_D;
    return {
        {"sum(0.5 .* (X .* Y))", {2, 3},
         [=](SolveModel& s, int32_t x, int32_t y) {
             return s.sum(s.mul(s.scalar(0.5), D, s.mul(x, V, y, V), E), E);
         },
         allPairs(std::vector<double>(6, 1.0 / 2), false)},
        {"sum(W .* X .* Y)", {2, 3},
         [=](SolveModel& s, int32_t x, int32_t y) {
             return s.sum(s.mul(s.mul(s.dense({2, 3}, kW23), D, x, V), E, y, V), E);
         },
         allPairs(kW23, false)},
        {"sum(W [1, 3] .* X .* Y)", {2, 3},
         [=](SolveModel& s, int32_t x, int32_t y) {
             return s.sum(s.mul(s.mul(s.dense({1, 3}, {r[0], r[1], r[2]}), D, x, V), E, y, V), E);
         },
         allPairs(rowWeights, false)},
        {"sum(X .* (W [2, 1] .* Y))", {2, 3},
         [=](SolveModel& s, int32_t x, int32_t y) {
             return s.sum(s.mul(x, V, s.mul(s.dense({2, 1}, {c[0], c[1]}), D, y, V), E), E);
         },
         allPairs(colWeights, false)},
        {"sum(W [3] .* X .* Y.T)", {3, 2},
         [=](SolveModel& s, int32_t x, int32_t y) {
             return s.sum(s.mul(s.mul(s.dense({3}, {r[0], r[1], r[2]}), D, x, V), E, transposed(s, y, V), E), E);
         },
         allPairs(rowWeights, true)},
        {"sum(W .* reshape(Y, [2, 3]) .* X)", {3, 2},
         [=](SolveModel& s, int32_t x, int32_t y) {
             const int32_t yr = reshaped(s, y, V, {2, 3});
             return s.sum(s.mul(s.mul(s.dense({2, 3}, kW23), D, yr, E), E, x, V), E);
         },
         allPairs(kW23, false)},
        {"sum(w [3] .* X[1, :] .* Y[:, 0])", {3, 2},
         [=](SolveModel& s, int32_t x, int32_t y) {
             const int32_t row = sliced(s, x, V, {1, 0}, {-1, 3});
             const int32_t col = sliced(s, y, V, {0, 0}, {3, -1});
             return s.sum(s.mul(s.mul(s.dense({3}, {r[0], r[1], r[2]}), D, row, E), E, col, E), E);
         },
         {{at(1, 0, 3), at(0, 0, 2), r[0]}, {at(1, 1, 3), at(1, 0, 2), r[1]}, {at(1, 2, 3), at(2, 0, 2), r[2]}}},
    };
}

TEST(ElementProductSolve, TwoFormsMultipliedElementByElementPairTheElementsTheyStandFor) {
    for (const ProductCase& k : productCases()) {
        SCOPED_TRACE(k.what);
        SolveModel s;
        const int32_t x = s.var({2, 3});
        const int32_t y = s.var(k.yDims);
        const int32_t fit = s.add(halfDistance(s, x, {2, 3}, kA), ZORV_KIND_E, halfDistance(s, y, k.yDims, kB),
                                  ZORV_KIND_E);
        s.objective(s.add(fit, ZORV_KIND_E, k.cross(s, x, y), ZORV_KIND_E));
        const SolveModel::Result res = s.optimize();
        ASSERT_EQ(res.code, 0) << res.message;
        ASSERT_EQ(res.status, 1) << res.message;
        // The optimum: each element at its data unless it is in a pair.
        std::vector<double> xs = kA, ys = kB;
        for (const Pair& p : k.pairs) {
            const double a = kA[static_cast<std::size_t>(p.x)], b = kB[static_cast<std::size_t>(p.y)];
            const double d = 1.0 - p.w * p.w;
            xs[static_cast<std::size_t>(p.x)] = (a - p.w * b) / d;
            ys[static_cast<std::size_t>(p.y)] = (b - p.w * a) / d;
        }
        double optimum = 0.0;
        for (std::size_t e = 0; e < 6; ++e)
            optimum += 0.5 * (xs[e] - kA[e]) * (xs[e] - kA[e]) + 0.5 * (ys[e] - kB[e]) * (ys[e] - kB[e]);
        for (const Pair& p : k.pairs)
            optimum += p.w * xs[static_cast<std::size_t>(p.x)] * ys[static_cast<std::size_t>(p.y)];
        const std::vector<double> xv = s.values(x, 6), yv = s.values(y, 6);
        for (std::size_t e = 0; e < 6; ++e) {
            EXPECT_NEAR(xv[e], xs[e], kTol) << "X element " << e;
            EXPECT_NEAR(yv[e], ys[e], kTol) << "Y element " << e;
        }
        EXPECT_NEAR(res.objective, optimum, kTol);
    }
}

// ---- a smaller operand broadcast over a matrix ----

// min 1/2 ||y - c||^2 + sum(C + y) for C of 3 x 2 and y of two elements
// (a [2] or [1, 2] variable repeated over the three rows): each element of
// y counts three times, so y = c - 3.
TEST(ElementProductSolve, AnElementSumCountsABroadcastVariableOncePerRowItCovers) {
    const std::vector<double> c = {0.5, -1.5};
    const std::vector<double> C = {1, 2, 3, 4, 5, 6};
    for (const std::vector<int32_t>& dims : {std::vector<int32_t>{2}, std::vector<int32_t>{1, 2}}) {
        SCOPED_TRACE(dims.size() == 1 ? "y [2]" : "y [1, 2]");
        SolveModel s;
        const int32_t y = s.var(dims);
        const int32_t spread = s.sum(s.add(s.dense({3, 2}, C), ZORV_KIND_D, y, ZORV_KIND_V), ZORV_KIND_E);
        s.objective(s.add(halfDistance(s, y, dims, c), ZORV_KIND_E, spread, ZORV_KIND_E));
        const SolveModel::Result res = s.optimize();
        ASSERT_EQ(res.code, 0) << res.message;
        ASSERT_EQ(res.status, 1) << res.message;
        const std::vector<double> v = s.values(y, 2);
        double optimum = 21.0;  // sum(C)
        for (std::size_t j = 0; j < 2; ++j) {
            EXPECT_NEAR(v[j], c[j] - 3.0, kTol) << "element " << j;
            optimum += 0.5 * 9.0 + 3.0 * (c[j] - 3.0);
        }
        EXPECT_NEAR(res.objective, optimum, kTol);
    }
}

// min 1/2 ||X - A||^2 + sum(G .* (M @ (X + c))) for a square X and c of
// [2]: X is least at A - M.T G whatever c is, and c runs along each row of
// X + c, adding sum(G .* (M @ C)) with C(i, j) = c(j) to the optimum.
TEST(ElementProductSolve, AVectorAddedToASquareMatrixRunsAlongItsRows) {
    const std::vector<double> c = {1.0, -2.0};
    const std::vector<double> A = {0.5, 1.5, -1.0, 2.0};
    const std::vector<double> M = {1.0, 2.0, -1.0, 0.5};
    const std::vector<double> G = {0.25, 1.0, 2.0, 0.5};
    SolveModel s;
    const int32_t x = s.var({2, 2});
    const int32_t shifted = s.add(x, ZORV_KIND_V, s.dense({2}, c), ZORV_KIND_D);
    const int32_t mixed = s.matmul(s.dense({2, 2}, M), ZORV_KIND_D, shifted, ZORV_KIND_E);
    const int32_t weighted = s.sum(s.mul(s.dense({2, 2}, G), ZORV_KIND_D, mixed, ZORV_KIND_E), ZORV_KIND_E);
    s.objective(s.add(halfDistance(s, x, {2, 2}, A), ZORV_KIND_E, weighted, ZORV_KIND_E));
    const SolveModel::Result res = s.optimize();
    ASSERT_EQ(res.code, 0) << res.message;
    ASSERT_EQ(res.status, 1) << res.message;
    auto m = [&](int i, int j) { return M[static_cast<std::size_t>(i * 2 + j)]; };
    auto g = [&](int i, int j) { return G[static_cast<std::size_t>(i * 2 + j)]; };
    const std::vector<double> v = s.values(x, 4);
    double optimum = 0.0;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            // (M.T G)(i, j), the gradient of the product term.
            const double d = m(0, i) * g(0, j) + m(1, i) * g(1, j);
            const std::size_t e = static_cast<std::size_t>(i * 2 + j);
            EXPECT_NEAR(v[e], A[e] - d, kTol) << "element (" << i << ", " << j << ")";
            // 1/2 d^2 + d (A - d) + G(i, j) (M @ C)(i, j).
            optimum += 0.5 * d * d + d * (A[e] - d) + g(i, j) * (m(i, 0) + m(i, 1)) * c[static_cast<std::size_t>(j)];
        }
    EXPECT_NEAR(res.objective, optimum, kTol);
}

// min sum(square(X + c)) + 1/2 ||X - A||^2 for c smaller than X and
// broadcast over it (a [n] or [1, n] row, an [m, 1] column, 0-d): each
// element is least at (A(i, j) - 2 c(i, j)) / 3 with c(i, j) the element of
// c it reads.
TEST(ElementProductSolve, ASquareOfAFormShiftedByABroadcastConstantShiftsEveryElementByItsOwnPart) {
    struct Case {
        const char* what;
        std::vector<int32_t> xDims;
        std::vector<int32_t> cDims;
        std::vector<double> c;
    };
    const Case cases[] = {
        {"X [2, 3] + c [3]", {2, 3}, {3}, {1.0, -2.0, 0.5}},
        {"X [2, 3] + c [1, 3]", {2, 3}, {1, 3}, {1.0, -2.0, 0.5}},
        {"X [2, 3] + c [2, 1]", {2, 3}, {2, 1}, {1.5, -0.5}},
        {"X [2, 3] + c", {2, 3}, {}, {0.75}},
        {"X [2, 2] + c [2]", {2, 2}, {2}, {1.0, -2.0}},
        {"X [2, 2] + c [2, 1]", {2, 2}, {2, 1}, {1.0, -2.0}},
    };
    const std::vector<double> A = {0.5, 1.5, -1.0, 2.0, -0.3, 0.9};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const int rows = k.xDims[0], cols = k.xDims[1];
        const std::vector<double> a(A.begin(), A.begin() + rows * cols);
        SolveModel s;
        const int32_t x = s.var(k.xDims);
        const int32_t shifted = s.add(x, ZORV_KIND_V, s.dense(k.cDims, k.c), ZORV_KIND_D);
        const int32_t squares = s.sum(s.unary(kFunSquare, shifted, ZORV_KIND_E), ZORV_KIND_E);
        s.objective(s.add(squares, ZORV_KIND_E, halfDistance(s, x, k.xDims, a), ZORV_KIND_E));
        const SolveModel::Result res = s.optimize();
        ASSERT_EQ(res.code, 0) << res.message;
        ASSERT_EQ(res.status, 1) << res.message;
        const std::vector<double> v = s.values(x, a.size());
        double optimum = 0.0;
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j) {
                // The element of c that (i, j) reads: trailing axes aligned,
                // extents of 1 repeated.
                const bool column = k.cDims.size() == 2 && k.cDims[1] == 1;
                const std::size_t ce = k.c.size() == 1 ? 0 : static_cast<std::size_t>(column ? i : j);
                const std::size_t e = static_cast<std::size_t>(i * cols + j);
                const double want = (a[e] - 2.0 * k.c[ce]) / 3.0;
                EXPECT_NEAR(v[e], want, kTol) << "element (" << i << ", " << j << ")";
                optimum += (want + k.c[ce]) * (want + k.c[ce]) + 0.5 * (want - a[e]) * (want - a[e]);
            }
        EXPECT_NEAR(res.objective, optimum, kTol);
    }
}

}  // namespace
