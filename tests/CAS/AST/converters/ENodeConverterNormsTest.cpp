// Norms, norm balls and second-order cones: the classes made, their weights
// and radii, and their values at points against the norms recomputed here.
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "Model/ZORV/ProximalLib/indicators/NormBall.h"
#include "Model/ZORV/ProximalLib/indicators/SOC.h"
#include "Model/ZORV/ProximalLib/matrix/NuclearNorm.h"
#include "Model/ZORV/ProximalLib/norms/FroNorm.h"
#include "Model/ZORV/ProximalLib/norms/L1Norm.h"
#include "Model/ZORV/ProximalLib/norms/L2Norm.h"
#include "Model/ZORV/ProximalLib/norms/VecVarNorms.h"
#include "tensor/FunctionRegistry.h"
#include "tensor/Tensor.h"
#include "tests/CAS/AST/converters/ENodeConverterFixture.h"

namespace ast_test {
namespace {

using kp::ENode;

double sumAbs(const std::vector<double>& v) {
    double s = 0.0;
    for (double e : v) s += std::fabs(e);
    return s;
}
// No root is taken here, so a caller can add a constant under the root first, as the stacked norm
// with its 9 does.
double sumSquares(const std::vector<double>& v) {
    double s = 0.0;
    for (double e : v) s += e * e;
    return s;
}

// The tensor kernel's value of a built-in norm at a rows x cols point given
// column-major (the kernels take row-major data).
double kernelNorm(int32_t id, int rows, int cols, const std::vector<double>& colMajor) {
    // Element (i, j) moves from i + j * rows to i * cols + j. In a 2 x 3 matrix, element (0, 1)
    // goes from place 2 to place 1. Without the move the kernel would read another matrix, which
    // the Frobenius norm would not reveal but the nuclear norm could.
    std::vector<double> rowMajor(colMajor.size());
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            rowMajor[static_cast<std::size_t>(i * cols + j)] = colMajor[static_cast<std::size_t>(i + j * rows)];
    const int dims[2] = {rows, cols};
    // A single column is passed as a one-dimensional tensor, so that the kernel sees a vector,
    // matching the variable that the calling test creates. The second entry of dims then plays no
    // part.
    Tensor t = makeDenseTensor(cols == 1 ? 1 : 2, dims, rowMajor.data(), true);
    std::vector<Tensor*> args{&t};
    Tensor out;
    // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns a double.
    EXPECT_EQ(functionEval(id, args, out), 0);
    return out.dense()->data()[0];
}

// Builds the norm, product and concatenation nodes used by the tests of norms, balls and cones.
// The cone tests use the same class under another name.
class NormKinds : public ConverterTest {
public:
    // The order goes into the integer arguments and the name into the string arguments. An empty
    // name leaves the string arguments untouched, so a node without a name differs from one with
    // an empty string. Several children stand for one stacked argument.
    ENode* norm(const Nodes& children, int order, const std::string& name = "") {
        ENode* n = fun(kp::kFunNorm, children, {order});
        if (!name.empty()) n->strArgs = {name};
        return n;
    }
    ENode* scaled(double a, ENode* x) { return op(kp::kOpElemMul, {num(a), x}); }
    bool isInf(double v) { return v > 1e29; }
    // The axis has to be stored in the node's integer arguments; axis 0 puts the parts below one
    // another.
    ENode* concat(int axis, const Nodes& parts) {
        ENode* n = m.newNode(kp::kExprNode);
        n->exprOP = kp::kOpConcat;
        n->intArgs = {axis};
        n->appendChildren(parts);
        return n;
    }
};

TEST_F(NormKinds, AScaledArgumentGivesTheNormWithTheAbsoluteScaleAsWeight) {
    ENode* x = var("x", {3});
    ASSERT_TRUE(convert(norm({x}, 2)));
    auto l2 = std::dynamic_pointer_cast<kp::L2Norm>(first());
    ASSERT_NE(l2, nullptr);
    // Compared exactly, since a bare variable involves no arithmetic that could round.
    EXPECT_EQ(l2->weight, 1.0);

    ASSERT_TRUE(convert(norm({scaled(-3, x)}, 1)));
    auto l1 = std::dynamic_pointer_cast<kp::L1Norm>(first());
    ASSERT_NE(l1, nullptr);
    // A norm ignores the sign of a factor, so |-3 x| is 3 |x|. A weight of -3 would make the
    // function negative and no longer a norm.
    EXPECT_DOUBLE_EQ(l1->weight, 3.0);
    const std::vector<double> p = pointIn(3, 1);
    EXPECT_NEAR(valueAt(first(), p), 3.0 * sumAbs(p), 1e-12);
}

// -1 is not an order of its own but says that the name decides. The same node and the same matrix
// give two classes here, depending only on the string.
TEST_F(NormKinds, OrderMinusOneFollowsItsName) {
    ENode* X = var("X", {2, 3});
    ASSERT_TRUE(convert(norm({X}, -1, "nuc")));
    EXPECT_NE(std::dynamic_pointer_cast<kp::NuclearNorm>(first()), nullptr);
    ASSERT_TRUE(convert(norm({X}, -1, "fro")));
    EXPECT_NE(std::dynamic_pointer_cast<kp::FroNorm>(first()), nullptr);
}

TEST_F(NormKinds, TheDefaultNormIsTheVectorTwoNormOrTheFrobeniusNorm) {
    ENode* x = var("x", {4});
    ASSERT_TRUE(convert(norm({x}, -1, "default")));
    const std::vector<double> p = pointIn(4, 2);
    // For a vector "default" is the 2-norm. For the matrix below it is the root of the sum of all
    // squares, not the largest singular value.
    EXPECT_NEAR(valueAt(first(), p), std::sqrt(sumSquares(p)), 1e-12);

    ENode* X = var("X", {2, 3});
    ASSERT_TRUE(convert(norm({X}, -1, "default")));
    EXPECT_NE(std::dynamic_pointer_cast<kp::FroNorm>(first()), nullptr);
    const std::vector<double> q = pointIn(6, 3);
    EXPECT_NEAR(valueAt(first(), q), std::sqrt(sumSquares(q)), 1e-12);
}

// What the exported interface builds for its norm functions, against the
// kernels that evaluate them on constants.
TEST_F(NormKinds, EveryInterfaceNormHasTheKernelsValue) {
    // The id selects the kernel, while order and name describe the node for the same norm. The two
    // sides share only the point, so they check each other.
    struct Case {
        int32_t id;
        int order;
        const char* name;
        int rows;
        int cols;
    };
    // Norm 117 appears twice because its meaning depends on the shape: once for a vector and once
    // for a 2 x 3 matrix.
    const std::vector<Case> cases = {
        {103, 1, "", 4, 1},        {104, 2, "", 4, 1},         {117, -1, "default", 4, 1},
        {117, -1, "default", 2, 3}, {105, -1, "fro", 2, 3},    {121, -1, "nuc", 3, 2},
        {116, -1, "inf", 4, 1},
    };
    for (const Case& c : cases) {
        // One column gives a one-dimensional shape, the same choice that kernelNorm makes for its
        // tensor.
        ENode* x = var("x", c.cols == 1 ? Shape{c.rows} : Shape{c.rows, c.cols});
        ASSERT_TRUE(convert(norm({x}, c.order, c.name))) << c.id;
        for (unsigned seed = 0; seed < 3; ++seed) {
            const std::vector<double> p = pointIn(static_cast<std::size_t>(c.rows * c.cols), seed + 20);
            EXPECT_NEAR(valueAt(first(), p), kernelNorm(c.id, c.rows, c.cols, p), 1e-9) << c.id << " " << c.name;
        }
    }
}

TEST_F(NormKinds, CombinationsWithoutAClassAreRefusedNotDropped) {
    ENode* x = var("x", {3});
    // Four different grounds for refusal follow: an order without a class, an unknown name, an
    // argument without any variable, and a nuclear norm of two stacked arguments, which form no
    // matrix.
    EXPECT_FALSE(convert(norm({x}, 3)));
    EXPECT_FALSE(convert(norm({x}, -1, "abc")));
    EXPECT_FALSE(convert(norm({dense({3, 4}, {2})}, 2)));
    EXPECT_FALSE(convert(norm({x, var("y")}, -1, "nuc")));
}

// With an offset the norm is taken of 2x + 1 itself.
TEST_F(NormKinds, AnOffsetArgumentIsWrappedAndKeepsTheNormsValue) {
    ENode* x = var("x", {3});
    ENode* arg = op(kp::kOpAdd, {scaled(2, x), num(1)});
    const std::vector<double> p = {0.5, -1.0, 1.5};
    // This is 2p + 1 worked out by hand. Its 2-norm is sqrt(21) and its 1-norm is 7. Taking the
    // offset out of the norm, as is done for a sum, would give other values.
    const std::vector<double> shifted = {2.0, -1.0, 4.0};
    ASSERT_TRUE(convert(norm({arg}, 2)));
    EXPECT_NEAR(valueAt(first(), p), std::sqrt(sumSquares(shifted)), 1e-12);
    ASSERT_TRUE(convert(norm({arg}, 1)));
    EXPECT_NEAR(valueAt(first(), p), sumAbs(shifted), 1e-12);
}

TEST_F(NormKinds, SeveralArgumentsAreStackedWithTheNumbersInTheConstantPart) {
    ENode* x = var("x", {2});
    ENode* y = var("y", {2});
    ASSERT_TRUE(convert(norm({x, y, num(3)}, 2)));
    auto l2 = std::dynamic_pointer_cast<kp::VecVarL2Norm>(first());
    ASSERT_NE(l2, nullptr);
    // For the 2-norm the number enters squared, 3 * 3 = 9, since it stands under the root with the
    // squares of the variables.
    EXPECT_DOUBLE_EQ(l2->c0, 9.0);
    EXPECT_FALSE(l2->singleVar);
    // The counter still has its starting value, so the bare variables x and y were stacked without
    // an auxiliary one.
    EXPECT_EQ(nextVarId, 5);
    const std::vector<double> p = pointIn(4, 4);
    EXPECT_NEAR(valueAt(first(), p), std::sqrt(9.0 + sumSquares(p)), 1e-12);

    ASSERT_TRUE(convert(norm({x, num(-4)}, 1)));
    auto l1 = std::dynamic_pointer_cast<kp::VecVarL1Norm>(first());
    ASSERT_NE(l1, nullptr);
    // For the 1-norm the number enters by its absolute value, so -4 contributes 4.
    EXPECT_DOUBLE_EQ(l1->c0, 4.0);
}

TEST_F(NormKinds, AScaledArgumentAmongSeveralGetsAnAuxiliaryVariable) {
    ENode* x = var("x", {2});
    ENode* y = var("y", {2});
    ASSERT_TRUE(convert(norm({scaled(2, x), y}, 2)));
    // Only 2x needs a variable. It takes id 5, and the counter moves on to 6.
    EXPECT_EQ(nextVarId, 6);
    ASSERT_EQ(first()->vars.size(), 2u);
    // rfind with start position 0 can match only at the beginning, so this tests for a prefix and
    // allows for whatever text follows the name.
    EXPECT_EQ(first()->vars[0].toString().rfind("new_var5", 0), 0u);
    EXPECT_EQ(first()->vars[1].toString(), varOf(y).toString());
}

// ---- balls ----

TEST_F(NormKinds, ABallMovesTheArgumentsScaleIntoItsRadius) {
    ENode* x = var("x", {2});
    ASSERT_TRUE(convert(fun(kp::kFunIndicatorNorm, {scaled(2, x), num(4)}, {2})));
    auto b = std::dynamic_pointer_cast<kp::L2Ball>(first());
    ASSERT_NE(b, nullptr);
    // |2x| <= 4 is the same set as |x| <= 2, so the ball stays on x and no auxiliary variable is
    // needed. The radius is divided by the absolute scale, where a norm would be multiplied by it.
    EXPECT_DOUBLE_EQ(b->radius, 2.0);
    // |2 x| <= 4: (1.2, 1.6) is on the sphere, (1.3, 1.6) outside.
    EXPECT_EQ(valueAt(first(), {1.2, 1.6}), 0.0);
    // |(1.3, 1.6)| is about 2.06, just above the radius 2.
    EXPECT_TRUE(isInf(valueAt(first(), {1.3, 1.6})));
}

TEST_F(NormKinds, AFroBallMeasuresTheWholeMatrixEvenWithAnIntArgument) {
    ENode* X = var("X", {2, 2});
    ENode* n = fun(kp::kFunIndicatorNorm, {X, num(1)}, {2});
    n->strArgs = {"fro"};
    ASSERT_TRUE(convert(n));
    auto b = std::dynamic_pointer_cast<kp::L2Ball>(first());
    ASSERT_NE(b, nullptr);
    // Axis 2 stands for the matrix as a whole. The name "fro" has to win over the integer 2, which
    // for a matrix could also be read as the spectral norm.
    EXPECT_EQ(b->axis, 2);
}

TEST_F(NormKinds, TheOtherBallsFollowTheirSelector) {
    ENode* x = var("x", {3});
    ASSERT_TRUE(convert(fun(kp::kFunIndicatorNorm, {x, num(1)}, {1})));
    EXPECT_NE(std::dynamic_pointer_cast<kp::L1Ball>(first()), nullptr);
    // This node has no integer argument at all, so the name alone must be enough to select the
    // ball.
    ENode* n = fun(kp::kFunIndicatorNorm, {x, num(1)});
    n->strArgs = {"inf"};
    ASSERT_TRUE(convert(n));
    EXPECT_NE(std::dynamic_pointer_cast<kp::LinfBall>(first()), nullptr);
    EXPECT_FALSE(convert(fun(kp::kFunIndicatorNorm, {x, num(1)}, {3})));
}

// Orders 1 and inf follow the argument's shape as the kernels read it:
// induced norms of a matrix, element-wise ones of a vector, and of a
// rewrite's sum of absolute values whatever its shape.
TEST_F(NormKinds, OrdersOneAndInfOfAMatrixAreItsLargestColumnAndRowSums) {
    // The field made is the name that the function reports, and newVariable says whether the
    // conversion has to create a variable.
    struct Case {
        const char* what;
        std::vector<int> shape;
        int order;
        std::string name;
        const char* made;
        bool newVariable;
    };
    // For rows (1, -2, 3) and (4, 5, -6) the column sums are 5, 7, 9 and the row sums 6, 15, so
    // order 1 gives 9 and order inf gives 15. A single row or column collapses one of the two
    // steps: with one row the column sums are just absolute values, and the one row sum is the
    // plain 1-norm.
    const Case cases[] = {
        {"1 of a vector", {3}, 1, "", "L1Norm", false},
        {"1 of a 2x3 matrix", {2, 3}, 1, "", "Linf", true},
        {"1 of a 1x3 matrix", {1, 3}, 1, "", "Linf", false},
        {"1 of a 3x1 matrix", {3, 1}, 1, "", "L1Norm", false},
        {"inf of a vector", {3}, -1, "inf", "Linf", false},
        {"inf of a 2x3 matrix", {2, 3}, -1, "inf", "Linf", false},
        {"inf of a 1x3 matrix", {1, 3}, -1, "inf", "L1Norm", false},
        {"a rewrite's sum over a 2x3 matrix", {2, 3}, 1, kp::kEntrywiseNormName, "L1Norm", false},
    };
    for (const Case& c : cases) {
        const int before = nextVarId;
        ASSERT_TRUE(convert(norm({var("X", c.shape)}, c.order, c.name))) << c.what;
        EXPECT_EQ(first()->name(), c.made) << c.what;
        // Compares whether the counter moved, not by how much. Of these cases only the column sums
        // of a true matrix need a variable.
        EXPECT_EQ(nextVarId != before, c.newVariable) << c.what;
    }
}

TEST_F(NormKinds, BallsOfOrdersOneAndInfOfAMatrixBoundEveryColumnOrRow) {
    // The axis says which sums are bounded: 0 for the columns, 1 for the rows, and -1 for a single
    // sum over all elements.
    struct Case {
        const char* what;
        std::vector<int> shape;
        int order;
        std::string name;
        const char* made;
        int axis;
    };
    // The "inf" rows also carry the integer 1, so they show that the name takes precedence over
    // the order.
    const Case cases[] = {
        {"1 of a 2x3 matrix", {2, 3}, 1, "", "L1Ball", 0},
        {"inf of a 2x3 matrix", {2, 3}, 1, "inf", "L1Ball", 1},
        {"1 of a 1x3 matrix", {1, 3}, 1, "", "LinfBall", -1},
        {"inf of a 1x3 matrix", {1, 3}, 1, "inf", "L1Ball", -1},
        {"1 of a vector", {3}, 1, "", "L1Ball", -1},
        {"a rewrite's sum over a 2x3 matrix", {2, 3}, 1, kp::kEntrywiseNormName, "L1Ball", -1},
    };
    for (const Case& c : cases) {
        ENode* n = fun(kp::kFunIndicatorNorm, {var("X", c.shape), num(1)}, {c.order});
        if (!c.name.empty()) n->strArgs = {c.name};
        ASSERT_TRUE(convert(n)) << c.what;
        EXPECT_EQ(first()->name(), c.made) << c.what;
        // The axis is compared only for an L1Ball; the LinfBall row is checked by its name alone.
        if (auto b = std::dynamic_pointer_cast<kp::L1Ball>(first())) { EXPECT_EQ(b->axis, c.axis) << c.what; }
    }
}

TEST_F(NormKinds, TheBallOfTheNormWithoutOrderIsTheTwoNormOrFrobeniusBall) {
    for (const std::vector<int>& shape : {std::vector<int>{3}, std::vector<int>{2, 3}}) {
        ENode* n = fun(kp::kFunIndicatorNorm, {var("X", shape), num(1)}, {-1});
        n->strArgs = {"default"};
        ASSERT_TRUE(convert(n));
        auto b = std::dynamic_pointer_cast<kp::L2Ball>(first());
        ASSERT_NE(b, nullptr);
        // 2 covers the whole matrix, and -1 is what a plain vector gets.
        EXPECT_EQ(b->axis, shape.size() == 2 ? 2 : -1);
    }
}

// ---- second-order cones ----

// A norm that reads rows and columns takes a transposed (or sliced, or
// reshaped) variable through a new whole matrix variable of the view's
// shape, which the raw model ties to the view: the function would otherwise
// see the view's elements laid out as a column.  The plain variable and the
// element-wise Frobenius norm of the view need none.
TEST_F(NormKinds, AMatrixNormOfATransposedVariableIsMadeOverANewMatrixVariable) {
    ENode* X = var("X", {3, 2});
    const int before = nextVarId;
    ASSERT_TRUE(convert(norm({op(kp::kOpTranspose, {X})}, 2)));
    const kp::Var y = first()->vars.at(0);
    // Memory is compared and not the name, since the point is that the function no longer works on
    // the storage of X.
    EXPECT_FALSE(y.memory() == varOf(X).memory());
    EXPECT_EQ(nextVarId, before + 1);
    EXPECT_EQ(y.rows(), 2);
    EXPECT_EQ(y.cols(), 3);
    // The new variable is laid out as 2 x 3 directly, with no transposed view, and owns six
    // elements, so the function can read rows and columns straight from it.
    EXPECT_EQ(y.view->transposed, 0);
    EXPECT_EQ(y.memory().size, 6);

    ASSERT_TRUE(convert(norm({X}, -1, "nuc")));
    EXPECT_TRUE(first()->vars.at(0).memory() == varOf(X).memory());
    ASSERT_TRUE(convert(norm({op(kp::kOpTranspose, {X})}, -1, "fro")));
    EXPECT_TRUE(first()->vars.at(0).memory() == varOf(X).memory());
    // The count is unchanged after two more conversions, so neither the nuclear norm of X nor the
    // Frobenius norm of its transpose made a variable.
    EXPECT_EQ(nextVarId, before + 1);
}

using ConeKind = NormKinds;

TEST_F(ConeKind, ConstantRowsGoIntoTheConstantPartOfTheCone) {
    ENode* u = var("u", {1});
    ENode* t = var("t");
    ENode* x = concat(0, {u, dense({3}, {1})});
    ASSERT_TRUE(convert(fun(kp::kFunIndicatorSOC, {x, t})));
    auto c = std::dynamic_pointer_cast<kp::SOC>(first());
    ASSERT_NE(c, nullptr);
    // The constant is kept as the norm of the constant rows, 3, and not as its square.
    // VecVarL2Norm above differs: its c0 for the same number is 9.
    EXPECT_DOUBLE_EQ(c->c0, 3.0);
    EXPECT_FALSE(c->plainCone);
    EXPECT_TRUE(c->tIsVariable);
    ASSERT_EQ(c->vars.size(), 2u);
    // The cone's variables are (u', t) with u' = u: sqrt(u^2 + 9) <= t.
    EXPECT_EQ(valueAt(first(), {4.0, 5.0}), 0.0);
    // sqrt(16 + 9) is 5, so a bound of 4.9 is just too small. Without the constant row the norm
    // would be 4 and the point would pass.
    EXPECT_TRUE(isInf(valueAt(first(), {4.0, 4.9})));
}

TEST_F(ConeKind, AConstantBoundGivesTheBallForm) {
    ENode* u = var("u", {1});
    ENode* x = concat(0, {u, dense({3}, {1})});
    ASSERT_TRUE(convert(fun(kp::kFunIndicatorSOC, {x, num(5)})));
    auto c = std::dynamic_pointer_cast<kp::SOC>(first());
    ASSERT_NE(c, nullptr);
    // A number as the bound leaves no t among the variables. It is stored in c1, and the cone
    // becomes a condition on u alone.
    EXPECT_FALSE(c->tIsVariable);
    EXPECT_DOUBLE_EQ(c->c0, 3.0);
    EXPECT_DOUBLE_EQ(c->c1, 5.0);
    ASSERT_EQ(c->vars.size(), 1u);
    EXPECT_EQ(valueAt(first(), {4.0}), 0.0);
    // sqrt(4.1 * 4.1 + 9) is about 5.08, beyond the bound 5. At u = 4 the two sides are equal, and
    // the boundary counts as inside.
    EXPECT_TRUE(isInf(valueAt(first(), {4.1})));
}

// The cone ||a x|| <= b y holds for (x, y) exactly when ||x|| <= (b / |a|) y:
// checked through the cone's own variables, with the defining equality of
// the bound's auxiliary variable solved at each point.
TEST_F(ConeKind, TheCoefficientsOfBothSidesAreKept) {
    struct Case {
        double a;
        double b;
    };
    // The ratios b / |a| are 0.5, 0.5, 2/3 and 1. The first two reach the same ratio from opposite
    // sides of the cone, and the third has a negative scale that must count as 3.
    for (const Case k : {Case{2.0, 1.0}, Case{1.0, 0.5}, Case{-3.0, 2.0}, Case{1.0, 1.0}}) {
        ENode* x = var("x", {2});
        ENode* y = var("y");
        ENode* lhs = k.a == 1.0 ? x : scaled(k.a, x);
        ENode* rhs = k.b == 1.0 ? y : scaled(k.b, y);
        // Starts from an empty raw model, so that the last constraint read below belongs to this
        // case and not to an earlier one.
        raw = kp::RawModel();
        ASSERT_TRUE(convert(fun(kp::kFunIndicatorSOC, {lhs, rhs})));
        auto c = std::dynamic_pointer_cast<kp::SOC>(first());
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(c->vars.size(), 2u);
        const double ratio = k.b / std::fabs(k.a);
        const bool boundIsY = c->vars[1].toString() == varOf(y).toString();
        // y can serve as the bound itself only when the ratio is 1. Otherwise an auxiliary
        // variable stands for ratio * y.
        EXPECT_EQ(boundIsY, ratio == 1.0) << k.a << " " << k.b;
        // x = (3, 4), |x| = 5: inside for y with ratio * y >= 5.
        for (double yv : {5.0 / ratio + 0.01, 5.0 / ratio - 0.01}) {
            // The cone's t is ratio * y by its defining equality.
            const double tv = boundIsY ? yv : ratio * yv;
            // With ratio 0.5 the two values of y are 10.01 and 9.99, so t is 5.005 and 4.995, on
            // either side of |x| = 5.
            const double v = valueAt(first(), {3.0, 4.0, tv});
            EXPECT_EQ(v == 0.0, ratio * yv >= 5.0) << k.a << " " << k.b << " y " << yv;
        }
        if (!boundIsY) {
            // The equality ties the cone's t to ratio * y.
            const kp::Linear& f = raw.constraints.back().form;
            const kp::ScalarValueMap at{{varOf(y).memory(), 2.0}, {c->vars[1].memory(), 2.0 * ratio}};
            // Checks the equality at y = 2 and t = 2 * ratio, where the form has to equal its
            // right-hand side. The cone test above takes this relation for granted, so it is
            // verified here.
            EXPECT_NEAR(f.evaluate(at, {}).at(0) - raw.constraints.back().lo->at(0, 0), 0.0, 1e-12);
        }
    }
}

TEST_F(ConeKind, WrongShapesRaiseAtTheConeLine) {
    ENode* X = var("X", {2, 2});
    // The first argument has to be a vector; the 2 x 2 matrix is what raises the error, as t is a
    // proper scalar.
    EXPECT_EQ(raisedAt<kp::CPythonGetError>([&] { convert(fun(kp::kFunIndicatorSOC, {X, var("t")}), 1, nullptr, true); }),
              "ENodeConverter:1628");
    // The tree check refuses a t of two elements before any conversion;
    // the builder refuses it on its own too.
    kp::ENodeConverter<25> direct;
    // The node itself is well formed, with a scalar t. The two-element t is put in through args,
    // so the check of the tree is passed over and the one in build is reached.
    direct.node = fun(kp::kFunIndicatorSOC, {var("x", {2}), var("t")});
    direct.args = {kp::Linear(varOf(var("x2", {2}))), kp::Linear(varOf(var("t2", {2})))};
    EXPECT_EQ(raisedAt<kp::CPythonGetError>([&] { direct.build(raw, nextVarId); }), "ENodeConverter:1628");
    // 5 is the fixture's starting value, so neither failed attempt used up an id.
    EXPECT_EQ(nextVarId, 5);
}

}  // namespace
}  // namespace ast_test
