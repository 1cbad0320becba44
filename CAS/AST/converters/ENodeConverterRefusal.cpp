// What a refused conversion tells the caller: the function by the name and
// id the caller built it with, the argument at fault and why, in the order
// the validity test checks them.
#include <sstream>
#include <string>

#include "CAS/AST/ENode.h"
#include "CAS/AST/converters/ENodeConverterKinds.h"
#include "CAS/AST/nodes/ENodeCodes.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/AST/nodes/ENodeValidity.h"
#include "CAS/AST/reading/CModelSnapshot.h"
#include "CAS/BroadcastSlice.h"

namespace kp {

namespace {

// One row of the lookup that functionLabel scans: a function kind, the name to show, and the id
// printed after it.
struct FunctionName {
    int kind;
    const char* name;
    int id;  // 0: built by the passes, not by a caller
};

// Several kinds share a row text on purpose: kFunLog and kFunNegLog both read "log (id 107)",
// kFunNegRoot and kFunSqrt both "sqrt (id 110)", so the message doesn't depend on which kind the
// node ended up as. Norms and user-defined functions have no row because functionLabel handles
// them first; another kind left out falls back to funTypeName.
constexpr FunctionName kNames[] = {
    {kFunAbs, "abs", 101},
    {kFunExp, "exp", 102},
    {kFunPower, "power", 203},
    {kFunNegRoot, "sqrt", 110},
    {kFunHuber, "huber", 205},
    {kFunSquaredHinge, "squared_hinge", 122},
    {kFunInRange, "inrange", 301},
    {kFunLog, "log", 107},
    {kFunNegLog, "log", 107},
    {kFunLogistic, "logistic", 204},
    {kFunNegEntropy, "entropy", 106},
    {kFunMaximum, "maximum", 201},
    {kFunMax, "max", 118},
    {kFunInverse, "inverse", 0},
    {kFunSquare, "square", 109},
    {kFunSumFor, "sum", 111},
    {kFunRank, "rank", 0},
    {kFunVapnik, "vapnik", 209},
    {kFunGQuad, "square", 109},
    {kFunIndicatorPSD, "semidefinite cone", 0},
    {kFunTrace, "trace", 114},
    {kFunLogDet, "log_det", 113},
    {kFunIndicatorNorm, "norm ball", 0},
    {kFunIndicatorSOC, "second-order cone", 0},
    {kFunKLDiv, "kl_div", 206},
    {kFunTV1D, "tv1d", 302},
    {kFunTV2D, "tv2d", 223},
    {kFunDiag, "diag", 112},
    {kFunSqrt, "sqrt", 110},
    {kFunBathtub, "bathtub", 207},
    {kFunSquaredBathtub, "squared_bathtub", 208},
    {kFunScalene, "scalene", 303},
    {kFunMin, "min", 119},
};

// The integer argument is tested before the string, so a node with intArgs[0] == 2 is the 2-norm
// whatever its strArgs hold. An order matching none of the five gets the general label with id
// 117.
std::string normLabel(const ENode& n) {
    if (!n.intArgs.empty() && n.intArgs[0] == 1) return "norm(x, 1) (id 103)";
    if (!n.intArgs.empty() && n.intArgs[0] == 2) return "norm(x, 2) (id 104)";
    const std::string s = n.strArgs.empty() ? std::string() : n.strArgs[0];
    if (s == "fro") return "norm(x, 'fro') (id 105)";
    if (s == "inf") return "norm(x, inf) (id 116)";
    if (s == "nuc") return "norm(x, 'nuc') (id 121)";
    return "norm (id 117)";
}

// The cast is unchecked, so the node must already be known to be of kind kFunUdf, as functionLabel
// ensures. Null data gives an empty name between the quotes.
std::string udfLabel(const ENode& n) {
    const auto* d = static_cast<const UdfNodeData*>(n.getData());
    return "user-defined function '" + (d != nullptr ? d->name : std::string()) + "'";
}

// Counts axes longer than 1: {1, 3, 4} gives 2, {2, 3, 4} gives 3, and an empty shape gives 0.
int nonUnitAxes(const std::vector<int>& shape) {
    int n = 0;
    for (int d : shape) n += d > 1 ? 1 : 0;
    return n;
}

// The kinds that are convex in their argument: a negative weight (a
// minimised -f, or a maximised f) makes them concave.
bool isConvexKind(int kind) {
    // Written as exclusions, so a newly added kind counts as convex until it is listed here.
    // kFunSumFor and kFunTrace are in neither this list nor the concave one, so conversionRefusal
    // applies no sign rule to them.
    return kind != kFunLog && kind != kFunNegRoot && kind != kFunSqrt && kind != kFunMin && kind != kFunLogDet &&
           kind != kFunSumFor && kind != kFunTrace;
}

bool isConcaveKind(int kind) {
    return kind == kFunLog || kind == kFunNegRoot || kind == kFunSqrt || kind == kFunMin || kind == kFunLogDet;
}

bool withoutVariables(const Linear& f) {
    for (const LinTerm& t : f.terms)
        if (t.hasVar()) return false;
    return true;
}

// The first argument after the first that must be a constant and holds a
// variable (counted from 1), or 0.
std::size_t variableParameter(const ENodeConverterBase& c) {
    // Starts at the second argument, so the smallest position returned is 2 and 0 can't be
    // mistaken for one.
    for (std::size_t k = 1; k < c.args.size(); ++k)
        if (!withoutVariables(c.args[k])) return k + 1;
    return 0;
}

std::string argumentCountText(int kind, std::size_t n) {
    std::ostringstream out;
    out << "it was given " << n << " argument" << (n == 1 ? "" : "s") << ", which this function does not take";
    if (kind == kFunInRange || kind == kFunScalene) out << " (it takes 3)";
    return out.str();
}

// The kinds whose scale and coefficient rules are those of element-wise
// functions (a weight per element, either sign).
bool isElementwiseKind(int kind) {
    // These are raw kind numbers and must follow the numbering the ENodeConverter specialisations
    // use: 38, 39 and 40 are the ones building Bathtub, SquaredBathtub and Thresholder, while 13,
    // building Max, is left out.
    return kind <= 12 || kind == 14 || kind == 15 || kind == 26 || kind == 38 || kind == 39 || kind == 40;
}

// Puts into words what scaleAndCoefFail found, so its branches have to stay in step with the rules
// there. It is also called for a convex kind that was built with a negative scale.
std::string weightText(const ENodeConverterBase& c, int kind) {
    if (c.coef != nullptr && kind != kFunNorm && kind != kFunMin && !isElementwiseKind(kind))
        return "it is weighted element by element by a constant, which a function whose value is one number "
               "does not take";
    if (c.coef != nullptr && kind == kFunNorm)
        return "it is weighted element by element by a constant, which a norm does not take";
    // Comes before the mixed-sign text, so an element-wise function with scale 0 is reported for
    // its zero weight even if it has a coefficient as well.
    if (c.scale == 0.0) return "it enters with the weight 0";
    if (c.coef != nullptr)
        return "it is weighted by constants of both signs, so some of its elements would be concave";
    return "it enters with a negative weight (minimised with a minus sign, or maximised): it is convex, so "
           "that part of the objective is concave, which the solver does not take";
}

// Tells whether the weight alone explains a failed validity test. A negative scale passes here for
// norms and element-wise kinds; conversionRefusal catches it later by curvature.
bool scaleAndCoefFail(const ENodeConverterBase& c, int kind) {
    const bool elementwise = isElementwiseKind(kind);
    if (kind == kFunMin) return false;
    if (kind == kFunNorm) return c.coef != nullptr || c.scale == 0.0;
    if (elementwise) {
        if (c.scale == 0.0) return true;
        if (c.coef == nullptr) return false;
        bool pos = false, neg = false;
        for (int j = 0; j < c.coef->cols; ++j)
            for (int i = 0; i < c.coef->rows; ++i) {
                const double e = readOperand(*c.coef, i, j);
                pos = pos || e > 0.0;
                neg = neg || e < 0.0;
            }
        // Only a true mix fails: coefficients {-1, 0, 2} set both flags, while {0, 2, 5} or {-3,
        // -1} set one. Zeros set neither.
        return pos && neg;
    }
    // The remaining kinds take no coefficient and need a strictly positive scale.
    return c.coef != nullptr || c.scale <= 0.0;
}

// Works by elimination: the weight has already passed, so the fault is inferred from the kind and
// the argument count. Cases that break end in the argument-count text.
std::string argumentText(const ENodeConverterBase& c, int kind) {
    const std::size_t n = c.args.size();
    const ENode& node = *c.node;
    // A variable in a later argument is reported before any rule of the kind. The five kinds named
    // here are exempt, so for them it is not given as the reason.
    if (const std::size_t k = variableParameter(c); k != 0 && kind != kFunKLDiv && kind != kFunSquare &&
                                                    kind != kFunIndicatorSOC && kind != kFunUdf && kind != kFunGQuad)
        return "argument " + std::to_string(k) + " must be a constant (a number, a dense or sparse constant, or a "
               "parameter), and it holds a variable";
    switch (kind) {
        case kFunHuber:
            // With the right count and no variable in argument 2, its value is what remains to
            // blame; with any other count the count itself is reported.
            if (n == 2) return "its threshold delta (argument 2) must not be negative";
            break;
        case kFunVapnik:
            if (n == 2) return "its epsilon (argument 2) must be one number that is not negative";
            break;
        case kFunMax:
            if (node.intArgs.size() > 1) return "it was given more than one axis";
            break;
        case kFunTV1D:
            return "its p (argument 3) must be a whole number of at least 1";
        case kFunTrace:
            return "its argument must be a square matrix, and it has the shape " + plainShapeText(node.children.empty()
                                                                                                 ? std::vector<int>()
                                                                                                 : node.children[0]->shape);
        case kFunLogDet:
            return "its argument must be a square matrix, and it is " + std::to_string(c.args[0].rows()) + " x " +
                   std::to_string(c.args[0].cols());
        case kFunIndicatorNorm:
            return "only the 1-, 2-, inf- and nuclear-norm balls are taken";
        case kFunUdf:
            return "it has no gradient callback (nor an argmin), which the solver needs; register it with "
                   "zorv_custom_udf_with_grad";
        case kFunTV2D:
            return "its p (argument 2) must be a number";
        default:
            break;
    }
    return argumentCountText(kind, n);
}

}  // namespace

// Accepts null because conversionRefusal builds its prefix before it checks the node. The special
// cases precede the table: without the exponent test, x^2 would be labelled "power (id 203)".
std::string functionLabel(const ENode* node) {
    if (node == nullptr) return "a function";
    if (node->funType == kFunNorm) return normLabel(*node);
    if (node->funType == kFunUdf) return udfLabel(*node);
    // x^2 is built as the power 2.
    if (node->funType == kFunPower && node->children.size() == 2 && isScalarConstant(node->children[1]) &&
        getDouble(node->children[1]) == 2.0)
        return "square (id 109)";
    for (const FunctionName& f : kNames)
        if (f.kind == node->funType)
            return f.id != 0 ? std::string(f.name) + " (id " + std::to_string(f.id) + ")" : std::string(f.name);
    return funTypeName(node->funType);
}

// The first matching reason wins. With built false the answer comes from the weight or the
// arguments; with built true, from the sign of the scale against the function's curvature.
std::string conversionRefusal(const ENodeConverterBase& c, int kind, bool built) {
    const std::string who = functionLabel(c.node) + " is refused: ";
    // The null test must stay first, since the later tests and the lines below read the node.
    if (c.node == nullptr || !ENode::isValid(c.node) || !isFunNode(c.node) || c.node->funType != kind)
        return who + "the node is not a valid function node";
    if (!c.isSum && !isScalar(c.node))
        return who + "its value has the shape " + plainShapeText(c.node->shape) + ", and a term of the objective must be "
               "one number (wrap it in sum(...))";
    if (!built && scaleAndCoefFail(c, kind)) return who + weightText(c, kind);
    // Returns whatever the argument, so the checks below run only when built is true.
    if (!built) return who + argumentText(c, kind);
    // A norm with scale -2 ends here, since scaleAndCoefFail rejects only a zero scale or a
    // coefficient for norms.
    if (isConvexKind(kind) && c.scale < 0.0) return who + weightText(c, kind);
    // A log with scale 1 is refused here; with scale -1 it passes on to the general text.
    if (isConcaveKind(kind) && c.scale > 0.0)
        return who + "it is concave, so it can only be maximised (or minimised with a minus sign)";
    return who + "its arguments have a form its conversion does not take";
}

// An empty string means there is nothing to refuse. A non-empty slice skips the test, and only the
// first offending argument is reported, counted from 1.
std::string stackedOperandRefusal(const ENode* node, const SliceRange& slice) {
    if (node == nullptr || !slice.empty()) return {};
    for (std::size_t k = 0; k < node->children.size(); ++k) {
        const ENode* child = node->children[k];
        // Unit axes don't count, so a 1 x 3 x 4 argument passes as a matrix while 2 x 3 x 4 is
        // refused.
        if (child == nullptr || nonUnitAxes(child->shape) <= 2) continue;
        return functionLabel(node) + " is refused: argument " + std::to_string(k + 1) + " has the shape " +
               plainShapeText(child->shape) + ", more than two axes, and this function is taken over a vector or a "
               "matrix only; apply it to each matrix of the stack (a slice) or to a reshaped argument";
    }
    return {};
}

}  // namespace kp
