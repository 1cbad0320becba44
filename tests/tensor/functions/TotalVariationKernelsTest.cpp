/*
 * Checks total variation of vectors (id 302, with weights and an order) and of matrices (id 223,
 * with an order) against values worked out by hand. The helper tv makes the call, verifies the
 * code and the form of the result, and returns the single number for the test to compare. Other
 * tests pin down which orders and weights are refused, and how sparse arguments with unordered or
 * repeated indices are read.
 */
#include <cmath>
#include <random>

#include "KernelTestUtil.h"

namespace {

using namespace kerneltest;

double tv(int32_t id, std::vector<Tensor*> args, int32_t expectCode = OKAY) {
    // The marker shows that a refused call left the result alone. If a call fails unexpectedly and
    // leaves it there, -99 is returned, which matches no expected value.
    Tensor out = scalar(-99);
    EXPECT_EQ(evalFn(id, std::move(args), out), expectCode);
    if (expectCode != OKAY) {
        EXPECT_EQ(elements(out), (Values{-99}));
        return 0;
    }
    EXPECT_TRUE(out.isDense());
    EXPECT_EQ(out.ndim(), 0);
    return elements(out)[0];
}

TEST(TotalVariationKernels, Tv1d) {
    Tensor x = dense({3}, {1, 3, 2}), one = scalar(1), two = scalar(2), w = dense({2}, {2, 1});
    // The differences of (1, 3, 2) are 2 and -1. Order 1 adds their sizes, 3, and order 2 takes
    // the root of 4 + 1. Weights (2, 1) give 2 * 2 + 1 * 1 = 5, and a lone weight of 3 applies to
    // both, giving 9.
    EXPECT_EQ(tv(302, {&x, &one, &one}), 3.0);
    EXPECT_NEAR(tv(302, {&x, &one, &two}), std::sqrt(5.0), 1e-15);
    EXPECT_EQ(tv(302, {&x, &w, &one}), 5.0);
    Tensor wOne = dense({1}, {3});
    EXPECT_EQ(tv(302, {&x, &wOne, &one}), 9.0);
    Tensor s = sparse({5}, {2}, {4.0});
    // The single stored 4 lies between implicit zeros, so it counts once going up and once coming
    // down.
    EXPECT_EQ(tv(302, {&s, &one, &one}), 8.0);
    Tensor ws = sparse({2}, {1}, {1.0});
    EXPECT_EQ(tv(302, {&x, &ws, &one}), 1.0);
}

TEST(TotalVariationKernels, Tv1dErrors) {
    // 3e9 is a whole number but exceeds the 32-bit signed range; 1.5 is refused here, not rounded.
    Tensor x = dense({3}, {1, 3, 2}), one = scalar(1), half = scalar(1.5), minus = scalar(-1),
           nan = scalar(std::nan("")), huge = scalar(3e9), m = dense({2, 2}, {1, 2, 3, 4});
    tv(302, {&x, &one, &half}, BAD_ARG_TYPE);
    tv(302, {&x, &one, &minus}, BAD_ARG_TYPE);
    tv(302, {&x, &one, &nan}, BAD_ARG_TYPE);
    tv(302, {&x, &one, &huge}, BAD_ARG_TYPE);
    tv(302, {&m, &one, &one}, SHAPE_MISMATCHED);
    Tensor big = dense({3}, {0, 1e300, -1e300}), two = scalar(2);
    // The difference 1e300 is finite, but its square overflows.
    tv(302, {&big, &one, &two}, ALGEBRAIC_ERROR);
}

TEST(TotalVariationKernels, Tv2dWorkedValues) {
    Tensor x = dense({2, 2}, {1, 2, 3, 5});
    Tensor xs = toSparse(x);
    Tensor one = scalar(1), two = scalar(2), p17 = scalar(1.7), three = scalar(3);
    for (Tensor* t : {&x, &xs}) {
        // Order 1 adds the horizontal steps 1 and 2 and the vertical steps 2 and 3. Order 2 has
        // one term, from the top left element with its right and lower neighbours: the root of 1 +
        // 4.
        EXPECT_EQ(tv(223, {t, &one}), 8.0);
        EXPECT_NEAR(tv(223, {t, &two}), std::sqrt(5.0), 1e-15);
        // Unlike id 302, this one accepts a fractional order and drops the fraction, so 1.7 acts
        // as 1.
        EXPECT_EQ(tv(223, {t, &p17}), 8.0);
        tv(223, {t, &three}, BAD_ARG_TYPE);
    }
    Tensor row = dense({1, 5}, {1, 5, 2, 8, 3});
    // With a single row no element has a lower neighbour, so order 2 has no terms.
    EXPECT_EQ(tv(223, {&row, &two}), 0.0);
    EXPECT_EQ(tv(223, {&row, &one}), 4.0 + 3 + 6 + 5);
    Tensor empty = dense({0, 4}, {});
    EXPECT_EQ(tv(223, {&empty, &one}), 0.0);
    Tensor v = dense({4}, {1, 2, 3, 4});
    tv(223, {&v, &one}, SHAPE_MISMATCHED);
    Tensor nan = scalar(std::nan("")), big = scalar(1e20);
    tv(223, {&x, &nan}, BAD_ARG_TYPE);
    tv(223, {&x, &big}, BAD_ARG_TYPE);
}

TEST(TotalVariationKernels, Tv2dOfASparseCentre) {
    Tensor x = sparse({3, 3}, {4}, {1.0});
    Tensor one = scalar(1), two = scalar(2);
    EXPECT_EQ(tv(223, {&x, &one}), 4.0);
    // The elements above and left of the centre contribute 1 each, and the centre itself
    // contributes the root of 1 + 1.
    EXPECT_NEAR(tv(223, {&x, &two}), 2.0 + std::sqrt(2.0), 1e-15);
}

TEST(TotalVariationKernels, Tv2dSparseWalkAgreesWithTheDenseOne) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-3, 3);
    std::bernoulli_distribution keep(0.3);
    const int r = 9, c = 13;
    Values v(r * c, 0.0);
    for (double& e : v)
        if (keep(rng)) e = u(rng);
    Tensor x = dense({r, c}, v);
    Tensor xs = toSparse(x);
    for (double p : {1.0, 2.0}) {
        Tensor pt = scalar(p);
        // Compared within a tolerance, since adding the same terms in another order can round
        // differently.
        EXPECT_NEAR(tv(223, {&x, &pt}), tv(223, {&xs, &pt}), 1e-10) << p;
    }
}

