// Value arithmetic: every fold checked element by element against a dense
// evaluation of the unfolded expression, then the folding rules one by one.
#include "CAS/values/ValueArith.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "CAS/BinaryOp.h"
#include "CAS/ScalarValue.h"
#include "CAS/UnitaryOp.h"
#include "CAS/values/Simplify.h"
#include "matrices/COO.h"
#include "matrices/CSC.h"
#include "matrices/ConsVec.h"
#include "matrices/Dense.h"
#include "matrices/DiagMatrix.h"
#include "matrices/OneValueMatrix.h"
#include "matrices/ScaleMatrix.h"
#include "matrices/ZeroMat.h"
#include "tests/CAS/TestValues.h"

namespace {

using kp::ValuePtr;

// Column-major elements of a value read through the scalar-broadcast rule.
struct Ref {
    // The default is 0 x 0 with no elements. It serves as the second operand of a one-operand
    // case, so it must not be indexed.
    int rows = 0, cols = 0;
    std::vector<double> a;
    double operator()(int i, int j) const {
        // A 1 x 1 reference ignores the indices, so a scalar can be read at each position of a
        // larger partner without being expanded first.
        if (rows == 1 && cols == 1) return a[0];
        // The stride is the row count: element (1, 2) of a 3 x 3 reference is a[1 + 2 * 3] = a[7].
        return a[static_cast<std::size_t>(i + j * rows)];
    }
};

// Copies the elements out through at(), so the snapshot stays as it is even if the value is
// simplified in place afterwards. The column loop must be the outer one, because Ref indexes its
// elements column by column.
Ref refOf(const kp::Value& v) {
    Ref r{v.rows, v.cols, {}};
    for (int j = 0; j < v.cols; ++j)
        for (int i = 0; i < v.rows; ++i) r.a.push_back(v.at(i, j));
    return r;
}

// The loops walk the shape of the result, not of x, so that push_back fills r in column-major
// order. A 2 x 5 input gives a 5 x 2 result whose second element, (1, 0), is x(0, 1).
Ref transposed(const Ref& x) {
    Ref r{x.cols, x.rows, {}};
    for (int j = 0; j < r.cols; ++j)
        for (int i = 0; i < r.rows; ++i) r.a.push_back(x(j, i));
    return r;
}

bool oneByOne(const Ref& x) { return x.rows == 1 && x.cols == 1; }

// The shape comes from the operand that is not 1 x 1, or from y when both are. Two larger operands
// must already have equal shapes, since nothing is checked here and indices would run past the
// smaller one.
Ref elementwise(const Ref& x, const Ref& y, const std::function<double(double, double)>& f) {
    const Ref& big = oneByOne(x) ? y : x;
    Ref r{big.rows, big.cols, {}};
    for (int j = 0; j < r.cols; ++j)
        for (int i = 0; i < r.rows; ++i) r.a.push_back(f(x(i, j), y(i, j)));
    return r;
}

// A 1 x 1 factor on either side scales the other, so a 1 x 1 times a 3 x 3 is valid although the
// inner dimensions 1 and 3 differ. Otherwise x.cols must equal y.rows, which the caller
// guarantees.
Ref product(const Ref& x, const Ref& y) {
    if (oneByOne(x) || oneByOne(y)) return elementwise(x, y, [](double p, double q) { return p * q; });
    Ref r{x.rows, y.cols, {}};
    for (int j = 0; j < r.cols; ++j)
        for (int i = 0; i < r.rows; ++i) {
            double s = 0.0;
            for (int k = 0; k < x.cols; ++k) s += x(i, k) * y(k, j);
            r.a.push_back(s);
        }
    return r;
}

// Works on a copy, so the reference passed in keeps its elements for later checks.
Ref scaled(double c, const Ref& x) {
    Ref r = x;
    for (double& e : r.a) e *= c;
    return r;
}

// The seed is a parameter, so a case builds the same elements on each run and a failure can be
// repeated. Different seeds give operands with different contents.
std::vector<double> randomValues(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-2.0, 2.0);
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& e : v) e = d(gen);
    return v;
}

// ---- operands ---------------------------------------------------------------

using Make = std::function<ValuePtr()>;

