// Simplification of value trees (free function and the nodes' own slot) and
// structural equality.
#include "CAS/values/Simplify.h"

#include <gtest/gtest.h>

#include <cmath>

#include "CAS/BinaryOp.h"
#include "CAS/MultiArgOp.h"
#include "CAS/ScalarValue.h"
#include "CAS/UnitaryOp.h"
#include "matrices/ConsVec.h"
#include "matrices/Dense.h"
#include "matrices/DiagMatrix.h"
#include "matrices/OneValueMatrix.h"
#include "matrices/ScaledSum.h"
#include "matrices/ZeroMat.h"
#include "tests/CAS/TestValues.h"

namespace {

using kp::ValuePtr;
using kp::testing::indexGrid;

// The cast gives null for a node of another type. The result is a borrowed pointer, good only as
// long as something still holds the node.
template <class T>
T* as(const ValuePtr& v) {
    return dynamic_cast<T*>(v.get());
}

std::shared_ptr<trelm::DenseMat<double>> dense22(double a, double b, double c, double d) {
    return std::make_shared<trelm::DenseMat<double>>(2, 2, std::vector<double>{a, b, c, d});
}

TEST(SimplifySlot, NestedConstantFactorsFoldIntoOneNode) {
    auto x = indexGrid(2, 2);
    ValuePtr outer = std::make_shared<kp::ConstantTimesOp>(2.0, std::make_shared<kp::ConstantTimesOp>(3.0, x));
    EXPECT_EQ(outer->depth, x->depth + 2);
    // The slot works in place: the node keeps its address, so outer needs no reassignment, and it
    // takes the factor 2 * 3 = 6 and the inner node's child. The stored depth has to drop by one
    // with it.
    outer->simplify();
    auto* n = as<kp::ConstantTimesOp>(outer);
    EXPECT_EQ(n->factor, 6.0);
    EXPECT_EQ(n->child, x);
    EXPECT_EQ(outer->depth, x->depth + 1);
    EXPECT_EQ(outer->at(1, 1), 6.0 * x->at(1, 1));
}

TEST(SimplifySlot, AStackKeepsItsRowsAndSimplifiesItsOperands) {
    auto x = indexGrid(2, 3);
    ValuePtr inner = std::make_shared<kp::TransposeOp>(std::make_shared<kp::TransposeOp>(x));
    auto stack = std::make_shared<kp::ColBlockOp>(std::vector<ValuePtr>{inner, indexGrid(1, 3)});
    // The grid counts 1, each transpose adds 1, and the stack adds 1 to its deepest operand, 3,
    // which gives 4. With the transpose pair gone the deepest operand is 1 and the depth 2.
    EXPECT_EQ(stack->depth, 4);
    stack->simplify();
    EXPECT_EQ(stack->rows, 3);
    EXPECT_EQ(stack->operands[0], x);
    EXPECT_EQ(stack->depth, 2);
}

TEST(SimplifySlot, ABinaryNodeRecomputesItsDepthFromTheSimplifiedOperands) {
    auto x = indexGrid(2, 2);
    auto sum = std::make_shared<kp::PlusOp>(std::make_shared<kp::TransposeOp>(std::make_shared<kp::TransposeOp>(x)), x);
    EXPECT_EQ(sum->depth, 4);
    sum->simplify();
    EXPECT_EQ(sum->left, x);
    EXPECT_EQ(sum->depth, 2);
}

TEST(SimplifyValue, FoldsConstantFactorsAndScalars) {
    auto x = indexGrid(3, 2);
    ValuePtr v = kp::makeConstantTimes(2.0, kp::makeConstantTimes(3.0, x));
    ValuePtr s = kp::simplifyValue(v);
    auto* n = as<kp::ConstantTimesOp>(s);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->factor, 6.0);
    EXPECT_EQ(n->child, x);
    ValuePtr ten = kp::simplifyValue(kp::makeConstantTimes(2.0, kp::makeScalarValue(5.0)));
    ASSERT_NE(as<kp::ScalarValue>(ten), nullptr);
    EXPECT_EQ(ten->at(0, 0), 10.0);
}

