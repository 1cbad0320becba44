// Least-squares models whose residual multiplies a one-element variable (a
// scalar, [1] or [1, 1]) by a row of constants, or mixes such products with
// vector and matrix products, solve to the least-squares optimum worked out
// here from the model's own data.
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace {

constexpr int32_t kFunSquare = 109;

using Dims = std::vector<int32_t>;

int32_t sumOfSquares(SolveModel& s, int32_t residual) {
    return s.sum(s.unary(kFunSquare, residual, ZORV_KIND_E), ZORV_KIND_E);
}

struct ProductCase {
    const char* what;
    Dims x;      // shape of the one-element variable
    Dims a;      // shape of the constant row (1, 2, 3)
    bool matmul;  // x @ a, else x .* a
};

TEST(OneElementProductSolve, AOneElementVariableTimesARowOfConstantsSolves) {
    const ProductCase cases[] = {
        {"scalar .* [1, 3]", {}, {1, 3}, false}, {"[1] .* [1, 3]", {1}, {1, 3}, false},
        {"[1, 1] @ [1, 3]", {1, 1}, {1, 3}, true}, {"[1, 1] .* [1, 3]", {1, 1}, {1, 3}, false},
        {"scalar .* [3]", {}, {3}, false},        {"scalar .* [3, 1]", {}, {3, 1}, false},
        {"[1] .* [3]", {1}, {3}, false},
    };
    for (const ProductCase& c : cases) {
        SCOPED_TRACE(c.what);
        SolveModel s;
        const int32_t x = s.var(c.x);
        const int32_t a = s.dense(c.a, {1, 2, 3});
        const int32_t ax = c.matmul ? s.matmul(x, ZORV_KIND_V, a, ZORV_KIND_D) : s.mul(x, ZORV_KIND_V, a, ZORV_KIND_D);
        s.objective(sumOfSquares(s, s.sub(ax, ZORV_KIND_E, s.scalar(1.0), ZORV_KIND_D)));
        const SolveModel::Result r = s.optimize();
        ASSERT_EQ(r.code, 0) << r.message;
        ASSERT_EQ(r.status, 1) << r.message;
        // sum (x a_i - 1)^2 is least at x = sum a_i / sum a_i^2 = 6 / 14.
        const double v = s.values(x, 1)[0];
        EXPECT_NEAR(v, 6.0 / 14.0, 1e-5);
        const double atPoint = (v - 1) * (v - 1) + (2 * v - 1) * (2 * v - 1) + (3 * v - 1) * (3 * v - 1);
        // Within the default relative gap (1e-4) of the optimum.
        EXPECT_NEAR(r.objective, 3.0 - 36.0 / 14.0, 1e-4);
        EXPECT_NEAR(atPoint, 3.0 - 36.0 / 14.0, 1e-5);
    }
}

// ---- random least-squares trees ----

// r = t_1 + ... + t_m - b over the residual shape S (3 elements), each term
// a product of one variable and one constant; the test keeps the affine map
// r = A x - b of the whole model beside it (elements row-major, the
// variables' elements one after the other) to find the optimum itself.
struct Residual {
    Dims shape;
    Eigen::MatrixXd a;  // 3 x (all variable elements)
    Eigen::VectorXd b;
};

class RandomTree {
public:
    RandomTree(SolveModel& s, std::mt19937& rng) : s_(s), rng_(rng) {}

    Residual build() {
        const Dims shapes[] = {{3}, {1, 3}, {3, 1}};
        res_.shape = shapes[pick(3)];
        const int terms = 1 + pick(3);
        int32_t sum = -1;
        for (int k = 0; k < terms; ++k) {
            const int32_t t = term();
            sum = sum < 0 ? t : s_.add(sum, ZORV_KIND_E, t, ZORV_KIND_E);
        }
        std::vector<double> b = numbers(3);
        res_.b = Eigen::Map<Eigen::VectorXd>(b.data(), 3);
        residual = s_.sub(sum, ZORV_KIND_E, s_.dense(res_.shape, b), ZORV_KIND_D);
        res_.a = Eigen::MatrixXd::Zero(3, columns_);
        for (const Block& blk : blocks_) res_.a.middleCols(blk.first, blk.map.cols()) = blk.map;
        return res_;
    }

    int32_t residual = -1;
    std::vector<std::pair<int32_t, int>> variables;  // (index, elements)

private:
    struct Block {
        int first;
        Eigen::MatrixXd map;  // 3 x the variable's elements
    };

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    std::vector<double> numbers(std::size_t n) {
        std::uniform_real_distribution<double> u(-2.0, 2.0);
        std::vector<double> v(n);
        for (double& e : v) e = u(rng_);
        return v;
    }
    int32_t newVariable(const Dims& dims, int elements, Eigen::MatrixXd map) {
        const int32_t x = s_.var(dims);
        variables.emplace_back(x, elements);
        blocks_.push_back({columns_, std::move(map)});
        columns_ += elements;
        return x;
    }

    // One term of the residual's shape.
    int32_t term() {
        const Dims oneElement[] = {{}, {1}, {1, 1}};
        const bool row = res_.shape == Dims{1, 3}, column = res_.shape == Dims{3, 1};
        switch (pick(4)) {
            case 0: {  // a one-element variable times constants of S
                std::vector<double> c = numbers(3);
                const Dims xd = oneElement[pick(3)];
                const int32_t x = newVariable(xd, 1, Eigen::Map<Eigen::MatrixXd>(c.data(), 3, 1));
                const int32_t k = s_.dense(res_.shape, c);
                return pick(2) ? s_.mul(x, ZORV_KIND_V, k, ZORV_KIND_D) : s_.mul(k, ZORV_KIND_D, x, ZORV_KIND_V);
            }
            case 1: {  // a variable of S times constants of S, element by element
                std::vector<double> c = numbers(3);
                const int32_t x = newVariable(res_.shape, 3, Eigen::Map<Eigen::VectorXd>(c.data(), 3).asDiagonal());
                return s_.mul(x, ZORV_KIND_V, s_.dense(res_.shape, c), ZORV_KIND_D);
            }
            case 2:
                if (row) {  // [1, 1] @ a row of three constants
                    std::vector<double> c = numbers(3);
                    const int32_t x = newVariable({1, 1}, 1, Eigen::Map<Eigen::MatrixXd>(c.data(), 3, 1));
                    return s_.matmul(x, ZORV_KIND_V, s_.dense({1, 3}, c), ZORV_KIND_D);
                }
                [[fallthrough]];
            default: {  // a 3 x 3 matrix times a vector, or a row times the matrix
                std::vector<double> c = numbers(9);
                const Eigen::MatrixXd m = Eigen::Map<Eigen::Matrix<double, 3, 3, Eigen::RowMajor>>(c.data());
                const int32_t k = s_.dense({3, 3}, c);
                if (row) {
                    const int32_t x = newVariable({1, 3}, 3, m.transpose());
                    return s_.matmul(x, ZORV_KIND_V, k, ZORV_KIND_D);
                }
                const int32_t x = newVariable(column ? Dims{3, 1} : Dims{3}, 3, m);
                return s_.matmul(k, ZORV_KIND_D, x, ZORV_KIND_V);
            }
        }
    }

    SolveModel& s_;
    std::mt19937& rng_;
    Residual res_;
    std::vector<Block> blocks_;
    int columns_ = 0;
};

TEST(OneElementProductSolve, RandomLeastSquaresTreesReachTheirOptimum) {
    std::mt19937 rng(20261217);
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE("tree " + std::to_string(trial));
        SolveModel s;
        RandomTree tree(s, rng);
        const Residual res = tree.build();
        s.objective(sumOfSquares(s, tree.residual));
        const SolveModel::Result r = s.optimize();
        ASSERT_EQ(r.code, 0) << r.message;
        ASSERT_EQ(r.status, 1) << r.message;
        const Eigen::VectorXd best = res.a.completeOrthogonalDecomposition().solve(res.b);
        const double optimum = (res.a * best - res.b).squaredNorm();
        std::vector<double> point;
        for (const auto& [x, n] : tree.variables) {
            const std::vector<double> v = s.values(x, static_cast<std::size_t>(n));
            point.insert(point.end(), v.begin(), v.end());
        }
        const Eigen::VectorXd xv = Eigen::Map<const Eigen::VectorXd>(point.data(), static_cast<Eigen::Index>(point.size()));
        const double atPoint = (res.a * xv - res.b).squaredNorm();
        EXPECT_NEAR(atPoint, optimum, 1e-4 * (1.0 + optimum));
        EXPECT_NEAR(r.objective, optimum, 1e-4 * (1.0 + optimum));
    }
}

}  // namespace