ValuePtr dense(int r, int c, unsigned seed) {
    return std::make_shared<trelm::DenseMat<double>>(r, c, randomValues(r * c, seed));
}
ValuePtr coo3() {
    return std::make_shared<trelm::sparse::COO<double>>(std::vector<int>{0, 2, 1}, std::vector<int>{1, 2, 0},
                                                        std::vector<double>{1.5, -2.0, 0.5});
}
// 10 x 12 with four stored entries (the corner fixes the shape).
ValuePtr csc10x12(double corner) {
    // The shape is not passed in: the largest row index 9 and the largest column index 11 make it
    // 10 x 12. Moving or removing the last entry would change the shape and break the products
    // that use it.
    return std::make_shared<trelm::sparse::VecCSC<double>>(std::vector<int>{0, 3, 7, 9},
                                                           std::vector<int>{2, 5, 0, 11},
                                                           std::vector<double>{1.0, -3.0, 2.0, corner});
}
ValuePtr csc12x10() {
    // The entry at (11, 9) fixes the shape as 12 x 10, so this matrix can be multiplied with the
    // 10 x 12 one in either order.
    return std::make_shared<trelm::sparse::VecCSC<double>>(std::vector<int>{1, 2, 11, 5},
                                                           std::vector<int>{4, 0, 9, 3},
                                                           std::vector<double>{2.0, 0.5, -1.0, 4.0});
}
// Setting var makes this 1 x 1 value non-constant, so its 3.0 may not be folded into a factor as a
// constant scalar would be.
ValuePtr varScalar() {
    auto g = kp::testing::filledGrid(1, 1, 3.0);
    g->var = true;
    return g;
}
ValuePtr varGrid(int r, int c) {
    auto g = kp::testing::indexGrid(r, c);
    g->var = true;
    return g;
}
// Gives a lazy node rather than a stored matrix, so the table also covers operands whose elements
// have to be evaluated through a child.
ValuePtr twiceGrid(int r, int c) { return kp::makeConstantTimes(2.0, kp::testing::indexGrid(r, c)); }

// ---- the table ----------------------------------------------------------------

enum class Op { Times, Plus, Minus, DotTimes, ScaledDotTT, Transpose, ConstTimes, ConstPlus, ConstMinus, Tile };

// One row of the table. The operands are factories, so each case builds its own, and c is read
// only by the scaled dot product and the three constant operations.
struct Case {
    const char* name;
    Op op;
    Make a;
    Make b;  // unused by the one-operand operations
    double c = 0.0;
};

ValuePtr apply(const Case& k, ValuePtr a, ValuePtr b) {
    switch (k.op) {
        case Op::Times: return kp::valueTimes(a, b);
        case Op::Plus: return kp::valuePlus(a, b);
        case Op::Minus: return kp::valueMinus(a, b);
        case Op::DotTimes: return kp::dotTimes(a, b);
        // Both flags are 1, so both operands enter transposed. The matching branch of expected()
        // has to transpose both as well.
        case Op::ScaledDotTT: return kp::valueDotTimes(k.c, 1, a, 1, b);
        case Op::Transpose: return kp::valueTranspose(a);
        case Op::ConstTimes: return kp::constantTimesValue(k.c, a);
        case Op::ConstPlus: return kp::constantPlusValue(k.c, a);
        case Op::ConstMinus: return kp::constantMinusValue(k.c, a);
        case Op::Tile: return kp::tileValue(2 * a->rows, 2 * a->cols, a);
    }
    // Reached only if op holds no listed enumerator. The test checks for null before it reads the
    // result.
    return nullptr;
}

