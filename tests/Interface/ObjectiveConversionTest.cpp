// The objective walk and the element sums: what reaches the accumulator is
// checked by value against plain evaluation of the trees at random points,
// and every refusal by its exception class and position.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "Interface/LinearQuadPieces.h"
#include "Interface/ObjectiveConversion.h"
#include "tests/Interface/ConversionTestSupport.h"

namespace {

using ast_test::raisedAt;
using conv_test::elementSum;
using conv_test::resultValue;
using kp::ConversionResult;
using kp::ENode;
using kp::SliceRange;

// Fixture for the objective walk. A converted objective comes back in two parts: function pieces
// and a constant in the returned result, linear terms and products in acc. A test that wants the
// whole value has to add both. acc carries over from one objective() call to the next, so a loop
// that reads it must reset it first.
class ObjectiveConversion : public conv_test::ConversionTree {
  protected:
    // scale multiplies the whole objective, so -1.0 converts its negation. Terms are added to the
    // fixture's acc as a side effect, which is why several tests ignore the returned result except
    // to see that it holds no functions.
    ConversionResult objective(double scale, const ENode* n) {
        return kp::convertObjective(scale, n, raw, acc, nextVarId);
    }
    // Element sum as an operator node. The same sum spelled as a function node, kFunSumFor, is
    // tested separately below.
    ENode* sumFor(ENode* u) { return op(kp::kOpSumAll, {u}); }
    // A constraint node, used as an operand that must leave the objective's value unchanged.
    ENode* geZero(ENode* a) { return op(kp::kOpGeZero, {a}); }
    // The accumulator as pieces, evaluated at the point.
    double piecesValue() { return resultValue(kp::buildQuadraticPieces(1.0, acc), point); }
};

TEST_F(ObjectiveConversion, AZeroFactorSkipsItsOperandWithoutConvertingIt) {
    // exp(x) has no converter yet: converting it would raise.
    const ConversionResult r = objective(1.0, op(kp::kOpElemMul, {num(0.0), fun(kp::kFunExp, {variable(1, 1)})}));
    // A term could land in the functions, the constant or the accumulator, so all of them are
    // checked. A product kept with coefficient 0 would fail here too, although its value would be
    // right.
    EXPECT_TRUE(r.functions.empty());
    EXPECT_EQ(r.constant, 0.0);
    EXPECT_TRUE(acc.products.empty() && acc.linear.terms.empty());
}

TEST_F(ObjectiveConversion, ANegatedLinearTermGoesIntoTheAccumulator) {
    ENode* x = variable(1, 1);
    const ConversionResult r = objective(1.0, op(kp::kOpNeg, {op(kp::kOpAdd, {x, num(2.0)})}));
    EXPECT_TRUE(r.functions.empty());
    // The constant of a linear term stays with the linear form, not in r.constant. Scale 1 through
    // the negation turns 2 into exactly -2, so an exact comparison is fine.
    EXPECT_EQ(acc.linear.constant, -2.0);
    EXPECT_NEAR(kp::lintest::evalForm(acc.linear, point).a[0], -eval(x).a[0] - 2.0, 1e-12);
}

TEST_F(ObjectiveConversion, ScalesPassThroughSumsDifferencesAndConstantFactors) {
    // -(3 .* (x .* y) - (x + 1) + sum(2 * (y .* y), x >= 0)), the constraint
    // part contributing nothing.
    ENode* x = variable(1, 1);
    ENode* y = variable(1, 1);
    ENode* xy = op(kp::kOpElemMul, {x, y});
    // The same node on both sides makes this the square of y, where xy is a product of two
    // different variables.
    ENode* yy = op(kp::kOpElemMul, {y, y});
    ENode* part = op(kp::kOpSub, {op(kp::kOpElemMul, {num(3.0), xy}), op(kp::kOpAdd, {x, num(1.0)})});
    ENode* rest = op(kp::kOpSum, {op(kp::kOpMatMul, {num(2.0), yy}), geZero(x)});
    // The outer -1 reaches the leaves as -3 on x y, +1 on x, +1 as the constant and -2 on y y; the
    // inner minus has already flipped the sign of x + 1 once.
    const ConversionResult r = objective(-1.0, op(kp::kOpAdd, {part, rest}));
    EXPECT_TRUE(r.functions.empty());
    const double X = eval(x).a[0], Y = eval(y).a[0];
    EXPECT_NEAR(piecesValue(), -(3 * X * Y - X - 1 + 2 * Y * Y), 1e-12);
}

TEST_F(ObjectiveConversion, AQuadraticProgramsObjectiveBecomesOneQuadraticFunction) {
    // 1/2 x'x - [1, 1] x over a 2-vector.
    ENode* x = variable(2, 1);
    // x'x is a 1 x 1 matrix product, so it may stand as a scalar under the factor 0.5.
    ENode* half = op(kp::kOpElemMul, {num(0.5), op(kp::kOpMatMul, {op(kp::kOpTranspose, {x}), x})});
    ENode* f = op(kp::kOpSub, {half, op(kp::kOpMatMul, {dense({1, 1}, {1, 2}), x})});
    EXPECT_TRUE(objective(1.0, f).functions.empty());
    // The walk only collects terms; this call turns them into functions. The product and the
    // linear term are over the same x and must merge into one function, not two.
    const ConversionResult r = kp::buildQuadraticPieces(1.0, acc);
    ASSERT_EQ(r.functions.size(), 1u);
    const kp::QuadPFun* q = conv_test::asQuad(r, 0);
    ASSERT_NE(q, nullptr);
    // The function's value is 1/2 x'Qx + q x, so 0.5 x'x gives Q = I, with 1 and not 0.5 on the
    // diagonal. q is a row, hence the index (0, 1) for its second entry.
    EXPECT_NEAR(q->Q->at(0, 0), 1.0, 1e-15);
    EXPECT_NEAR(q->Q->at(0, 1), 0.0, 1e-15);
    EXPECT_NEAR(q->q->at(0, 1), -1.0, 1e-15);
    EXPECT_NEAR(resultValue(r, point), eval(f).a[0], 1e-12);
}

TEST_F(ObjectiveConversion, FunctionPiecesKeepTheirScalesAndOrder) {
    // 3 .* exp(x) - abs(y) with scale -1: exp(x) scaled -3, abs(y) +1.
    ENode* x = variable(1, 1);
    ENode* y = variable(1, 1);
    ENode* f = op(kp::kOpSub, {op(kp::kOpElemMul, {num(3.0), fun(kp::kFunExp, {x})}), fun(kp::kFunAbs, {y})});
    const ConversionResult r = objective(-1.0, f);
    // Both functions are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(r.functions.size(), 2u);
    const double X = eval(x).a[0], Y = eval(y).a[0];
    // Pieces follow the operands from left to right. The factor 3 and the scale -1 multiply to -3
    // on exp(x), while the minus of the difference and the scale cancel to +1 on abs(y).
    EXPECT_NEAR(conv_test::functionValue(*r.functions[0], point), -3.0 * std::exp(X), 1e-12) << "exp first";
    EXPECT_NEAR(conv_test::functionValue(*r.functions[1], point), std::abs(Y), 1e-12);
}

TEST_F(ObjectiveConversion, AFailedRightOperandIsRefusedAndALeftOneIsPassedOn) {
    // exp with two arguments cannot be converted. This yields a null function instead of an
    // exception, which lets the walk treat it differently by side.
    ENode* bad = fun(kp::kFunExp, {variable(1, 1), variable(1, 1)});
    ENode* good = fun(kp::kFunAbs, {variable(1, 1)});
    struct Case {
        const char* name;
        int code;
        const char* at;
    };
    const Case cases[] = {{"+", kp::kOpAdd, "ASTToRawModel:718"}, {"-", kp::kOpSub, "ASTToRawModel:732"}};
    for (const Case& c : cases)
        EXPECT_EQ(raisedAt<kp::ObjNotScalarError>([&] { objective(1.0, op(c.code, {good, bad})); }), c.at) << c.name;
    // The n-ary sum applies the same rule to an operand after the first, with a position of its
    // own.
    EXPECT_EQ(raisedAt<kp::ObjNotScalarError>([&] {
                  objective(1.0, op(kp::kOpSum, {good, bad}));
              }),
              "ASTToRawModel:745");
    // In the left operand the failure is the caller's to report.
    const ConversionResult r = objective(1.0, op(kp::kOpAdd, {bad, good}));
    // The failed piece keeps its slot as a null pointer and the good one follows it, so a caller
    // must test the entries before using them.
    ASSERT_EQ(r.functions.size(), 2u);
    EXPECT_EQ(r.functions[0], nullptr);
}

TEST_F(ObjectiveConversion, NodesTheWalkCannotTakeAreRefusedWhereTheyAre) {
    struct Case {
        const char* name;
        std::function<ENode*()> make;
        // The two classes are told apart because the exception type is a template argument of
        // raisedAt and has to be chosen by a branch.
        bool nodeError;  // kp::CPythonGetError, else kp::ObjNotScalarError
        const char* at;
    };
    // exp(x) keeps the node under test from being linear. A linear tree could go whole into the
    // accumulator, as the negated x + 2 does above, and the operator itself would not be reached.
    auto nonLinear = [&] { return fun(kp::kFunExp, {variable(1, 1)}); };
    const Case cases[] = {
        {"transpose", [&] { return op(kp::kOpTranspose, {nonLinear()}); }, true, "ASTToRawModel:700"},
        {"division by a variable",
         [&] {
             return op(kp::kOpDiv, {nonLinear(), variable(1, 1)});
         },
         false, "ASTToRawModel:760"},
        {"equality",
         [&] {
             return op(kp::kOpEq, {nonLinear(), num(1.0)});
         },
         true, "ASTToRawModel:829"},
        {".* with a variable first",
         [&] {
             // A scale is read from a constant first factor, as in 3 .* exp(x); a variable in that
             // place leaves nothing to scale by.
             return op(kp::kOpElemMul, {variable(1, 1), nonLinear()});
         },
         true, "ASTToRawModel:754"},
        {"* with a variable first",
         [&] {
             return op(kp::kOpMatMul, {variable(1, 1), nonLinear()});
         },
         true, "ASTToRawModel:764"},
        {"n-ary .* with a variable first",
         [&] {
             return op(kp::kOpElemMulN, {variable(1, 1), fun(kp::kFunAbs, {variable(1, 1)})});
         },
         true, "ASTToRawModel:809"},
        {"a shape leaf", [&] { return bare(kp::kShapeArgNode, {2}); }, false, "ASTToRawModel:676"},
        {"a parameter leaf", [&] { return bare(kp::kParamNode); }, false, "ASTToRawModel:685"},
        {"a tensor objective", [&] { return variable(2, 1); }, false, "ASTToRawModel:407"},
    };
    for (const Case& c : cases) {
        // The tree is built outside raisedAt, so an exception thrown while building it is not
        // mistaken for the refusal.
        ENode* n = c.make();
        const std::string at = c.nodeError ? raisedAt<kp::CPythonGetError>([&] { objective(1.0, n); })
                                           : raisedAt<kp::ObjNotScalarError>([&] { objective(1.0, n); });
        EXPECT_EQ(at, c.at) << c.name;
    }
}

TEST_F(ObjectiveConversion, ALinearElementSumGoesWholeIntoTheAccumulator) {
    ENode* x = variable(3, 2);
    ENode* f = sumFor(op(kp::kOpAdd, {x, num(1.0)}));
    EXPECT_TRUE(objective(1.0, f).functions.empty());
    // The 1 is broadcast over the 3 x 2 argument and counts six times, hence + 6.
    EXPECT_NEAR(kp::lintest::evalForm(acc.linear, point).a[0], elementSum(eval(x)) + 6.0, 1e-12);
}

TEST_F(ObjectiveConversion, TheSumFunctionOfALinearArgumentIsLinear) {
    // sum(x + d), spelled as the function node the tree builder makes.
    ENode* x = variable(2, 3);
    ENode* d = constant(2, 3);
    ENode* f = fun(kp::kFunSumFor, {op(kp::kOpAdd, {x, d})});
    EXPECT_TRUE(objective(-1.0, f).functions.empty());
    // The scale -1 must reach the constant part d as well as x.
    EXPECT_NEAR(kp::lintest::evalForm(acc.linear, point).a[0], -(elementSum(eval(x)) + elementSum(eval(d))), 1e-12);
}

TEST_F(ObjectiveConversion, TheElementSumOfAMatrixProductIsOneProductPerElement) {
    ENode* Y = variable(2, 3);
    ENode* X = variable(3, 2);
    ENode* f = sumFor(op(kp::kOpMatMul, {Y, X}));
    EXPECT_TRUE(objective(2.0, f).functions.empty());
    // A 2 x 3 by 3 x 2 product has 2 x 2 = 4 elements. Each is one row of Y times one column of X,
    // so four products are stored, not the twelve scalar multiplications behind them.
    EXPECT_EQ(acc.products.size(), 4u);
    EXPECT_NEAR(piecesValue(), 2.0 * eval(f).a[0], 1e-12);
}

// Broadcast operands of a summed argument count once per element they
// cover, whether linear or not, and a coefficient on a quadratic last
// factor weights it, window by window for arguments of more dimensions.
TEST_F(ObjectiveConversion, ElementSumsCountBroadcastAndWeightedQuadraticParts) {
    struct Case {
        const char* name;
        std::function<ENode*()> make;
        double scale;
    };
    // A scalar product, so that every matrix it is combined with forces it to broadcast.
    auto xy = [&] { return op(kp::kOpElemMul, {variable(1, 1), variable(1, 1)}); };
    const Case cases[] = {
        {"X + x y",
         [&] {
             return sumFor(op(kp::kOpAdd, {variable(2, 2), xy()}));
         },
         1.0},
        {"sum(X, y, x y)",
         [&] {
             // Over the 2 x 3 shape both y and x y count six times; with the scale -2 the
             // coefficient of x y becomes -12.
             return sumFor(op(kp::kOpSum, {variable(2, 3), variable(1, 1), xy()}));
         },
         -2.0},
        {"C .* (x y)",
         [&] {
             // Here x y is weighted by the sum of C's elements, not by their number.
             return sumFor(op(kp::kOpElemMul, {constant(2, 2), xy()}));
         },
         1.5},
        {"2 .* C .* (x y)",
         [&] {
             return sumFor(op(kp::kOpElemMulN, {num(2.0), constant(3, 2), xy()}));
         },
         1.0},
        {"x y alone", [&] { return sumFor(xy()); }, 1.0},
    };
    for (const Case& c : cases) {
        // Without the reset piecesValue() would still hold the products of the earlier cases.
        acc = kp::ProductAccumulator();
        ENode* f = c.make();
        const ConversionResult r = objective(c.scale, f);
        // The parts in r and those in acc are added, so the check holds however the terms are
        // divided between them.
        EXPECT_NEAR(resultValue(r, point) + piecesValue(), c.scale * eval(f).a[0], 1e-10) << c.name;
    }
}

TEST_F(ObjectiveConversion, ElementSumsOfFunctionsConvertSummedPieces) {
    ENode* x = variable(5, -1);
    ENode* c = dense({1, 2, 0.5, 3, 1}, {5});
    struct Case {
        const char* name;
        std::function<ENode*()> make;
    };
    const Case cases[] = {
        {"sum(abs(x))", [&] { return sumFor(fun(kp::kFunAbs, {x})); }},
        {"sum(c .* abs(x))",
         [&] {
             return sumFor(op(kp::kOpElemMul, {c, fun(kp::kFunAbs, {x})}));
         }},
        {"sum(2 .* c .* abs(x))",
         [&] {
             return sumFor(op(kp::kOpElemMulN, {num(2.0), c, fun(kp::kFunAbs, {x})}));
         }},
        {"sum(abs(x) + 1)",
         [&] {
             // The 1 counts once for each of the five elements, which is the 5.0 in want.
             return sumFor(op(kp::kOpAdd, {fun(kp::kFunAbs, {x}), num(1.0)}));
         }},
        {"c .* abs(x) as a product term",
         [&] {
             // No element sum is written around this product, yet its value must equal that of the
             // second case, the weighted sum.
             return op(kp::kOpElemMulN, {c, fun(kp::kFunAbs, {x})});
         }},
    };
    auto absNd = [&](ast_test::Nd v) {
        for (double& e : v.a) e = std::abs(e);
        return v;
    };
    const ast_test::Nd ax = absNd(eval(x)), cv = eval(c);
    const double sumAbs = elementSum(ax);
    const double weighted = elementSum(zip(cv, ax, [](double a, double b) { return a * b; }));
    // Matched to cases by index, so a case added or moved there needs the same change here.
    const double want[] = {sumAbs, weighted, 2 * weighted, sumAbs + 5.0, weighted};
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        // acc is not reset because it is not read: the whole value, including the + 5 of the
        // fourth case, must come back in r.
        const ConversionResult r = objective(1.0, cases[k].make());
        EXPECT_FALSE(r.functions.empty()) << cases[k].name;
        EXPECT_NEAR(resultValue(r, point), want[k], 1e-12) << cases[k].name;
    }
}

