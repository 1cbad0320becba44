// The dense update B := a A + b B on a triangle, for every operand kind and
// precision pairing.
#include "matrices/DenseAxpby.h"

#include <gtest/gtest.h>

#include "matrices/COO.h"
#include "matrices/DiagMatrix.h"
#include "MatrixTestSupport.h"

namespace {

template <class T>
std::shared_ptr<trelm::DenseMat<T>> dense(int rows, int cols, unsigned seed) {
    // The same seed gives the same doubles for either T; float matrices hold them rounded.
    const std::vector<double> v = mtest::randomVector(rows * cols, seed);
    return std::make_shared<trelm::DenseMat<T>>(rows, cols, std::vector<T>(v.begin(), v.end()));
}

template <class T>
std::shared_ptr<trelm::sparse::VecCSC<T>> sparse(int rows, int cols, unsigned seed) {
    const mtest::Triplets t = mtest::randomTriplets(rows, cols, 0.5, seed);
    auto m = std::make_shared<trelm::sparse::VecCSC<T>>();
    m->setFromTriplets(t.r, t.c, t.v);
    // The triplets carry positions but no shape, so growing afterwards secures rows x cols even if
    // the last row or column drew no entry.
    m->growRows(rows);
    m->growCols(cols);
    return m;
}

// The expected B after the update, from the references of A and B.
mtest::Ref expected(double a, const mtest::Ref& A, double b, const mtest::Ref& B, int tag, bool sameShape,
                    bool scaleAll) {
    mtest::Ref out = B;
    for (int j = 0; j < B.cols; ++j)
        for (int i = 0; i < B.rows; ++i) {
            // A may be smaller than B. Positions outside it must be skipped before A(i, j) is
            // read.
            const bool inA = i < A.rows && j < A.cols;
            // A lower tag drops positions above the diagonal and an upper tag those below it. Tag
            // 0 is neither, so every position passes.
            const bool inTri = !(trelm::isLowerTag(tag) && i < j) && !(trelm::isUpperTag(tag) && i > j);
            double& e = out.a[i + static_cast<std::size_t>(j) * B.rows];
            // Two rules apply. With equal shapes and no scaleAll, elements outside the triangle
            // are left alone, not even scaled by b. Otherwise the whole of B is scaled first and a
            // * A is added inside the triangle. For tag 2 and b = 0.5, element (1,0) keeps its
            // value under the first rule and is halved under the second.
            if (sameShape && !scaleAll) {
                if (inTri) e = a * A(i, j) + b * e;
            } else {
                e = b * e;
                if (inA && inTri) e += a * A(i, j);
            }
        }
    return out;
}

// Each pair gives the element type of the operand A first and of the target B second.
template <class P>
class DenseAxpbyTyped : public ::testing::Test {};
using Pairs = ::testing::Types<std::pair<float, float>, std::pair<float, double>, std::pair<double, float>,
                               std::pair<double, double>>;
TYPED_TEST_SUITE(DenseAxpbyTyped, Pairs);

TYPED_TEST(DenseAxpbyTyped, DenseOperandUpdatesOnlyTheTriangleOfASameShapeTarget) {
    using TA = typename TypeParam::first_type;
    using TB = typename TypeParam::second_type;
    // One float on either side limits the accuracy of the result, so the tight bound is used only
    // for double with double.
    const double tol = std::is_same_v<TA, float> || std::is_same_v<TB, float> ? 1e-6 : 1e-15;
    for (int tag : {2, 8, 0}) {
        auto A = dense<TA>(4, 4, 1);
        auto B = dense<TB>(4, 4, 2);
        // The reference must be formed before the call, because denseAxpby updates B in place.
        const mtest::Ref want = expected(1.5, mtest::refOf(*A), 0.5, mtest::refOf(*B), tag, true, false);
        trelm::denseAxpby(1.5, *A, 0.5, *B, tag);
        mtest::expectNear(mtest::refOf(*B), want, tol, "dense tag " + std::to_string(tag));
    }
}

TYPED_TEST(DenseAxpbyTyped, SmallerDenseOperandLandsInTheScaledTargetsCorner) {
    using TA = typename TypeParam::first_type;
    using TB = typename TypeParam::second_type;
    auto A = dense<TA>(2, 3, 3);
    auto B = dense<TB>(4, 5, 4);
    // A covers rows 0-1 and columns 0-2 of B. Every other element, such as (3,4), must end as 3
    // times its old value.
    const mtest::Ref want = expected(-2, mtest::refOf(*A), 3, mtest::refOf(*B), 0, false, true);
    trelm::denseAxpby(-2, *A, 3, *B, 0);
    mtest::expectNear(mtest::refOf(*B), want, 1e-6, "corner");
}

TYPED_TEST(DenseAxpbyTyped, CompressedColumnOperandScalesAllThenAddsTheTriangle) {
    using TA = typename TypeParam::first_type;
    using TB = typename TypeParam::second_type;
    for (int tag : {9, 1, 0}) {
        auto A = sparse<TA>(4, 4, 5);
        auto B = dense<TB>(4, 4, 6);
        // Here scaleAll is true although the shapes match: a compressed column operand scales the
        // elements outside the triangle too, unlike a dense one.
        const mtest::Ref want = expected(2, mtest::refOf(*A), 0.25, mtest::refOf(*B), tag, true, true);
        trelm::denseAxpby(2, *A, 0.25, *B, tag);
        mtest::expectNear(mtest::refOf(*B), want, 1e-6, "csc tag " + std::to_string(tag));
    }
}

TEST(DenseAxpby, ZeroFactorOnlyScalesTheTarget) {
    auto A = dense<double>(3, 3, 7);
    auto B = dense<double>(3, 3, 8);
    const mtest::Ref before = mtest::refOf(*B);
    // With a = 0 the upper tag does not limit the scaling: elements below the diagonal are tripled
    // as well.
    trelm::denseAxpby(0, *A, 3, *B, 2);
    for (std::size_t k = 0; k < before.a.size(); ++k) EXPECT_EQ(B->storage[k], 3 * before.a[k]);
}

TEST(DenseAxpby, OtherKindsAddEveryEntryAfterScaling) {
    auto D = trelm::makeDiagMatrix({1, 2, 3});
    trelm::sparse::COO<double> C(std::vector<int>{2, 0}, std::vector<int>{0, 2}, std::vector<double>{4, 5});
    for (const trelm::Matrix* A : {static_cast<const trelm::Matrix*>(D.get()), static_cast<const trelm::Matrix*>(&C)}) {
        auto B = dense<float>(3, 3, 9);
        // The reference uses tag 0 while the call passes 9. The entry at (2,0) of C lies below the
        // diagonal, so it would be missing if the upper tag were applied.
        const mtest::Ref want = expected(2, mtest::refOf(*A), 0.5, mtest::refOf(*B), 0, true, true);
        trelm::denseAxpby(2, *A, 0.5, *B, 9);  // the tag plays no part here
        mtest::expectNear(mtest::refOf(*B), want, 1e-6, "triplet path");
    }
}

TEST(DenseAxpby, ATargetSmallerThanTheOperandRaisesTheDimensionException) {
    auto A = dense<double>(3, 3, 10);
    // B has enough rows but one column too few, and that alone must raise.
    auto B = dense<double>(3, 2, 11);
    mtest::expectDimRaise([&] { trelm::denseAxpby(1, *A, 1, *B, 0); }, "DenseData:1");
    trelm::DiagMatrix D({1, 2, 3});
    mtest::expectDimRaise([&] { trelm::denseAxpby(1, D, 1, *B, 0); }, "DenseData:1");
    // The same pair of shapes raises nothing here, since a zero factor leaves only the scaling of
    // B.
    trelm::denseAxpby(0, *A, 2, *B, 0);  // a zero factor reads nothing of A
    // Now the columns fit and the rows do not, 4 against 3. The kernels are called directly to
    // show that they check the shape themselves.
    auto S = sparse<float>(4, 2, 12);
    mtest::expectDimRaise([&] { trelm::cscAxpbyKernel(1, *S, 1, *B, 0); }, "DenseData:1");
    mtest::expectDimRaise([&] { trelm::denseAxpbyKernel(1, *A, 1, *B, 0); }, "DenseData:1");
}

}  // namespace