// Computes the answer from the plain references alone and calls none of the arithmetic under test,
// so a wrong fold cannot also distort the value it is compared with.
Ref expected(const Case& k, const Ref& a, const Ref& b) {
    switch (k.op) {
        case Op::Times: return product(a, b);
        case Op::Plus: return elementwise(a, b, [](double p, double q) { return p + q; });
        case Op::Minus: return elementwise(a, b, [](double p, double q) { return p - q; });
        case Op::DotTimes: return elementwise(a, b, [](double p, double q) { return p * q; });
        case Op::ScaledDotTT:
            // Transposing a 1 x 1 leaves it 1 x 1, so a scalar operand still broadcasts: 2 times
            // the scalar 2.5 dot a transposed node multiplies each element by 5.
            return scaled(k.c, elementwise(transposed(a), transposed(b), [](double p, double q) { return p * q; }));
        case Op::Transpose: return transposed(a);
        case Op::ConstTimes: return scaled(k.c, a);
        case Op::ConstPlus: return elementwise(a, Ref{1, 1, {k.c}}, [](double p, double q) { return p + q; });
        // The constant is wrapped as a 1 x 1 reference and stands first, because the order matters
        // for a difference: 4 minus the column (1, -2, 3) is (3, 6, 1).
        case Op::ConstMinus: return elementwise(Ref{1, 1, {k.c}}, a, [](double p, double q) { return p - q; });
        case Op::Tile: {
            Ref r{2 * a.rows, 2 * a.cols, {}};
            // The indices wrap around the source shape. A 1 x 3 row becomes 2 x 6, and its element
            // (1, 4) reads a(1 % 1, 4 % 3) = a(0, 1).
            for (int j = 0; j < r.cols; ++j)
                for (int i = 0; i < r.rows; ++i) r.a.push_back(a(i % a.rows, j % a.cols));
            return r;
        }
    }
    return {};
}

// These constants hold only functions. No value exists until a test calls one, and each call gives
// a fresh operand, so an in-place simplification in one case cannot reach the next.
const Make kScalar = [] { return kp::makeScalarValue(2.5); };
const Make kScalar0 = [] { return kp::makeScalarValue(0.0); };
const Make kColumn = [] { return kp::makeOneColMatrixValue({1.0, -2.0, 3.0}); };
const Make kNode = [] { return twiceGrid(3, 3); };
const Make kVarNode = [] { return varGrid(3, 3); };
const Make kDense = [] { return dense(3, 3, 7); };
const Make kRow = [] { return dense(1, 3, 8); };
const Make kCoo = [] { return coo3(); };
const Make kDiag = [] { return std::make_shared<trelm::DiagMatrix>(std::vector<double>{1.0, 2.0, 3.0}); };
const Make kScale = [] { return std::make_shared<trelm::ScaleMatrix>(2.0, 3); };
const Make kOnes = [] { return std::make_shared<trelm::OneValueMatrix>(1.5, 3, 3); };
const Make kZero = [] { return kp::makeZeroMat(3, 3); };
const Make kConsVec = [] { return std::make_shared<trelm::ConsVec>(4.0, 3); };
const Make kZero10 = [] { return kp::makeZeroMat(10, 10); };
const Make kDense10 = [] { return dense(10, 10, 9); };
const Make kNode10 = [] { return twiceGrid(10, 10); };
const Make kCsc10x12 = [] { return csc10x12(0.25); };
const Make kCsc12x10 = [] { return csc12x10(); };
// One-operand cases use this null second operand. It must not be dereferenced, which is why the
// test looks at b before taking its reference.
const Make kNone = [] { return ValuePtr(); };

