/*
 * Turns facts about single nodes into changes to the whole problem: domain constraints, tighter
 * bounds, an infeasible flag, constants in place of settled variables. The rows hold no state, so
 * the groups meet only in the ASTProblem: the absorb functions write lower and upper bounds, and
 * isFixedVar and fixedVarToConstant later read them. Bounds are kept per storage index while node
 * values and coefficient lists run row-major, and storageIndicesInRowMajor translates between the
 * two. Each apply relies on what its match has checked, so it must not be called on a node the
 * match would reject.
 */
#include "CAS/AST/ProblemRuleTables.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include "CAS/AST/ASTProblem.h"
#include "CAS/AST/CModelHelper.h"
#include "CAS/AST/forms/ENodeLinearity.h"
#include "CAS/AST/forms/ENodeVarForms.h"
#include "CAS/AST/nodes/ENodeManager.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/AST/nodes/ShapeInference.h"
#include "CAS/storage/SliceIndices.h"
#include "CAS/values/RoundingTolerance.h"

namespace kp {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The offset that keeps a logarithm's argument strictly positive.
constexpr double kLogMargin = 1e-30;
// The lower bound of the huber auxiliary: huber of a norm is applied to a
// variable that stays away from 0, where the norm is not differentiable.
constexpr double kHuberAuxLower = 1e-6;

bool isFunOf(const ENode* n, int kind) { return isFunNode(n) && n->funType == kind; }

bool hasLinearFirstChild(const ENode* n) { return !n->children.empty() && isLinear(n->children[0]); }

// The value of a list that holds one value for every element, or one per
// element.
double at(const std::vector<double>& list, std::size_t k) { return list.size() == 1 ? list[0] : list.at(k); }

// The number of elements of a node: its shape's count, 1 for a scalar.
std::size_t elementCount(const ENode* n) {
    return n->shape.empty() ? 1 : static_cast<std::size_t>(shapeSize(n->shape));
}

// Only a linear argument qualifies, so the constraint generated from it is linear too.
bool isLogDomainRow(const ENode* n) {
    return isFunNode(n) && (n->funType == kFunLog || n->funType == kFunNegLog || n->funType == kFunNegEntropy) &&
           hasLinearFirstChild(n);
}

bool isSqrtRow(const ENode* n) { return isFunOf(n, kFunSqrt) && hasLinearFirstChild(n); }

bool constantConstraintThatHolds(const ENode* c) { return isConstantConstraint(c) && constantConstraintHolds(c); }

bool isHuberOfNorm(const ENode* n) {
    return isFunOf(n, kFunHuber) && !n->children.empty() && isFunOf(n->children[0], kFunNorm);
}

// The largest identity among the storages of the problem's variables.
valueKey maxIdValue(const ASTProblem& problem) {
    const std::set<Var> vars = problem.collectVars();
    if (vars.empty()) throw std::invalid_argument("maxIDValue: empty set");
    valueKey best = 0;
    // The flag makes the first identity count whatever its value, so the starting 0 of best never
    // wins by itself.
    bool first = true;
    for (const Var& v : vars) {
        const valueKey id = v.memory().idPart();
        if (first || id > best) best = id;
        first = false;
    }
    return best;
}

}  // namespace

// An explicit stack replaces recursion, so a deep tree cannot exhaust the call stack. Children are
// pushed last to first so that the first is popped first. A shared node can be on the stack twice,
// so the test at the pop decides: with root [a, b] and b also under a, b is listed after a and its
// second entry is skipped. A null root gives an empty list.
std::vector<ENode*> distinctNodesPreOrder(ENode* root) {
    std::vector<ENode*> out;
    std::unordered_set<const ENode*> seen;
    std::vector<ENode*> stack;
    if (root != nullptr) stack.push_back(root);
    while (!stack.empty()) {
        ENode* n = stack.back();
        stack.pop_back();
        if (!seen.insert(n).second) continue;
        out.push_back(n);
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
            if (*it != nullptr && seen.count(*it) == 0) stack.push_back(*it);
    }
    return out;
}

std::vector<std::int64_t> storageIndicesInRowMajor(const std::vector<int>& shape, const Var& x) {
    const std::size_t n = shape.empty() ? 1 : static_cast<std::size_t>(shapeSize(shape));
    const std::size_t total = static_cast<std::size_t>(std::max<std::int64_t>(x.memory().size, 0));
    std::vector<std::int64_t> out(n);
    if (x.view != nullptr && x.view->isWhole() && n == total) {
        // Storage s holds the row-major element at[s]; invert that.
        std::vector<double> positions(n);
        std::iota(positions.begin(), positions.end(), 0.0);
        const std::vector<double> at = rowMajorToStorage(shape, positions);
        // For shape {2, 3} stored column by column, at is 0 3 1 4 2 5: storage 1 holds row-major
        // element 3, so out[3] = 1 and the result is 0 2 4 1 3 5.
        for (std::size_t s = 0; s < n; ++s) out[static_cast<std::size_t>(at[s])] = static_cast<std::int64_t>(s);
        return out;
    }
    // Each storage slot is filled with its own index, so the values the view gathers are
    // themselves the storage indices it selects.
    std::vector<double> storage(total);
    std::iota(storage.begin(), storage.end(), 0.0);
    const std::vector<double> logical = x.gatherValues(storage);  // column-major
    const std::size_t r = static_cast<std::size_t>(std::max(x.rows(), 1));
    const std::size_t c = static_cast<std::size_t>(std::max(x.cols(), 1));
    const bool matrix = logical.size() == n && r * c == n;
    for (std::size_t p = 0; p < n && p < logical.size(); ++p) {
        // p / c is the row and p % c the column of row-major position p. With r = 2, c = 3 and p =
        // 4 that is row 1, column 1, found at 1 + 1 * 2 = 3 in the column-major list. When the
        // counts do not agree, the gathered order is kept as it is.
        const std::size_t k = matrix ? (p / c) + (p % c) * r : p;
        out[p] = static_cast<std::int64_t>(logical[k]);
    }
    // The result can be shorter than the node's element count, so callers must go by its length.
    out.resize(std::min(n, logical.size()));
    return out;
}

