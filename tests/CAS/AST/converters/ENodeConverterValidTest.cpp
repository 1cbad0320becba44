// The validity rules of the converters: the five structural checks with
// their messages, and the silent per-kind conditions.
#include <functional>
#include <string>
#include <vector>

#include "CAS/AST/forms/ENodeToLinear.h"
#include "CAS/AST/reading/CModelSnapshot.h"
#include "tests/CAS/AST/converters/ENodeConverterFixture.h"

namespace ast_test {
namespace {

using kp::ENode;

// These tests run a converter's validity check on its own, before any conversion. The helper makes
// a converter for a function kind, fills in its fields by hand, runs the check while stderr is
// captured, and returns the answer together with the text in printed. The tests compare both:
// structural faults must print an exact message, while scale, coefficient and argument rules
// mostly refuse in silence. The converter and printed are replaced by each call, so a test has to
// look at printed before it asks again.
class ConverterValidity : public ConverterTest {
public:
    // The validity answer of the converter of `kind` for node n, with the
    // arguments linearised as the protocol does, and what it printed.
    bool valid(ENode* n, double scale = 1.0, kp::ValuePtr coef = nullptr, bool isSum = true, int kind = -1) {
        // A negative kind means the node's own function code. A null node must therefore come with
        // an explicit kind, because n->funType would otherwise be read through the null pointer.
        conv = std::dynamic_pointer_cast<kp::ENodeConverterBase>(
            kp::makeENodeConverter(kind < 0 ? n->funType : kind));
        conv->node = n;
        conv->isSum = isSum;
        conv->scale = scale;
        conv->coef = std::move(coef);
        if (n != nullptr) {
            // Arguments keep the order of the children. They are linearised before the capture
            // begins, so whatever that step prints does not end up in printed.
            for (const ENode* c : n->children) conv->args.push_back(c->toLinear(kp::SliceRange{}));
        }
        ::testing::internal::CaptureStderr();
        const bool ok = conv->valid();
        // Fetching the text also ends the capture, which has to happen before the next call can
        // start a new one.
        printed = ::testing::internal::GetCapturedStderr();
        return ok;
    }
    std::string printed;
};

TEST_F(ConverterValidity, TheStructuralChecksSayWhatIsWrong) {
    ENode* x = var("x");
    // The kind is spelled out because there is no node to take it from.
    EXPECT_FALSE(valid(nullptr, 1.0, nullptr, true, kp::kFunAbs));
    EXPECT_EQ(printed, "[valid] no node\n");

    ENode* broken = fun(kp::kFunAbs, {x});
    // The shape is overwritten after building, so the node is an abs of a scalar in every respect
    // except its zero extent.
    broken->shape = {0};
    EXPECT_FALSE(valid(broken));
    EXPECT_EQ(printed, "[valid] node invalid\n");

    ENode* vec = fun(kp::kFunAbs, {var("v", {3})});
    // The same three-element node is refused without isSum and accepted with it, so a non-scalar
    // shape is only a fault when the result is not summed.
    EXPECT_FALSE(valid(vec, 1.0, nullptr, false));
    EXPECT_EQ(printed, "[valid] not scalar, is_sum=0\n");
    EXPECT_TRUE(valid(vec, 1.0, nullptr, true));
    EXPECT_EQ(printed, "");

    // A plain variable is scalar and so gets past the shape rule even with isSum false. What
    // remains wrong is that it is not a function node.
    EXPECT_FALSE(valid(x, 1.0, nullptr, false, kp::kFunAbs));
    EXPECT_EQ(printed, "[valid] not fun\n");

    // Here the node is a well-formed function, but the converter was made for abs and the node is
    // an exp.
    EXPECT_FALSE(valid(fun(kp::kFunExp, {x}), 1.0, nullptr, true, kp::kFunAbs));
    EXPECT_EQ(printed, "[valid] type mismatch: 2 vs 1\n");
}

TEST_F(ConverterValidity, ARefusedNodeLeavesTheRawModelUntouched) {
    ENode* x = var("x");
    ENode* y = var("y");
    bool ok = true;
    // The last argument forces the abs converter onto an exp node, so the refusal comes from the
    // type check.
    const std::string text = convertQuietly(fun(kp::kFunExp, {op(kp::kOpAdd, {x, y})}), ok, 1.0, nullptr, false,
                                            kp::kFunAbs);
    EXPECT_FALSE(ok);
    EXPECT_EQ(text, "[valid] type mismatch: 2 vs 1\n");
    // A variable created before the refusal would have moved this counter, and an auxiliary row
    // would show up in the constraints.
    EXPECT_EQ(nextVarId, 5);
    EXPECT_TRUE(raw.constraints.empty());
}

// One row of the scale and coefficient table. An empty list turns into a null coefficient, so a
// row cannot express a coefficient that is present but has no elements.
struct ScaleCase {
    const char* what;
    int kind;
    double scale;
    std::vector<double> coef;  // empty: none
    bool expected;
};

TEST_F(ConverterValidity, EachGroupHasItsScaleAndCoefficientRule) {
    // The rows separate similar rules. Abs refuses only a zero scale among those tried: -1 passes,
    // and so does NaN, which does not compare equal to 0. Rank refuses a negative scale. For exp
    // the signs must not be mixed: (1, -1) fails, while (1, 0, 2) and (-1, -2) pass. Min accepts
    // even scale 0 with mixed signs.
    const std::vector<ScaleCase> cases = {
        {"abs with scale 0", kp::kFunAbs, 0.0, {}, false},
        {"abs with scale -1", kp::kFunAbs, -1.0, {}, true},
        {"abs with a NaN scale", kp::kFunAbs, std::nan(""), {}, true},
        {"rank with scale -1", kp::kFunRank, -1.0, {}, false},
        {"rank with scale 2", kp::kFunRank, 2.0, {}, true},
        {"norm with scale -1", kp::kFunNorm, -1.0, {}, true},
        {"norm with scale 0", kp::kFunNorm, 0.0, {}, false},
        {"norm with a coefficient", kp::kFunNorm, 1.0, {1.0}, false},
        {"exp with (1, -1)", kp::kFunExp, 1.0, {1.0, -1.0}, false},
        {"exp with (1, 0, 2)", kp::kFunExp, 1.0, {1.0, 0.0, 2.0}, true},
        {"exp with (-1, -2)", kp::kFunExp, 1.0, {-1.0, -2.0}, true},
        {"max with any coefficient", kp::kFunMax, 1.0, {1.0}, false},
        {"min with anything", kp::kFunMin, 0.0, {1.0, -1.0}, true},
    };
    for (const ScaleCase& c : cases) {
        // The argument has two elements while one exp row has three coefficients and is still
        // accepted, so no length comparison takes place in this check.
        ENode* x = var("x", {2});
        std::vector<ENode*> children{x};
        std::vector<int> ints;
        // Without its int argument a norm is refused whatever the scale, which would hide the rule
        // under test.
        if (c.kind == kp::kFunNorm) ints = {2};
        kp::ValuePtr coef = c.coef.empty() ? nullptr : column(c.coef);
        EXPECT_EQ(valid(fun(c.kind, children, ints), c.scale, coef), c.expected) << c.what;
        EXPECT_EQ(printed, "") << c.what;
    }
}

// One row of the argument table. The node is made by a function that receives the fixture, since
// the fixture's builders create the nodes.
struct ArgumentCase {
    const char* what;
    std::function<ENode*(ConverterValidity&)> make;
    bool expected;
    // False where the tree's own well-formedness check refuses the node
    // first (with its message).
    bool silent = true;
};

TEST_F(ConverterValidity, EachKindHasItsArgumentRule) {
    using T = ConverterValidity;
    // Scale 1, no coefficient and isSum true apply to every row, so only the arguments decide.
    // Several rows sit on either side of a limit: huber takes a second argument of 0, or none, but
    // not -1; TV1D takes the single int 1 but neither 0 nor two ints.
    const std::vector<ArgumentCase> cases = {
        {"0 without arguments", [](T& t) { return t.fun(kp::kFunZero, {}); }, true},
        {"0 with one argument", [](T& t) { return t.fun(kp::kFunZero, {t.var("x")}); }, false},
        {"abs with two", [](T& t) { return t.fun(kp::kFunAbs, {t.var("x"), t.var("y")}); }, false},
        {"huber (x, -1)", [](T& t) { return t.fun(kp::kFunHuber, {t.var("x"), t.num(-1)}); }, false},
        {"huber (x, 0)", [](T& t) { return t.fun(kp::kFunHuber, {t.var("x"), t.num(0)}); }, true},
        {"huber (x)", [](T& t) { return t.fun(kp::kFunHuber, {t.var("x")}); }, true},
        // The builder reads a constant exponent of several elements (and
        // refuses one that differs between elements by name).
        {"^ with a constant-matrix exponent",
         [](T& t) { return t.fun(kp::kFunPower, {t.var("x", {2}), t.dense({2, 3}, {2})}); }, true},
        {"^ with a variable exponent", [](T& t) { return t.fun(kp::kFunPower, {t.var("x"), t.var("y")}); }, false},
        {"^ with a number exponent", [](T& t) { return t.fun(kp::kFunPower, {t.var("x"), t.num(3)}); }, true},
        {"logistic with a constant-matrix second argument",
         [](T& t) { return t.fun(kp::kFunLogistic, {t.var("x", {2}), t.dense({2, 3}, {2})}); }, true},
        {"logistic with a variable second argument",
         [](T& t) { return t.fun(kp::kFunLogistic, {t.var("x"), t.var("y")}); }, false},
        {"in_range (x, 0, y)", [](T& t) { return t.fun(kp::kFunInRange, {t.var("x"), t.num(0), t.var("y")}); },
         false},
        {"max with two int arguments", [](T& t) { return t.fun(kp::kFunMax, {t.var("x")}, {0, 1}); }, false},
        {"square without arguments", [](T& t) { return t.fun(kp::kFunSquare, {}); }, false},
        {"norm without int argument", [](T& t) { return t.fun(kp::kFunNorm, {t.var("x")}); }, false},
        {"indicator_Norm with fro only",
         [](T& t) {
             // With no int argument the string has to name the norm, and "fro" alone is not
             // accepted, unlike "nuc" in the next row.
             ENode* n = t.fun(kp::kFunIndicatorNorm, {t.var("x", {2}), t.num(1)});
             n->strArgs = {"fro"};
             return n;
         },
         false},
        {"indicator_Norm with nuc only",
         [](T& t) {
             ENode* n = t.fun(kp::kFunIndicatorNorm, {t.var("x", {2}), t.num(1)});
             n->strArgs = {"nuc"};
             return n;
         },
         true},
        {"indicator_Norm with int 2 and any string",
         [](T& t) {
             // Once the int 2 is given, the string no longer matters.
             ENode* n = t.fun(kp::kFunIndicatorNorm, {t.var("x", {2}), t.num(1)}, {2});
             n->strArgs = {"xyz"};
             return n;
         },
         true},
        {"TV1D with int 0", [](T& t) { return t.fun(kp::kFunTV1D, {t.var("x", {3}), t.num(1)}, {0}); }, false,
         false},
        {"TV1D with int 1", [](T& t) { return t.fun(kp::kFunTV1D, {t.var("x", {3}), t.num(1)}, {1}); }, true},
        {"TV1D with two ints", [](T& t) { return t.fun(kp::kFunTV1D, {t.var("x", {3}), t.num(1)}, {1, 1}); },
         false, false},
        {"log_det of 2 x 3", [](T& t) { return t.fun(kp::kFunLogDet, {t.var("X", {2, 3})}); }, false, false},
        {"log_det of 2 x 2", [](T& t) { return t.fun(kp::kFunLogDet, {t.var("X", {2, 2})}); }, true},
        {"gquad with four arguments",
         [](T& t) { return t.fun(kp::kFunGQuad, {t.var("x"), t.num(1), t.num(1), t.num(1)}); }, false},
        {"gquad with a variable second argument",
         [](T& t) { return t.fun(kp::kFunGQuad, {t.var("x"), t.var("y")}); }, false},
        {"vapnik (x, 0.5)", [](T& t) { return t.fun(kp::kFunVapnik, {t.var("x"), t.num(0.5)}); }, true},
        {"vapnik (x, -0.5)", [](T& t) { return t.fun(kp::kFunVapnik, {t.var("x"), t.num(-0.5)}); }, false},
        {"a user function without callbacks",
         [](T& t) {
             // The data is attached with none of its callbacks set, so the refusal is due to the
             // callbacks and not to absent data.
             kp::UdfNodeData d;
             ENode* n = t.fun(kp::kFunUdf, {t.var("x")});
             t.m.attachUdfData(n, d);
             return n;
         },
         false},
        {"min with any arguments", [](T& t) { return t.fun(kp::kFunMin, {t.var("x"), t.var("y"), t.num(2)}); },
         true},
    };
    for (const ArgumentCase& c : cases) {
        EXPECT_EQ(valid(c.make(*this)), c.expected) << c.what;
        // For rows marked not silent the text is left unchecked; only the refusal counts.
        if (c.silent) { EXPECT_EQ(printed, "") << c.what; }
    }
}

}  // namespace
}  // namespace ast_test