// The 3 x 3 products are small enough to be computed at once, while the operands with 10 or 12
// rows also reach the rules for stored entries and for lazy product nodes. A case that leaves out
// c gets 0.0.
const Case kCases[] = {
    {"scalar times dense", Op::Times, kScalar, kDense},
    {"dense times scalar", Op::Times, kDense, kScalar},
    {"zero scalar times dense", Op::Times, kScalar0, kDense},
    {"variable scalar times dense", Op::Times, varScalar, kDense},
    {"dense times variable scalar", Op::Times, kDense, varScalar},
    {"scalar times scalar", Op::Times, kScalar, kScalar},
    {"zero scalar times scalar", Op::Times, kScalar0, kScalar},
    {"row times column", Op::Times, kRow, kColumn},
    {"dense times column", Op::Times, kDense, kColumn},
    {"node times dense", Op::Times, kNode, kDense},
    {"variable node times sparse", Op::Times, kVarNode, kCoo},
    {"sparse times diagonal", Op::Times, kCoo, kDiag},
    {"diagonal times scaled identity", Op::Times, kDiag, kScale},
    {"one-value times constant column", Op::Times, kOnes, kConsVec},
    {"zero times dense", Op::Times, kZero, kDense},
    {"dense times zero", Op::Times, kDense, kZero},
    {"zero 10x10 times sparse 10x12", Op::Times, kZero10, kCsc10x12},
    {"sparse 10x12 times sparse 12x10", Op::Times, kCsc10x12, kCsc12x10},
    {"sparse 12x10 times zero 10x10", Op::Times, kCsc12x10, kZero10},
    {"dense 10x10 times dense 10x10", Op::Times, kDense10, kDense10},
    {"node 10x10 times sparse 10x12", Op::Times, kNode10, kCsc10x12},
    {"scalar plus dense", Op::Plus, kScalar, kDense},
    {"dense plus scalar", Op::Plus, kDense, kScalar},
    {"scalar plus scalar", Op::Plus, kScalar, kScalar},
    {"dense plus sparse", Op::Plus, kDense, kCoo},
    {"zero plus node", Op::Plus, kZero, kNode},
    {"node plus zero", Op::Plus, kNode, kZero},
    {"diagonal plus one-value", Op::Plus, kDiag, kOnes},
    {"column plus constant column", Op::Plus, kColumn, kConsVec},
    {"variable node plus scaled identity", Op::Plus, kVarNode, kScale},
    {"dense minus sparse", Op::Minus, kDense, kCoo},
    {"scalar minus column", Op::Minus, kScalar, kColumn},
    {"dense dot sparse", Op::DotTimes, kDense, kCoo},
    {"scalar dot dense", Op::DotTimes, kScalar, kDense},
    {"node dot scalar", Op::DotTimes, kNode, kScalar},
    {"zero dot dense", Op::DotTimes, kZero, kDense},
    {"node dot one-value", Op::DotTimes, kNode, kOnes},
    {"3 times transposed dense dot transposed diagonal", Op::ScaledDotTT, kDense, kDiag, 3.0},
    {"2 times scalar dot transposed node", Op::ScaledDotTT, kScalar, kNode, 2.0},
    {"transpose of a constant column", Op::Transpose, kConsVec, kNone},
    {"transpose of a one-value matrix", Op::Transpose, kOnes, kNone},
    {"transpose of a zero matrix", Op::Transpose, [] { return kp::makeZeroMat(2, 5); }, kNone},
    {"transpose of a row", Op::Transpose, kRow, kNone},
    {"transpose of a node", Op::Transpose, kNode, kNone},
    {"transpose of a scalar", Op::Transpose, kScalar, kNone},
    {"2 times a scaled node", Op::ConstTimes, kNode, kNone, 2.0},
    {"-1 times a sparse matrix", Op::ConstTimes, kCoo, kNone, -1.0},
    {"2 times a scalar", Op::ConstTimes, kScalar, kNone, 2.0},
    {"0 plus a node", Op::ConstPlus, kNode, kNone, 0.0},
    {"2 plus a diagonal", Op::ConstPlus, kDiag, kNone, 2.0},
    {"1 plus a zero matrix", Op::ConstPlus, kZero, kNone, 1.0},
    {"3 minus a dense", Op::ConstMinus, kDense, kNone, 3.0},
    {"0 minus a zero scalar", Op::ConstMinus, kScalar0, kNone, 0.0},
    {"4 minus a column", Op::ConstMinus, kColumn, kNone, 4.0},
    {"tile of a row", Op::Tile, kRow, kNone},
    {"tile of a sparse matrix", Op::Tile, kCoo, kNone},
};

// Each case goes through the same steps: build the operands, copy their elements, compute the
// reference, apply the operation, then compare shape and elements.
TEST(ValueArithmetic, EveryFoldMatchesTheDenseEvaluationOfTheUnfoldedExpression) {
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        ValuePtr a = k.a(), b = k.b();
        // The snapshots have to be taken before apply(), which may simplify the operands in place.
        // The last check of the loop compares operand a with its snapshot.
        const Ref ra = refOf(*a), rb = b ? refOf(*b) : Ref{};
        const Ref want = expected(k, ra, rb);
        ValuePtr got = apply(k, a, b);
        // A failed ASSERT leaves the whole test, so the cases after a null result do not run. The
        // trace names the case that stopped it.
        ASSERT_NE(got, nullptr);
        // A 1 x 1 constant result stands for a matrix of its one element (the
        // zero of a product with a zero operand is kept 1 x 1).
        const bool broadcast = got->rows == 1 && got->cols == 1 && got->constant;
        // The exemption needs the result to be constant. A 1 x 1 result that is not constant must
        // have exactly the expected shape.
        if (!broadcast) {
            ASSERT_EQ(got->rows, want.rows);
            ASSERT_EQ(got->cols, want.cols);
        }
        // The loops run over the expected shape, so a 1 x 1 result is compared at each position it
        // represents, not just at (0, 0). The tolerance allows for rounding when a fold adds or
        // scales in another order than the reference.
        for (int j = 0; j < want.cols; ++j)
            for (int i = 0; i < want.rows; ++i)
                EXPECT_NEAR(kp::readOperand(*got, i, j), want(i, j), 1e-12) << "(" << i << ", " << j << ")";
        // The operands still hold their elements after the in-place
        // simplification of their nodes.
        EXPECT_EQ(refOf(*a).a, ra.a);
    }
}

