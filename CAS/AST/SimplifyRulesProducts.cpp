// Rules 22-40: traces of products, transposes, relations over transposed
// variables, equalities against constants, products (scalar factors, the
// system's n-ary product, ones), cancelling and like terms in sums, the
// element-sum function, divisions, NSD constraints and distribution of
// products over sums.
#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "CAS/AST/SimplifyRuleSupport.h"
#include "CAS/AST/SimplifyRules.h"
#include "CAS/AST/forms/ENodeLinearity.h"
#include "CAS/AST/nodes/ENodeHash.h"
#include "CAS/AST/nodes/ENodeManager.h"
#include "CAS/AST/nodes/ENodeOrder.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/AST/nodes/ShapeInference.h"
#include "CAS/ShapeArith.h"
#include "CAS/storage/Var.h"

namespace kp {
namespace simplify_rules {

namespace {

constexpr const char* kSource = "CAS/AST/SimplifyRulesProducts";

// The levels of a term that its hash reads when like or cancelling terms
// are bucketed: enough to tell x[i] - c from x[j] - d, and few enough that
// each sum of a deep chain costs a few nodes, not the chain below it.
constexpr int kTermHashDepth = 8;

bool hasVariables(const ENode* n) {
    std::set<Var> vars;
    n->collectVars(vars);
    return !vars.empty();
}

// 22: trace(A * B) is the element sum of A.T .* B (or A .* B.T).  The
// product is built anew: it may be shared, and its value changes.
bool matchTraceOfProduct(const ENode* n) {
    if (!isFunKind(n, kFunTrace) || n->children.empty()) return false;
    const ENode* p = n->children[0];
    if (!isOp(p, kOpMatMul) || p->children.size() != 2) return false;
    const bool va = isVariable(p->children[0]), vb = isVariable(p->children[1]);
    if (va && vb) return true;
    if (va) return !hasVariables(p->children[1]);
    if (vb) return !hasVariables(p->children[0]);
    return false;
}
ENode* applyTraceOfProduct(ENodeManager& m, ENode* n) {
    ENode* a = n->children[0]->children[0];
    ENode* b = n->children[0]->children[1];
    if (isVariable(b)) a = m.newTranspose(a);
    else b = m.newTranspose(b);
    std::vector<ENode*> list = {m.newElemMul(a, b)};
    n->funType = kFunSumFor;
    n->replaceChildren(list);
    inferShape(n);
    return n;
}

// 23: (x.T).T is x.
bool matchDoubleTranspose(const ENode* n) {
    return isOp(n, kOpTranspose) && !n->children.empty() && isOp(n->children[0], kOpTranspose) &&
           !n->children[0]->children.empty();
}
ENode* applyDoubleTranspose(ENodeManager&, ENode* n) { return n->children[0]->children[0]; }

// 24: a diagonal or semidefinite variable is its own transpose.
bool matchSymmetricTranspose(const ENode* n) {
    if (!isOp(n, kOpTranspose) || n->children.empty() || !isVariable(n->children[0])) return false;
    const int k = n->children[0]->attrKind;
    return k == kAttrDiag || k == kAttrPSD || k == kAttrNSD;
}
ENode* applySymmetricTranspose(ENodeManager&, ENode* n) { return n->children[0]; }

// 25: a relation over transposed variables holds transposed.  Only sums
// whose operands are all transposes or scalars are turned: with another
// operand the result would match again and turn back.  An equality is
// turned only against a scalar, which is its own transpose.
bool isTransposedVar(const ENode* n) {
    return isOp(n, kOpTranspose) && !n->children.empty() && isVariable(n->children[0]);
}
bool turnsTransposed(const ENode* a) {
    if (isTransposedVar(a)) return true;
    if (!isSumNode(a)) return false;
    bool anyVar = false;
    for (const ENode* c : a->children) {
        if (isOp(c, kOpTranspose) && !c->children.empty()) anyVar = anyVar || isVariable(c->children[0]);
        else if (!isScalar(c)) return false;
    }
    return anyVar;
}
bool matchTransposedRelation(const ENode* n) {
    if (n->children.empty()) return false;
    if (isOp(n, kOpEq)) return n->children.size() == 2 && isScalar(n->children[1]) && turnsTransposed(n->children[0]);
    return isOp(n, kOpGeZero) && turnsTransposed(n->children[0]);
}
ENode* applyTransposedRelation(ENodeManager& m, ENode* n) {
    ENode* a = n->children[0];
    if (isOp(a, kOpTranspose)) {
        n->children[0] = a->children[0];
    } else {
        std::vector<ENode*> list;
        for (ENode* c : a->children) list.push_back(isOp(c, kOpTranspose) ? c->children[0] : c);
        n->children[0] = m.newSum(list);
    }
    inferShape(n);
    return n;
}

// 26: a == b against a constant b other than 0 is (a - b) == 0.
bool matchEqualsConstant(const ENode* n) {
    return isOp(n, kOpEq) && n->children.size() == 2 && n->children[1]->type == kScalarConstNode &&
           std::fabs(n->children[1]->value) > 1e-30;
}
ENode* applyEqualsConstant(ENodeManager& m, ENode* n) {
    ENode* r = m.newEq(m.newSub(n->children[0], n->children[1]), m.newScalar(0.0));
    r->attrKind = n->attrKind;
    return r;
}

// 27: the scalar factors of a product become one.
bool matchSeveralScalarFactors(const ENode* n) { return isProduct(n) && countScalarConstantChildren(n) > 1; }
ENode* applySeveralScalarFactors(ENodeManager& m, ENode* n) {
    double product = 1.0;
    std::vector<ENode*> rest;
    for (ENode* c : n->children) {
        if (isScalarConstant(c)) product *= getDouble(c);
        else rest.push_back(c);
    }
    if (product != 1.0) rest.insert(rest.begin(), m.newScalar(product));
    n->replaceChildren(rest);
    return n;
}

// 28: a matrix product with a scalar factor is element-wise, where that
// keeps the product's shape (a one-element vector times a matrix drops an
// axis that the element-wise product keeps; such a product stays and is
// read as the other operand's elements, scaled).
bool matchScalarMatMul(const ENode* n) {
    if (!isOp(n, kOpMatMul) || n->children.size() != 2 || n->children[0] == nullptr || n->children[1] == nullptr)
        return false;
    const ENode* a = n->children[0];
    const ENode* b = n->children[1];
    if (!isScalar(a) && !isScalar(b)) return false;
    return broadcastShapePair(std::vector<int>(a->shape), std::vector<int>(b->shape)) == n->shape;
}
ENode* applyScalarMatMul(ENodeManager&, ENode* n) {
    for (ENode*& c : n->children)
        if (isOp(c, kOpTranspose) && isScalar(c) && !c->children.empty()) c = c->children[0];
    n->exprOP = kOpElemMulN;
    inferShape(n);
    return n;
}

// 29: the model's element-wise product is the system's.
bool matchModelElemMul(const ENode* n) { return isOp(n, kOpElemMul); }
ENode* applyModelElemMul(ENodeManager&, ENode* n) {
    n->exprOP = kOpElemMulN;
    return n;
}

// 30: nested n-ary products take their factors, one level.
bool matchNestedProduct(const ENode* n) {
    if (!isOp(n, kOpElemMulN)) return false;
    for (const ENode* c : n->children)
        if (isOp(c, kOpElemMulN)) return true;
    return false;
}
ENode* applyNestedProduct(ENodeManager&, ENode* n) {
    std::vector<ENode*> list;
    for (ENode* c : n->children) {
        if (isOp(c, kOpElemMulN)) list.insert(list.end(), c->children.begin(), c->children.end());
        else list.push_back(c);
    }
    n->replaceChildren(list);
    return n;
}

// 31: one-element constants equal to 1 leave a product.
bool isUnitFactor(const ENode* c) { return isConstValue(c, 1.0); }
bool matchUnitFactor(const ENode* n) {
    if (!isProduct(n)) return false;
    for (const ENode* c : n->children)
        if (isUnitFactor(c)) return true;
    return false;
}
ENode* applyUnitFactor(ENodeManager&, ENode* n) {
    std::vector<ENode*> rest;
    for (ENode* c : n->children)
        if (!isUnitFactor(c)) rest.push_back(c);
    if (rest.size() == 1) return rest[0];
    n->replaceChildren(rest);
    return n;
}

// 32: pairs of terms that cancel leave a sum.
//
// Terms cancel only when the tail of one (its factors after a leading
// scalar constant) equals the other, the other's factors, or the other's
// tail; so each term meets only the terms sharing one of those subtree
// hashes, in order, and a long sum costs about its length.
struct CancelKeys {
    // The whole term; its factors too for a product.
    std::size_t targets[2] = {0, 0};
    std::size_t targetCount = 0;
    bool hasTail = false;
    std::size_t tail = 0;
};

// A term with a leading scalar constant factor, which has a tail.
bool hasCancelTail(const ENode* c) {
    return c->type == kExprNode && !c->children.empty() && isScalarConstant(c->children[0]);
}

std::vector<CancelKeys> cancelKeys(const ENode* n, NodeHasher& hasher) {
    std::vector<CancelKeys> keys(n->children.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        ENode* const* c = &n->children[i];
        CancelKeys& k = keys[i];
        k.targets[k.targetCount++] = hasher.hashList(c, c + 1);
        if (isOp(*c, kOpElemMulN)) k.targets[k.targetCount++] = hasher.hashList((*c)->children);
        if (hasCancelTail(*c)) {
            k.hasTail = true;
            k.tail = hasher.hashList((*c)->children, 1);
        }
    }
    return keys;
}

// Sums up to this many terms compare the keys pair by pair; longer ones
// sort the terms by key first.
constexpr std::size_t kPairwiseCancelTerms = 8;

// The pairs (i, j), i < j, of terms that may cancel, each once, ordered by
// i and then j.
std::vector<std::pair<std::size_t, std::size_t>> cancelCandidates(const ENode* n) {
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    // Only a term with a tail starts a pair.
    if (std::none_of(n->children.begin(), n->children.end(), [](const ENode* c) { return hasCancelTail(c); }))
        return pairs;
    NodeHasher hasher(kTermHashDepth);
    const std::vector<CancelKeys> keys = cancelKeys(n, hasher);
    auto pair = [&](std::size_t i, std::size_t j) {
        if (i != j) pairs.emplace_back(std::min(i, j), std::max(i, j));
    };
    if (keys.size() <= kPairwiseCancelTerms) {
        // The same pairs as the sorted keys below: j meets i's tail by one
        // of its targets or by its own tail.
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (!keys[i].hasTail) continue;
            for (std::size_t j = 0; j < keys.size(); ++j) {
                const CancelKeys& k = keys[j];
                if (std::find(k.targets, k.targets + k.targetCount, keys[i].tail) != k.targets + k.targetCount ||
                    (k.hasTail && k.tail == keys[i].tail))
                    pair(i, j);
            }
        }
    } else {
        // Every key a term can be met by (its targets and its tail), with
        // the term, sorted: the terms that meet a tail are one run.
        std::vector<std::pair<std::size_t, std::size_t>> byKey;
        byKey.reserve(3 * keys.size());
        for (std::size_t j = 0; j < keys.size(); ++j) {
            const CancelKeys& k = keys[j];
            for (std::size_t t = 0; t < k.targetCount; ++t) byKey.emplace_back(k.targets[t], j);
            if (k.hasTail) byKey.emplace_back(k.tail, j);
        }
        std::sort(byKey.begin(), byKey.end());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (!keys[i].hasTail) continue;
            auto it = std::lower_bound(byKey.begin(), byKey.end(), std::make_pair(keys[i].tail, std::size_t{0}));
            for (; it != byKey.end() && it->first == keys[i].tail; ++it) pair(i, it->second);
        }
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

bool matchCancellingTerms(const ENode* n) {
    if (!isSumNode(n)) return false;
    for (const auto& [i, j] : cancelCandidates(n))
        if (n->children[i]->cancels(n->children[j])) return true;
    return false;
}
ENode* applyCancellingTerms(ENodeManager& m, ENode* n) {
    const std::size_t count = n->children.size();
    const std::vector<std::pair<std::size_t, std::size_t>> pairs = cancelCandidates(n);
    std::vector<bool> gone(count, false);
    // The pairs of one i are adjacent and in increasing j: i takes the
    // first j left that cancels it.
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        const auto [i, j] = pairs[p];
        if (gone[i] || gone[j] || !n->children[i]->cancels(n->children[j])) continue;
        gone[i] = gone[j] = true;
    }
    std::vector<ENode*> rest;
    for (std::size_t i = 0; i < count; ++i)
        if (!gone[i]) rest.push_back(n->children[i]);
    return sumWithRest(m, n, rest);
}

// 33: like terms c .* t collect.  A term's base and coefficient: c .* t
// (n-ary product of two operands, c a one-element constant) gives (t, c), a
// negation -u gives (u, -1); other products and negations have no base;
// anything else x is (x, 1).
struct Term {
    ENode* base = nullptr;
    double coefficient = 0.0;
};
Term termOf(ENode* c) {
    if (isOp(c, kOpElemMulN)) {
        if (c->children.size() == 2 && isScalarConstant(c->children[0])) return {c->children[1], getDouble(c->children[0])};
        return {};
    }
    if (isOp(c, kOpNeg)) {
        if (c->children.size() == 1) return {c->children[0], -1.0};
        return {};
    }
    return {c, 1.0};
}
// The terms with a base as (subtree hash of the base, position), sorted:
// only terms of one run of equal hashes can have equal bases, and a run
// lists its terms in their order.
std::vector<std::pair<std::size_t, std::size_t>> likeKeys(const std::vector<Term>& terms) {
    NodeHasher hasher(kTermHashDepth);
    std::vector<std::pair<std::size_t, std::size_t>> keys;
    keys.reserve(terms.size());
    for (std::size_t i = 0; i < terms.size(); ++i)
        if (terms[i].base != nullptr) keys.emplace_back(hasher.hash(terms[i].base), i);
    std::sort(keys.begin(), keys.end());
    return keys;
}
bool matchLikeTerms(const ENode* n) {
    if (!isSumNode(n) || n->children.size() < 2) return false;
    std::vector<Term> terms;
    terms.reserve(n->children.size());
    for (ENode* c : n->children) terms.push_back(termOf(c));
    // Like terms need two terms with a base.
    if (std::count_if(terms.begin(), terms.end(), [](const Term& t) { return t.base != nullptr; }) < 2) return false;
    const std::vector<std::pair<std::size_t, std::size_t>> keys = likeKeys(terms);
    for (std::size_t a = 0; a < keys.size(); ++a)
        for (std::size_t b = a + 1; b < keys.size() && keys[b].first == keys[a].first; ++b)
            if (equals(terms[keys[a].second].base, terms[keys[b].second].base)) return true;
    return false;
}
ENode* applyLikeTerms(ENodeManager& m, ENode* n) {
    std::vector<Term> terms;
    terms.reserve(n->children.size());
    for (ENode* c : n->children) terms.push_back(termOf(c));
    const std::vector<std::pair<std::size_t, std::size_t>> keys = likeKeys(terms);
    // Where each term sits among the sorted keys.
    std::vector<std::size_t> keyOf(terms.size(), 0);
    for (std::size_t k = 0; k < keys.size(); ++k) keyOf[keys[k].second] = k;
    std::vector<bool> taken(terms.size(), false);
    std::vector<ENode*> rest;
    for (std::size_t i = 0; i < terms.size(); ++i) {
        if (terms[i].base == nullptr) {
            rest.push_back(n->children[i]);
            continue;
        }
        if (taken[i]) continue;
        double d = terms[i].coefficient;
        // The later terms of i's run, in their order.
        for (std::size_t k = keyOf[i] + 1; k < keys.size() && keys[k].first == keys[keyOf[i]].first; ++k) {
            const std::size_t j = keys[k].second;
            if (taken[j] || !equals(terms[i].base, terms[j].base)) continue;
            taken[j] = true;
            d += terms[j].coefficient;
        }
        if (d == 0.0) continue;
        if (d == terms[i].coefficient) rest.push_back(n->children[i]);
        else if (d == 1.0) rest.push_back(terms[i].base);
        else rest.push_back(m.newElemMulList({m.newScalar(d), terms[i].base}));
    }
    return sumWithRest(m, n, rest);
}

// 34: the element-sum function is the element-sum operator.
bool matchSumForFunction(const ENode* n) { return isFunKind(n, kFunSumFor); }
ENode* applySumForFunction(ENodeManager& m, ENode* n) {
    ENode* r = m.newNode(kExprNode);
    r->exprOP = kOpSumAll;
    r->appendChildren(n->children);
    return r;
}

// 35: 1 / b is the reciprocal of b.
bool matchUnitDivision(const ENode* n) {
    return isOp(n, kOpDiv) && n->children.size() >= 2 && isConstValue(n->children[0], 1.0);
}
ENode* applyUnitDivision(ENodeManager& m, ENode* n) { return newFun(m, kFunInverse, {n->children[1]}); }

// 36: c / b with b not constant is c .* reciprocal(b).
bool matchConstantOverExpr(const ENode* n) {
    return isOp(n, kOpDiv) && n->children.size() == 2 && isScalarConstant(n->children[0]) &&
           getDouble(n->children[0]) != 1.0 && !isConstant(n->children[1]);
}
ENode* applyConstantOverExpr(ENodeManager& m, ENode* n) {
    return m.newMul(n->children[0], newFun(m, kFunInverse, {n->children[1]}));
}

// 37: a / c is (1/c) .* a; a zero divisor has no such factor.
bool matchDivisionByConstant(const ENode* n) {
    return isOp(n, kOpDiv) && n->children.size() == 2 && isScalarConstant(n->children[1]);
}
ENode* applyDivisionByConstant(ENodeManager& m, ENode* n) {
    const double c = getDouble(n->children[1]);
    if (c == 0.0) ZORV_RAISE(ZeroDivisorException, kSource, 268);
    return newScaled(m, 1.0 / c, n->children[0]);
}

// 38: an NSD constraint over a linear form is a PSD one over its negation.
bool matchNsdConstraint(const ENode* n) {
    return isOp(n, kOpGeZero) && n->attrKind == kAttrNSD && !n->children.empty() && isLinear(n->children[0]);
}
ENode* applyNsdConstraint(ENodeManager& m, ENode* n) {
    ENode* r = m.newGeZero(m.newNeg(n->children[0]));
    r->attrKind = kAttrPSD;
    return r;
}

// The sum operand of a two-factor n-ary product: the last one, or the
// first when only it is a sum.
int sumFactorIndex(const ENode* n) {
    if (!isOp(n, kOpElemMulN) || n->children.size() != 2) return -1;
    if (isSumNode(n->children[1])) return 1;
    if (isSumNode(n->children[0])) return 0;
    return -1;
}

// 39: a .* sum(k .* t1, ..., k .* tn) is a .* k .* sum(t1, ..., tn).  Each
// term must be exactly k .* t: a longer product would lose its further
// factors.
bool matchCommonFactor(const ENode* n) {
    const int s = sumFactorIndex(n);
    if (s < 0) return false;
    const ENode* sum = n->children[static_cast<std::size_t>(s)];
    if (sum->children.empty()) return false;
    const ENode* k = nullptr;
    for (const ENode* t : sum->children) {
        if (!isOp(t, kOpElemMulN) || t->children.size() != 2 || t->children[0]->type != kScalarConstNode) return false;
        if (k == nullptr) k = t->children[0];
        else if (!equals(k, t->children[0])) return false;
    }
    return true;
}
ENode* applyCommonFactor(ENodeManager& m, ENode* n) {
    const int s = sumFactorIndex(n);
    ENode* a = n->children[static_cast<std::size_t>(1 - s)];
    ENode* sum = n->children[static_cast<std::size_t>(s)];
    std::vector<ENode*> terms;
    for (ENode* t : sum->children) terms.push_back(t->children[1]);
    ENode* inner = m.newEmptySum();
    inner->replaceChildren(terms);
    return m.newElemMulList({a, sum->children[0]->children[0], inner});
}

// 40: a .* sum(t1, ..., tn) is sum(a .* t1, ..., a .* tn).
bool matchDistribute(const ENode* n) {
    const int s = sumFactorIndex(n);
    return s >= 0 && !equals(n->children[0], n->children[1]);
}
ENode* applyDistribute(ENodeManager& m, ENode* n) {
    const int s = sumFactorIndex(n);
    ENode* a = n->children[static_cast<std::size_t>(1 - s)];
    std::vector<ENode*> terms;
    for (ENode* t : n->children[static_cast<std::size_t>(s)]->children) terms.push_back(m.newElemMulList({a, t}));
    return m.newSum(terms);
}

}  // namespace

void addProductRules(RuleTable& t) {
    t.push_back({matchTraceOfProduct, applyTraceOfProduct, funScope(kFunTrace)});              // 22
    t.push_back({matchDoubleTranspose, applyDoubleTranspose, opScope(kOpTranspose)});          // 23
    t.push_back({matchSymmetricTranspose, applySymmetricTranspose, opScope(kOpTranspose)});    // 24
    t.push_back({matchTransposedRelation, applyTransposedRelation, kEqScope | kGeZeroScope});  // 25
    t.push_back({matchEqualsConstant, applyEqualsConstant, kEqScope});                         // 26
    t.push_back({matchSeveralScalarFactors, applySeveralScalarFactors, kProductScope});        // 27
    t.push_back({matchScalarMatMul, applyScalarMatMul, opScope(kOpMatMul)});                   // 28
    t.push_back({matchModelElemMul, applyModelElemMul, opScope(kOpElemMul)});                  // 29
    t.push_back({matchNestedProduct, applyNestedProduct, opScope(kOpElemMulN)});               // 30
    t.push_back({matchUnitFactor, applyUnitFactor, kProductScope});                            // 31
    t.push_back({matchCancellingTerms, applyCancellingTerms, kSumScope});                      // 32
    t.push_back({matchLikeTerms, applyLikeTerms, kSumScope});                                  // 33
    t.push_back({matchSumForFunction, applySumForFunction, funScope(kFunSumFor)});             // 34
    t.push_back({matchUnitDivision, applyUnitDivision, opScope(kOpDiv)});                      // 35
    t.push_back({matchConstantOverExpr, applyConstantOverExpr, opScope(kOpDiv)});              // 36
    t.push_back({matchDivisionByConstant, applyDivisionByConstant, opScope(kOpDiv)});          // 37
    t.push_back({matchNsdConstraint, applyNsdConstraint, kGeZeroScope});                       // 38
    t.push_back({matchCommonFactor, applyCommonFactor, opScope(kOpElemMulN)});                 // 39
    t.push_back({matchDistribute, applyDistribute, opScope(kOpElemMulN)});                     // 40
}

}  // namespace simplify_rules
}  // namespace kp
