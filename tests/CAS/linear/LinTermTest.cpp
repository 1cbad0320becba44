// Linear terms: constructors and folding, kinds, shapes, well-formedness,
// order, scaling, the coefficient value and the printed form.
#include "CAS/linear/LinTerm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "CAS/ScalarValue.h"
#include "CAS/UnitaryOp.h"
#include "runtime/Exception.h"

namespace {

using kp::IndexRangeList;
using kp::LinTerm;
using kp::MatrixShape;
using kp::Memory;
using kp::ValuePtr;
using kp::Var;

// A constant r x c leaf with elements 1, 2, 3, ... column by column; prints
// its label.
class Labeled : public kp::Value {
public:
    // Marked constant by default, so a 1 x 1 Labeled handed to a term's constructor would be
    // folded into the coefficient. Tests that need it to stay an operand clear the flag first.
    Labeled(int r, int c, std::string name) : label(std::move(name)) {
        setRows(r);
        setCols(c);
        constant = true;
    }
    // In a 4 x 2 value, element (1, 1) is 1 + 1 + 1 * 4 = 6. Element (0, 0) is 1 for every size,
    // which the scalarCoef checks rely on.
    double at(int i, int j) const override { return 1.0 + i + j * rows; }
    bool isDimConsistent() const override { return consistent; }
    std::ostream& dump(std::ostream& os, const kp::DumpOptions*) const override { return os << label; }

