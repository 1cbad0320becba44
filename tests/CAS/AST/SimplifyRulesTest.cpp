// The simplification rules: every rule on a small tree of its own (the
// rule's match holds on the input, and the whole table leaves the expected
// normal form), the guarded cases that must be left alone or must not loop,
// and the property that matters: on random trees over the rules' patterns
// the simplified tree has the same value as the original at random points
// inside the domain, computed by an evaluator of this file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "CAS/AST/SimplifyRules.h"
#include "CAS/AST/nodes/ENodeManager.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "runtime/CallClock.h"
#include "runtime/CallDeadline.h"
#include "tests/CAS/AST/NodeTreeFixture.h"

namespace {

using kp::ENode;
using namespace ast_test;

// ---- a printer of trees, independent of the node's own printing ----

std::string number(double v) {
    // Six significant digits are kept by %g, so the expected strings hold rounded values: the
    // square root of 2.5 prints as 1.58114. Values that differ only beyond the sixth digit print
    // alike.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// An operation without an entry prints as "op" and its number, so a tree with an operation unknown
// here still gives a readable failure text instead of failing in the printer.
std::string exprName(int op) {
    static const std::map<int, std::string> names = {
        {kp::kOpParen, "paren"}, {kp::kOpNeg, "neg"},    {kp::kOpTranspose, "T"},  {kp::kOpConcat, "concat"},
        {kp::kOpReshape, "reshape"}, {kp::kOpAdd, "add"}, {kp::kOpSub, "sub"},      {kp::kOpSum, "sum"},
        {kp::kOpDiv, "div"},     {kp::kOpElemMul, "emul"}, {kp::kOpElemMulN, "mul"}, {kp::kOpMatMul, "mm"},
        {kp::kOpSumAll, "sumall"}, {kp::kOpGeZero, "ge"}, {kp::kOpEq, "eq"}};
    auto it = names.find(op);
    return it == names.end() ? "op" + std::to_string(op) : it->second;
}

// The expected strings depend on which kinds are absent as well: kFunMax and kFunMin have no
// entry, so they print as fun13 and fun41 in the guarded cases below. Adding them here means
// changing those strings.
std::string funName(int kind) {
    static const std::map<int, std::string> names = {
        {kp::kFunZero, "zero"},         {kp::kFunAbs, "abs"},         {kp::kFunExp, "exp"},
        {kp::kFunPower, "pow"},         {kp::kFunNegRoot, "negroot"}, {kp::kFunSquaredHinge, "sqhinge"},
        {kp::kFunLog, "log"},           {kp::kFunLogistic, "logistic"}, {kp::kFunNegEntropy, "negent"},
        {kp::kFunMaximum, "maximum"},   {kp::kFunInverse, "recip"},   {kp::kFunSquare, "square"},
        {kp::kFunSumFor, "sum_for"},    {kp::kFunNorm, "norm"},       {kp::kFunGQuad, "gquad"},
        {kp::kFunTrace, "trace"},       {kp::kFunIndicatorNorm, "ball"}, {kp::kFunIndicatorSOC, "soc"},
        {kp::kFunKLDiv, "KL"}};
    auto it = names.find(kind);
    return it == names.end() ? "fun" + std::to_string(kind) : it->second;
}

// Prints by plain recursion and writes a shared node out again at each place it is used. The text
// therefore grows with the number of paths, not nodes, which makes it unfit for a heavily shared
// graph. Two trees with equal text may still differ in what is not printed, such as shapes or the
// attributes of variables.
std::string show(const ENode* n) {
    if (n == nullptr) return "null";
    switch (n->type) {
        case kp::kScalarConstNode: return number(n->value);
        // The name alone is shown, so the vector x of x3() and the one-element x of sx() look the
        // same. In the case "max below a one-element variable" the result sum(x, mul(-1, x)) holds
        // one of each and is not a cancelling pair.
        case kp::kVarNode: return n->name;
        case kp::kShapeArgNode: return "shape";
        case kp::kDenseConstNode:
        case kp::kSparseConstNode: {
            std::string s = "D[";
            // The values come in the order constantValues() gives them, without the shape. The
            // trace case relies on that order: the 2 x 2 tensor given as 1, 2, 3, 4 is expected
            // back transposed, as D[1,3,2,4].
            const std::vector<double> v = n->constantValues();
            for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + number(v[i]);
            return s + "]";
        }
        default: break;
    }
    // A node that reaches this point is either an expression or is taken for a function; both
    // print as a name with the children in parentheses.
    std::string s = n->type == kp::kExprNode ? exprName(n->exprOP) : funName(n->funType);
    // A relation with an attribute must not look like a plain element-wise one, so a non-zero
    // attribute number is joined to the name, as in ge5. Zero adds nothing.
    if (n->type == kp::kExprNode && n->exprOP == kp::kOpGeZero && n->attrKind != 0) s += std::to_string(n->attrKind);
    s += "(";
    for (std::size_t i = 0; i < n->children.size(); ++i) s += (i ? ", " : "") + show(n->children[i]);
    std::string args;
    // Integer arguments come first and string arguments after them, in one list behind a single
    // semicolon: the integer 1 with the string "entrywise" gives norm(x; 1, entrywise).
    for (int a : n->intArgs) args += (args.empty() ? "" : ", ") + std::to_string(a);
    for (const std::string& a : n->strArgs) args += (args.empty() ? "" : ", ") + a;
    if (!args.empty()) s += "; " + args;
    return s + ")";
}

// Adds short builders to the tree fixture so that a case fits on a line or two, and keeps the
// common variables so that repeated use within one tree means the same node.
class SimplifyRules : public NodeTree {
public:
    // The variable is made on first use and handed out again afterwards. Two calls within one tree
    // thus give the same node, which is what the cases about like terms, cancelling terms and
    // products of equals build on.
    ENode* x3() { return vx3 ? vx3 : vx3 = var("x", {3}); }
    ENode* y3() { return vy3 ? vy3 : vy3 = var("y", {3}); }
    ENode* sx() { return vsx ? vsx : vsx = var("x"); }
    ENode* sy() { return vsy ? vsy : vsy = var("y"); }
    ENode* mul(const Nodes& list) { return op(kp::kOpElemMulN, list); }
    ENode* neg(ENode* a) { return op(kp::kOpNeg, {a}); }
    ENode* sum(const Nodes& list) { return op(kp::kOpSum, list); }
    // The integers go through fun(), while the strings are set on the finished node. A case that
    // needs string arguments, such as the Frobenius norm with "fro", has to come through here.
    ENode* f(int kind, const Nodes& list, std::vector<int> ints = {}, std::vector<std::string> strs = {}) {
        ENode* n = fun(kind, list, std::move(ints));
        n->strArgs = std::move(strs);
        return n;
    }
    // The function is the negated root, so root2(a) stands for minus the square root of a. The
    // plain square root is written neg(root2(a)) throughout the cases.
    ENode* root2(ENode* a) { return f(kp::kFunNegRoot, {a, num(2)}); }

    // The whole table on the tree; the root node object stays the result.
    std::string simplified(ENode* root) {
        // The rewriting happens in place and returns nothing that is used here, so the caller's
        // pointer shows the result even when the root has become a constant or a single variable.
        // The input tree is gone afterwards; print or match it before this call.
        root->simplify();
        return show(root);
    }

    // Null means not yet made. Tests that loop over cases set these back to null before each
    // build.
    ENode *vx3 = nullptr, *vy3 = nullptr, *vsx = nullptr, *vsy = nullptr;
};

// One input tree for one rule. The number is the 1-based place of the rule in the table, and the
// wanted text is the outcome of the whole table, so later rules may hide the effect of the named
// one: rule 45 on the abs of x - x ends as 0, not as a norm.
struct RuleCase {
    int rule;  // the rule whose match must hold on the input
    const char* input;
    std::function<ENode*(SimplifyRules&)> build;
    const char* want;  // the normal form after the whole table
};

using S = SimplifyRules;

// The table is built once, but it holds builders rather than trees. Simplification destroys its
// input, so each test that walks the cases calls the builder again for a fresh tree. In the wanted
// texts the constant term or factor comes first, whatever its place in the input.
const std::vector<RuleCase>& ruleCases() {
    static const std::vector<RuleCase> cases = {
        {1, "nested sums", [](S& t) { return t.sum({t.x3(), t.op(kp::kOpAdd, {t.y3(), t.num(1)})}); }, "sum(1, x, y)"},
        {2, "empty product", [](S& t) { return t.mul({}); }, "1"},
        {2, "empty sum", [](S& t) { return t.sum({}); }, "0"},
        {3, "sum of one", [](S& t) { return t.sum({t.x3()}); }, "x"},
        {3, "grouping", [](S& t) { return t.op(kp::kOpParen, {t.x3()}); }, "x"},
        {4, "one-element tensor", [](S& t) { return t.dense({5}, {1, 1}); }, "5"},
        {5, "constant sum", [](S& t) { return t.op(kp::kOpAdd, {t.num(3), t.num(4)}); }, "7"},
        {6, "plus", [](S& t) { return t.op(kp::kOpAdd, {t.x3(), t.y3()}); }, "sum(x, y)"},
        {7, "minus", [](S& t) { return t.op(kp::kOpSub, {t.x3(), t.y3()}); }, "sum(x, mul(-1, y))"},
        {8, "element sum of a scaled term", [](S& t) { return t.op(kp::kOpSumAll, {t.op(kp::kOpElemMul, {t.num(2), t.x3()})}); },
         "mul(2, sumall(x))"},
        {9, "zero term", [](S& t) { return t.sum({t.x3(), t.num(0), t.y3()}); }, "sum(x, y)"},
        {10, "idle reshape", [](S& t) { return t.op(kp::kOpReshape, {t.x3(), t.bare(kp::kShapeArgNode, {3})}); }, "x"},
        {11, "zero function", [](S& t) { return t.f(kp::kFunZero, {t.x3()}); }, "0"},
        {12, "product with zero", [](S& t) { return t.mul({t.num(0), t.x3()}); }, "0"},
        {13, "matrix product by one", [](S& t) { return t.op(kp::kOpMatMul, {t.num(1), t.x3()}); }, "x"},
        {14, "product with one", [](S& t) { return t.mul({t.num(1), t.x3(), t.y3()}); }, "mul(x, y)"},
        {15, "double negation", [](S& t) { return t.neg(t.neg(t.x3())); }, "x"},
        {15, "negated negation product", [](S& t) { return t.mul({t.num(-1), t.mul({t.num(-1), t.y3()})}); }, "y"},
        {15, "negation product of a negation", [](S& t) { return t.mul({t.num(-1), t.neg(t.x3())}); }, "x"},
        {16, "root of a square", [](S& t) { return t.neg(t.root2(t.f(kp::kFunSquare, {t.x3()}))); }, "abs(x)"},
        {17, "abs of a norm", [](S& t) { return t.f(kp::kFunAbs, {t.f(kp::kFunNorm, {t.x3()}, {2})}); }, "norm(x; 2)"},
        {18, "root of a sum of squares",
         [](S& t) { return t.neg(t.root2(t.op(kp::kOpSumAll, {t.f(kp::kFunSquare, {t.x3()})}))); }, "norm(x; 2)"},
        {19, "square of a root", [](S& t) { return t.f(kp::kFunSquare, {t.neg(t.root2(t.x3()))}); }, "x"},
        {20, "power of a root", [](S& t) { return t.f(kp::kFunPower, {t.neg(t.root2(t.x3())), t.num(2)}); }, "x"},
        {21, "negation", [](S& t) { return t.neg(t.x3()); }, "mul(-1, x)"},
        {22, "trace of a product",
         [](S& t) { return t.f(kp::kFunTrace, {t.op(kp::kOpMatMul, {t.dense({1, 2, 3, 4}, {2, 2}), t.var("X", {2, 2})})}); },
         "sumall(mul(D[1,3,2,4], X))"},
        {23, "double transpose", [](S& t) { return t.op(kp::kOpTranspose, {t.op(kp::kOpTranspose, {t.var("X", {2, 3})})}); }, "X"},
        {24, "transpose of a PSD variable",
         [](S& t) {
             // A positive semidefinite matrix equals its transpose, so the transpose can go. The
             // attribute must be set before the tree is simplified; a variable with only the
             // symmetric attribute is expected to keep its transpose in the guarded cases.
             ENode* v = t.var("P", {2, 2});
             v->attrKind = kp::kAttrPSD;
             return t.op(kp::kOpTranspose, {v});
         },
         "P"},
        {25, "relation over a transposed variable", [](S& t) { return t.op(kp::kOpGeZero, {t.op(kp::kOpTranspose, {t.var("X", {2, 3})})}); },
         "ge(X)"},
        {25, "relation over a sum of transposes",
         [](S& t) {
             // Both matrix terms are transposed and the scalar 1 has no orientation, so the whole
             // sum can be turned without changing which elements must be non-negative.
             return t.op(kp::kOpGeZero, {t.sum({t.op(kp::kOpTranspose, {t.var("X", {2, 3})}),
                                                t.op(kp::kOpTranspose, {t.var("Y", {2, 3})}), t.num(1)})});
         },
         "ge(sum(1, X, Y))"},
        {26, "equality against a constant", [](S& t) { return t.op(kp::kOpEq, {t.sx(), t.num(3)}); }, "eq(sum(-3, x), 0)"},
        {27, "several scalar factors", [](S& t) { return t.mul({t.num(2), t.x3(), t.num(3)}); }, "mul(6, x)"},
        {27, "scalar factors whose product is 1", [](S& t) { return t.mul({t.num(2), t.num(0.5), t.x3()}); }, "x"},
        {28, "matrix product by a scalar", [](S& t) { return t.op(kp::kOpMatMul, {t.num(2), t.x3()}); }, "mul(2, x)"},
        {29, "model element-wise product", [](S& t) { return t.op(kp::kOpElemMul, {t.x3(), t.y3()}); }, "mul(x, y)"},
        {30, "nested products", [](S& t) { return t.mul({t.sx(), t.mul({t.sy(), t.var("z")})}); }, "mul(x, y, z)"},
        {31, "one-element factor equal to 1",
         [](S& t) { return t.mul({t.dense({1}, {1}), t.x3()}); }, "x"},
        {32, "cancelling terms", [](S& t) { return t.sum({t.x3(), t.y3(), t.mul({t.num(-1), t.x3()})}); }, "y"},
        {33, "like terms", [](S& t) { return t.sum({t.mul({t.num(2), t.x3()}), t.mul({t.num(3), t.x3()})}); }, "mul(5, x)"},
        {33, "a term twice", [](S& t) { return t.sum({t.x3(), t.x3()}); }, "mul(2, x)"},
        {34, "element-sum function", [](S& t) { return t.f(kp::kFunSumFor, {t.x3()}); }, "sumall(x)"},
        {35, "one over", [](S& t) { return t.op(kp::kOpDiv, {t.num(1), t.sx()}); }, "recip(x)"},
        {36, "constant over", [](S& t) { return t.op(kp::kOpDiv, {t.num(2), t.sx()}); }, "mul(2, recip(x))"},
        {37, "division by a constant", [](S& t) { return t.op(kp::kOpDiv, {t.x3(), t.num(4)}); }, "mul(0.25, x)"},
        {38, "NSD constraint",
         [](S& t) {
             // X is negative semidefinite exactly when -X is positive semidefinite, so the sign
             // moves into the argument. The relation still carries an attribute afterwards, which
             // is why the wanted text starts with ge5 and not ge.
             ENode* g = t.op(kp::kOpGeZero, {t.var("X", {2, 2})});
             g->attrKind = kp::kAttrNSD;
             return g;
         },
         "ge5(mul(-1, X))"},
        {39, "common factor",
         [](S& t) { return t.mul({t.var("a"), t.sum({t.mul({t.num(2), t.sx()}), t.mul({t.num(2), t.sy()})})}); },
         "mul(2, a, sum(x, y))"},
        {40, "distribution", [](S& t) { return t.mul({t.var("a"), t.sum({t.sx(), t.sy()})}); }, "sum(mul(a, x), mul(a, y))"},
        {41, "scaled abs", [](S& t) { return t.mul({t.num(2), t.f(kp::kFunAbs, {t.sx()})}); },
         "norm(mul(2, x); 1, entrywise)"},
        {41, "row times abs of a vector",
         [](S& t) { return t.op(kp::kOpMatMul, {t.dense({1, 2, 3}, {1, 3}), t.f(kp::kFunAbs, {t.x3()})}); },
         "norm(mul(D[1,2,3], x); 1, entrywise)"},
        {42, "scaled square", [](S& t) { return t.mul({t.num(4), t.f(kp::kFunSquare, {t.x3()})}); }, "square(mul(2, x))"},
        {43, "weighted squares",
         [](S& t) { return t.op(kp::kOpSumAll, {t.mul({t.dense({4, 9, 1}, {3}), t.f(kp::kFunSquare, {t.x3()})})}); },
         "sumall(square(mul(D[2,3,1], x)))"},
        {44, "separable matrix product",
         [](S& t) { return t.op(kp::kOpMatMul, {t.dense({1, 2, 3}, {3}), t.f(kp::kFunExp, {t.x3()})}); },
         "sumall(mul(D[1,2,3], exp(x)))"},
        {45, "element sum of abs", [](S& t) { return t.op(kp::kOpSumAll, {t.f(kp::kFunAbs, {t.x3()})}); },
         "norm(x; 1, entrywise)"},
        {45, "element sum of abs of a cancelled difference",
         [](S& t) { return t.op(kp::kOpSumAll, {t.f(kp::kFunAbs, {t.op(kp::kOpSub, {t.x3(), t.x3()})})}); }, "0"},
        {45, "element sum of abs of a constant",
         [](S& t) { return t.op(kp::kOpSumAll, {t.f(kp::kFunAbs, {t.dense({-1, 2, -0.5}, {3})})}); }, "3.5"},
        {46, "power of abs", [](S& t) { return t.f(kp::kFunPower, {t.f(kp::kFunAbs, {t.x3()}), t.num(2)}); }, "square(x)"},
        {47, "square of abs", [](S& t) { return t.f(kp::kFunSquare, {t.f(kp::kFunAbs, {t.x3()})}); }, "square(x)"},
        {48, "norm of abs", [](S& t) { return t.f(kp::kFunNorm, {t.f(kp::kFunAbs, {t.x3()})}, {1}); }, "norm(x; 1)"},
        {49, "product of equals", [](S& t) { return t.mul({t.x3(), t.x3()}); }, "square(x)"},
        {49, "weighted product of equals", [](S& t) { return t.mul({t.num(4), t.x3(), t.x3()}); }, "square(mul(2, x))"},
        {50, "tensor-weighted product of equals", [](S& t) { return t.mul({t.dense({1, -1, 2}, {3}), t.x3(), t.x3()}); },
         "mul(D[1,-1,2], square(x))"},
        {51, "Gram product",
         [](S& t) {
             // With c a 3 x 1 column the product of its transpose with itself is one number, the
             // sum of the squares of c. The shape matters: the transpose has to stand on the left
             // for this to hold.
             ENode* c = t.var("c", {3, 1});
             return t.op(kp::kOpMatMul, {t.op(kp::kOpTranspose, {c}), c});
         },
         "gquad(c)"},
        {51, "scaled Gram product",
         [](S& t) {
             // The factors multiply to 2 * 8 = 16, and a factor goes into a sum of squares as its
             // root: 16 times the squares of c is the sum of squares of 4c.
             ENode* c = t.var("c", {3, 1});
             return t.op(kp::kOpMatMul, {t.mul({t.num(2), t.op(kp::kOpTranspose, {c})}), t.mul({t.num(8), c})});
         },
         "gquad(mul(4, c))"},
        {52, "power of a linear form", [](S& t) { return t.f(kp::kFunPower, {t.sum({t.x3(), t.num(1)}), t.num(2)}); },
         "square(sum(1, x))"},
        {53, "squared 2-norm", [](S& t) { return t.f(kp::kFunPower, {t.f(kp::kFunNorm, {t.x3()}, {2}), t.num(2)}); },
         "sumall(square(x))"},
        {53, "squared Frobenius norm",
         [](S& t) { return t.f(kp::kFunPower, {t.f(kp::kFunNorm, {t.var("X", {2, 3})}, {-1}, {"fro"}), t.num(2)}); },
         "sumall(square(X))"},
        {54, "scalar square", [](S& t) { return t.f(kp::kFunSquare, {t.sx()}); }, "gquad(x)"},
        {55, "gquad terms", [](S& t) { return t.sum({t.f(kp::kFunGQuad, {t.x3()}), t.f(kp::kFunGQuad, {t.var("w", {2})}), t.sx()}); },
         "sum(x, gquad(concat(x, w; 0)))"},
        {56, "root power", [](S& t) { return t.f(kp::kFunPower, {t.x3(), t.num(0.5)}); }, "mul(-1, negroot(x, 2))"},
        {57, "root of gquad", [](S& t) { return t.root2(t.f(kp::kFunGQuad, {t.x3()})); }, "mul(-1, norm(x; 2))"},
        {58, "merged squares",
         [](S& t) {
             // Moving the squares over gives 2x^2 + 2y^2 <= 5, so x^2 + y^2 <= 2.5, and the norm
             // of (x, y) is at most sqrt(2.5) = 1.58114. Joining the squares needs the same factor
             // -2 on both.
             return t.op(kp::kOpGeZero, {t.sum({t.num(5), t.mul({t.num(-2), t.f(kp::kFunSquare, {t.sx()})}),
                                                t.mul({t.num(-2), t.f(kp::kFunSquare, {t.sy()})})})});
         },
         "soc(concat(x, y; 0), 1.58114)"},
        {59, "root bound", [](S& t) { return t.op(kp::kOpGeZero, {t.sum({t.num(3), t.mul({t.num(2), t.root2(t.sx())})})}); },
         "ge(sum(2.25, mul(-1, x)))"},
        {60, "quadratic bound",
         [](S& t) { return t.op(kp::kOpGeZero, {t.sum({t.num(4), t.mul({t.num(-1), t.f(kp::kFunPower, {t.sx(), t.num(2)})})})}); },
         "ball(x, 2; 2)"},
        {61, "cone", [](S& t) { return t.op(kp::kOpGeZero, {t.sum({t.num(1), t.mul({t.num(-1), t.f(kp::kFunNorm, {t.x3()}, {2})})})}); },
         "soc(x, 1)"},
        {61, "scaled cone",
         [](S& t) { return t.op(kp::kOpGeZero, {t.sum({t.var("s"), t.mul({t.num(-2), t.f(kp::kFunNorm, {t.x3()}, {2})})})}); },
         "soc(x, mul(0.5, s))"},
        {62, "logistic", [](S& t) { return t.f(kp::kFunLog, {t.sum({t.num(3), t.f(kp::kFunExp, {t.sx()})})}); }, "logistic(x, 3)"},
        {63, "negative entropy", [](S& t) { return t.mul({t.sx(), t.f(kp::kFunLog, {t.sx()})}); }, "negent(x)"},
        {64, "KL divergence", [](S& t) { return t.mul({t.sx(), t.f(kp::kFunLog, {t.op(kp::kOpDiv, {t.sx(), t.sy()})})}); },
         "KL(x, y)"},
        {65, "sum of abs", [](S& t) { return t.sum({t.f(kp::kFunAbs, {t.sx()}), t.f(kp::kFunAbs, {t.sy()}), t.num(2)}); },
         "norm(x, y, 2; 1, entrywise)"},
        {66, "squared hinge",
         [](S& t) { return t.f(kp::kFunPower, {t.f(kp::kFunMaximum, {t.num(0), t.sum({t.num(1), t.mul({t.num(-1), t.sx()})})}), t.num(2)}); },
         "sqhinge(x)"},
        {66, "scaled squared hinge",
         [](S& t) { return t.f(kp::kFunPower, {t.f(kp::kFunMaximum, {t.num(0), t.sum({t.num(3), t.mul({t.num(-2), t.sx()})})}), t.num(2)}); },
         "sqhinge(sum(-2, mul(2, x)))"},
        {67, "ball of abs", [](S& t) { return t.op(kp::kOpGeZero, {t.sum({t.num(2), t.mul({t.num(-1), t.f(kp::kFunAbs, {t.x3()})})})}); },
         "ball(x, 2; inf, entrywise)"},
        {60, "element-wise square bound",
         [](S& t) { return t.op(kp::kOpGeZero, {t.sum({t.num(4), t.mul({t.num(-1), t.f(kp::kFunSquare, {t.x3()})})})}); },
         "ball(x, 2; inf, entrywise)"},
        // A bound of several elements bounds each element of the argument
        // on both sides: two rows per element, no ball.
        {67, "element bounds of abs",
         [](S& t) {
             // d - 2|x| >= 0 holds exactly when d - 2x >= 0 and d + 2x >= 0 both hold. The two
             // sets of rows are stacked, so three elements give six inequalities.
             return t.op(kp::kOpGeZero, {t.sum({t.dense({1, 2, 3}, {3}), t.mul({t.num(-2), t.f(kp::kFunAbs, {t.x3()})})})});
         },
         "ge(concat(sum(D[1,2,3], mul(-2, x)), sum(D[1,2,3], mul(2, x)); 0))"},
        {67, "element bounds of abs broadcast over the rows",
         [](S& t) {
             // The three bounds apply to both rows of the 2 x 3 matrix, so the constant is written
             // out as 1, 2, 3, 1, 2, 3 to have one entry for each element of X before the two
             // halves are stacked.
             return t.op(kp::kOpGeZero,
                         {t.sum({t.mul({t.num(-1), t.f(kp::kFunAbs, {t.var("X", {2, 3})})}), t.dense({1, 2, 3}, {3})})});
         },
         "ge(concat(sum(D[1,2,3,1,2,3], mul(-1, X)), sum(D[1,2,3,1,2,3], X); 0))"},
        {67, "lone norm term", [](S& t) { return t.op(kp::kOpGeZero, {t.mul({t.num(-2), t.f(kp::kFunNorm, {t.x3()}, {1})})}); },
         "ball(x, 0; 1)"},
        // Equalities at the least value of a non-negative function.
        {69, "abs at zero", [](S& t) { return t.op(kp::kOpEq, {t.f(kp::kFunAbs, {t.x3()}), t.num(0)}); },
         "ball(x, 0; inf, entrywise)"},
        {69, "scaled norm at zero",
         [](S& t) { return t.op(kp::kOpEq, {t.mul({t.num(2), t.f(kp::kFunNorm, {t.x3()}, {2})}), t.num(0)}); },
         "ball(x, 0; 2)"},
        {60, "lone element-wise square", [](S& t) { return t.op(kp::kOpGeZero, {t.mul({t.num(-1), t.f(kp::kFunSquare, {t.x3()})})}); },
         "ball(x, 0; inf, entrywise)"},
        // An upper bound on the largest element bounds every element.
        {68, "upper bound on a max",
         [](S& t) { return t.op(kp::kOpGeZero, {t.sum({t.num(2), t.mul({t.num(-3), t.f(kp::kFunMax, {t.x3()})})})}); },
         "ge(sum(2, mul(-3, x)))"},
        {68, "lower bound on a min of a matrix",
         [](S& t) { return t.op(kp::kOpGeZero, {t.sum({t.num(-1), t.f(kp::kFunMin, {t.var("X", {2, 3})})})}); },
         "ge(sum(-1, X))"},
        {68, "max below a one-element variable",
         [](S& t) { return t.op(kp::kOpGeZero, {t.sum({t.sx(), t.mul({t.num(-1), t.f(kp::kFunMax, {t.x3()})})})}); },
         "ge(sum(x, mul(-1, x)))"},
        {68, "scaled min above a constant and a variable",
         [](S& t) {
             // The smallest element meets 3 min(x) - y - 1 >= 0 exactly when each element does,
             // since the factor 3 is positive and both other terms are one-element values shared
             // by all rows.
             ENode* m = t.mul({t.num(3), t.f(kp::kFunMin, {t.x3()})});
             return t.op(kp::kOpGeZero, {t.sum({t.num(-1), t.mul({t.num(-1), t.sy()}), m})});
         },
         "ge(sum(-1, mul(-1, y), mul(3, x)))"},
        {68, "lone max term",
         [](S& t) { return t.op(kp::kOpGeZero, {t.mul({t.num(-1), t.f(kp::kFunMax, {t.sum({t.x3(), t.num(-1)})})})}); },
         "ge(sum(1, mul(-1, x)))"},
    };
    return cases;
}

TEST_F(SimplifyRules, TheTableHoldsSixtyNineCompleteRules) {
    const kp::RuleTable table = kp::buildSimplifyRules();
    // The cases name rules by their place in the table, so a rule put in or taken out in the
    // middle shifts the numbers of the cases after it, along with this count and the bounds used
    // in the next test.
    ASSERT_EQ(table.size(), 69u);
    for (const kp::RuleEntry& r : table) {
        EXPECT_TRUE(static_cast<bool>(r.match));
        EXPECT_TRUE(static_cast<bool>(r.apply));
    }
}

TEST_F(SimplifyRules, EveryRuleMatchesItsOwnTreeAndTheTableLeavesTheNormalForm) {
    const kp::RuleTable table = kp::buildSimplifyRules();
    // One entry more than there are rules, so that a rule number can serve as the index; entry 0
    // stays unused.
    std::vector<bool> covered(70, false);
    for (const RuleCase& c : ruleCases()) {
        // Forgets the variables of the previous case. That tree has already been rewritten in
        // place, and the next one should be built from variables made for it.
        vx3 = vy3 = vsx = vsy = nullptr;
        ENode* root = c.build(*this);
        // The match is asked before the simplification, because the root is rewritten in place. It
        // looks at the root alone: a case whose pattern sits deeper in the tree would fail here
        // even if the final form were right.
        EXPECT_TRUE(table[static_cast<std::size_t>(c.rule - 1)].match(root)) << "rule " << c.rule << ": " << c.input;
        covered[static_cast<std::size_t>(c.rule)] = true;
        EXPECT_EQ(simplified(root), c.want) << "rule " << c.rule << ": " << c.input;
    }
    // A rule without a case fails here, so a new rule cannot be added to the table without a tree
    // that shows it.
    for (int r = 1; r <= 69; ++r) EXPECT_TRUE(covered[static_cast<std::size_t>(r)]) << "no case for rule " << r;
}

// The engine tries a rule only on nodes of its scope, so a match that held
// outside its scope would be a rule lost.  Every node of every case tree,
// before and after simplification, against every rule.
TEST_F(SimplifyRules, EveryRuleMatchesOnlyWithinItsScope) {
    // The scope of a rule is checked against the kind of the node it matched, with the match
    // called directly and so without the scope filter that the engine applies first.
    const kp::RuleTable table = kp::buildSimplifyRules();
    int matched = 0;
    // Takes the nodes of the tree as a set, so a shared node is tested once. The nodes are only
    // matched here, never rewritten, which leaves the tree fit for the simplification that follows
    // the first call.
    const auto check = [&](ENode* root, const char* input) {
        for (ENode* n : root->nodeSet()) {
            const int kind = kp::NodeScope::kindOf(n);
            for (std::size_t r = 0; r < table.size(); ++r) {
                if (!table[r].match(n)) continue;
                ++matched;
                // The table index counts from 0 while the cases count rules from 1, hence the r +
                // 1 in the message.
                EXPECT_TRUE(table[r].scope.holds(kind)) << "rule " << r + 1 << " on " << show(n) << " in " << input;
            }
        }
    };
    for (const RuleCase& c : ruleCases()) {
        vx3 = vy3 = vsx = vsy = nullptr;
        ENode* root = c.build(*this);
        check(root, c.input);
        root->simplify();
        // The second look covers nodes that no input contains, since cones, balls and similar
        // functions first appear in the simplified trees.
        check(root, c.input);
    }
    // Keeps the test from passing with nothing checked. Each case root matches at least its own
    // rule before simplification, so there can be no fewer matches than cases.
    EXPECT_GE(matched, static_cast<int>(ruleCases().size()));
}

// Like RuleCase but without a rule number, since the point is that a certain rewrite does not
// happen. The wanted text need not equal the input, because harmless steps such as sorting the
// terms still take place.
struct KeptCase {
    const char* input;
    std::function<ENode*(SimplifyRules&)> build;
    const char* want;
};

// Trees a rule must leave alone, or where a narrowed rule stops a loop.
TEST_F(SimplifyRules, GuardedPatternsAreLeftAsTheyAre) {
    const std::vector<KeptCase> cases = {
        {"symmetric variable keeps its transpose",
         [](S& t) {
             // The symmetric attribute alone does not drop the transpose, in contrast to the
             // positive semidefinite variable of rule 24.
             ENode* v = t.var("Y", {2, 2});
             v->attrKind = kp::kAttrSymmetric;
             return t.op(kp::kOpTranspose, {v});
         },
         "T(Y)"},
        // Turning this sum would give (X + Y.T) >= 0, which turns back.
        {"mixed transposed sum", [](S& t) {
             // Only the sorting of terms shows in the result: Y moves in front of T(X), and
             // neither term is turned.
             return t.op(kp::kOpGeZero, {t.sum({t.op(kp::kOpTranspose, {t.var("X", {2, 2})}), t.var("Y", {2, 2})})});
         },
         "ge(sum(Y, T(X)))"},
        {"Gram product with a negative factor",
         [](S& t) {
             // The factor -2 has no real root to move into the squares, unlike the 16 of the
             // scaled Gram product above, so the matrix product stays.
             ENode* c = t.var("c", {3, 1});
             return t.op(kp::kOpMatMul, {t.op(kp::kOpTranspose, {c}), t.mul({t.num(-2), c})});
         },
         "mm(T(c), mul(-2, c))"},
        {"four-factor product of equals", [](S& t) { return t.mul({t.num(4), t.sx(), t.sx(), t.sy()}); }, "mul(4, x, x, y)"},
        {"logistic over three terms",
         [](S& t) { return t.f(kp::kFunLog, {t.sum({t.num(3), t.f(kp::kFunExp, {t.sx()}), t.sy()})}); },
         "log(sum(3, y, exp(x)))"},
        {"vector abs is not a norm", [](S& t) { return t.mul({t.num(2), t.f(kp::kFunAbs, {t.x3()})}); }, "mul(2, abs(x))"},
        {"row against a column is no element sum",
         [](S& t) { return t.op(kp::kOpMatMul, {t.dense({1, 2, 3}, {1, 3}), t.f(kp::kFunExp, {t.var("c", {3, 1})})}); },
         "mm(D[1,2,3], exp(c))"},
        // w * |c| is sum_i w_i |c_i|; w .* c of a row and a column is the
        // 3 x 3 outer product, whose 1-norm is (sum w) (sum |c|).
        // The other directions are no element bounds, nor is a max per row.
        {"lower bound on a max",
         [](S& t) { return t.op(kp::kOpGeZero, {t.sum({t.num(-1), t.f(kp::kFunMax, {t.x3()})})}); },
         "ge(sum(-1, fun13(x)))"},
        {"upper bound on a min",
         [](S& t) { return t.op(kp::kOpGeZero, {t.sum({t.num(1), t.mul({t.num(-1), t.f(kp::kFunMin, {t.x3()})})})}); },
         "ge(sum(1, mul(-1, fun41(x))))"},
        {"max over an axis",
         [](S& t) {
             // With an axis argument the function yields several maxima instead of the one largest
             // element, and the rule for bounds on a largest element is expected to leave it
             // alone. The axis shows behind the semicolon.
             ENode* m = t.f(kp::kFunMax, {t.var("X", {2, 3})}, {0});
             return t.op(kp::kOpGeZero, {t.sum({t.num(1), t.mul({t.num(-1), m})})});
         },
         "ge(sum(1, mul(-1, fun13(X; 0))))"},
        {"max beside a term of another shape",
         [](S& t) {
             // v_j >= max(x) for three values of v relates all nine pairs of elements. Dropping
             // the max would leave v_i - x_i >= 0, only the three pairs of equal index, and so a
             // weaker constraint.
             ENode* m = t.mul({t.num(-1), t.f(kp::kFunMax, {t.x3()})});
             return t.op(kp::kOpGeZero, {t.sum({t.var("v", {3}), m})});
         },
         "ge(sum(v, mul(-1, fun13(x))))"},
        {"two maxima on one side",
         [](S& t) {
             // max(x) + max(v) <= 1 bounds x_i + v_j for all nine pairs. Dropping both maxima
             // would keep just the three sums of equal index, so the rule must stop at more than
             // one such term.
             return t.op(kp::kOpGeZero, {t.sum({t.num(1), t.mul({t.num(-1), t.f(kp::kFunMax, {t.x3()})}),
                                                t.mul({t.num(-1), t.f(kp::kFunMax, {t.var("v", {3})})})})});
         },
         "ge(sum(1, mul(-1, fun13(x)), mul(-1, fun13(v))))"},
        {"weighted abs of a column is no 1-norm of an outer product",
         [](S& t) { return t.op(kp::kOpMatMul, {t.dense({1, 2, 3}, {1, 3}), t.f(kp::kFunAbs, {t.var("c", {3, 1})})}); },
         "mm(D[1,2,3], abs(c))"},
    };
    for (const KeptCase& c : cases) {
        // As in the rule cases, the next tree gets variables of its own.
        vx3 = vy3 = vsx = vsy = nullptr;
        EXPECT_EQ(simplified(c.build(*this)), c.want) << c.input;
    }
}

TEST_F(SimplifyRules, DivisionByAConstantZeroIsAnError) {
    // Division by a constant normally becomes a product with its inverse, as x / 4 becomes 0.25 x.
    // Zero has no inverse, so the simplification throws instead of producing an infinite factor.
    ENode* root = op(kp::kOpDiv, {var("x", {3}), num(0)});
    // Caught by hand rather than with a throw assertion, because the message is part of what is
    // checked.
    try {
        root->simplify();
        FAIL() << "no error";
    } catch (const kp::ZeroDivisorException& e) {
        EXPECT_STREQ(e.what(), "division by a constant zero");
    }
}

TEST_F(SimplifyRules, SimplifyNodeWorksOnTheNodeAloneInPlace) {
    ENode* x = var("x", {3});
    // The trace on outer: the difference becomes sum(add(x, 0), neg(y)), flattening gives sum(x,
    // 0, neg(y)), and dropping the zero leaves sum(x, neg(y)). The full simplification would go on
    // and turn neg(y) into mul(-1, y).
    ENode* inner = op(kp::kOpAdd, {x, num(0)});
    ENode* outer = op(kp::kOpSub, {inner, var("y", {3})});
    EXPECT_EQ(kp::simplifyNode(m, outer), outer);
    // Rules 7, 1 and 9 on the node; the new -y below it is not visited,
    // and the flattened plus node itself is left as it was.
    EXPECT_EQ(show(outer), "sum(x, neg(y))");
    // Flattening takes the children of inner into outer without changing inner, so any other user
    // of that node would still see its sum.
    EXPECT_EQ(show(inner), "add(x, 0)");
    // The two terms cancel and the node itself turns from a sum into the constant 0. The returned
    // pointer must still be the same node, so that parents holding it need no update.
    ENode* zero = op(kp::kOpSum, {x, mul({num(-1), x})});
    EXPECT_EQ(kp::simplifyNode(m, zero), zero);
    EXPECT_EQ(show(zero), "0");
}

// Each rewrite sorts only what it touched, and a chain takes one pass per
// two levels, so a chain as deep as the model reader allows simplifies in
// time linear in its depth.
TEST_F(SimplifyRules, AVeryDeepNegationChainSimplifiesToItsSign) {
    // An even and an odd length, since pairs of negations vanish and the parity decides whether a
    // factor -1 is left over.
    for (int depth : {100000, 100001}) {
        ENode* x = var("x", {3});
        ENode* root = x;
        // The chain is built in a loop, each step wrapping the previous root. Only the simplified
        // tree is printed, which is at most a product of -1 and x, so the recursive printer is not
        // asked to go 100000 levels deep.
        for (int i = 0; i < depth; ++i) root = neg(root);
        EXPECT_EQ(simplified(root), depth % 2 == 0 ? "x" : "mul(-1, x)") << depth;
    }
}

// maximum(e, e) at every level: 2^60 paths through 61 nodes, and no rule
// applies.  Each walk enters a shared node once.
TEST_F(SimplifyRules, AGraphOfSharedNodesIsWalkedOncePerNode) {
    ENode* e = var("x", {3});
    // Both children are the same node, so each step adds one node and doubles the number of paths
    // to x.
    for (int i = 0; i < 60; ++i) e = f(kp::kFunMaximum, {e, e});
    e->simplify();
    // The 60 maximum nodes and the variable make 61 levels. The checks read the root and its depth
    // instead of printing the tree, because the printer would follow each of the 2^60 paths.
    EXPECT_EQ(e->depth(), 61);
    EXPECT_EQ(e->funType, kp::kFunMaximum);
}

// ---- the value property ----

// Values of scalar or vector nodes; a one-element value broadcasts.
using Vals = std::vector<double>;

// Computes a tree's value without using any code of the rules, so the two sides of a rewrite can
// be compared. Values are flat lists without shape or orientation, which is enough for scalars and
// plain vectors but cannot tell a row from a column.
class Evaluator {
public:
    // The map holds one value list per variable, keyed by the data pointer of the variable node.
    explicit Evaluator(std::map<const void*, Vals> vars) : vars_(std::move(vars)) {}

    Vals operator()(const ENode* n) {
        switch (n->type) {
            case kp::kScalarConstNode: return {n->value};
            case kp::kDenseConstNode: return n->constantValues();
            // Looked up by data and not by node address, because a rewritten root may itself have
            // become the variable and is then another node object. A variable missing from the map
            // makes at() throw.
            case kp::kVarNode: return vars_.at(n->data);
            case kp::kExprNode: return expr(n);
            default: return fun(n);
        }
    }

private:
    // Applies f element by element and repeats a one-element side as often as needed. Both sides
    // must otherwise have the same length, since the index is not checked.
    static Vals zip(const Vals& a, const Vals& b, const std::function<double(double, double)>& f) {
        const std::size_t k = std::max(a.size(), b.size());
        Vals out(k);
        for (std::size_t i = 0; i < k; ++i) out[i] = f(a[a.size() == 1 ? 0 : i], b[b.size() == 1 ? 0 : i]);
        return out;
    }
    static Vals map(Vals a, const std::function<double(double)>& f) {
        for (double& v : a) v = f(v);
        return a;
    }
    static double total(const Vals& a) {
        double s = 0;
        for (double v : a) s += v;
        return s;
    }
    // Evaluates the children in their order. Nothing is remembered between calls, so a shared
    // child is computed once per use.
    std::vector<Vals> args(const ENode* n) {
        std::vector<Vals> out;
        for (const ENode* c : n->children) out.push_back((*this)(c));
        return out;
    }
    // Starts from a one-element value, which the first wider child stretches to its length. With
    // no children the start value itself is the result: 0 for a sum and 1 for a product, the same
    // as rule 2 gives for the empty forms.
    Vals fold(const ENode* n, double start, const std::function<double(double, double)>& f) {
        Vals acc = {start};
        for (const Vals& a : args(n)) acc = zip(acc, a, f);
        return acc;
    }
    Vals expr(const ENode* n) {
        auto plus = [](double a, double b) { return a + b; };
        auto times = [](double a, double b) { return a * b; };
        switch (n->exprOP) {
            case kp::kOpParen:
            // A flat list has no orientation, so a transpose leaves the value as it is.
            case kp::kOpTranspose: return (*this)(n->children[0]);
            case kp::kOpNeg: return map((*this)(n->children[0]), [](double v) { return -v; });
            case kp::kOpAdd:
            case kp::kOpSum: return fold(n, 0.0, plus);
            case kp::kOpSub: return zip((*this)(n->children[0]), (*this)(n->children[1]), std::minus<double>());
            case kp::kOpDiv: return zip((*this)(n->children[0]), (*this)(n->children[1]), std::divides<double>());
            case kp::kOpElemMul:
            case kp::kOpElemMulN: return fold(n, 1.0, times);
            case kp::kOpMatMul: {
                const Vals a = (*this)(n->children[0]), b = (*this)(n->children[1]);
                // A one-element side scales the other, as in the rule that turns a matrix product
                // by a scalar into an ordinary product. Two longer lists give their dot product:
                // (1, 2, 3) with (4, 5, 6) gives the single value 4 + 10 + 18 = 32.
                if (a.size() == 1 || b.size() == 1) return zip(a, b, times);
                return {total(zip(a, b, times))};
            }
            case kp::kOpSumAll: return {total((*this)(n->children[0]))};
            case kp::kOpConcat: {
                Vals out;
                for (const Vals& a : args(n)) out.insert(out.end(), a.begin(), a.end());
                return out;
            }
            // Relations and other operations without a value here end up in this branch. The
            // failure is recorded and 0 returned, so the evaluation runs on and the message names
            // the expression.
            default: ADD_FAILURE() << "no value for " << show(n); return {0};
        }
    }
    Vals fun(const ENode* n) {
        const std::vector<Vals> a = args(n);
        switch (n->funType) {
            case kp::kFunAbs: return map(a[0], [](double v) { return std::fabs(v); });
            case kp::kFunExp: return map(a[0], [](double v) { return std::exp(v); });
            case kp::kFunLog: return map(a[0], [](double v) { return std::log(v); });
            case kp::kFunPower: return zip(a[0], a[1], [](double v, double p) { return std::pow(v, p); });
            // The sign belongs to the function: the value for 9 and order 2 is -3, matching the
            // way root2() is used.
            case kp::kFunNegRoot: return zip(a[0], a[1], [](double v, double q) { return -std::pow(v, 1.0 / q); });
            case kp::kFunSquare: return map(a[0], [](double v) { return v * v; });
            case kp::kFunInverse: return map(a[0], [](double v) { return 1.0 / v; });
            case kp::kFunSumFor: return {total(a[0])};
            case kp::kFunMaximum: return zip(a[0], a[1], [](double u, double v) { return std::max(u, v); });
            case kp::kFunNegEntropy: return map(a[0], [](double v) { return v * std::log(v); });
            // The value is u log(u / v) with no linear terms, which is exactly the product that
            // the KL rule replaces.
            case kp::kFunKLDiv: return zip(a[0], a[1], [](double u, double v) { return u * std::log(u / v); });
            // The value is log(c + exp(z)), with the second child as c. Without a second child c
            // is 1; the rule case with the constant 3 gives logistic(x, 3), so both forms have to
            // be covered.
            case kp::kFunLogistic: {
                const Vals c = a.size() > 1 ? a[1] : Vals{1.0};
                return zip(a[0], c, [](double z, double cc) { return std::log(cc + std::exp(z)); });
            }
            case kp::kFunSquaredHinge:
                // The margin 1 is built into the function, so the rule must shift its argument.
                // For max(0, 3 - 2x)^2 the argument is u = -2 + 2x, because 1 - u is then 3 - 2x.
                return {total(map(a[0], [](double u) { return std::pow(std::max(0.0, 1.0 - u), 2); }))};
            // The squares are summed over all children together, so one node with two vectors has
            // the same value as a node over their concatenation.
            case kp::kFunGQuad: {
                double s = 0;
                for (const Vals& v : a)
                    for (double e : v) s += e * e;
                return {s};
            }
            case kp::kFunNorm: {
                double s = 0, big = 0;
                // All children count as one long vector, since a sum of absolute values becomes a
                // single norm with several arguments, as in norm(x, y, 2; 1, entrywise).
                for (const Vals& v : a)
                    for (double e : v) {
                        s += n->intArgs.at(0) == 1 ? std::fabs(e) : e * e;
                        big = std::max(big, std::fabs(e));
                    }
                // Order 1 is the sum of absolute values: for (3, -4) it is 7, while the root of
                // the sum of squares is 5.
                if (n->intArgs.at(0) == 1) return {s};
                return {std::sqrt(s)};
            }
            default: ADD_FAILURE() << "no value for " << show(n); return {0};
        }
    }

    std::map<const void*, Vals> vars_;
};

// Random trees over the rules' patterns, every function used inside its
// domain for variables in [0.5, 2].
class TreeGrower {
public:
    // The fixture and the random engine are held by reference and must outlive the grower. The
    // engine moves on with each draw, so growers made one after another from the same engine give
    // different trees.
    TreeGrower(SimplifyRules& t, std::mt19937& rng, std::vector<ENode*> vars) : t_(t), rng_(rng), vars_(std::move(vars)) {}

    ENode* grow(int depth) {
        // Depth drops by one in each recursive call below, so growth stops here at the latest.
        // Nested patterns add several levels per step, so the tree can be deeper than the number
        // passed in.
        if (depth <= 0) return leaf();
        // The upper limit must follow the cases: 0 to 22 are named and 23 falls to the default.
        // The children are drawn inside braced lists, which are evaluated from left to right, so
        // the order of draws is fixed.
        std::uniform_int_distribution<int> pick(0, 23);
        switch (pick(rng_)) {
            case 0: return t_.op(kp::kOpAdd, {grow(depth - 1), grow(depth - 1)});
            case 1: return t_.op(kp::kOpSub, {grow(depth - 1), grow(depth - 1)});
            case 2: return t_.neg(grow(depth - 1));
            case 3: return t_.op(kp::kOpElemMul, {grow(depth - 1), grow(depth - 1)});
            case 4: return t_.mul({constant(), grow(depth - 1), grow(depth - 1)});
            // The divisor is a non-zero constant, because a constant zero would make the
            // simplification throw, which the test counts as a failure.
            case 5: return t_.op(kp::kOpDiv, {grow(depth - 1), nonzero()});
            // An exponential is positive, so this divisor is no zero by its form, whatever the
            // subtree is.
            case 6: return t_.op(kp::kOpDiv, {constant(), t_.f(kp::kFunExp, {grow(depth - 1)})});
            case 7: return t_.op(kp::kOpSumAll, {grow(depth - 1)});
            case 8: return t_.op(kp::kOpTranspose, {grow(depth - 1)});
            case 9: return t_.f(kp::kFunSumFor, {grow(depth - 1)});
            case 10: return t_.f(kp::kFunAbs, {grow(depth - 1)});
            case 11: return t_.f(kp::kFunSquare, {grow(depth - 1)});
            case 12: return t_.f(kp::kFunPower, {grow(depth - 1), t_.num(2)});
            // The negated negative root of a square, which is the absolute value of the subtree,
            // so it is defined for negative values as well.
            case 13: return t_.neg(t_.root2(t_.f(kp::kFunSquare, {grow(depth - 1)})));
            // The argument of the logarithm is above 1.5 or equal to it when the exponential
            // vanishes, so the logarithm is defined for any finite subtree.
            case 14: return t_.f(kp::kFunLog, {t_.sum({t_.num(1.5), t_.f(kp::kFunExp, {grow(depth - 1)})})});
            case 15: {
                // The same variable node goes into both places, as the entropy pattern needs equal
                // factors. Variables are positive at the test points, which keeps the logarithm
                // defined.
                ENode* v = variable();
                return t_.mul({v, t_.f(kp::kFunLog, {v})});
            }
            case 16: {
                // The second variable is drawn independently and may be v again; the quotient is
                // then 1 and the product 0.
                ENode* v = variable();
                return t_.mul({v, t_.f(kp::kFunLog, {t_.op(kp::kOpDiv, {v, variable()})})});
            }
            case 17: {
                // The squared hinge pattern max(0, 2 - 1.5u)^2, with a subtree u that may have
                // either sign.
                ENode* inner = t_.sum({t_.num(2), t_.mul({t_.num(-1.5), grow(depth - 1)})});
                return t_.f(kp::kFunPower, {t_.f(kp::kFunMaximum, {t_.num(0), inner}), t_.num(2)});
            }
            case 18: return t_.op(kp::kOpMatMul, {grow(depth - 1), grow(depth - 1)});
            case 19: {
                // Drawn once and used twice, so the sum has like terms: same + 2 same collects to
                // 3 same, and a constant of -1 makes them cancel.
                ENode* same = grow(depth - 1);
                return t_.sum({same, t_.mul({constant(), same})});
            }
            case 20: {
                // The difference of a node with itself, which has to vanish inside whatever
                // pattern surrounds it.
                ENode* same = grow(depth - 1);
                return t_.op(kp::kOpSub, {same, same});
            }
            case 21: return t_.f(kp::kFunPower, {t_.f(kp::kFunNorm, {grow(depth - 1)}, {2}), t_.num(2)});
            case 22: return t_.sum({t_.f(kp::kFunAbs, {grow(depth - 1)}), t_.f(kp::kFunAbs, {grow(depth - 1)}), t_.num(1)});
            default: return t_.op(kp::kOpSumAll, {t_.f(kp::kFunAbs, {grow(depth - 1)})});
        }
    }

private:
    // One leaf in three is a constant, the others are variables.
    ENode* leaf() { return std::uniform_int_distribution<int>(0, 2)(rng_) == 0 ? constant() : variable(); }
    ENode* variable() { return vars_[std::uniform_int_distribution<std::size_t>(0, vars_.size() - 1)(rng_)]; }
    ENode* constant() {
        // Includes the values that rules treat specially: 0 vanishes from sums and clears
        // products, 1 vanishes from products, and -1 acts as a negation. The index range below
        // must match the seven entries.
        static const double values[] = {-2, -1, 0, 0.5, 1, 2, 3};
        return t_.num(values[std::uniform_int_distribution<int>(0, 6)(rng_)]);
    }
    ENode* nonzero() {
        // The same idea without 0, for use as a divisor. Five entries, so the index runs to 4.
        static const double values[] = {-2, -1, 0.5, 1, 4};
        return t_.num(values[std::uniform_int_distribution<int>(0, 4)(rng_)]);
    }

    SimplifyRules& t_;
    std::mt19937& rng_;
    std::vector<ENode*> vars_;
};

TEST_F(SimplifyRules, RandomTreesKeepTheirValueThroughSimplification) {
    // The fixed seed makes a failing tree come back on the next run.
    std::mt19937 rng(20261216);
    // One-element variables only, so each pattern keeps a one-element value and the evaluator's
    // lack of shapes does no harm.
    std::vector<ENode*> vars = {var("x"), var("y"), var("z")};
    std::uniform_real_distribution<double> point(0.5, 2.0);
    int checked = 0;
    for (int trial = 0; trial < 400; ++trial) {
        TreeGrower grower(*this, rng, vars);
        // Depths 1 to 4 in turn, so small trees that show a single rule are mixed with larger ones
        // where rules meet.
        ENode* root = grower.grow(1 + trial % 4);
        // Text and values are both taken from the untouched tree, because simplify() rewrites it
        // in place and no copy is kept.
        const std::string before = show(root);
        std::vector<std::map<const void*, Vals>> points(3);
        std::vector<double> values;
        for (auto& p : points) {
            // Variables lie in the interval from 0.5 to 2, where the logarithms and quotients of
            // the variables in the grown trees are defined.
            for (ENode* v : vars) p[v->data] = {point(rng)};
            values.push_back(Evaluator(p)(root).at(0));
        }
        ASSERT_NO_THROW(root->simplify()) << before;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Vals got = Evaluator(points[i])(root);
            ASSERT_EQ(got.size(), 1u) << before << "  ->  " << show(root);
            const double want = values[i];
            // Nested squares and exponentials can overflow, and a difference of two infinities is
            // not a number, while the simplified tree may give a finite value such as 0. Such
            // points say nothing about the rules and are skipped.
            if (!std::isfinite(want)) continue;
            // The tolerance is relative for large values and absolute below 1: 1e-6 for a value of
            // 1000, 1e-9 for a value of 0.01. Reordered sums round differently, so exact equality
            // cannot be asked for.
            EXPECT_NEAR(got[0], want, 1e-9 * std::max(1.0, std::fabs(want))) << before << "  ->  " << show(root);
            ++checked;
        }
    }
    // 400 trees with three points each give 1200 comparisons at most, so the test fails when 200
    // or more points are skipped.
    EXPECT_GT(checked, 1000);
}

// ---- long sums written term by term ----

// A sum written as a chain ((t0 + t1) + t2) + ... simplifies to the same
// tree as the one n-ary sum of the same terms, whatever the terms: like
// terms collect, cancelling pairs go, other terms stay in their order.
struct LongSumCase {
    // Becomes part of the test's name, so it must be unique among the cases and made of letters
    // and digits.
    const char* name;
    int terms;
    // Term i over the variables x0, x1, ... (made on demand).
    std::function<ENode*(SimplifyRules&, const std::function<ENode*(int)>&, int)> term;
    // What the simplified sum must be, when known independently ("" when
    // only the agreement of both forms is checked).
    std::string expected;
};

// Joins the tree builders with a test parameter, so each long sum runs as a test of its own with a
// fresh fixture.
class SimplifyLongSums : public SimplifyRules, public testing::WithParamInterface<LongSumCase> {};

TEST_P(SimplifyLongSums, AChainedSumSimplifiesLikeTheFlatSumOfItsTerms) {
    const LongSumCase& c = GetParam();
    std::map<int, ENode*> vars;
    // Returns the same node for the same index, so repeated indices give like terms, and the chain
    // and the flat sum use the same variables.
    const std::function<ENode*(int)> x = [&](int i) {
        auto it = vars.find(i);
        return it != vars.end() ? it->second : vars[i] = var("x" + std::to_string(i));
    };
    // The chain starts with term 0 itself and not with a zero, which leaves one addition fewer
    // than there are terms.
    ENode* chain = c.term(*this, x, 0);
    for (int i = 1; i < c.terms; ++i) chain = op(kp::kOpAdd, {chain, c.term(*this, x, i)});
    Nodes flat;
    // The terms are built a second time rather than shared with the chain, whose simplification
    // rewrites nodes in place and could otherwise do part of the work for the flat sum.
    for (int i = 0; i < c.terms; ++i) flat.push_back(c.term(*this, x, i));
    ENode* sumOfAll = sum(flat);
    const std::string fromChain = simplified(chain);
    EXPECT_EQ(fromChain, simplified(sumOfAll));
    if (!c.expected.empty()) {
        EXPECT_EQ(fromChain, c.expected);
    }
}

// "sum(x0, x1, ...)" of the first count variables, as the printer shows it.
std::string sumOfVariables(int count) {
    std::string s = "sum(";
    for (int i = 0; i < count; ++i) s += (i > 0 ? ", x" : "x") + std::to_string(i);
    return s + ")";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimplifyLongSums,
    testing::Values(
        LongSumCase{"SquaresOfShiftedVariables", 600,
                    [](SimplifyRules& t, const std::function<ENode*(int)>& x, int i) {
                        // Each square has its own variable and shift, so no terms collect or
                        // cancel and the sum stays long. No final form is given; both ways of
                        // writing the sum only have to agree.
                        return t.f(kp::kFunSquare, {t.op(kp::kOpSub, {x(i), t.num(i)})});
                    },
                    ""},
        LongSumCase{"ScaledCopiesOfFewVariables", 800,
                    [](SimplifyRules& t, const std::function<ENode*(int)>& x, int i) {
                        // 800 terms over 40 variables give 20 copies of each, spaced 40 terms
                        // apart, so like terms have to be found across the whole sum and not just
                        // among neighbours.
                        return t.mul({t.num(2), x(i % 40)});
                    },
                    ""},
        LongSumCase{"CancellingPairs", 700,
                    [](SimplifyRules& t, const std::function<ENode*(int)>& x, int i) {
                        // Each variable comes with its negation right after it, x0 - x0 + x1 - x1
                        // and so on. The number of terms must be even; 700 terms make 350 pairs
                        // and leave 0.
                        return i % 2 == 0 ? x(i / 2) : t.neg(x(i / 2));
                    },
                    "0"},
        LongSumCase{"ThreeCopiesLessTwo", 900,
                    [](SimplifyRules& t, const std::function<ENode*(int)>& x, int i) {
                        // Each block of five terms holds three copies of one variable and two
                        // negated ones, which leaves it once. 900 terms make 900 / 5 = 180
                        // variables, in their first order and without factors.
                        return i % 5 < 3 ? x(i / 5) : t.neg(x(i / 5));
                    },
                    sumOfVariables(180)},
        LongSumCase{"DistinctVariables", 1000,
                    [](SimplifyRules&, const std::function<ENode*(int)>& x, int i) { return x(i); },
                    sumOfVariables(1000)}),
    [](const testing::TestParamInfo<LongSumCase>& info) { return std::string(info.param.name); });

// A deep chain ((x .* 1 + c) .* 1 + c) ... keeps its value: the constants
// gather into one.
TEST_F(SimplifyRules, ADeepChainOfUnitProductsAndShiftsGathersItsConstants) {
    ENode* x = sx();
    ENode* chain = mul({x, num(1)});
    const int depth = 3000;
    for (int i = 0; i < depth; ++i) {
        chain = op(kp::kOpAdd, {chain, num(0.5)});
        // The product by 1 is left out after the last shift, so the root is an addition. In
        // between, the products separate the sums, and the constants can only meet once these are
        // removed.
        if (i + 1 < depth) chain = mul({chain, num(1)});
    }
    // 3000 shifts of 0.5 make 1500. The value 0.5 and its partial sums are exact in binary, so the
    // text does not depend on the order in which the constants are added.
    EXPECT_EQ(simplified(chain), "sum(" + number(0.5 * depth) + ", x)");
}

// One walk over a long sum reads the call's clock as it goes: under a
// clock that moves a millisecond a reading, a 50 ms limit runs out within
// the first walk, with the simplification's own text.
double steppingClock() {
    // The time is kept for the life of the process and only grows, by one millisecond per reading.
    // It does not depend on the real time, so the test behaves the same on a slow machine.
    static double t = 0.0;
    return t += 1e-3;
}

TEST_F(SimplifyRules, ALongSumLooksAtTheCallsClockWithinOneWalk) {
    ENode* chain = nullptr;
    for (int i = 0; i < 5000; ++i) {
        // Different variables and shifts, so nothing collects and the sum keeps its 5000 terms for
        // the walk.
        ENode* t = f(kp::kFunSquare, {op(kp::kOpSub, {var("x" + std::to_string(i)), num(i)})});
        chain = chain == nullptr ? t : op(kp::kOpAdd, {chain, t});
    }
    // Set only after the tree is built, so that the stepped time is spent on the simplification.
    kp::setCallClock(&steppingClock);
    std::string message;
    try {
        // The limit is 0.05 seconds, about 50 readings at a millisecond each, far fewer than there
        // are terms. The object has to be alive while simplify() runs, so both stand in the same
        // block.
        const kp::CallDeadline limit(0.05);
        chain->simplify();
    } catch (const kp::TimeLimitReached& e) {
        message = e.what();
    }
    // The clock is shared beyond this test, so the default is put back after the block whether or
    // not the limit was reached. Left in place, the stepping clock would upset later tests in the
    // same process.
    kp::setCallClock(nullptr);
    // The message stays empty when no limit is reported, so this one check covers both a missing
    // exception and a wrong text.
    EXPECT_EQ(message, "The time limit was reached while simplifying the problem");
}

}  // namespace
