// Structural equality, the node order and the canonical form: the worked
// cases, the order checked against a plain recursive transcription of its
// rules on random trees, and trees far deeper and wider than a recursive or
// quadratic implementation could handle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "CAS/AST/nodes/ENodeHash.h"
#include "CAS/AST/nodes/ENodeOrder.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/AST/nodes/ENodeTolerance.h"
#include "CAS/BroadcastSlice.h"
#include "tests/CAS/AST/NodeTreeFixture.h"

namespace {

using kp::ENode;
using namespace ast_test;

const kp::Var& varIn(const ENode* n) { return *static_cast<const kp::Var*>(n->data); }
const kp::SliceRange& sliceIn(const ENode* n) { return *static_cast<const kp::SliceRange*>(n->data); }

// The order rule by rule, recursively, with the depth measured afresh.
bool referenceLess(const ENode* a, const ENode* b) {
    if (a->type != b->type) return a->type < b->type;
    switch (a->type) {
        case kp::kScalarConstNode: return a->value < b->value;
        case kp::kSliceSpecNode: return sliceIn(a) < sliceIn(b);
        case kp::kShapeArgNode: return a->shape < b->shape;
        case kp::kVarNode: return varIn(a) < varIn(b);
        case kp::kExprNode:
            if (a->exprOP != b->exprOP) return a->exprOP < b->exprOP;
            break;
        case kp::kFunNode:
            if (a->funType != b->funType) return a->funType < b->funType;
            break;
        default: break;
    }
    if (a->intArgs != b->intArgs) return a->intArgs < b->intArgs;
    if (a->strArgs != b->strArgs) return a->strArgs < b->strArgs;
    if (a->children.size() != b->children.size()) return a->children.size() < b->children.size();
    for (std::size_t i = 0; i < a->children.size(); ++i) {
        if (referenceLess(a->children[i], b->children[i])) return true;
        if (referenceLess(b->children[i], a->children[i])) return false;
    }
    return a->depth() < b->depth();
}

// Equality rule by rule, recursively.
bool referenceEquals(const ENode* a, const ENode* b) {
    if (a == b) return true;
    if (kp::isScalarConstant(a) && kp::isScalarConstant(b)) return kp::nearlyEqual(kp::getDouble(a), kp::getDouble(b));
    if (kp::isConstant(a) && kp::isConstant(b)) return kp::approxEqualValues(a->constantValues(), b->constantValues());
    if (a->type != b->type) return false;
    if (a->type == kp::kSliceSpecNode) return sliceIn(a) == sliceIn(b);
    if (a->type == kp::kShapeArgNode) return a->shape == b->shape;
    if (a->type == kp::kVarNode) return varIn(a) == varIn(b);
    if (a->type == kp::kParamNode) return false;
    if (a->type == kp::kExprNode && a->exprOP != b->exprOP) return false;
    if (a->type == kp::kFunNode && a->funType != b->funType) return false;
    if (a->attrKind != b->attrKind || a->shape != b->shape || a->intArgs != b->intArgs || a->strArgs != b->strArgs ||
        a->children.size() != b->children.size())
        return false;
    for (std::size_t i = 0; i < a->children.size(); ++i)
        if (!referenceEquals(a->children[i], b->children[i])) return false;
    return true;
}

class Order : public NodeTree {
protected:
    // Random small trees over a few shared leaves, so that equal and
    // equivalent pairs are common.
    ENode* randomTree(std::mt19937& rng, int depth) {
        std::uniform_int_distribution<int> pick(0, 99);
        const int r = pick(rng);
        if (depth == 0 || r < 35) return randomLeaf(rng);
        if (r < 80) {
            static const int ops[] = {kp::kOpAdd, kp::kOpSum, kp::kOpElemMulN, kp::kOpNeg};
            const int code = ops[pick(rng) % 4];
            const int count = code == kp::kOpNeg ? 1 : (code == kp::kOpAdd ? 2 : 1 + pick(rng) % 3);
            ENode* n = bare(kp::kExprNode);
            n->exprOP = code;
            for (int i = 0; i < count; ++i) n->children.push_back(randomTree(rng, depth - 1));
            return n;
        }
        ENode* n = bare(kp::kFunNode);
        n->funType = pick(rng) % 2 ? kp::kFunNorm : kp::kFunAbs;
        if (n->funType == kp::kFunNorm) n->intArgs = {1 + pick(rng) % 2};
        if (pick(rng) % 5 == 0) n->strArgs = {pick(rng) % 2 ? "fro" : "nuc"};
        n->children.push_back(randomTree(rng, depth - 1));
        return n;
    }
    ENode* randomLeaf(std::mt19937& rng) {
        std::uniform_int_distribution<int> pick(0, 99);
        const int r = pick(rng);
        if (r < 30) return num(1 + pick(rng) % 3);
        if (r < 60) return leaves[static_cast<std::size_t>(pick(rng)) % leaves.size()];
        if (r < 75) return pick(rng) % 2 ? dense({1, 2}, {2}) : dense({1, 3}, {2});
        if (r < 85) {
            // A constant left with the children of the node it replaced: it
            // orders by value alone but is deeper.
            ENode* c = num(1 + pick(rng) % 2);
            c->children.push_back(leaves[0]);
            return c;
        }
        ENode* s = bare(kp::kShapeArgNode, pick(rng) % 2 ? std::vector<int>{2, 3} : std::vector<int>{3});
        return s;
    }
    void SetUp() override { leaves = {var("x"), var("y"), var("z")}; }
    std::vector<ENode*> leaves;
};

TEST_F(Order, ConstantsAreEqualWithinTheTolerance) {
    EXPECT_TRUE(kp::equals(num(1.0), num(1.0 + 1e-9)));
    EXPECT_FALSE(kp::equals(num(1.0), num(1.0 + 1e-7)));
    // A scalar and a one-element tensor are both one-element constants.
    EXPECT_TRUE(kp::equals(num(2.0), dense({2.0}, {1, 1})));
    // Tensors compare by their flat value lists, whatever their shapes.
    EXPECT_TRUE(kp::equals(dense({1, 2, 3, 4}, {2, 2}), dense({1, 2, 3, 4}, {4})));
    EXPECT_TRUE(kp::equals(dense({0, 5, 0}, {3}), sparse({3}, {1}, {5})));
    EXPECT_FALSE(kp::equals(dense({1, 2}, {2}), dense({1, 2, 0}, {3})));
    EXPECT_FALSE(kp::equals(num(std::nan("")), num(std::nan(""))));
}

// Sparse constants are compared over their stored entries: an element one
// side does not store is 0 there, the tolerance holds as for dense values,
// and the element count (not the shape) must agree.  Equal trees hash alike.
TEST_F(Order, SparseConstantsEqualTheirDenseValuesWithinTheTolerance) {
    ENode* a = sparse({2, 3}, {1, 4}, {2.0, -1.0});
    struct Case {
        ENode* other;
        bool equal;
        const char* what;
    };
    const Case cases[] = {
        {dense({0, 2, 0, 0, -1, 0}, {2, 3}), true, "its dense copy"},
        {sparse({2, 3}, {1, 3, 4}, {2.0, 0.0, -1.0 + 1e-9}), true, "an explicit zero, a value 1e-9 off"},
        {sparse({2, 3}, {1, 4}, {2.0, -1.0 + 1e-6}), false, "a value 1e-6 off"},
        {sparse({2, 3}, {1, 5}, {2.0, -1.0}), false, "an entry moved"},
        {sparse({2, 3}, {1}, {2.0}), false, "an entry missing"},
        {sparse({3, 2}, {1, 4}, {2.0, -1.0}), true, "the same values in another shape of six"},
        {sparse({2, 4}, {1, 4}, {2.0, -1.0}), false, "eight elements"},
    };
    ENode* x = var("x", {3});
    kp::NodeHasher hasher;
    for (const Case& c : cases) {
        EXPECT_EQ(kp::equals(a, c.other), c.equal) << c.what;
        EXPECT_EQ(kp::equals(c.other, a), c.equal) << c.what;
        ENode* left = op(kp::kOpMatMul, {a, x});
        ENode* right = op(kp::kOpMatMul, {c.other, x});
        if (kp::equals(left, right)) { EXPECT_EQ(hasher.hash(left), hasher.hash(right)) << c.what; }
    }
}

TEST_F(Order, OperatorNodesAreEqualByStructureNotByNameOrIdentity) {
    using namespace kp;
    ENode* x = leaves[0];
    ENode* a = op(kOpSum, {x, num(1)});
    ENode* b = op(kOpSum, {x, num(1 + 1e-10)});
    b->name = "other";
    b->entityIndex = 7;
    EXPECT_TRUE(equals(a, b));
    EXPECT_FALSE(equals(a, op(kOpSum, {num(1), x})));  // order of children matters
    EXPECT_FALSE(equals(a, op(kOpAdd, {x, num(1)})));  // another code
    ENode* c = op(kOpSum, {x, num(1)});
    c->attrKind = kAttrNonneg;
    EXPECT_FALSE(equals(a, c));
    EXPECT_FALSE(equals(m.newNorm(x, 1), m.newNorm(x, 2)));
    EXPECT_TRUE(equals(m.newNorm(x, 2), m.newNorm(x, 2)));
    // Variables by their view, parameters never, slices by their window.
    EntityDesc again{-1, kVarNode, 0, "x2", {}};
    EXPECT_TRUE(equals(x, m.newVarNode(again, varIn(x))));
    EXPECT_FALSE(equals(x, leaves[1]));
    ENode* p = bare(kParamNode, {2});
    EXPECT_TRUE(equals(p, p));
    EXPECT_FALSE(equals(p, bare(kParamNode, {2})));
    SliceRange r;
    r.push(0, 2);
    EXPECT_TRUE(equals(m.newSliceSpec(r), m.newSliceSpec(r)));
}

TEST_F(Order, TheWorkedCasesSortAsDocumented) {
    using namespace kp;
    ENode* x = leaves[0];
    ENode* e = op(kOpNeg, {x});
    ENode* c = num(5);
    EXPECT_TRUE(less(c, x));
    EXPECT_TRUE(less(x, e));
    EXPECT_FALSE(less(e, x));
    // Equal scalar constants keep their order under the stable sort.
    ENode* two1 = num(2);
    ENode* two2 = num(2);
    ENode* s = op(kOpSum, {e, two1, x, two2, num(1)});
    canonicalize(s);
    ASSERT_EQ(s->children.size(), 5u);
    EXPECT_EQ(s->children[0]->value, 1);
    EXPECT_EQ(s->children[1], two1);
    EXPECT_EQ(s->children[2], two2);
    EXPECT_EQ(s->children[3], x);
    EXPECT_EQ(s->children[4], e);
}

TEST_F(Order, CanonicalFormSortsCommutingOperatorsOnly) {
    using namespace kp;
    ENode* x = leaves[0];
    ENode* y = leaves[1];
    const bool xFirst = varIn(x) < varIn(y);
    ENode* plus = op(kOpAdd, {y, x});
    canonicalize(plus);
    EXPECT_EQ(plus->children[0], xFirst ? x : y);
    // A matrix times a vector stays; a scalar factor is sorted to the front.
    ENode* A = dense({1, 0, 0, 0, 1, 0, 0, 0, 1}, {3, 3});
    ENode* v = var("v", {3});
    ENode* Av = op(kOpMatMul, {v, A});  // v * A: no scalar among the first two
    canonicalize(Av);
    EXPECT_EQ(Av->children[0], v);
    ENode* Ax = op(kOpMatMul, {A, v});
    canonicalize(Ax);
    EXPECT_EQ(Ax->children[0], A);
    ENode* scaled = op(kOpMatMul, {v, num(2)});
    canonicalize(scaled);
    EXPECT_EQ(scaled->children[0]->type, kScalarConstNode);
    // Differences, divisions and functions keep their operands in place.
    ENode* diff = op(kOpSub, {x, num(1)});
    canonicalize(diff);
    EXPECT_EQ(diff->children[0], x);
    ENode* f = fun(kFunMaximum, {x, num(0)});
    canonicalize(f);
    EXPECT_EQ(f->children[0], x);
    // Sorting reaches sums below any operator.
    ENode* inner = op(kOpSum, {x, num(3)});
    ENode* outer = op(kOpSub, {fun(kFunExp, {inner}), num(1)});
    canonicalize(outer);
    EXPECT_EQ(inner->children[0]->type, kScalarConstNode);
}

TEST_F(Order, EachStepOfTheOrderDecidesInTurn) {
    using namespace kp;
    ENode* x = leaves[0];
    ENode* y = leaves[1];
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ENode* deepOne = num(1);
    deepOne->children = {x};  // a constant that kept the children of what it replaced
    struct Case {
        const char* what;
        ENode* a;
        ENode* b;
        int expected;  // -1 a first, 1 b first, 0 neither
    };
    const std::vector<Case> cases = {
        {"type first: a constant before a variable", num(9), x, -1},
        {"type first: a dense constant before a variable", dense({1, 2}, {2}), x, -1},
        {"type first: a sparse before a dense constant", sparse({2}, {0}, {1}), dense({1, 2}, {2}), -1},
        {"scalars by value", num(1), num(2), -1},
        {"equal scalars: neither", num(2), num(2), 0},
        {"a NaN after every number", num(nan), num(1e300), 1},
        {"two NaNs: neither", num(nan), num(nan), 0},
        {"shape arguments lexicographically", bare(kShapeArgNode, {2, 3}), bare(kShapeArgNode, {3}), -1},
        {"a shorter shape argument first", bare(kShapeArgNode, {2}), bare(kShapeArgNode, {2, 1}), -1},
        {"operator codes", op(kOpAdd, {x, y}), op(kOpSum, {x, y}), -1},
        {"function kinds", fun(kFunAbs, {x}), fun(kFunExp, {x}), -1},
        {"dense constants do not compare by value", dense({5, 6}, {2}), dense({1, 2}, {2}), 0},
        {"integer arguments", m.newNorm(x, 1), m.newNorm(x, 2), -1},
        {"string arguments", fun(kFunAbs, {x}), [&] {
             ENode* n = fun(kFunAbs, {x});
             n->strArgs = {"a"};
             return n;
         }(), -1},
        {"fewer children first", op(kOpSum, {y, y}), op(kOpSum, {x, x, x}), -1},
        {"the first differing child decides", op(kOpSum, {num(1), y}), op(kOpSum, {num(2), x}), -1},
        {"a later child decides when the first are equivalent", op(kOpSum, {num(1), num(4)}),
         op(kOpSum, {num(1), num(3)}), 1},
        {"depth last", op(kOpNeg, {num(1)}), op(kOpNeg, {deepOne}), -1},
        {"the same node", x, x, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(less(c.a, c.b), c.expected < 0) << c.what;
        EXPECT_EQ(less(c.b, c.a), c.expected > 0) << c.what;
        EXPECT_EQ(kp::NodeOrder().compare(c.a, c.b), c.expected) << c.what;
    }
    const bool xFirst = varIn(x) < varIn(y);
    EXPECT_EQ(less(x, y), xFirst);
    EXPECT_EQ(less(y, x), !xFirst);
    SliceRange r1, r2;
    r1.push(0, 2);
    r2.push(1, 2);
    EXPECT_TRUE(less(m.newSliceSpec(r1), m.newSliceSpec(r2)));
}

TEST_F(Order, OrderAndEqualityAgreeWithTheRulesOnRandomTrees) {
    std::mt19937 rng(20261216);
    std::vector<ENode*> trees;
    for (int i = 0; i < 120; ++i) trees.push_back(randomTree(rng, 4));
    kp::NodeOrder order;
    int equalPairs = 0, lessPairs = 0, equivalentNotEqual = 0;
    for (ENode* a : trees)
        for (ENode* b : trees) {
            const bool want = referenceLess(a, b);
            ASSERT_EQ(order.less(a, b), want) << a->toString() << " vs " << b->toString();
            ASSERT_EQ(kp::less(a, b), want);
            const bool same = referenceEquals(a, b);
            ASSERT_EQ(kp::equals(a, b), same);
            equalPairs += same;
            lessPairs += want;
            equivalentNotEqual += !want && !referenceLess(b, a) && !same;
        }
    // The sample covers every outcome: equal pairs beyond a tree with
    // itself, ordered pairs, and equivalent pairs that are not equal.
    EXPECT_GT(equalPairs, 120);
    EXPECT_GT(lessPairs, 1000);
    EXPECT_GT(equivalentNotEqual, 0);
}

TEST_F(Order, EqualTreesShareTheHashWhateverTheHasherMetBefore) {
    // Every tree and each of its subtrees is a root, so one node is met at
    // several levels below the roots; a hasher that has seen all of them,
    // in a shuffled order, must give each root what a fresh hasher gives.
    std::mt19937 rng(20261218);
    std::vector<ENode*> roots;
    for (int i = 0; i < 80; ++i) {
        std::vector<ENode*> stack{randomTree(rng, 5)};
        while (!stack.empty()) {
            ENode* n = stack.back();
            stack.pop_back();
            roots.push_back(n);
            stack.insert(stack.end(), n->children.begin(), n->children.end());
        }
    }
    std::vector<ENode*> order = roots;
    std::shuffle(order.begin(), order.end(), rng);
    for (int depth : {0, 1, 2, 3}) {
        kp::NodeHasher shared(depth);
        for (const ENode* n : order) shared.hash(n);
        for (const ENode* n : roots) ASSERT_EQ(shared.hash(n), kp::NodeHasher(depth).hash(n)) << depth;
        int equalPairs = 0;
        for (std::size_t a = 0; a < roots.size(); a += 7)
            for (const ENode* b : roots)
                if (roots[a] != b && kp::equals(roots[a], b)) {
                    ++equalPairs;
                    ASSERT_EQ(shared.hash(roots[a]), shared.hash(b)) << depth;
                }
        EXPECT_GT(equalPairs, 0);
    }
}

TEST_F(Order, TheCanonicalOrderIsTheStableSortByTheRules) {
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        ENode* w = bare(kp::kExprNode);
        w->exprOP = kp::kOpSum;
        for (int i = 0; i < 40; ++i) {
            ENode* t = randomTree(rng, 3);
            kp::canonicalize(t);
            w->children.push_back(t);
        }
        std::vector<ENode*> want = w->children;
        std::stable_sort(want.begin(), want.end(), referenceLess);
        kp::canonicalize(w);
        ASSERT_EQ(w->children, want) << "round " << round;
        kp::canonicalize(w);  // canonical form is a fixed point
        ASSERT_EQ(w->children, want);
    }
}

TEST_F(Order, ChainsAHundredThousandDeepAreComparedAndSorted) {
    using namespace kp;
    auto chain = [&](double bottom) {
        ENode* n = op(kOpSum, {leaves[0], num(bottom)});
        for (int i = 0; i < 100000; ++i) n = op(kOpSum, {n, num(i % 7)});
        return n;
    };
    ENode* a = chain(1);
    ENode* b = chain(1);
    ENode* c = chain(2);
    EXPECT_TRUE(equals(a, b));
    EXPECT_FALSE(equals(a, c));
    EXPECT_FALSE(less(a, b));
    EXPECT_FALSE(less(b, a));
    // Children are compared before depth: the chains differ at the bottom.
    EXPECT_TRUE(less(a, c));
    canonicalize(a);
    canonicalize(c);
    // Every level now has its constant first.
    int levels = 0;
    for (ENode* n = a; n->type == kExprNode; n = n->children[1], ++levels)
        ASSERT_EQ(n->children[0]->type, kScalarConstNode);
    EXPECT_EQ(levels, 100001);
    EXPECT_FALSE(equals(a, b));  // b was not sorted
    EXPECT_TRUE(less(a, c));     // the same constants at every level, down to 1 < 2 at the bottom
}

TEST_F(Order, AWideSumOfAHundredThousandTermsIsSortedStably) {
    using namespace kp;
    // Every term c_i .* D shares one deep operand D, so ties between equal
    // c_i are settled by depth, which a depth walk per comparison would make
    // minutes long.
    ENode* d = leaves[0];
    for (int i = 0; i < 2000; ++i) d = op(kOpNeg, {d});
    const int n = 100000;
    std::vector<ENode*> terms;
    std::vector<std::pair<int, int>> keys;  // (coefficient, position)
    std::mt19937 rng(3);
    for (int i = 0; i < n; ++i) {
        const int c = static_cast<int>(rng() % 50);
        terms.push_back(op(kOpElemMulN, {num(c), d}));
        keys.push_back({c, i});
    }
    ENode* sum = op(kOpSum, terms);
    canonicalize(sum);
    std::stable_sort(keys.begin(), keys.end(), [](auto& p, auto& q) { return p.first < q.first; });
    ASSERT_EQ(sum->children.size(), static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) ASSERT_EQ(sum->children[static_cast<std::size_t>(i)], terms[keys[static_cast<std::size_t>(i)].second]);
}

TEST_F(Order, SharedSubtreesAreComparedOncePerPair) {
    using namespace kp;
    // Two separately built towers s_{k+1} = s_k + s_k: 2^60 paths each.
    auto tower = [&](double leaf) {
        ENode* s = op(kOpSum, {leaves[0], num(leaf)});
        for (int i = 0; i < 60; ++i) s = op(kOpAdd, {s, s});
        return s;
    };
    ENode* a = tower(1);
    ENode* b = tower(1);
    ENode* c = tower(2);
    EXPECT_TRUE(equals(a, b));
    EXPECT_FALSE(equals(a, c));
    EXPECT_FALSE(less(a, b));
    EXPECT_TRUE(less(a, c));
    canonicalize(a);
    EXPECT_EQ(a->children[0], a->children[1]);
}

}  // namespace