TEST(SimplifyValue, RemovesTransposePairsAndTransposesStructuredConstants) {
    auto y = indexGrid(2, 3);
    EXPECT_EQ(kp::simplifyValue(kp::makeTranspose(kp::makeTranspose(y))), y);
    ValuePtr cv = kp::simplifyValue(kp::makeTranspose(std::make_shared<trelm::ConsVec>(4.0, 3)));
    // Transposing the 3 x 1 constant vector gives a 1 x 3 matrix of another type, so a caller must
    // not expect the node type to survive.
    auto* ov = as<trelm::OneValueMatrix>(cv);
    ASSERT_NE(ov, nullptr);
    EXPECT_EQ(cv->rows, 1);
    EXPECT_EQ(cv->cols, 3);
    EXPECT_EQ(ov->value(), 4.0);
    ValuePtr z = kp::simplifyValue(kp::makeTranspose(kp::makeZeroMat(2, 5)));
    ASSERT_NE(as<trelm::ZeroMat>(z), nullptr);
    EXPECT_EQ(z->rows, 5);
    EXPECT_EQ(z->cols, 2);
    ValuePtr one = indexGrid(1, 1);
    EXPECT_EQ(kp::simplifyValue(kp::makeTranspose(one)), one);
}

TEST(SimplifyValue, TilesToTheOperandShapeDisappear) {
    auto v = indexGrid(2, 3);
    EXPECT_EQ(kp::simplifyValue(kp::makeTile(2, 3, v)), v);
    // A 4 x 3 tile repeats the two rows of v, so it is not the operand itself and has to stay.
    ValuePtr t = kp::makeTile(4, 3, v);
    EXPECT_EQ(kp::simplifyValue(t), t);
}

TEST(SimplifyValue, SumsAndProductsWithZeroOrOneFold) {
    auto m = indexGrid(2, 2);
    EXPECT_EQ(kp::simplifyValue(kp::makePlus(kp::makeZeroMat(2, 2), m)), m);
    EXPECT_EQ(kp::simplifyValue(kp::makePlus(m, kp::makeZeroMat(2, 2))), m);
    ValuePtr five = kp::simplifyValue(kp::makePlus(kp::makeScalarValue(2.0), kp::makeScalarValue(3.0)));
    ASSERT_NE(as<kp::ScalarValue>(five), nullptr);
    EXPECT_EQ(five->at(0, 0), 5.0);
    ValuePtr zero = kp::simplifyValue(kp::makeTimes(kp::makeZeroMat(3, 2), m));
    // The product would be 3 x 2, yet the fold returns a 1 x 1 zero. A parent that checks shapes
    // can therefore reject the replacement, as the sum over a zero product does further down.
    ASSERT_NE(as<kp::ScalarValue>(zero), nullptr);
    EXPECT_EQ(zero->rows, 1);
    EXPECT_EQ(zero->at(0, 0), 0.0);
    // Scalar-by-matrix product nodes are built unchecked, as some callers do.
    EXPECT_EQ(kp::simplifyValue(std::make_shared<kp::TimesOp>(kp::makeScalarValue(1.0), m)), m);
    EXPECT_EQ(kp::simplifyValue(std::make_shared<kp::TimesOp>(m, kp::makeScalarValue(1.0))), m);
    ValuePtr six = kp::simplifyValue(kp::makeTimes(kp::makeScalarValue(2.0), kp::makeScalarValue(3.0)));
    EXPECT_EQ(six->at(0, 0), 6.0);
    ValuePtr dz = kp::simplifyValue(kp::makeDotTimes(m, kp::makeZeroMat(2, 2)));
    EXPECT_EQ(dz->rows, 1);
    EXPECT_TRUE(dz->isZero());
}

TEST(SimplifyValue, AZeroOfAVariableIsNotDroppedFromASum) {
    auto x = indexGrid(2, 2);
    x->var = true;
    // All its elements are 0, but var is set, so the fold may not go by the values alone: dropping
    // this operand would cut the variable out of the sum.
    auto zeroVar = kp::testing::filledGrid(2, 2, 0.0);
    zeroVar->var = true;
    ValuePtr sum = kp::makePlus(zeroVar, x);
    EXPECT_EQ(kp::simplifyValue(sum), sum);
}

TEST(SimplifyValue, AZeroProductBelowASumMakesTheSumsReplacementRaise) {
    // The product simplifies to a 1 x 1 zero, which does not fit the 2 x 2 right operand, so
    // putting it into the sum raises.
    ValuePtr product = kp::makeTimes(kp::makeZeroMat(2, 2), indexGrid(2, 2));
    auto sum = std::make_shared<kp::PlusOp>(product, indexGrid(2, 2));
    try {
        kp::simplifyValue(sum);
        FAIL() << "no exception";
    } catch (const kp::DimConsistentException& e) {
        EXPECT_EQ(e.location(), "BinaryOp:20");
    }
    EXPECT_EQ(sum->left, product);  // the failed replacement kept the old operand
}