    std::string label;
    // Public and writable so that a test can make an operand report inconsistent dimensions
    // without building a broken expression.
    bool consistent = true;
};

// Returns the concrete type, not ValuePtr, so callers can still change constant, valid or
// consistent after creation.
std::shared_ptr<Labeled> value(int r, int c, const char* name) { return std::make_shared<Labeled>(r, c, name); }

std::string text(const LinTerm& t) {
    std::ostringstream os;
    t.dump(os, nullptr);
    return os.str();
}

class LinTermTest : public ::testing::Test {
protected:
    Memory xm{"x", 8};
    Var x{xm, IndexRangeList{{0, 8}}, 4, 2};   // 4 x 2
    Var col{xm, IndexRangeList{{0, 3}}};       // 3 x 1
    Var scalar{xm, IndexRangeList{{5, 6}}};    // 1 x 1
};

TEST_F(LinTermTest, EmptyTerm) {
    const LinTerm t;
    EXPECT_EQ(t.coef, 0.0);
    EXPECT_FALSE(t.left);
    EXPECT_FALSE(t.right);
    EXPECT_EQ(t.leftOp, 0);
    EXPECT_EQ(t.rightOp, 0);
    EXPECT_TRUE(t.var.isEmpty());
    EXPECT_EQ(t.kind(), 0);
    // Without operand or variable a term counts as a scalar, so its shape is 1 x 1 and not 0 x 0.
    EXPECT_EQ(t.shape(), MatrixShape(1, 1));
    EXPECT_EQ(text(t), "0");
    EXPECT_EQ(text(kp::emptyTerm()), "0");
    EXPECT_EQ(t.memory().key, kp::kNoStorageKey);
}

TEST_F(LinTermTest, KindsOfTheSixForms) {
    const ValuePtr L = value(3, 4, "L"), R = value(2, 5, "R");
    struct Case { LinTerm term; int kind; };
    // Without a variable the kind is 0. Otherwise a left operation of 1 gives 4 and the other
    // nonzero codes tried, 2 and the unknown 7, give 5. With left operation 0 the operands decide:
    // a right operand alone gives 2, both give 3, and the rest are 1. The right operation does not
    // change the kind here.
    const Case cases[] = {
        {LinTerm(2.0, ValuePtr(value(2, 2, "C"))), 0},
        {LinTerm(x), 1},
        {LinTerm(L, x), 1},
        {LinTerm(1.0, nullptr, 0, x, 0, R), 2},
        {LinTerm(1.0, nullptr, 0, x, 1, R), 2},
        {LinTerm(1.0, L, 0, x, 0, R), 3},
        {LinTerm(1.0, L, 1, x, 0, nullptr), 4},
        {LinTerm(1.0, L, 2, x, 0, nullptr), 5},
        {LinTerm(1.0, L, 7, x, 0, nullptr), 5},
    };
    for (const Case& c : cases) EXPECT_EQ(c.term.kind(), c.kind) << text(c.term);
}

TEST_F(LinTermTest, StorageWithoutIdOrOfAnotherCodeIsNoVariable) {
    // The two keys fail for different reasons: the first has a variable's code but no id, the
    // second has an id but the code of an operator. Either is enough for the term to act as if it
    // had no variable, so the 2 x 3 shape of the view is ignored.
    const Memory noId(kp::makeValueKeyFromPart(kp::kNoIdPart, kp::kMultiVarCode), "n", 2, 3);
    const Memory operatorCode(kp::makeValueKey(4, kp::kOperatorValueCode), "o", 2, 3);
    for (const Memory& m : {noId, operatorCode}) {
        const LinTerm t(2.0, Var(m, 2, 3));
        EXPECT_FALSE(t.hasVar());
        EXPECT_EQ(t.kind(), 0);
        EXPECT_EQ(t.varRows(), 1);
        EXPECT_EQ(t.varCols(), 1);
        EXPECT_EQ(t.shape(), MatrixShape(1, 1));
        EXPECT_EQ(t.memory().key, kp::kNoStorageKey);
    }
    // The counterpart with real storage, which shows that the results above come from the keys and
    // not from the way the term is built.
    const LinTerm real(2.0, x);
    EXPECT_TRUE(real.hasVar());
    EXPECT_EQ(real.memory(), xm);
}

TEST_F(LinTermTest, ConstructorsFoldOneByOneConstants) {
    const auto three = kp::makeScalarValue(3.0);
    const LinTerm a(2.0, three, x);
    // The operand 3 is multiplied into the coefficient, 2 * 3 = 6, and then dropped, which leaves
    // a kind 1 term without a left operand.
    EXPECT_EQ(a.coef, 6.0);
    EXPECT_FALSE(a.left);
    EXPECT_EQ(a.kind(), 1);

    const LinTerm b(three, x);
    EXPECT_EQ(b.coef, 3.0);
    EXPECT_FALSE(b.left);

    const LinTerm c(2.0, ValuePtr(three));
    EXPECT_EQ(c.coef, 6.0);
    EXPECT_FALSE(c.left);
    EXPECT_EQ(LinTerm(ValuePtr(three)).coef, 3.0);

    // Each 1 x 1 constant operand of the full constructor, with its operation.
    const ValuePtr L = value(4, 4, "L");
    // Only the right operand is 1 x 1, so the coefficient becomes 2 * (-1.5) = -3. The right
    // operation goes back to 0 with its operand, while L and its operation 1 stay.
    const LinTerm d(2.0, L, 1, x, 1, kp::makeScalarValue(-1.5));
    EXPECT_EQ(d.coef, -3.0);
    EXPECT_EQ(d.left, L);
    EXPECT_EQ(d.leftOp, 1);
    EXPECT_FALSE(d.right);
    EXPECT_EQ(d.rightOp, 0);
    // Folding also clears a left operation of 2, or the term would name an operation with no
    // operand. The coefficient is 2 * 5 = 10.
    const LinTerm e(2.0, kp::makeScalarValue(5.0), 2, x, 0, nullptr);
    EXPECT_EQ(e.coef, 10.0);
    EXPECT_FALSE(e.left);
    EXPECT_EQ(e.leftOp, 0);

    // A 1 x 1 operand that is not constant stays.
    auto param = value(1, 1, "p");
    // Its value may change later, so multiplying it into the coefficient now would freeze it.
    // Being 1 x 1 is not enough for folding.
    param->constant = false;
    const LinTerm f(2.0, param, x);
    EXPECT_EQ(f.left, param);
    EXPECT_EQ(f.coef, 2.0);

    // A larger variable-less value is kept as the operand.
    const ValuePtr V = value(2, 3, "V");
    const LinTerm g(V);
    EXPECT_EQ(g.coef, 1.0);
    EXPECT_EQ(g.left, V);
    EXPECT_EQ(g.shape(), MatrixShape(2, 3));
}

TEST_F(LinTermTest, ZeroCoefficientStaysOnTheVariableUnlessScaledVar) {
    // The constructor keeps the variable at coefficient 0, so code that looks for terms on a block
    // still finds this one. scaledVar gives a term without variable instead.
    const LinTerm t(0.0, x);
    EXPECT_EQ(t.coef, 0.0);
    EXPECT_TRUE(t.hasVar());
    const LinTerm s = LinTerm::scaledVar(0.0, x);
    EXPECT_FALSE(s.hasVar());
    EXPECT_EQ(s.coef, 0.0);
    const LinTerm u = LinTerm::scaledVar(-2.0, x);
    EXPECT_EQ(u.coef, -2.0);
    EXPECT_TRUE(u.var == x);
}

TEST_F(LinTermTest, CopiesShareOperandsAndCloneTheView) {
    const ValuePtr L = value(3, 4, "L");
    const LinTerm t(2.0, L, x);
    LinTerm c(t);
    EXPECT_EQ(c.left.get(), L.get());
    // Operands are shared by pointer but each term has its own view. If the view were shared,
    // transposing the copy would also turn the original from 4 x 2 into 2 x 4.
    EXPECT_NE(c.var.view.get(), t.var.view.get());
    c.var.view->transpose();
    EXPECT_EQ(t.var.shape(), MatrixShape(4, 2));
}

TEST_F(LinTermTest, Shapes) {
    struct Case { LinTerm term; MatrixShape shape; };
    // In a product the rows come from the left operand and the columns from the right one: (3 x
    // 4)(4 x 2)(2 x 5) is 3 x 5. Operation 1 keeps the variable's shape, except that a 1 x 1
    // variable takes the 2 x 3 of its operand. Operation 2 gives 1 x 1 whatever the operand's
    // size, so a shape alone does not prove that a term is well formed.
    const Case cases[] = {
        {LinTerm(x), {4, 2}},
        {LinTerm(value(3, 4, "L"), x), {3, 2}},
        {LinTerm(1.0, nullptr, 0, x, 0, value(2, 5, "R")), {4, 5}},
        {LinTerm(1.0, value(3, 4, "L"), 0, x, 0, value(2, 5, "R")), {3, 5}},
        {LinTerm(1.0, value(4, 2, "L"), 1, x, 0, nullptr), {4, 2}},
        {LinTerm(1.0, value(4, 2, "L"), 2, x, 0, nullptr), {1, 1}},
        {LinTerm(1.0, value(9, 7, "L"), 2, x, 0, nullptr), {1, 1}},  // malformed, still 1 x 1
        {LinTerm(1.0, nullptr, 0, x, 2, value(4, 2, "R")), {1, 1}},
        {LinTerm(1.0, nullptr, 0, x, 1, value(4, 2, "R")), {4, 2}},
        {LinTerm(1.0, nullptr, 0, scalar, 1, value(2, 3, "R")), {2, 3}},
        {LinTerm(ValuePtr(value(2, 3, "V"))), {2, 3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.term.shape(), c.shape) << text(c.term);
        EXPECT_EQ(c.term.rows(), c.shape.rows);
        EXPECT_EQ(c.term.cols(), c.shape.cols);
    }
}

TEST_F(LinTermTest, WellFormedness) {
    const Memory ym("y", 6);
    const Var y32(ym, 3, 2);
    // The range holds 4 elements but the shape 4 x 2 needs 8, so the view itself is invalid.
    const Var invalid(xm, IndexRangeList{{0, 4}}, 4, 2);
    auto notValid = value(3, 4, "L");
    notValid->valid = false;
    auto inconsistent = value(3, 4, "L");
    inconsistent->consistent = false;
    auto oneByOne = value(1, 1, "s");
    // A constant 1 x 1 operand would be folded away in the constructor, and the case would then
    // test a plain variable.
    oneByOne->constant = false;  // not folded

    struct Case { LinTerm term; bool wellFormed; const char* what; };
    // x is 4 x 2, so a left factor needs 4 columns, a right factor 2 rows, and an elementwise or
    // inner product operand exactly 4 x 2. A nonzero operation also needs its own operand and does
    // not combine with an operand on the other side.
    const Case cases[] = {
        {LinTerm(value(3, 4, "L"), x), true, "L(3x4) * x(4x2)"},
        {LinTerm(value(3, 4, "L"), y32), false, "L(3x4) * y(3x2)"},
        {LinTerm(x), true, "x"},
        {LinTerm(1.0, nullptr, 0, x, 0, value(2, 5, "R")), true, "x * R"},
        {LinTerm(1.0, nullptr, 0, x, 0, value(3, 5, "R")), false, "x * R(3x5)"},
        {LinTerm(1.0, value(3, 4, "L"), 0, x, 0, value(2, 5, "R")), true, "L * x * R"},
        {LinTerm(1.0, value(4, 2, "L"), 1, x, 0, nullptr), true, "L .* x"},
        {LinTerm(1.0, value(4, 3, "L"), 1, x, 0, nullptr), false, "L(4x3) .* x"},
        {LinTerm(1.0, value(4, 2, "L"), 2, x, 0, nullptr), true, "<L, x>"},
        {LinTerm(1.0, nullptr, 0, x, 1, value(4, 2, "R")), true, "x .* R"},
        {LinTerm(1.0, nullptr, 0, x, 2, value(4, 2, "R")), true, "<x, R>"},
        {LinTerm(1.0, value(4, 2, "L"), 1, x, 0, value(2, 2, "R")), false, "leftOp 1 with R"},
        {LinTerm(1.0, value(4, 4, "L"), 0, x, 1, value(4, 2, "R")), false, "L with rightOp 1"},
        {LinTerm(1.0, nullptr, 0, x, 1, nullptr), false, "rightOp 1 without R"},
        {LinTerm(1.0, nullptr, 1, x, 0, nullptr), false, "leftOp 1 without L"},
        {LinTerm(1.0, value(4, 4, "L"), 3, x, 0, nullptr), false, "unknown leftOp"},
        {LinTerm(notValid, x), false, "invalid L"},
        {LinTerm(inconsistent, x), false, "inconsistent L"},
        {LinTerm(oneByOne, x), false, "1 x 1 operand"},
        {LinTerm(value(3, 4, "L"), invalid), false, "invalid variable view"},
        {LinTerm(1.0, value(2, 2, "L"), 0, Var(), 0, value(2, 2, "R")), false, "R without variable"},
        {LinTerm(ValuePtr(value(2, 3, "V"))), true, "constant V"},
        {LinTerm(), true, "empty"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.term.isWellFormed(), c.wellFormed) << c.what;
}

TEST_F(LinTermTest, Predicates) {
    const ValuePtr L = value(3, 4, "L");
    const Memory wm("w", 4);
    const Var whole(wm);
    EXPECT_TRUE(LinTerm(L, x).isPlainProduct());
    EXPECT_FALSE(LinTerm(value(3, 3, "L"), x).isPlainProduct());  // malformed
    EXPECT_FALSE(LinTerm(1.0, value(4, 2, "L"), 1, x, 0, nullptr).isPlainProduct());

    // The same operation gives different answers by shape: x has two columns, while the 3 x 1
    // variable has just one.
    EXPECT_FALSE(LinTerm(1.0, value(4, 2, "L"), 1, x, 0, nullptr).isColumnSeparable());
    EXPECT_TRUE(LinTerm(1.0, value(3, 1, "L"), 1, col, 0, nullptr).isColumnSeparable());
    EXPECT_TRUE(LinTerm(L, x).isColumnSeparable());

    EXPECT_TRUE(LinTerm(2.0, whole).isWholeColumnProduct());
    EXPECT_TRUE(LinTerm(value(2, 4, "A"), whole).isWholeColumnProduct());
    // This variable is a single column but covers 3 of the 8 elements of its block, so it fails on
    // coverage. The next case fails on its number of columns.
    EXPECT_FALSE(LinTerm(2.0, col).isWholeColumnProduct());  // part of its block
    EXPECT_FALSE(LinTerm(L, x).isWholeColumnProduct());      // two columns

    EXPECT_EQ(LinTerm(2.5, x).scalarCoef(), 2.5);
    EXPECT_EQ(LinTerm(2.0, value(2, 2, "A"), x).scalarCoef(), 2.0);  // A(0,0) = 1
    auto B = std::make_shared<Labeled>(2, 2, "B");
    // The factor inside the operand counts too: -3 * 4 * B(0, 0) = -3 * 4 * 1 = -12.
    EXPECT_EQ(LinTerm(-3.0, std::make_shared<kp::ConstantTimesOp>(4.0, B), x).scalarCoef(), -12.0);
}

TEST_F(LinTermTest, CoefficientValue) {
    const ValuePtr L = value(2, 3, "L");
    // With coefficient 1 the operand itself is returned, not a wrapper. The variable plays no
    // part: L has 3 columns and x has 4 rows, and the value is still formed.
    EXPECT_EQ(LinTerm(1.0, L, x).coefficientValue().get(), L.get());

    const ValuePtr twice = LinTerm(2.0, L, x).coefficientValue();
    ASSERT_NE(twice.get(), L.get());
    EXPECT_EQ(twice->shape(), MatrixShape(2, 3));
    // Read element by element because the result is a new value and may compute its entries when
    // asked.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(twice->at(i, j), 2.0 * L->at(i, j));

    // Without a left operand the coefficient stands alone as a constant scalar.
    const ValuePtr scalarCoef = LinTerm(-4.0, x).coefficientValue();
    EXPECT_TRUE(scalarCoef->isConstantScalar());
    EXPECT_EQ(scalarCoef->at(0, 0), -4.0);
}

TEST_F(LinTermTest, CoefficientValueOfAnInvalidOperandRaisesAtValue279) {
    auto bad = value(2, 3, "L");
    bad->valid = false;
    const LinTerm t(2.0, bad, x);
    try {
        // The line after this call is reached only if nothing is raised, so FAIL marks a missing
        // exception. The location is compared as text, which makes it part of the behaviour under
        // test.
        t.coefficientValue();
        FAIL() << "nothing raised";
    } catch (const kp::DimConsistentException& e) {
        EXPECT_EQ(e.location(), "Value:279");
    }
    // The term must be the same after the failed call, with both its coefficient and its operand
    // in place.
    EXPECT_EQ(t.coef, 2.0);
    EXPECT_EQ(t.left, bad);
}

TEST_F(LinTermTest, Scale) {
    const ValuePtr L = value(3, 4, "L"), R = value(2, 5, "R");
    LinTerm t(2.0, L, 0, x, 0, R);
    // A factor of 0 sets the coefficient to 0 and drops the left operand, but the right operand
    // and the variable stay, so the term still refers to its block.
    t.scale(0.0);
    EXPECT_EQ(t.coef, 0.0);
    EXPECT_FALSE(t.left);
    EXPECT_EQ(t.right, R);
    EXPECT_TRUE(t.var == x);

    LinTerm zero(0.0, L, x);
    // The factor decides, not the product: 0 * 5 is also 0, yet L is kept because the factor is
    // not 0.
    zero.scale(5.0);
    EXPECT_EQ(zero.coef, 0.0);
    EXPECT_EQ(zero.left, L);

    LinTerm u(2.0, L, x);
    u.scale(-1.5);
    EXPECT_EQ(u.coef, -3.0);
    EXPECT_EQ(u.left, L);
    // NaN is not treated as 0, so the operand stays and the coefficient becomes NaN. isnan is
    // needed because NaN does not compare equal to itself.
    u.scale(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(std::isnan(u.coef));
    EXPECT_EQ(u.left, L);
}

TEST_F(LinTermTest, SortOrder) {
    const Memory ym("y", 8);
    const Var y(ym, IndexRangeList{{0, 8}}, 4, 2);
    std::vector<LinTerm> terms;
    // Added in the order 1, 4, 0, so the vector is unsorted at the start and the sort has to move
    // terms to pass.
    terms.emplace_back(x);                                            // kind 1
    terms.emplace_back(1.0, value(4, 2, "L"), 1, y, 0, nullptr);      // kind 4
    terms.emplace_back(ValuePtr(value(4, 2, "C")));                   // kind 0
    std::sort(terms.begin(), terms.end());
    EXPECT_EQ(terms[0].kind(), 0);
    EXPECT_EQ(terms[1].kind(), 1);
    EXPECT_EQ(terms[2].kind(), 4);

    // Same kind: by variable; constant terms are equivalent.
    const LinTerm onX(3.0, x), onY(1.0, y);
    EXPECT_TRUE(onX < onY);
    EXPECT_FALSE(onY < onX);
    const LinTerm c1(ValuePtr(value(2, 2, "C"))), c2(ValuePtr(value(2, 2, "D")));
    // Neither is less than the other although their operands differ. std::sort needs such a
    // consistent answer in both directions, but it does not promise to keep the order of
    // equivalent terms.
    EXPECT_FALSE(c1 < c2);
    EXPECT_FALSE(c2 < c1);

    // A variable whose storage has no id counts as no variable and sorts as a
    // constant of kind 0.
    const Memory noId(kp::makeValueKeyFromPart(kp::kNoIdPart, kp::kMultiVarCode), "n", 2, 1);
    // The coefficient 2 would not matter; the kind does, as 0 comes before the 1 of a real
    // variable.
    EXPECT_TRUE(LinTerm(2.0, Var(noId)) < LinTerm(x));
}

TEST_F(LinTermTest, PrintedCoefficients) {
    // The variable's own text is fixed first, as the expected strings below are built from it.
    const std::string xs = x.toString();
    EXPECT_EQ(xs, "x@[4*2]");
    EXPECT_EQ(text(LinTerm(2.0, x)), "2*" + xs);
    EXPECT_EQ(text(LinTerm(-1.0, x)), "-" + xs);
    EXPECT_EQ(text(LinTerm(1.0, x)), xs);
    EXPECT_EQ(text(LinTerm(0.5, x)), "0.5*" + xs);
    EXPECT_EQ(text(LinTerm(-2.0, x)), "-2*" + xs);
    EXPECT_EQ(text(LinTerm(std::numeric_limits<double>::infinity(), x)), "inf*" + xs);

    // Variable-less terms.
    EXPECT_EQ(text(LinTerm(kp::makeScalarValue(1.0))), "");
    EXPECT_EQ(text(LinTerm(kp::makeScalarValue(-1.0))), "-");
    EXPECT_EQ(text(LinTerm(kp::makeScalarValue(2.5))), "2.5");
    EXPECT_EQ(text(LinTerm(3.0, ValuePtr(value(2, 2, "C")))), "3*C");
    EXPECT_EQ(text(LinTerm(ValuePtr(value(2, 2, "C")))), "C");
    EXPECT_EQ(text(LinTerm(-1.0, ValuePtr(value(2, 2, "C")))), "-C");
}

TEST_F(LinTermTest, PrintedOperands) {
    const std::string xs = x.toString();
    // R is 2 x 3, which does not fit x under operations 1 and 2, so some of these terms are
    // malformed. Printing goes by the operations and operands and does not check the shapes.
    const ValuePtr L = value(4, 4, "L"), R = value(2, 3, "R");
    struct Case { LinTerm term; std::string text; };
    const Case cases[] = {
        {LinTerm(2.0, L, x), "2*L*" + xs},
        {LinTerm(1.0, L, 1, x, 0, nullptr), "L.*" + xs},
        {LinTerm(-1.0, L, 2, x, 0, nullptr), "-<L , " + xs + ">"},
        {LinTerm(1.0, nullptr, 0, x, 0, R), xs + "*R"},
        {LinTerm(3.0, nullptr, 0, x, 1, R), "3*" + xs + ".*R"},
        {LinTerm(1.0, nullptr, 0, x, 2, R), "<" + xs + " , R>"},
        {LinTerm(1.0, L, 0, x, 0, R), "L*" + xs + "*R"},
        {LinTerm(1.0, L, 0, x, 1, R), "L*" + xs + ".*R"},
        {LinTerm(1.0, L, 0, x, 2, R), "L*" + xs},        // an unprintable right operation
        {LinTerm(2.0, L, 0, Var(), 0, R), "2*L"},         // R never printed without variable
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.term), c.text);
}

TEST_F(LinTermTest, DumpPassesTheOptionsOn) {
    struct Recorder : Labeled {
        using Labeled::Labeled;
        std::ostream& dump(std::ostream& os, const kp::DumpOptions* mode) const override {
            seen = mode;
            return os << label;
        }
        // Mutable because dump is const and still has to record the pointer it was given.
        mutable const kp::DumpOptions* seen = nullptr;
    };
    auto L = std::make_shared<Recorder>(4, 4, "L");
    const kp::DumpOptions options{true};
    std::ostringstream os;
    LinTerm(2.0, L, x).dump(os, &options);
    // Compares addresses, so passing on a copy of the options would fail even with equal contents.
    EXPECT_EQ(L->seen, &options);
}

}  // namespace
