/*
 * Tests the built-ins that reduce a tensor to a scalar, or a stack to one value per matrix: sum,
 * max, min, the norms, vapnik and log_det. All of them are evaluated by id through the registry.
 * Much of it runs the same values through dense and sparse storage and expects the same answer,
 * including for implicit zeros, repeated indices, NaN, infinity and values whose squares overflow.
 * Empty inputs and refused shapes are covered too.
 */
#include <cfloat>
#include <cmath>

#include "KernelTestUtil.h"

namespace {

using namespace kerneltest;

// Evaluates a built-in and returns its single value, after checking that the result is dense and
// has no dimensions. The checks are EXPECT and not ASSERT because GoogleTest's fatal assertions
// can only be used in functions returning void.
double evalScalar(int32_t id, std::vector<Tensor*> args) {
    Tensor out;
    EXPECT_EQ(evalFn(id, std::move(args), out), OKAY) << id;
    EXPECT_TRUE(out.isDense());
    EXPECT_EQ(out.ndim(), 0);
    return elements(out)[0];
}

TEST(ReductionKernels, SumMaxMin) {
    Tensor five = scalar(5);
    EXPECT_EQ(evalScalar(111, {&five}), 5.0);
    // The sum 2e-17 is below the cut-off for tiny results and comes back as exactly 0.
    Tensor tiny = dense({2}, {1e-17, 1e-17});
    EXPECT_EQ(evalScalar(111, {&tiny}), 0.0);
    Tensor s = sparse({1000}, {10, 900}, {1.5, 2.5});
    EXPECT_EQ(evalScalar(111, {&s}), 4.0);
    // Elements 0 and 2 are not stored but count as 0, so the maximum is 0 even though the only
    // stored value is negative.
    Tensor oneNegative = sparse({3}, {1}, {-2.0});
    EXPECT_EQ(evalScalar(118, {&oneNegative}), 0.0);
    EXPECT_EQ(evalScalar(119, {&oneNegative}), -2.0);
    // Every position is stored, so there is no implicit zero to take part and the maximum stays
    // negative.
    Tensor allStored = sparse({2}, {0, 1}, {-3.0, -2.0});
    EXPECT_EQ(evalScalar(118, {&allStored}), -2.0);
    Tensor d = dense({2}, {3, 0});
    EXPECT_EQ(evalScalar(119, {&d}), 0.0);
    // Without elements the results are the limits of the double range, the neutral starting values
    // of a maximum and a minimum.
    Tensor empty = dense({0}, {});
    EXPECT_EQ(evalScalar(118, {&empty}), -DBL_MAX);
    EXPECT_EQ(evalScalar(119, {&empty}), DBL_MAX);
}

TEST(ReductionKernels, MatrixNormsDenseAndSparseAgree) {
    Tensor m = dense({2, 2}, {1, -2, 3, 4});
    Tensor ms = toSparse(m);
    // Singular values of [[1, -2], [3, 4]]: sqrt(15 +- sqrt(125)).
    const double s1 = std::sqrt(15 + std::sqrt(125.0)), s2 = std::sqrt(15 - std::sqrt(125.0));
    for (Tensor* t : {&m, &ms}) {
        // Norm 1 is the largest column sum of magnitudes: 1 + 3 = 4 and 2 + 4 = 6.
        EXPECT_NEAR(evalScalar(103, {t}), 6.0, 1e-12);
        // The infinity norm is the largest row sum of magnitudes: 1 + 2 = 3 and 3 + 4 = 7.
        EXPECT_NEAR(evalScalar(116, {t}), 7.0, 1e-12);
        // The squares 1 + 4 + 9 + 16 add up to 30.
        EXPECT_NEAR(evalScalar(105, {t}), std::sqrt(30.0), 1e-12);
        EXPECT_NEAR(evalScalar(117, {t}), std::sqrt(30.0), 1e-12);
        EXPECT_NEAR(evalScalar(104, {t}), s1, 1e-12);
        EXPECT_NEAR(evalScalar(121, {t}), s1 + s2, 1e-12);
    }
}

TEST(ReductionKernels, VectorNorms) {
    // For a vector the norms are the sum of magnitudes, 3 + 4 = 7, the largest magnitude, 4, and
    // the Euclidean length, 5.
    Tensor v = dense({2}, {3, -4});
    Tensor vs = toSparse(v);
    for (Tensor* t : {&v, &vs}) {
        EXPECT_EQ(evalScalar(103, {t}), 7.0);
        EXPECT_EQ(evalScalar(116, {t}), 4.0);
        EXPECT_EQ(evalScalar(104, {t}), 5.0);
        EXPECT_EQ(evalScalar(117, {t}), 5.0);
    }
    Tensor minusTwo = scalar(-2);
    EXPECT_EQ(evalScalar(104, {&minusTwo}), 2.0);
}

TEST(ReductionKernels, NuclearNormOfAVectorIsThatOfARow) {
    // A single row has one singular value, its Euclidean length, so the nuclear norm is 5 and not
    // the sum 7.
    Tensor v = dense({2}, {3, 4});
    Tensor vs = toSparse(v);
    EXPECT_NEAR(evalScalar(121, {&v}), 5.0, 1e-12);
    EXPECT_NEAR(evalScalar(121, {&vs}), 5.0, 1e-12);
    Tensor empty = dense({0}, {});
    EXPECT_EQ(evalScalar(121, {&empty}), 0.0);
}

TEST(ReductionKernels, StacksGiveOneNormPerMatrix) {
    // The column sums are 4 and 6 in the first matrix, 0 and 5 in the second.
    Tensor stack = dense({2, 2, 2}, {1, -2, 3, 4, 0, 0, 0, 5});
    Tensor out;
    ASSERT_EQ(evalFn(103, {&stack}, out), OKAY);
    EXPECT_EQ(dimsOf(out), (Dims{2}));
    EXPECT_EQ(elements(out), (Values{6, 5}));
    // Only the second matrix [[0, 2], [-3, 0]] holds entries.
    Tensor secondOnly = sparse({2, 2, 2}, {5, 6}, {2.0, -3.0});
    for (int32_t id : {103, 104, 105, 116, 121}) {
        ASSERT_EQ(evalFn(id, {&secondOnly}, out), OKAY) << id;
        EXPECT_TRUE(out.isDense());
        EXPECT_EQ(dimsOf(out), (Dims{2}));
        const Values e = elements(out);
        // The matrix without entries must still get its own place in the result, with norm 0.
        EXPECT_EQ(e[0], 0.0) << id;
        EXPECT_GT(e[1], 0.0) << id;
    }
    Tensor eps = scalar(1);
    // Vapnik is the norm minus epsilon, but not below 0: the zero matrix gives 0 and the second
    // one 3 - 1 = 2.
    ASSERT_EQ(evalFn(209, {&secondOnly, &eps}, out), OKAY);
    expectValues(elements(out), {0.0, 2.0});  // spectral norm of the second matrix is 3
}

TEST(ReductionKernels, ShapeRulesGuardEvaluation) {
    Tensor v = dense({3}, {1, 2, 3}), stack = dense({2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}), s = scalar(1);
    // The 9 is a marker that a refused call must leave in place.
    Tensor out = scalar(9);
    // The three refusals differ: the 'fro' norm takes no vector, the default norm takes no stack,
    // and norm 1 takes no scalar.
    EXPECT_EQ(evalFn(105, {&v}, out), SHAPE_MISMATCHED);
    EXPECT_EQ(evalFn(117, {&stack}, out), SHAPE_MISMATCHED);
    EXPECT_EQ(evalFn(103, {&s}, out), SHAPE_MISMATCHED);
    EXPECT_EQ(elements(out), (Values{9}));
}

TEST(ReductionKernels, Vapnik) {
    Tensor v = dense({2}, {3, 4});
    // The norm of v is 5, so epsilon 1 leaves 4 and epsilon 6 leaves 0. Only the first element of
    // the second epsilon is used; the 100 has no effect.
    Tensor one = scalar(1), six = dense({2}, {6, 100});
    EXPECT_EQ(evalScalar(209, {&v, &one}), 4.0);
    EXPECT_EQ(evalScalar(209, {&v, &six}), 0.0);
}

TEST(ReductionKernels, SparseSpectralNormOfALargeMatrixUsesItsGramMatrix) {
    std::vector<uint64_t> idx;
    Values vals;
    for (int i = 0; i < 10; ++i) {
        // The entries lie on the diagonal of the 10 x 10 matrix, so the largest value, 10, is the
        // spectral norm.
        idx.push_back(i * 11);
        vals.push_back(i + 1);
    }
    Tensor d = sparse({10, 10}, idx, vals);
    EXPECT_NEAR(evalScalar(104, {&d}), 10.0, 1e-8);
}

TEST(ReductionKernels, VapnikReadsTheLogicalFirstElementOfEpsilon) {
    // x has norm 1; element 0 of epsilon [[0], [0.75]] is 0 in either storage.
    Tensor x = dense({2}, {0.6, 0.8});
    Tensor eps = dense({2, 1}, {0, 0.75});
    // The sparse form stores only the 0.75 at index 1. Taking the first stored entry as epsilon
    // would give 0.25 and not 1.
    Tensor epsSparse = toSparse(eps);
    EXPECT_NEAR(evalScalar(209, {&x, &eps}), 1.0, 1e-15);
    EXPECT_NEAR(evalScalar(209, {&x, &epsSparse}), 1.0, 1e-15);
    // Entries in reverse order: element 0 is the one at index 0, not the
    // first one stored.
    Tensor reversed = sparse({2}, {1, 0}, {0.75, 0.25});
    // Epsilon is the 0.25 at index 0, which leaves 1 - 0.25 = 0.75.
    EXPECT_NEAR(evalScalar(209, {&x, &reversed}), 0.75, 1e-15);
}

TEST(ReductionKernels, VapnikRefusesAnEpsilonWithoutElements) {
    Tensor x = dense({2}, {3, 4});
    Tensor stack = dense({2, 2, 2}, {1, 0, 0, 1, 2, 0, 0, 2});
    std::vector<Tensor> empties;
    empties.push_back(dense({0}, {}));
    // A 3 x 0 tensor has dimensions but no elements, so the rule has to look at the element count
    // and not at the number of dimensions.
    empties.push_back(sparse({3, 0}, {}, {}));
    for (Tensor& empty : empties) {
        Tensor out = scalar(9);
        EXPECT_EQ(evalFn(209, {&x, &empty}, out), SHAPE_MISMATCHED);
        EXPECT_EQ(evalFn(209, {&stack, &empty}, out), SHAPE_MISMATCHED);
        EXPECT_EQ(elements(out), (Values{9}));
        TensorShape shape;
        // The shape rule alone refuses this, before any values are looked at.
        EXPECT_EQ(functionShape(209, {&x.shape(), &empty.shape()}, shape), SHAPE_MISMATCHED);
    }
}

TEST(ReductionKernels, MaxAndMinSeeTheImplicitZeroBesideARepeatedIndex) {
    // Both entries sit at index 0 (summing to -3); element 1 is 0.
    Tensor repeated = sparse({2}, {0, 0}, {-1.0, -2.0});
    // The number of entries equals the number of elements here, yet element 1 is not stored.
    // Comparing the two counts without merging repeated indices would miss its zero.
    EXPECT_EQ(evalScalar(118, {&repeated}), 0.0);
    EXPECT_EQ(evalScalar(119, {&repeated}), -3.0);
    Tensor positive = sparse({2}, {1, 1}, {1.0, 2.0});
    EXPECT_EQ(evalScalar(119, {&positive}), 0.0);
    // The repeated entries are summed before they are compared, so the maximum is 1 + 2 = 3 and
    // not 2.
    EXPECT_EQ(evalScalar(118, {&positive}), 3.0);
    // Every position stored once: no implicit zero.
    Tensor full = sparse({2}, {1, 0}, {-1.0, -2.0});
    EXPECT_EQ(evalScalar(118, {&full}), -1.0);
}

TEST(ReductionKernels, StacksWithoutMatricesGiveEmptyResultsWithoutWork) {
    // Each matrix would be a full 4000 x 4000 decomposition.
    for (bool asSparse : {false, true}) {
        Tensor x = asSparse ? sparse({0, 4000, 4000}, {}, {}) : dense({0, 4000, 4000}, {});
        for (int32_t id : {103, 104, 105, 116, 121, 113, 114}) {
            Tensor out;
            ASSERT_EQ(evalFn(id, {&x}, out), OKAY) << id;
            // The leading dimension 0 is kept, so the result is an empty vector and not a scalar.
            EXPECT_EQ(dimsOf(out), (Dims{0})) << id;
            EXPECT_EQ(out.numel(), 0u);
        }
        Tensor eps = scalar(0), out;
        ASSERT_EQ(evalFn(209, {&x, &eps}, out), OKAY);
        EXPECT_EQ(dimsOf(out), (Dims{0}));
        ASSERT_EQ(evalFn(112, {&x}, out), OKAY);
        // Diag gives a vector per matrix, so the result keeps the dimension 4000 and also the
        // storage of its argument.
        EXPECT_EQ(dimsOf(out), (Dims{0, 4000}));
        EXPECT_EQ(out.isDense(), !asSparse);
    }
}

TEST(ReductionKernels, SpectralNormAgreesAcrossStorageForNanAndHugeEntries) {
    // [[1, 2, 0], [NaN, 1, 1], [0, 3, 1]]: NaN in either storage.
    Tensor withNan = dense({3, 3}, {1, 2, 0, std::nan(""), 1, 1, 0, 3, 1});
    // A NaN compares unequal to 0, so the conversion keeps it as an entry.
    Tensor withNanSparse = toSparse(withNan);
    EXPECT_TRUE(std::isnan(evalScalar(104, {&withNan})));
    EXPECT_TRUE(std::isnan(evalScalar(104, {&withNanSparse})));
    EXPECT_TRUE(std::isnan(evalScalar(121, {&withNan})));
    EXPECT_TRUE(std::isnan(evalScalar(121, {&withNanSparse})));
    // 1e300 times a matrix of signs with spectral norm 2: the scaled
    // computation gives 2e300, dense and sparse, small and large.
    for (int n : {2, 8}) {
        Values v(static_cast<std::size_t>(n) * n, 0.0);
        // The square of 1e300 is beyond the double range, so a Gram matrix or a sum of squares
        // formed without scaling would overflow to infinity.
        for (int i = 0; i < n; ++i) v[i * n + i] = 1e300;
        v[1] = 1e300;
        v[n] = 1e300;  // [[1, 1], [1, 1]] block: norm 2
        Tensor d = dense({n, n}, v);
        Tensor s = toSparse(d);
        // The tolerance looks huge but is relative to 2e300, so about twelve digits must agree.
        EXPECT_NEAR(evalScalar(104, {&d}), 2e300, 1e288) << n;
        EXPECT_NEAR(evalScalar(104, {&s}), 2e300, 1e288) << n;
        // There are n diagonal and 2 further entries of equal size, so the sum of squares is n + 2
        // in units of 1e300 squared.
        EXPECT_NEAR(evalScalar(105, {&d}), std::sqrt(n + 2.0) * 1e300, 1e288) << n;
        EXPECT_NEAR(evalScalar(105, {&s}), std::sqrt(n + 2.0) * 1e300, 1e288) << n;
    }
    Tensor hugeVector = dense({2}, {3e300, -4e300});
    EXPECT_NEAR(evalScalar(104, {&hugeVector}), 5e300, 1e288);
    // Infinity has to come out as infinity; a scaled computation that divided it by itself would
    // turn it into NaN.
    Tensor inf = dense({2, 2}, {1, HUGE_VAL, 0, 1});
    Tensor infSparse = toSparse(inf);
    EXPECT_EQ(evalScalar(104, {&inf}), HUGE_VAL);
    EXPECT_EQ(evalScalar(104, {&infSparse}), HUGE_VAL);
    EXPECT_EQ(evalScalar(121, {&infSparse}), HUGE_VAL);
}

TEST(ReductionKernels, LogDetOfTheEmptyMatrixIsZeroInEitherStorage) {
    Tensor d = dense({0, 0}, {});
    Tensor s = sparse({0, 0}, {}, {});
    // The determinant of a 0 x 0 matrix is the empty product 1, whose logarithm is 0. This differs
    // from a larger matrix without entries, which gives minus infinity.
    EXPECT_EQ(evalScalar(113, {&d}), 0.0);
    EXPECT_EQ(evalScalar(113, {&s}), 0.0);
    // A NaN that the factorisation reads gives NaN in either storage.
    Tensor nan = dense({2, 2}, {4, 0, std::nan(""), -1});
    Tensor nanSparse = toSparse(nan);
    EXPECT_TRUE(std::isnan(evalScalar(113, {&nan})));
    EXPECT_TRUE(std::isnan(evalScalar(113, {&nanSparse})));
}

TEST(ReductionKernels, NormsOfATensorHoldingANanAreNan) {
    // The NaN sits in a column (and row) whose sum is not the largest.
    Tensor m = dense({2, 2}, {std::nan(""), 0, 5, 7});
    Tensor ms = toSparse(m);
    Tensor v = dense({3}, {1, std::nan(""), -9});
    Tensor vs = toSparse(v);
    for (Tensor* t : {&m, &ms, &v, &vs})
        for (int32_t id : {103, 104, 105, 116, 121}) {
            // The 'fro' norm refuses vectors, so that combination has no value to check.
            if (id == 105 && t->ndim() == 1) continue;
            EXPECT_TRUE(std::isnan(evalScalar(id, {t}))) << id << " " << t->ndim();
        }
}

}  // namespace