// Here the zero result must have the full product shape: a 12 x 1 zero times a 1 x 12 zero is a 12
// x 12 zero, and not a 1 x 1 one.
TEST(ValueArithmetic, ProductsOverAnOperandWithoutStoredEntriesAreZerosOfTheProductShape) {
    struct Z {
        const char* name;
        Make a, b;
    };
    const Z zs[] = {
        {"zero 10x10 times sparse 10x12", kZero10, kCsc10x12},
        {"sparse 12x10 times zero 10x10", kCsc12x10, kZero10},
        {"zero 10x10 times zero 10x10", kZero10, kZero10},
        {"zero 3x3 times dense 3x3", kZero, kDense},
        {"row times zero", kRow, kZero},
        {"zero 1x1 times zero 1x1", [] { return kp::makeZeroMat(1, 1); }, [] { return kp::makeZeroMat(1, 1); }},
        {"zero column times zero row", [] { return kp::makeZeroMat(12, 1); }, [] { return kp::makeZeroMat(1, 12); }},
    };
    for (const Z& z : zs) {
        SCOPED_TRACE(z.name);
        ValuePtr a = z.a(), b = z.b();
        // Declared outside the macro because the assignment happens inside ASSERT_NO_THROW and the
        // checks below need the result.
        ValuePtr p;
        ASSERT_NO_THROW(p = kp::valueTimes(a, b));
        ASSERT_TRUE(kp::isMatrixValue(p));
        EXPECT_EQ(p->rows, a->rows);
        EXPECT_EQ(p->cols, b->cols);
        EXPECT_TRUE(p->isZero());
        // The class is checked besides isZero(), so a dense matrix filled with zeros would not
        // pass.
        EXPECT_NE(dynamic_cast<trelm::ZeroMat*>(p.get()), nullptr);
    }
}

TEST(ValueArithmetic, ConstantTimesOneIsTheOperandItself) {
    ValuePtr v = twiceGrid(2, 2);
    // Compares pointers: a factor of 1 must return the same object, not an equal copy or a node
    // around it.
    EXPECT_EQ(kp::constantTimesValue(1.0, v), v);
    ValuePtr w = kp::constantTimesValue(2.0, v);
    auto* n = dynamic_cast<kp::ConstantTimesOp*>(w.get());
    ASSERT_NE(n, nullptr);
    // Nested factors are not merged. v is already 2 times a grid, and the result keeps factor 2
    // over v instead of factor 4 over the grid.
    EXPECT_EQ(n->factor, 2.0);
    EXPECT_EQ(n->child, v);  // a node over a leaf simplifies to itself
}

// Even 2 * 3 gives a 1 x 1 DenseMat and 0 * 5 a 1 x 1 ZeroMat, so code that looks for a
// ScalarValue will not find one in a product of two scalars.
TEST(ValueArithmetic, OneByOneProductsAreMatricesNeverScalars) {
    ValuePtr zero = kp::valueTimes(kp::makeScalarValue(0.0), kp::makeScalarValue(5.0));
    EXPECT_NE(dynamic_cast<trelm::ZeroMat*>(zero.get()), nullptr);
    EXPECT_EQ(zero->rows, 1);
    ValuePtr six = kp::valueTimes(kp::makeScalarValue(2.0), kp::makeScalarValue(3.0));
    auto* d = dynamic_cast<trelm::DenseMat<double>*>(six.get());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->at(0, 0), 6.0);
    // NaN times 0 is NaN, so the zero factor must not turn this product into a ZeroMat.
    ValuePtr nan = kp::valueTimes(kp::makeScalarValue(NAN), kp::makeScalarValue(0.0));
    EXPECT_TRUE(std::isnan(nan->at(0, 0)));  // a NaN is kept as a nonzero
}

