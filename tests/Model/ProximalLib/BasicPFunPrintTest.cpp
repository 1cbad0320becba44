// Text form of the basic scalar function: every kind's rendering, the
// coefficient, scale and offset texts, plain and matrix parameters, the
// weight in front, and the pieces (kindText, squareText, printCoefficient)
// on their own.
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "CAS/BinaryOp.h"
#include "CAS/ScalarValue.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"

namespace {

using kp::BasicPFun;
using kp::Memory;
using kp::ValuePtr;
using kp::Var;

// Dumps into a new stream each time, so numbers come out in the default stream format; a test that
// needs another precision has to set up its own stream.
std::string printed(const kp::ProximalFunction& f) {
    std::ostringstream s;
    f.dump(s, nullptr);
    return s.str();
}

// The matrix tests build their expected strings from this text, so they pin how the function joins
// its parts and leave the layout of a matrix or variable to that type's own dump.
std::string text(const kp::DumpAble& d) {
    std::ostringstream s;
    d.dump(s, nullptr);
    return s.str();
}

// The three parameters are plain numbers even when n is above 1. The argument is a*x - b, so a
// positive b prints as a subtraction and b = -1 as " +1".
BasicPFun make(int kind, int n, double a, double b, double c) {
    BasicPFun f(kind, Var(Memory("x", n)));
    f.setScaleValue(a);
    f.setOffsetValue(b);
    f.setCoefValue(c);
    return f;
}

// Rows are filled by position: kind, n, a, b, c, then the expected text.
struct Case {
    int kind;
    int n;
    double a, b, c;
    const char* want;  // "X" stands for the variable's text
};

// Replaces each capital X and resumes the search behind the inserted text, so a variable text that
// itself contained an X would not be expanded again. In "(X)*log(X)" the first hit is at index 1
// and, with "x" inserted, the search goes on from index 2. An expected string must therefore hold
// no capital X other than the placeholder.
std::string withVariable(std::string s, const std::string& x) {
    for (std::size_t p = s.find('X'); p != std::string::npos; p = s.find('X', p + x.size())) s.replace(p, 1, x);
    return s;
}

// Every kind on a scalar x with a = 1, b = 0, c = 1.
const Case kEveryKind[] = {
    {kp::kAbsKind, 1, 1, 0, 1, "|X|"},
    {kp::kExpKind, 1, 1, 0, 1, "e^{X}"},
    {kp::kHuberKind, 1, 1, 0, 1, "huber(X)"},
    {kp::kSquaredHingeKind, 1, 1, 0, 1, "squaredHinge(X)"},
    {kp::kIdentityKind, 1, 1, 0, 1, "X"},
    {kp::kIndBox01Kind, 1, 1, 0, 1, "I(X IN [0, 1])"},
    {kp::kIndEq0Kind, 1, 1, 0, 1, "I(X==0)"},
    {kp::kIndGe0Kind, 1, 1, 0, 1, "I(X>=0)"},
    {kp::kIndLe0Kind, 1, 1, 0, 1, "I(X<=0)"},
    {kp::kLogisticKind, 1, 1, 0, 1, "log(1+e^{X})"},
    {kp::kMaxPos0Kind, 1, 1, 0, 1, "max(X,0)"},
    {kp::kMinNeg0Kind, 1, 1, 0, 1, "min(X,0)"},
    {kp::kNegEntrKind, 1, 1, 0, 1, "(X)*log(X)"},
    {kp::kNegLogKind, 1, 1, 0, 1, "(-log(X))"},
    {kp::kReciprKind, 1, 1, 0, 1, "1/(X)"},
    {kp::kSquareKind, 1, 1, 0, 1, "0.5*X^2"},
    {kp::kZeroKind, 1, 1, 0, 1, "0*X"},
};

TEST(BasicPFunPrint, EveryKindRendersItsFunctionAroundTheArgument) {
    const std::string x = text(Var(Memory("x", 1)));
    // Pins the variable's text to a literal, because the rows below insert whatever text() returns
    // and would not notice a change in it.
    ASSERT_EQ(x, "x");
    for (const Case& c : kEveryKind) EXPECT_EQ(printed(make(c.kind, c.n, c.a, c.b, c.c)), withVariable(c.want, x)) << c.kind;
}

// Coefficients, scales, offsets and the vector form.
const Case kParameters[] = {
    {kp::kAbsKind, 3, 1, 0, 1, "sum( |X|)"},
    {kp::kSquareKind, 1, 1, 0, 2, "X^2"},
    {kp::kSquareKind, 3, 1, 0, 1, "sum( 0.5*(X)^T*(X))"},
    {kp::kIdentityKind, 1, -1, 2, 3, "3* -X-2"},
    {kp::kExpKind, 1, 2, -1, 1, "e^{2*X +1}"},
    {kp::kIndGe0Kind, 3, 1, 0, 1, "sum( I(X>=0))"},
    {kp::kAbsKind, 3, 1, 0, 0, "sum( 0*X)"},
    {kp::kSquareKind, 1, 1, 0, 0, "0*X"},
    {kp::kNegEntrKind, 3, 1, 0, 1, "sum( (X).*log(X))"},
    {kp::kAbsKind, 1, 1, 0, -1, " -|X|"},
    {kp::kAbsKind, 1, 1, 0, -2, " -2 * |X|"},
    {kp::kAbsKind, 1, 1, 0, 2.5, "2.5*|X|"},
    {kp::kAbsKind, 1, -2.5, 0, 1, "| -2.5 * X|"},
    {kp::kAbsKind, 1, 1, 1, 1, "|X-1|"},
    {kp::kAbsKind, 1, 1, -1.5, 1, "|X +1.5|"},
    {kp::kAbsKind, 1, 0, -3, 1, "|3|"},
    {kp::kAbsKind, 1, 0, 2, 1, "|-2|"},
    {kp::kAbsKind, 1, 0, 0, 1, "|0|"},
    // A written coefficient with a = b = 0 leaves no argument text: the
    // argument is the number 0.
    {kp::kAbsKind, 1, 0, 0, 2, "2*|0|"},
    {kp::kSquareKind, 1, 0, 0, 4, "2*(0)^2"},
    {kp::kZeroKind, 1, 0, 0, 1, "0*(0)"},
    {kp::kZeroKind, 1, 2, 0, 1, "0*(2*X)"},
    {kp::kMaxPos0Kind, 1, 1, 0, -1.5, " -1.5 * max(X,0)"},
};

// The half of the square kind is multiplied into a plain coefficient: c = 2 gives 0.5*2 = 1 and
// the factor disappears, while c = 4 leaves "2*". With a = 0 only -b remains of the argument, so b
// = -3 prints as |3|.
TEST(BasicPFunPrint, CoefficientScaleAndOffsetAreWrittenAsTheFormulaReads) {
    for (const Case& c : kParameters) {
        const std::string x = text(Var(Memory("x", c.n)));
        EXPECT_EQ(printed(make(c.kind, c.n, c.a, c.b, c.c)), withVariable(c.want, x))
            << "kind " << c.kind << " a " << c.a << " b " << c.b << " c " << c.c;
    }
}

TEST(BasicPFunPrint, AnInvalidFunctionIsWrittenAsZero) {
    EXPECT_EQ(printed(BasicPFun()), "0");
    // One negative entry in an indicator's coefficient is enough for the whole function to print
    // as "0", without the "sum(" that a vector variable otherwise brings.
    BasicPFun negative = make(kp::kIndGe0Kind, 2, 1, 0, 1);
    negative.setCoef(kp::makeOneColMatrixValue({1.0, -1.0}));
    EXPECT_EQ(printed(negative), "0");
}

TEST(BasicPFunPrint, MatrixParametersAreWrittenByTheirOwnText) {
    const Var x(Memory("x", 3));
    const std::string xs = text(x);
    BasicPFun f(kp::kAbsKind, x);
    f.setCoef(kp::makeOneColMatrixValue({1, 2, 3}));
    EXPECT_EQ(printed(f), "sum( " + text(*f.coef) + " .* |" + xs + "|)");

    // A matrix coefficient is not merged with the square's half, so "0.5*" stays in front of it.
    // The scaled argument is a product and needs its parentheses on both sides of "^T*".
    BasicPFun g(kp::kSquareKind, x);
    g.setCoef(kp::makeOneColMatrixValue({1, 2, 3}));
    g.setScale(kp::makeOneColMatrixValue({4, 5, 6}));
    const std::string arg = "(" + text(*g.scale) + " .* " + xs + ")";
    EXPECT_EQ(printed(g), "sum( 0.5*" + text(*g.coef) + " .* " + arg + "^T*" + arg + ")");

    BasicPFun leaf(kp::kIdentityKind, x);
    leaf.setOffset(kp::makeOneColMatrixValue({1, 2, 3}));
    // The expected text below has no parentheses around the offset, which holds only for a leaf.
    ASSERT_TRUE(leaf.offset->isLeaf());
    EXPECT_EQ(printed(leaf), "sum( " + xs + " -" + text(*leaf.offset) + ")");

    // The offset is now a sum, and without parentheses x -(p + q) would read as x - p + q. The two
    // assertions make sure that the sum was not folded into a leaf and that the function is valid,
    // since an invalid one prints just "0".
    BasicPFun tree(kp::kIdentityKind, x);
    tree.setOffset(kp::makePlus(kp::makeOneColMatrixValue({1, 2, 3}), kp::makeOneColMatrixValue({1, 1, 1})));
    ASSERT_FALSE(tree.offset->isLeaf());
    ASSERT_TRUE(tree.isValid());
    EXPECT_EQ(printed(tree), "sum( " + xs + " -(" + text(*tree.offset) + "))");
}

// The precision set on the caller's stream reaches the numbers inside the formula: 1/3 prints as
// 0.333 and the offset -2/3, being subtracted, as +0.667. The coefficient is 1, so the leading 2
// comes from the weight alone.
TEST(BasicPFunPrint, TheWeightGoesInFrontAndNumbersTakeTheStreamFormat) {
    BasicPFun f = make(kp::kAbsKind, 1, 1.0 / 3.0, -2.0 / 3.0, 1);
    f.weight = 2.0;
    std::ostringstream s;
    s << std::setprecision(3);
    f.dump(s, nullptr);
    EXPECT_EQ(s.str(), "2*|0.333*x +0.667|");
}

// The flag selects the scalar form "^2" or the vector form "^T*". An empty argument counts as
// something other than a name and gets parentheses too.
TEST(BasicPFunPrint, SquareTextParenthesisesAnythingButAName) {
    EXPECT_EQ(kp::squareText(true, "y"), "y^2");
    EXPECT_EQ(kp::squareText(false, "y"), "y^T*y");
    EXPECT_EQ(kp::squareText(true, "2*y"), "(2*y)^2");
    EXPECT_EQ(kp::squareText(false, "y-1"), "(y-1)^T*(y-1)");
    EXPECT_EQ(kp::squareText(true, ""), "()^2");
}

TEST(BasicPFunPrint, KindTextOfTheZeroKindAndOfUnknownKinds) {
    EXPECT_EQ(kp::kindText(true, kp::kZeroKind, "y"), "0*y");
    // An argument already in parentheses is not wrapped a second time, unlike "2*y" in the next
    // check.
    EXPECT_EQ(kp::kindText(true, kp::kZeroKind, "(a+b)"), "0*(a+b)");
    EXPECT_EQ(kp::kindText(false, kp::kZeroKind, "2*y"), "0*(2*y)");
    EXPECT_EQ(kp::kindText(false, kp::kNegEntrKind, "y"), "(y).*log(y)");
    // 17 and -1 lie just outside the two ends of the range of kinds.
    EXPECT_EQ(kp::kindText(true, 17, "y"), "0");
    EXPECT_EQ(kp::kindText(true, -1, "y"), "0");
}

// The flag says that no term has been written yet. In these rows it is cleared exactly when some
// text is written: a leading 0 or 1 writes nothing and leaves it true, whereas -1 writes " -" and
// clears it. A caller that prints a term after a leading 1 cannot rely on this function to have
// cleared the flag.
TEST(BasicPFunPrint, PrintCoefficientWritesSignsAndClearsTheFirstFlag) {
    struct Coef {
        double x;
        bool firstIn;
        const char* want;
        bool firstOut;
    };
    const Coef cases[] = {
        {0, true, "", true},       {0, false, "", false},          {1, true, "", true},
        {1, false, " +", false},   {-1, true, " -", false},        {-1, false, " -", false},
        {-2, true, " -2 * ", false}, {3, true, "3*", false},       {3, false, " +3 * ", false},
    };
    for (const Coef& c : cases) {
        std::ostringstream s;
        // A local copy, because the function changes the flag through its argument and the table
        // is const.
        bool first = c.firstIn;
        kp::printCoefficient(s, c.x, first);
        EXPECT_EQ(s.str(), c.want) << c.x << " " << c.firstIn;
        EXPECT_EQ(first, c.firstOut) << c.x << " " << c.firstIn;
    }
}

}  // namespace