TEST_F(ObjectiveConversion, AWeightedQuadraticOfAThreeDimensionalArgumentCountsEveryWindowOnce) {
    // sum of C .* (x y) for a 2 x 2 x 2 constant C: each 2-d window adds its
    // own part of C, so the total is sum(C) x y, not one x y per window.
    const std::vector<double> c{1, 2, 3, 4, 5, 6, 7, 8};
    ENode* x = variable(1, 1);
    ENode* y = variable(1, 1);
    ENode* f = sumFor(op(kp::kOpElemMul, {dense(c, {2, 2, 2}), op(kp::kOpElemMul, {x, y})}));
    EXPECT_TRUE(objective(1.0, f).functions.empty());
    // 36 is 1 + 2 + ... + 8, the sum of C over all its windows.
    EXPECT_NEAR(piecesValue(), 36.0 * eval(x).a[0] * eval(y).a[0], 1e-12);
}

TEST_F(ObjectiveConversion, AnElementSumWithoutAKnownElementSumIsRefused) {
    ENode* product = op(kp::kOpElemMul, {variable(2, 2), variable(2, 2)});
    // A quotient with a variable below is neither linear nor quadratic. The position shows that
    // the element sum refuses it, not the walk itself.
    ENode* f = sumFor(op(kp::kOpDiv, {product, variable(1, 1)}));
    EXPECT_EQ(raisedAt<kp::ObjNotScalarError>([&] { objective(1.0, f); }), "ElementSumConversion:81");
}