TEST(ValueArithmetic, ProductsBelowRowsPlusColsTenAreEagerAndLargerOnesBuildNodes) {
    // 4 x 3 by 3 x 5: 4 + 5 = 9, computed at once even over lazy nodes.
    EXPECT_TRUE(kp::isMatrixValue(kp::valueTimes(twiceGrid(4, 3), twiceGrid(3, 5))));
    // 4 x 3 by 3 x 6 of nodes: a product node.
    ValuePtr node = kp::valueTimes(twiceGrid(4, 3), twiceGrid(3, 6));
    // The sum is now 4 + 6 = 10, the first that is no longer below the limit. The inner dimension
    // 3 does not count in it.
    EXPECT_NE(dynamic_cast<kp::TimesOp*>(node.get()), nullptr);
    // Two matrices with fewer than 20 stored entries are multiplied at once.
    ValuePtr small = kp::valueTimes(csc10x12(1.0), csc12x10());
    // The result is 10 x 10, so the size rule does not apply. The operands hold 4 + 4 = 8 stored
    // entries, which is what makes the product eager.
    EXPECT_TRUE(kp::isMatrixValue(small));
    // Two dense 10 x 10 matrices hold 200 entries: a node.
    ValuePtr big = kp::valueTimes(dense(10, 10, 1), dense(10, 10, 2));
    EXPECT_NE(dynamic_cast<kp::TimesOp*>(big.get()), nullptr);
}

TEST(ValueArithmetic, MismatchedInnerDimensionsRaiseBeforeAnythingIsBuilt) {
    // The counter is read before and after the operands are built. That it grew there shows that
    // it does count new values, without which its staying equal across the failed product would
    // prove nothing.
    const std::int64_t before = kp::valueIdCounter;
    ValuePtr a = dense(2, 3, 1), b = dense(2, 3, 2);
    const std::int64_t afterOperands = kp::valueIdCounter;
    try {
        kp::valueTimes(a, b);
        FAIL() << "no exception";
    } catch (const kp::DimConsistentException& e) {
        // The location tells which check raised, so the same exception type coming from another
        // place fails the test.
        EXPECT_EQ(e.location(), "Value:1377");
    }
    EXPECT_EQ(kp::valueIdCounter, afterOperands);
    EXPECT_GT(afterOperands, before);
    // The inner dimensions 1 and 2 differ here too, but a 1 x 1 factor scales and is exempt from
    // the check.
    EXPECT_NO_THROW(kp::valueTimes(kp::makeScalarValue(2.0), b));
}

// Whichever side the scalar stood on, the node holds it as left and the matrix as right, so
// readers of the node need not look for it. Both are the original objects, not copies.
TEST(ValueArithmetic, ANonConstantScalarFactorComesFirstFromEitherSide) {
    for (bool scalarLeft : {true, false}) {
        ValuePtr s = varScalar(), m = dense(3, 4, 3);
        ValuePtr p = scalarLeft ? kp::valueTimes(s, m) : kp::valueTimes(m, s);
        auto* n = dynamic_cast<kp::ScalarParamTimesOp*>(p.get());
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->left, s);
        EXPECT_EQ(n->right, m);
    }
}

TEST(ValueArithmetic, DotTimesFoldsZeroFactorsAndConstantScalars) {
    // A factor of 0 gives a 1 x 1 zero although the operands are 3 x 4, so callers have to read it
    // by broadcasting.
    ValuePtr z = kp::valueDotTimes(0.0, 0, dense(3, 4, 1), 0, dense(3, 4, 2));
    EXPECT_EQ(z->rows, 1);
    EXPECT_EQ(z->cols, 1);
    EXPECT_TRUE(z->isZero());
    ValuePtr m = dense(2, 3, 4);
    // The constant scalar moves into the factor, 2 * 3 = 6, and the flag 1 on m remains as a
    // transpose under it. The result is 6 times the transpose of m.
    ValuePtr six = kp::valueDotTimes(2.0, 0, kp::makeScalarValue(3.0), 1, m);
    auto* n = dynamic_cast<kp::ConstantTimesOp*>(six.get());
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->factor, 6.0);
    auto* t = dynamic_cast<kp::TransposeOp*>(n->child.get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->child, m);
    // With 2 as the middle argument the result is a null pointer and not an exception, so a caller
    // has to test for it.
    EXPECT_EQ(kp::valueProduct(m, 2, m), nullptr);
}