bool isEvenRoot(const ENode* n) {
    if (!isFunOf(n, kFunNegRoot) || n->children.size() < 2) return false;
    if (!isLinear(n->children[0]) || !isScalarConstant(n->children[1])) return false;
    const double q = getDouble(n->children[1]);
    // Only a q that is exactly a 32-bit integer qualifies.
    if (!(q >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
          q <= static_cast<double>(std::numeric_limits<std::int32_t>::max())))
        return false;
    // The range test has to come before this cast, because converting an out-of-range double is
    // undefined; a NaN fails that test as well. Casting back rejects fractions: 2.5 becomes 2 and
    // no longer equals q, while 4 passes.
    const auto k = static_cast<std::int32_t>(q);
    return static_cast<double>(k) == q && k % 2 == 0;
}

// The whole subtree is searched, so a failing constant constraint nested deep inside c is found
// too. The const_cast only satisfies the walk's signature; no node is written.
bool hasFailingConstantPart(const ENode* c) {
    if (c == nullptr) return false;
    for (const ENode* n : distinctNodesPreOrder(const_cast<ENode*>(c)))
        if (isConstantConstraint(n) && !constantConstraintHolds(n)) return true;
    return false;
}

// absorbVarEqConstant reads entry 0 of both lists and applies it to each element, so longer lists
// must not match here.
bool isScalarVarEqConstant(const ENode* c) {
    if (!isVarEqConstant(c)) return false;
    const VarEqParts parts = varEqParts(c);
    return parts.a.size() == 1 && parts.r.size() == 1;
}

bool absorbVarGeZero(ASTProblem& problem, const ENode* c) {
    const VarGeParts parts = varGeParts(c);
    const std::vector<double>& m = parts.rhs;
    const std::vector<double>& a = parts.coefficients;
    const Var& x = parts.var;
    if (a.empty() || m.empty() || x.isEmpty()) return true;
    if (a.size() == 1 && a[0] == 0.0) return true;
    const std::vector<std::int64_t> elements = x.elementIndices();
    // With a = [2, -1] and rhs = [4, -10] the one element gets x >= 2 from the first row and x <=
    // 10 from the second.
    if (a.size() > 1 && elements.size() == 1) {
        // One element under several rows: each row bounds that element.
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i] != 0.0) problem.tightenBound(x, elements[0], at(m, i) / a[i], a[i] > 0.0);
        return true;
    }
    // The lists follow the form's row-major element order.
    const std::vector<std::int64_t> storage = storageIndicesInRowMajor(c->children[0]->shape, x);
    // Lists of a smaller shape than the form (a constant broadcast over its
    // rows or columns) are left to the linear road, which broadcasts them.
    const auto fits = [&](const std::vector<double>& list) { return list.size() == 1 || list.size() == storage.size(); };
    // This returns false before any bound is touched, so the constraint is never half absorbed.
    if (!fits(a) || !fits(m)) return false;
    for (std::size_t k = 0; k < storage.size(); ++k) {
        const double b = at(a, k);
        // Dividing by a negative coefficient turns the inequality round, hence the last argument:
        // -2 x >= 6 gives the upper bound -3, while 2 x >= 6 gives the lower bound 3.
        if (b != 0.0) problem.tightenBound(x, storage[k], at(m, k) / b, b > 0.0);
    }
    return true;
}

bool absorbVarEqConstant(ASTProblem& problem, const ENode* c) {
    const VarEqParts parts = varEqParts(c);
    if (parts.a.empty() || parts.r.empty() || parts.x.isEmpty()) return true;
    const Memory& storage = parts.x.memory();
    for (std::int64_t k : parts.x.elementIndices()) {
        const double alpha = parts.a[0];
        if (alpha == 0.0) continue;
        const double v = parts.r[0] / alpha;
        const auto s = static_cast<std::size_t>(k);
        const double lo = problem.lowerBound(storage, s);
        const double hi = problem.upperBound(storage, s);
        // NaN needs its own test: it would pass through the min and max below and be stored as
        // both bounds. With 2 x == 6 the value is 3, which is fixed under bounds [0, 10] but makes
        // the problem infeasible under [0, 2].
        if (std::isnan(v) || exceedsBeyondRounding(lo, v) || exceedsBeyondRounding(v, hi)) {
            problem.infeasible = true;
            continue;
        }
        // Within the tolerance of a bound the value is that bound, so a
        // rounding difference never crosses it.
        const double fixed = std::min(std::max(v, lo), hi);
        problem.setLower(storage, s, fixed);
        problem.setUpper(storage, s, fixed);
    }
    return true;
}