TEST(SimplifyValue, AnEmptyValueComesBackEmptyAndLeavesAreUntouched) {
    EXPECT_EQ(kp::simplifyValue(nullptr), nullptr);
    ValuePtr col = kp::makeOneColMatrixValue({1.0, 2.0});
    EXPECT_EQ(kp::simplifyValue(col), col);
    // The transpose pair below the sub-range would fold if it were reached, so finding it still
    // there shows that the walk stops at this node type.
    ValuePtr sub = std::make_shared<kp::RowSubRangeOp>(0, 1, kp::makeTranspose(kp::makeTranspose(indexGrid(2, 2))));
    EXPECT_EQ(kp::simplifyValue(sub), sub);
    EXPECT_NE(as<kp::TransposeOp>(as<kp::RowSubRangeOp>(sub)->child), nullptr);  // not visited
}

TEST(ValueEquals, ComparesByIdentityKeyLeavesElementsAndOperands) {
    EXPECT_TRUE(kp::valueEquals(kp::makeScalarValue(2.5), kp::makeScalarValue(2.5)));
    EXPECT_FALSE(kp::valueEquals(kp::makeScalarValue(NAN), kp::makeScalarValue(NAN)));
    // Two separate dense matrices differ even with the same numbers: a leaf goes by its identity
    // key, not by its elements.
    EXPECT_FALSE(kp::valueEquals(dense22(1, 2, 3, 4), dense22(1, 2, 3, 4)));
    ValuePtr m = dense22(1, 2, 3, 4);
    EXPECT_TRUE(kp::valueEquals(kp::makeTranspose(m), kp::makeTranspose(m)));  // 4 elements compared
    ValuePtr big = std::make_shared<trelm::DenseMat<double>>(4, 3, std::vector<double>(12, 1.0));
    EXPECT_TRUE(kp::valueEquals(kp::makeTranspose(big), kp::makeTranspose(big)));  // operands compared
    ValuePtr other = std::make_shared<trelm::DenseMat<double>>(4, 3, std::vector<double>(12, 1.0));
    // The matrix other holds the same twelve ones as big, so elements alone would call these
    // equal. At this size the comparison goes to the operands, which are separate leaves.
    EXPECT_FALSE(kp::valueEquals(kp::makeTranspose(big), kp::makeTranspose(other)));
    EXPECT_FALSE(kp::valueEquals(kp::makeTranspose(m), kp::makeConstantTimes(2.0, m)));  // elements differ
    EXPECT_FALSE(kp::valueEquals(nullptr, m));
    EXPECT_FALSE(kp::valueEquals(m, nullptr));
    // Two empty values are not equal either, so null has to be ruled out before identical pointers
    // are accepted, as they are for m below.
    EXPECT_FALSE(kp::valueEquals(nullptr, nullptr));
    EXPECT_TRUE(kp::valueEquals(m, m));
}

// A copy keeps its source's id and key, so a copy that is then changed must
// take a new id or it would compare equal to its source by key.
TEST(ValueEquals, AScaledOrAddedToCopyIsNotEqualToItsSource) {
    auto A = std::make_shared<trelm::DenseMat<double>>(4, 4, std::vector<double>(16, 1.5));
    trelm::MatrixPtr twoA = trelm::scaledMatrixSum(2.0, *A, 0.0, *A, 0);
    EXPECT_EQ(twoA->at(0, 0), 3.0);
    EXPECT_FALSE(kp::valueEquals(A, twoA));
    // The factors are exchanged so that the second operand is the one that counts; the result must
    // take a new id on this path too.
    trelm::MatrixPtr twoAfromB = trelm::scaledMatrixSum(0.0, *A, 2.0, *A, 0);
    EXPECT_FALSE(kp::valueEquals(A, twoAfromB));
    auto D = std::make_shared<trelm::DiagMatrix>(std::vector<double>{1, 2, 3, 4});
    trelm::MatrixPtr sum = trelm::scaledMatrixSum(1.0, *A, 1.0, *D, 0);  // a copy of A, D added
    EXPECT_EQ(sum->at(1, 1), 3.5);
    EXPECT_FALSE(kp::valueEquals(A, sum));
    // Both matrices are derived from A, so each changed copy needs an id of its own, not merely
    // one that differs from A's.
    EXPECT_FALSE(kp::valueEquals(twoA, sum));
    // An unchanged copy is the same value.
    EXPECT_TRUE(kp::valueEquals(A, A->clone()));
}

}  // namespace