TEST(ValueArithmetic, PlusTilesTheScalarOnTheSideWhereItStood) {
    // The grid is variable, so the sums stay nodes whose two sides can be inspected.
    ValuePtr m = varGrid(3, 2);
    ValuePtr lsum = kp::valuePlus(kp::makeScalarValue(2.0), m);
    auto* left = dynamic_cast<kp::PlusOp*>(lsum.get());
    ASSERT_NE(left, nullptr);
    EXPECT_NE(dynamic_cast<kp::TitleOp*>(left->left.get()), nullptr);
    EXPECT_EQ(left->right, m);
    ValuePtr sum = kp::valuePlus(m, kp::makeScalarValue(2.0));
    auto* right = dynamic_cast<kp::PlusOp*>(sum.get());
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(right->left, m);
    EXPECT_EQ(right->right->rows, 3);
    EXPECT_EQ(right->right->cols, 2);
}

TEST(ValueArithmetic, SumsOfShapesThatDoNotBroadcastRaiseTheCheckedFactoryError) {
    try {
        // Both operands have 6 elements, yet they cannot be added: the shapes differ and neither
        // is 1 x 1.
        kp::valuePlus(dense(2, 3, 1), dense(3, 2, 2));
        FAIL() << "no exception";
    } catch (const kp::DimConsistentException& e) {
        EXPECT_EQ(e.location(), "Value:279");
    }
}

TEST(ValueArithmetic, ConstantMinusFoldsAZeroScalarAndOtherwiseNegates) {
    // 0 - 0 on scalars stays a ScalarValue, unlike the product of two scalars, which becomes a
    // matrix.
    ValuePtr z = kp::constantMinusValue(0.0, kp::makeScalarValue(0.0));
    EXPECT_NE(dynamic_cast<kp::ScalarValue*>(z.get()), nullptr);
    EXPECT_EQ(z->at(0, 0), 0.0);
    // 0 - M: the zero tile drops out of the sum, leaving (-1) * M.
    ValuePtr m = varGrid(3, 2);
    ValuePtr neg = kp::constantMinusValue(0.0, m);
    auto* n = dynamic_cast<kp::ConstantTimesOp*>(neg.get());
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->factor, -1.0);
    EXPECT_EQ(n->child, m);
}

TEST(ValueArithmetic, TileValueKeepsAValueOfTheTargetShape) {
    ValuePtr v = dense(2, 2, 5);
    EXPECT_EQ(kp::tileValue(2, 2, v), v);
    // A 1 x 2 row fits a 2 x 2 target because both target dimensions are whole multiples of its
    // own: two copies down, one across.
    ValuePtr row = dense(1, 2, 6);
    ValuePtr t = kp::tileValue(2, 2, row);
    ASSERT_NE(dynamic_cast<kp::TitleOp*>(t.get()), nullptr);
    EXPECT_EQ(t->rows, 2);
    EXPECT_EQ(t->cols, 2);
    try {
        kp::tileValue(3, 3, row);  // 3 columns are no multiple of 2
        FAIL() << "no exception";
    } catch (const kp::DimConsistentException& e) {
        EXPECT_EQ(e.location(), "Value:279");
    }
}

TEST(ValueArithmetic, ZeroMatFactoryGivesTheShapeAndRejectsEmptyDimensions) {
    ValuePtr z = kp::makeZeroMat(2, 5);
    EXPECT_NE(dynamic_cast<trelm::ZeroMat*>(z.get()), nullptr);
    EXPECT_EQ(z->rows, 2);
    EXPECT_EQ(z->cols, 5);
    EXPECT_TRUE(z->isZero());
    try {
        // Zero rows are refused just like a negative size, so there is no empty matrix. Rows and
        // columns are told apart by the location in the exception.
        kp::makeZeroMat(0, 3);
        FAIL() << "no exception";
    } catch (const kp::DimConsistentException& e) {
        EXPECT_EQ(e.location(), "MatrixShape:84");
    }
    try {
        kp::makeZeroMat(3, -1);
        FAIL() << "no exception";
    } catch (const kp::DimConsistentException& e) {
        EXPECT_EQ(e.location(), "MatrixShape:91");
    }
}

}  // namespace