bool isFixedVar(ASTProblem& problem, const ENode* n) {
    // fixedVarToConstant casts and dereferences data without a check of its own, so it depends on
    // these tests.
    if (n == nullptr || n->type != kVarNode || n->data == nullptr) return false;
    const Var& x = *static_cast<const Var*>(n->data);
    // Walked range by range: the first free element ends the look, so a
    // variable met at every term of a long sum costs little each time.
    for (const IndexRange& r : x.ranges())
        for (std::uint64_t s = r.begin; s < r.end; ++s)
            if (!problem.isFixedElement(x.memory(), static_cast<std::size_t>(s))) return false;
    return true;
}

// A fixed element's bounds coincide, so reading the lower one is enough.
ENode* fixedVarToConstant(ASTProblem& problem, ENode* n) {
    const Var& x = *static_cast<const Var*>(n->data);
    const Memory& storage = x.memory();
    if (x.view != nullptr && x.rows() == 1 && x.cols() == 1 && elementCount(n) == 1) {
        const std::vector<std::int64_t> s = x.elementIndices();
        return problem.manager->newScalar(problem.lowerBound(storage, static_cast<std::size_t>(s.at(0))));
    }
    // A dense constant takes its values row-major.
    std::vector<double> values;
    // Lower bounds 1 2 3 4 5 6 in storage order, for a whole 2 by 3 variable, are listed here as 1
    // 3 5 2 4 6.
    for (std::int64_t s : storageIndicesInRowMajor(n->shape, x))
        values.push_back(problem.lowerBound(storage, static_cast<std::size_t>(s)));
    return problem.manager->newConstant(values, n->shape);
}

// The new huber node has a variable as its first child, so it no longer matches this rule and the
// repeated passes come to an end. The norm lives on in the appended constraint, and n itself is
// left unmodified.
ENode* addHuberNormAuxVar(ASTProblem& problem, ENode* n) {
    const valueKey id = maxIdValue(problem);
    // The number only serves the name: a largest identity of 41 gives z_huber_norm_42. maxIdValue
    // throws when the problem has no variables.
    const auto next = static_cast<std::int32_t>(static_cast<std::int64_t>(id) + 1);
    ENodeManager& manager = *problem.manager;
    ENode* z = manager.newScalarVar("z_huber_norm_" + std::to_string(next));
    const Memory& storage = static_cast<const Var*>(z->data)->memory();
    problem.ensureVarBound(storage, 1);
    problem.setLower(storage, 0, kHuberAuxLower);
    problem.setUpper(storage, 0, kInf);
    problem.constraints.push_back(manager.newGeZero(manager.newSub(z, n->children[0])));
    ENode* h = manager.newNode(kFunNode);
    h->funType = kFunHuber;
    h->intArgs = n->intArgs;
    h->children.push_back(z);
    for (std::size_t i = 1; i < n->children.size(); ++i) h->children.push_back(n->children[i]);
    // Shapes are inferred last, once all the children are in place.
    inferShapes(h);
    return h;
}

// For example, log(x - 3) yields x - 3 >= 1e-30, while sqrt(x - 3) yields x - 3 >= 0.
GenRuleTable buildGenRules() {
    return {
        {isLogDomainRow, [](ENodeManager& m, ENode* n) { return m.newGeConst(n->children[0], kLogMargin); }},
        {isSqrtRow, [](ENodeManager& m, ENode* n) { return m.newGeZero(n->children[0]); }},
        {isEvenRoot, [](ENodeManager& m, ENode* n) { return m.newGeZero(n->children[0]); }},
    };
}

// The first two rows settle constraints by their constants alone, ahead of the rows that touch
// bounds. A failing constant part sets the infeasible flag and still reports the constraint as
// absorbed.
VarBoundRuleTable buildVarBoundRules() {
    return {
        {constantConstraintThatHolds, [](ASTProblem&, const ENode*) { return true; }},
        {hasFailingConstantPart,
         [](ASTProblem& p, const ENode*) {
             p.infeasible = true;
             return true;
         }},
        {isVarGeZero, absorbVarGeZero},
        {isScalarVarEqConstant, absorbVarEqConstant},
    };
}

// The engine tries a row only on node kinds within its scope. Widening a match therefore has no
// effect on other kinds until the scope is widened with it.
ProblemRuleTable buildProblemRules() {
    return {
        {isFixedVar, fixedVarToConstant, NodeScope::leaves({kVarNode})},
        {[](ASTProblem&, const ENode* n) { return isHuberOfNorm(n); }, addHuberNormAuxVar,
         NodeScope::funKinds({kFunHuber})},
    };
}

}  // namespace kp
