/*
 * Decides whether a prepared problem can be handed to the solver and, when it cannot, words the
 * refusal. isZORVComputable puts the objective through isProximable, which descends through
 * exprProximable and functionProximable and returns to itself for the operands; the constraints
 * are then checked in order. Some node kinds raise instead of answering false, and termProximable
 * turns such a raise into an answer with a reason. After a plain false, objectiveRefusal walks the
 * objective again term by term, purely to find words for the first term that fails.
 */
#include "Interface/Computability.h"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "CAS/AST/ASTProblem.h"
#include "CAS/AST/ENodeConverter.h"
#include "CAS/AST/forms/ENodeLinearity.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/AST/nodes/ENodeValidity.h"
#include "Interface/ProximalTrans.h"
#include "runtime/Exception.h"
#include "runtime/SolveLog.h"

namespace kp {

namespace {

constexpr const char* kSource = "Interface/ASTToRawModel";

// The raise positions of the node types that cannot stand in an objective
// (types 0 to 6) and of the operators that cannot (transpose to reshape).
constexpr int kLeafLines[] = {167, 170, 173, 176, 179, 182, 185};
// Indexed, like kShapeOpNames, by exprOP - kOpTranspose. Both arrays rely on transpose, slice,
// concatenation and reshape having consecutive codes in this order: a slice gives index 1, hence
// position 199 and "a slice".
constexpr int kShapeOpLines[] = {196, 199, 202, 205};
constexpr const char* kShapeOpNames[] = {"a transpose", "a slice", "a concatenation", "a reshape"};

bool everyChildProximable(const ENode* node) {
    for (const ENode* child : node->children)
        if (!isProximable(child)) return false;
    return true;
}

// c0 .* c1 .* ... .* cL: constant scalar factors keep the product a sum of
// proximable parts; other constant factors only weight the elements of a
// separable last operand.
bool elementProductProximable(const ENode* node) {
    const auto& ch = node->children;
    if (ch.empty()) return false;
    bool scalarFactors = true, constantFactors = true;
    // Looks at every factor but the last: of c0 .* c1 .* f only c0 and c1 are tested here. With a
    // single operand the loop does not run, both flags stay true and everyChildProximable judges
    // that operand alone.
    for (std::size_t i = 0; i + 1 < ch.size(); ++i) {
        scalarFactors = scalarFactors && isScalarConstant(ch[i]);
        constantFactors = constantFactors && isConstant(ch[i]);
    }
    if (scalarFactors) return everyChildProximable(node);
    return constantFactors && isSeparable(ch.back());
}

// Answers for a scalar operator node that isProximable found neither linear nor quadratic. The
// raising cases therefore need no linearity test of their own: a transpose or division that gets
// this far is already known not to be a linear form.
bool exprProximable(const ENode* node) {
    const auto& ch = node->children;
    switch (node->exprOP) {
        case kOpParen:
        case kOpNeg:
            return !ch.empty() && isProximable(ch[0]);
        case kOpTranspose:
        case kOpSlice:
        case kOpConcat:
        case kOpReshape:
            ZORV_RAISE(CPythonGetError, kSource, kShapeOpLines[node->exprOP - kOpTranspose],
                       std::string("the objective takes ") + kShapeOpNames[node->exprOP - kOpTranspose] +
                           " of a part that is not linear; a transpose, slice, concatenation or reshape is taken over "
                           "linear parts only (apply the function to the sliced or reshaped argument instead)");
        case kOpAdd:
        case kOpSub:
        case kOpMatMul:
            return ch.size() >= 2 && isProximable(ch[0]) && isProximable(ch[1]);
        case kOpSum:
        case kOpElemMul:
            return everyChildProximable(node);
        case kOpDiv:
            ZORV_RAISE(CPythonGetError, kSource, 224,
                       "the objective divides by an expression that is not a constant; only a division by a constant "
                       "is taken");
        case kOpElemMulN:
            return elementProductProximable(node);
        case kOpSumAll:
            // The operand may have many elements, and isProximable turns down a non-scalar node
            // that is neither linear nor quadratic. The question asked here is therefore
            // isSeparable.
            return !ch.empty() && isSeparable(ch[0]);
        case kOpGeZero:
            return false;
        case kOpEq:
            ZORV_RAISE(CPythonGetError, kSource, 269,
                       "an equality between parts that are not linear is refused: only a linear equality is taken");
        default:
            return false;
    }
}

bool functionProximable(const ENode* node) {
    if (node->funType == kFunIndicatorSOC) return true;
    for (const auto& rule : proximalTransRules())
        if (rule->match(false, node)) return true;
    return false;
}

bool isLinearConstraint(const ENode* node) {
    if (!isExprNode(node)) return false;
    if (node->exprOP != kOpGeZero && node->exprOP != kOpEq) return false;
    if (node->attrKind != kAttrNone && node->attrKind != kAttrNonneg && node->attrKind != kAttrNonpos) return false;
    return !node->children.empty() && isLinear(node->children[0]);
}

// The terms of the objective one by one: the operands of a top-level sum,
// else the objective itself.
std::vector<const ENode*> objectiveTerms(const ENode* objective) {
    // Only one level is opened: (a + b) + c gives the terms a + b and c, and a - b stays one term.
    if (isExprNode(objective) && (objective->exprOP == kOpAdd || objective->exprOP == kOpSum))
        return {objective->children.begin(), objective->children.end()};
    return {objective};
}

// Whether the term is proximable; a term the test refuses outright leaves
// the refusal's reason (after the class's text) in `why`.
bool termProximable(const ENode* term, std::string& why) {
    try {
        return isProximable(term);
    } catch (const util::MyException& e) {
        // The class's text is cut off only when it stands at the very start, so "Unknown
        // exception: the objective divides ..." leaves "the objective divides ...". Without that
        // prefix why becomes empty, and objectiveRefusal falls back on its later wordings.
        const std::string text = e.what(), prefix = "Unknown exception: ";
        why = text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : std::string();
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

const char* const kQuadraticConstraintsTaken =
    "a quadratic constraint is taken only as q(x) <= c with q a convex quadratic (such as sum(square(A x - b))) "
    "and the bound c a scalar constant; a bound that holds a variable, or another variable's linear term beside "
    "the squares (x1^2 <= x0, sum(square(y)) <= t), is not taken: write it as a second-order cone, "
    "norm(y, 2) <= s";

// A constraint with a square in it (a square or power function, or a
// product of two forms).
bool holdsASquare(const ENode* n) {
    if (n == nullptr) return false;
    // The isLinear test keeps a linear form that also passes as quadratic from counting as a
    // square. The answer only selects which of two explanations a refused constraint gets.
    if (isQuadratic(n) && !isLinear(n)) return true;
    if (isFunNode(n) && (n->funType == kFunPower || n->funType == kFunSquare || n->funType == kFunGQuad)) return true;
    for (const ENode* c : n->children)
        if (holdsASquare(c)) return true;
    return false;
}

const char* const kConstraintsTaken =
    "the constraints taken are linear relations, convex quadratics bounded by a scalar constant, norm balls, "
    "second-order and semidefinite cones, and bounds on max and min";

// A transpose, slice, concatenation or reshape of a part that is not linear,
// under the sums, negations and parentheses of a term; null when none.
const ENode* shapeOperatorOverNonLinear(const ENode* n) {
    if (n == nullptr) return nullptr;
    // A shape operator ends the descent either way: when it is linear the result is null,
    // otherwise it is the node sought. The range comparison needs the four operator codes to be
    // consecutive.
    if (isExprNode(n) && n->exprOP >= kOpTranspose && n->exprOP <= kOpReshape) return isLinear(n) ? nullptr : n;
    // The nodes the search may look through. Any other node, such as a product or a difference,
    // ends it with null: the transpose in sum(-transpose(f)) is found, one under a subtraction is
    // not.
    const bool passesThrough =
        (isExprNode(n) && (n->exprOP == kOpSumAll || n->exprOP == kOpSum || n->exprOP == kOpAdd ||
                           n->exprOP == kOpParen || n->exprOP == kOpNeg)) ||
        (isFunNode(n) && n->funType == kFunSumFor);
    if (!passesThrough) return nullptr;
    for (const ENode* c : n->children)
        if (const ENode* found = shapeOperatorOverNonLinear(c)) return found;
    return nullptr;
}

std::string shapeOperatorRefusal(const ENode* op) {
    const ENode* a = op->children.empty() ? nullptr : op->children[0];
    const std::string what = a != nullptr && isFunNode(a) ? functionLabel(a) : std::string("a part");
    return std::string("The objective takes ") + kShapeOpNames[op->exprOP - kOpTranspose] + " of " + what +
           ", which is not linear; a transpose, slice, concatenation or reshape is taken over linear parts only "
           "(apply the function to the sliced or reshaped argument instead) (Obj is not proximal fun)";
}

// What the first term the solver does not take is, in the caller's words:
// a constraint moved into the objective is named as that constraint.
std::string objectiveRefusal(const ASTProblem& problem) {
    for (const ENode* given : objectiveTerms(problem.objective)) {
        std::string why;
        // Terms that pass are skipped, and every path below leaves the loop, so only the first
        // failing term is described.
        if (termProximable(given, why)) continue;
        // The passes sum a constraint term of several elements.
        const bool summed = isExprNode(given) && given->exprOP == kOpSumAll && given->children.size() == 1 &&
                            problem.isConstraintTerm(given->children[0]);
        // The sum is taken off only around a constraint term, because the lookups below ask about
        // the term itself and not its wrapper. Any other sum stays whole.
        const ENode* term = summed ? given->children[0] : given;
        if (problem.isConstraintTerm(term)) {
            const int i = problem.constraintNumberOf(term);
            const std::string which = i >= 0 ? "Constraint " + std::to_string(i) : std::string("A constraint");
            const bool quadratic = holdsASquare(term);
            return which + " is not linear and is refused: " +
                   (quadratic ? std::string(kQuadraticConstraintsTaken) : std::string(kConstraintsTaken));
        }
        if (!why.empty()) return "The objective is refused: " + why + " (Obj is not proximal fun)";
        if (const ENode* op = shapeOperatorOverNonLinear(term)) return shapeOperatorRefusal(op);
        // A function of several elements has to be caught before the next test: its remedy is a
        // sum around it, whereas the next message would say that no proximal function is known.
        if (isFunNode(term) && !isScalar(term))
            return "The objective's term " + functionLabel(term) + " is refused: its value has the shape " +
                   plainShapeText(term->shape) + ", not one number; wrap it in sum(...) (Obj is not proximal fun)";
        if (isFunNode(term))
            return "The objective's term " + functionLabel(term) +
                   " is refused: no proximal function is known for it here (Obj is not proximal fun)";
        break;
    }
    return "The objective is not a sum of pieces with proximal functions (Obj is not proximal fun)";
}

}  // namespace

bool isProximable(const ENode* node) {
    if (node == nullptr) return false;
    // Comes before the shape test so that a linear or quadratic node passes whatever its shape.
    // The code after both tests can assume a scalar node that is neither.
    if (isLinear(node) || isQuadratic(node)) return true;
    if (!isScalar(node)) return false;
    // The node type is itself the index into kLeafLines, so renumbering the leaf types would break
    // the lookup.
    if (node->type >= kScalarConstNode && node->type <= kVarNode)
        ZORV_RAISE(CPythonGetError, kSource, kLeafLines[node->type],
                   "the objective holds a constant, a parameter or a variable of several elements that is not summed; "
                   "wrap it in sum(...)");
    if (node->type == kExprNode) return exprProximable(node);
    if (node->type == kFunNode) return functionProximable(node);
    return false;
}

bool isZORVComputable(const ASTProblem& problem, std::string* reason) {
    // Always returns false, so a refusal is stored and returned in one statement. On success the
    // caller's string stays as it was.
    auto refuse = [reason](const std::string& text) {
        if (reason != nullptr) *reason = text;
        return false;
    };
    if (problem.objective != nullptr && !isProximable(problem.objective)) {
        const std::string why = objectiveRefusal(problem);
        kp::logErr() << "***Obj is not proximal fun" << std::endl;
        kp::logErr() << "***" << why << std::endl;
        return refuse(why);
    }
    for (std::size_t i = 0; i < problem.constraints.size(); ++i) {
        const ENode* c = problem.constraints[i];
        // isLinearConstraint makes no null check of its own, so a null entry is caught before the
        // call. Constraints are numbered from 0 in both the log and the reason.
        if (c == nullptr) {
            kp::logErr() << "ERROR: isZORVComputable - constraint " << i << " is null!" << std::endl;
            return refuse("Constraint " + std::to_string(i) + " is null");
        }
        if (!isLinearConstraint(c)) {
            kp::logErr() << "***Constraint " << i << " is not linear" << std::endl;
            return refuse("Constraint " + std::to_string(i) +
                          " is not linear after the rewrites, and no rule turns it into a proximal piece");
        }
    }
    return true;
}

}  // namespace kp