TEST(TotalVariationKernels, Tv1dRefusesWeightsWithoutElements) {
    // (0, 5) broadcasts with the five differences under a lax rule, but
    // holds no weight to read.
    Tensor x = dense({6}, {1, 2, 4, 8, 16, 32}), one = scalar(1);
    std::vector<Tensor> weights;
    weights.push_back(dense({0, 5}, {}));
    weights.push_back(sparse({0, 5}, {}, {}));
    weights.push_back(dense({0, 1}, {}));
    weights.push_back(dense({0}, {}));
    for (Tensor& w : weights) {
        tv(302, {&x, &w, &one}, SHAPE_MISMATCHED);
        TensorShape shape;
        // The shape rule must refuse on its own too, so that both entry points give the same
        // answer.
        EXPECT_EQ(functionShape(302, {&x.shape(), &w.shape(), &one.shape()}, shape), SHAPE_MISMATCHED);
    }
    // Without differences no weight is needed.
    Tensor single = dense({1}, {5}), none = dense({0}, {});
    EXPECT_EQ(tv(302, {&single, &none, &one}), 0.0);
}

TEST(TotalVariationKernels, OrdersReadTheLogicalFirstElement) {
    Tensor x = dense({2, 2}, {1, 2, 3, 5});
    // Stored out of order: element 0 is 2 (isotropic), the first stored is 1.
    Tensor p = sparse({2}, {1, 0}, {1.0, 2.0});
    // Taking the first stored value as the order would give 8 instead.
    EXPECT_NEAR(tv(223, {&x, &p}), std::sqrt(5.0), 1e-15);
    // [[0], [1]]: element 0 is 0, refused as an order in either storage.
    Tensor zeroFirst = dense({2, 1}, {0, 1});
    Tensor zeroFirstSparse = toSparse(zeroFirst);
    tv(223, {&x, &zeroFirst}, BAD_ARG_TYPE);
    tv(223, {&x, &zeroFirstSparse}, BAD_ARG_TYPE);
    // A tv1d order stored twice at index 0 is the sum of the two.
    Tensor v = dense({3}, {1, 3, 2}), w = scalar(1);
    Tensor twice = sparse({}, {0, 0}, {1.0, 1.0});
    // Using just one of the two stored values would mean order 1 and a result of 3.
    EXPECT_NEAR(tv(302, {&v, &w, &twice}), std::sqrt(5.0), 1e-15);
}

TEST(TotalVariationKernels, Tv2dRefusesAnOrderWithoutElements) {
    Tensor x = dense({2, 2}, {1, 2, 3, 5});
    std::vector<Tensor> orders;
    orders.push_back(dense({0}, {}));
    // Has two rows but still no element 0 that could serve as the order.
    orders.push_back(sparse({2, 0}, {}, {}));
    for (Tensor& p : orders) {
        tv(223, {&x, &p}, SHAPE_MISMATCHED);
        TensorShape shape;
        EXPECT_EQ(functionShape(223, {&x.shape(), &p.shape()}, shape), SHAPE_MISMATCHED);
    }
}

TEST(TotalVariationKernels, RepeatedSparseIndicesAreSummed) {
    // x = (0, 3, 0) stored as 1 + 2 at index 1.
    Tensor x = sparse({3}, {1, 1}, {1.0, 2.0}), one = scalar(1);
    // The steps are 3 up and 3 down; keeping only the last stored value would give 4.
    EXPECT_EQ(tv(302, {&x, &one, &one}), 6.0);
    Tensor m = sparse({1, 3}, {1, 1}, {1.0, 2.0});
    EXPECT_EQ(tv(223, {&m, &one}), 6.0);
}

}  // namespace