// Negations and differences of element products are quadratic element by
// element: their element sum is the sum of their elements' products.
TEST_F(ObjectiveConversion, NegatedAndSubtractedElementProductsAreSummedElementByElement) {
    struct Case {
        const char* name;
        std::function<ENode*()> make;
    };
    auto product = [&] { return op(kp::kOpElemMul, {variable(2, 2), variable(2, 2)}); };
    const Case cases[] = {
        {"negation", [&] { return op(kp::kOpNeg, {product()}); }},
        {"difference",
         [&] {
             // A quadratic part less a linear one: both must reach the accumulator, the second
             // with its sign turned.
             return op(kp::kOpSub, {product(), variable(2, 2)});
         }},
    };
    for (const Case& c : cases) {
        acc = kp::ProductAccumulator();
        ENode* f = sumFor(c.make());
        EXPECT_TRUE(objective(1.0, f).functions.empty()) << c.name;
        EXPECT_NEAR(piecesValue(), eval(f).a[0], 1e-12) << c.name;
    }
}

TEST_F(ObjectiveConversion, ADeepObjectiveIsWalkedWithoutRecursion) {
    // A chain of sums far deeper than a call stack takes: constraint parts
    // (which contribute nothing) and, at the bottom, one product.
    ENode* x = variable(1, 1);
    ENode* y = variable(1, 1);
    ENode* chain = op(kp::kOpElemMul, {x, y});
    ENode* constraint = geZero(x);
    const int depth = 100000;
    // The chain grows through the left operand, so the product lies 100000 levels down. All levels
    // share one constraint node, which keeps the tree small.
    for (int k = 0; k < depth; ++k) chain = op(kp::kOpAdd, {chain, constraint});
    EXPECT_TRUE(objective(1.0, chain).functions.empty());
    EXPECT_EQ(acc.products.size(), 1u);
    // The expected value is taken from x and y directly, so the test's own evaluation does not
    // descend the chain either.
    EXPECT_NEAR(piecesValue(), eval(x).a[0] * eval(y).a[0], 1e-12);
}

}  // namespace
