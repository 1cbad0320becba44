// Quadratic scalar trees as products of affine forms, and relational
// nodes as constraints.  Random quadratic trees are checked by evaluating
// the products at random points against the tree's own value.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "CAS/AST/forms/ENodeQuadTerms.h"
#include "CAS/AST/forms/ENodeToConstraint.h"
#include "tests/CAS/AST/FormTreeFixture.h"

namespace {

using namespace ast_test;
using kp::LinearProduct;

// The tests turn quadratic scalar trees into lists of products of affine forms, and relational
// nodes into constraints, then compare numbers with the tree's own value. This fixture generates
// random trees whose degree cannot exceed two by construction, and valueOf evaluates a converted
// list at the inherited point, the same one eval uses for the tree. The generators draw from one
// shared random source, so adding or reordering a draw changes all later trees. A second fixture,
// near the end, does the comparison for constraints through a residual.
class NodeQuadTerms : public FormTree {
protected:
    // factor * (left . right + linear): left and right read as flat lists,
    // a 1 x 1 side broadcast.
    double valueOf(const std::vector<LinearProduct>& list) {
        // An empty list evaluates to 0, so a conversion that finds no rule shows up as a wrong
        // value unless the tree itself is zero.
        double total = 0.0;
        for (const LinearProduct& p : list) {
            const Mat l = kp::lintest::evalForm(p.left, point);
            const Mat r = kp::lintest::evalForm(p.right, point);
            const Mat lin = kp::lintest::evalForm(p.linear, point);
            // The linear part belongs to a scalar result, so it must have exactly one element;
            // only that one is added below.
            EXPECT_EQ(lin.a.size(), 1u);
            const std::size_t n = std::max(l.a.size(), r.a.size());
            double dot = 0.0;
            // A side with one element is reused for every k. With left (2) and right (1, 3, 4) the
            // sum is 2 + 6 + 8 = 16. Flat indexing lets a 1 x n row meet an n x 1 column element
            // by element.
            for (std::size_t k = 0; k < n; ++k) dot += l.a[l.a.size() == 1 ? 0 : k] * r.a[r.a.size() == 1 ? 0 : k];
            // The factor scales the linear part as well: factor 2, dot 3 and linear 1 give 8, not
            // 7.
            total += p.factor * (dot + lin.a[0]);
        }
        return total;
    }

    ENode* scalarAffine(int depth) { return affine(1, 1, depth, false); }

    // A random scalar that is at most quadratic.
    ENode* quadratic(int depth) {
        using namespace kp;
        // At depth 0 the choice is always case 0, a product of two affine scalars, which ends the
        // recursion. Otherwise the draw is 0 to 10, and 10 falls to the default.
        const int kind = depth <= 0 ? 0 : static_cast<int>(rng() % 11);
        auto q = [&] { return quadratic(depth - 1); };
        switch (kind) {
            case 0: return op(kOpElemMul, {scalarAffine(2), scalarAffine(2)});
            case 1: return op(kOpNeg, {q()});
            case 2: return op(kOpAdd, {q(), q()});
            case 3: return op(kOpSub, {q(), scalarAffine(2)});
            // The pure number between two quadratic terms checks that constants in a sum are
            // carried along.
            case 4: return op(kOpSum, {q(), num(0.25), q()});
            case 5: return op(kOpDiv, {q(), num(-8.0)});
            case 6: return op(kOpElemMul, {num(1.5), q()});
            case 7: return op(kOpElemMul, {q(), num(3.0)});
            // The constants are interleaved with the two affine operands and have to be collected
            // into 2 * -1 = -2, leaving just two non-constant factors.
            case 8: return op(kOpElemMulN, {num(2.0), scalarAffine(1), num(-1.0), scalarAffine(1)});
            case 9: return op(kOpMatMul, {affine(1, 3, 2, false), affine(3, 1, 2, false)});
            default: return op(kOpMatMul, {num(0.5), q()});
        }
    }

    // A random rows x cols matrix whose every element is at most quadratic.
    ENode* quadraticMatrix(int rows, int cols, int depth) {
        using namespace kp;
        // Works like the scalar generator, with draws from 0 to 11. Each case must return exactly
        // rows x cols, so the operands are requested in whatever shape the outer operation turns
        // into that.
        const int kind = depth <= 0 ? 0 : static_cast<int>(rng() % 12);
        auto q = [&](int r, int c) { return quadraticMatrix(r, c, depth - 1); };
        auto a = [&](int r, int c) { return affine(r, c, 1, false); };
        switch (kind) {
            case 0: return op(kOpElemMul, {a(rows, cols), a(rows, cols)});
            case 1: return op(kOpNeg, {q(rows, cols)});
            case 2: return op(kOpAdd, {q(rows, cols), a(rows, cols)});
            case 3: return op(kOpSum, {q(rows, cols), num(0.5), q(rows, cols)});
            case 4: return op(kOpElemMulN, {num(2.0), q(rows, cols), constant(rows, cols)});
            // The operand is requested as cols x rows, since transposing swaps the two.
            case 5: return op(kOpTranspose, {q(cols, rows)});
            case 6: return reshape(q(cols, rows), {rows, cols});
            case 7: {
                const bool stack = rng() % 2 == 0;
                // A stack splits the rows into 1 and rows - 1, so it needs at least two rows;
                // joining side by side needs two columns. When the drawn direction cannot be
                // split, a pair of parentheses is used instead.
                if (stack && rows > 1) return concat(0, {q(1, cols), q(rows - 1, cols)});
                if (!stack && cols > 1) return concat(1, {q(rows, cols - 1), a(rows, 1)});
                return op(kOpParen, {q(rows, cols)});
            }
            // The inner dimension is 2, so each element is a sum of two products and not a single
            // one.
            case 8: return op(kOpMatMul, {a(rows, 2), a(2, cols)});
            case 9: return op(kOpElemMul, {a(rows, cols), variable(1, 1)});  // the scalar repeats
            case 10: {
                SliceRange w;
                w.push(1, 1 + rows);
                w.push(2, 2 + cols);
                // The operand is larger than the window: one row is cut off before and one after
                // it, two columns before and one after. A conversion that ignored the offsets
                // would pick up the wrong elements.
                return slice(quadraticMatrix(rows + 2, cols + 3, depth - 1), w);
            }
            default: return op(kOpDiv, {q(rows, cols), num(4.0)});
        }
    }

    // Element (i, j) of a random quadratic matrix as a 1 x 1 slice.
    ENode* elementOfMatrix(int depth) {
        const int rows = 1 + static_cast<int>(rng() % 3), cols = 1 + static_cast<int>(rng() % 3);
        // The remainder keeps i within 0 to rows - 1, so the one-element window always lies inside
        // the matrix.
        const int i = static_cast<int>(rng() % static_cast<unsigned>(rows));
        const int j = static_cast<int>(rng() % static_cast<unsigned>(cols));
        SliceRange w;
        w.push(i, i + 1);
        w.push(j, j + 1);
        return slice(quadraticMatrix(rows, cols, depth), w);
    }

    // A random quadratic scalar that moves elements of quadratic operands
    // through slices, transposes, reshapes and concatenations.
    ENode* rearrangedQuadratic(int depth) {
        using namespace kp;
        // Depth 0 always takes case 0, which then builds its matrix with a depth of its own, 3.
        const int kind = depth <= 0 ? 0 : static_cast<int>(rng() % 6);
        auto q = [&] { return rearrangedQuadratic(depth - 1); };
        switch (kind) {
            case 0: return elementOfMatrix(3);
            case 1: return op(kOpTranspose, {q()});
            case 2: return reshape(q(), {1, 1});
            case 3: {
                SliceRange w;
                w.push(1, 2);
                w.push(0, 1);
                // The window picks row 1 of the two stacked scalars, so only the second operand
                // may contribute to the value.
                return slice(concat(0, {reshape(q(), {1, 1}), reshape(q(), {1, 1})}), w);
            }
            case 4: return quadratic(2);
            default: return op(kOpSub, {q(), q()});
        }
    }
};

TEST_F(NodeQuadTerms, RandomQuadraticTreesEvaluateLikeTheTree) {
    for (int trial = 0; trial < 60; ++trial) {
        const ENode* tree = quadratic(3);
        const double want = eval(tree).a.at(0);
        // The tolerance is absolute near zero and relative for large values: for a value of 999 it
        // is 1e-6.
        EXPECT_NEAR(valueOf(tree->toQuadTerms()), want, 1e-9 * (1.0 + std::fabs(want))) << "trial " << trial << ": " << text(tree);
        // Stops at the first bad tree. This also sees failures recorded inside valueOf.
        if (HasFailure()) break;
    }
}

TEST_F(NodeQuadTerms, ElementsMovedBySlicesTransposesReshapesAndConcatenationsEvaluateLikeTheTree) {
    for (int trial = 0; trial < 80; ++trial) {
        const ENode* tree = rearrangedQuadratic(3);
        try {
            const double want = eval(tree).a.at(0);
            EXPECT_NEAR(valueOf(tree->toQuadTerms()), want, 1e-9 * (1.0 + std::fabs(want)))
                << "trial " << trial << ": " << text(tree);
        } catch (const util::MyException& e) {
            ADD_FAILURE() << "trial " << trial << " raised at " << e.location() << ": " << text(tree);
        }
        if (HasFailure()) break;
    }
}

TEST_F(NodeQuadTerms, OneElementOfAMatrixProductIsARowTimesAColumn) {
    using namespace kp;
    ENode* x = variable(3, 2);
    ENode* y = variable(2, 4);
    // Selects row 2, column 1 of the 3 x 4 product.
    SliceRange w;
    w.push(2, 3);
    w.push(1, 2);
    const auto list = slice(op(kOpMatMul, {x, y}), w)->toQuadTerms();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].left.rows(), 1);
    EXPECT_EQ(list[0].left.cols(), 2);
    EXPECT_EQ(list[0].right.rows(), 2);
    EXPECT_EQ(list[0].right.cols(), 1);
    const Nd xv = eval(x), yv = eval(y);
    // Values are stored row by row. Row 2 of the 3 x 2 matrix x is at positions 4 and 5; column 1
    // of the 2 x 4 matrix y is at 1 and 5.
    EXPECT_NEAR(valueOf(list), xv.a[4] * yv.a[1] + xv.a[5] * yv.a[5], 1e-12);
}

TEST_F(NodeQuadTerms, AConcatenationWithAQuadraticLaterOperandIsReadElementByElement) {
    using namespace kp;
    // isLinear looks only at the first operand of a concatenation, so
    // this node counts as linear although its second element is x .* y.
    ENode* x = variable(1, 1);
    ENode* y = variable(1, 1);
    ENode* joined = concat(0, {x, op(kOpElemMul, {x, y})});
    auto element = [&](int i) {
        SliceRange w;
        w.push(i, i + 1);
        w.push(0, 1);
        return slice(joined, w);
    };
    const double xv = eval(x).a[0], yv = eval(y).a[0];
    const auto first = element(0)->toQuadTerms();
    ASSERT_EQ(first.size(), 1u);
    // Element 0 is just x, so it lives in the linear part and the product sides stay empty.
    EXPECT_TRUE(first[0].left.terms.empty());
    EXPECT_NEAR(valueOf(first), xv, 1e-12);
    const auto second = element(1)->toQuadTerms();
    ASSERT_EQ(second.size(), 1u);
    // Element 1 must come out as a real product. Treating the whole concatenation as linear on the
    // strength of its first operand would lose it.
    EXPECT_FALSE(second[0].left.terms.empty());
    EXPECT_NEAR(valueOf(second), xv * yv, 1e-12);
}

TEST_F(NodeQuadTerms, AProductOfMoreThanTwoNonConstantOperandsHasNoRule) {
    using namespace kp;
    ENode* x = variable(1, 1);
    ENode* y = variable(1, 1);
    ENode* z = variable(1, 1);
    // The number 2 does not count towards the limit; the three variables do.
    EXPECT_TRUE(op(kOpElemMulN, {num(2.0), x, y, z})->toQuadTerms().empty());
}

TEST_F(NodeQuadTerms, AHundredThousandDeepChainOverAProductConverts) {
    using namespace kp;
    ENode* x = variable(1, 1);
    ENode* y = variable(1, 1);
    ENode* n = op(kOpElemMul, {x, y});
    // Starts with a negation and alternates, so there are 50000 of each kind and the signs cancel.
    for (int i = 0; i < 100000; ++i) n = i % 2 == 0 ? op(kOpNeg, {n}) : op(kOpParen, {n});
    const auto list = n->toQuadTerms();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].factor, 1.0);  // 50000 negations
    EXPECT_NEAR(valueOf(list), eval(x).a[0] * eval(y).a[0], 1e-12);
}

TEST_F(NodeQuadTerms, ALinearScalarIsOneProductWithOnlyALinearPart) {
    using namespace kp;
    ENode* x = variable(1, 1);
    const auto list = op(kOpAdd, {op(kOpElemMul, {num(2.0), x}), num(1.0)})->toQuadTerms();
    // The tree is 2 .* x + 1. The 2 stays inside the linear part as a coefficient, so the factor
    // is 1, and the added number becomes the form's constant.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].factor, 1.0);
    EXPECT_TRUE(list[0].left.terms.empty());
    EXPECT_TRUE(list[0].right.terms.empty());
    EXPECT_EQ(list[0].linear.terms.size(), 1u);
    EXPECT_EQ(list[0].linear.constant, 1.0);
}

TEST_F(NodeQuadTerms, ProductsOfTwoScalarsCarryTheirConstantFactor) {
    using namespace kp;
    ENode* x = variable(1, 1);
    ENode* y = variable(1, 1);
    // This one node is shared by the first four rows, so a conversion must leave it as it was.
    ENode* xy = op(kOpElemMul, {x, y});
    struct Case {
        const char* what;
        ENode* node;
        std::size_t count;
        double factor;
        bool emptyForms;
    };
    // A zero multiplier has two outcomes. Dividing by infinity gives no entry at all, while a
    // leading 0 gives one entry with factor 0 and empty sides. An empty list can thus also mean a
    // zero value, not just a node without a rule.
    const std::vector<Case> cases = {
        {"x .* y", xy, 1, 1.0, false},
        {"-(x .* y)", op(kOpNeg, {xy}), 1, -1.0, false},
        {"(x .* y) / 2", op(kOpDiv, {xy, num(2.0)}), 1, 0.5, false},
        {"(x .* y) / inf", op(kOpDiv, {xy, num(std::numeric_limits<double>::infinity())}), 0, 0.0, true},
        {"3 .* x .* y", op(kOpElemMulN, {num(3.0), x, y}), 1, 3.0, false},
        {"0 .* x .* y", op(kOpElemMulN, {num(0.0), x, y}), 1, 0.0, true},
    };
    for (const Case& c : cases) {
        const auto list = c.node->toQuadTerms();
        // The assertion stops the test on a wrong count, because the first entry is read right
        // after it.
        ASSERT_EQ(list.size(), c.count) << c.what;
        if (c.count == 0) continue;
        EXPECT_EQ(list[0].factor, c.factor) << c.what;
        EXPECT_EQ(list[0].left.terms.empty(), c.emptyForms) << c.what;
        EXPECT_EQ(list[0].right.terms.empty(), c.emptyForms) << c.what;
        EXPECT_TRUE(list[0].linear.terms.empty()) << c.what;
    }
}

TEST_F(NodeQuadTerms, AnInnerProductOfTwoVectorsIsARowTimesAColumn) {
    using namespace kp;
    ENode* x = variable(3, -1);
    ENode* y = variable(3, -1);
    const auto list = op(kOpMatMul, {x, y})->toQuadTerms();
    ASSERT_EQ(list.size(), 1u);
    // Neither operand was transposed, yet the left vector is read as a 1 x 3 row and the right one
    // as a 3 x 1 column.
    EXPECT_EQ(list[0].left.rows(), 1);
    EXPECT_EQ(list[0].left.cols(), 3);
    EXPECT_EQ(list[0].right.rows(), 3);
    EXPECT_EQ(list[0].right.cols(), 1);
    const Nd xv = eval(x), yv = eval(y);
    double want = 0.0;
    for (std::size_t k = 0; k < 3; ++k) want += xv.a[k] * yv.a[k];
    EXPECT_NEAR(valueOf(list), want, 1e-12);
    // a * x with a constant vector a is linear: one product with a linear part.
    const auto lin = op(kOpMatMul, {dense({1, 2, 3}, {3}), x})->toQuadTerms();
    ASSERT_EQ(lin.size(), 1u);
    EXPECT_FALSE(lin[0].linear.terms.empty());
    EXPECT_NEAR(valueOf(lin), xv.a[0] + 2 * xv.a[1] + 3 * xv.a[2], 1e-12);
}

TEST_F(NodeQuadTerms, NodesWithoutARuleGiveNoProducts) {
    using namespace kp;
    ENode* x = variable(1, 1);
    EXPECT_TRUE(fun(kFunAbs, {x})->toQuadTerms().empty());
    // The operand x .* x has a rule of its own, but the comparison around it has none here;
    // relational nodes are converted by toConstraint.
    EXPECT_TRUE(op(kOpGeZero, {op(kOpElemMul, {x, x})})->toQuadTerms().empty());
}

class ToConstraint : public FormTree {
protected:
    // The residual form - lo of an equality or lower-bounded constraint.
    double residual(const kp::Constraint& c) {
        // The form and the bound may share the constant in either way, since only their difference
        // is compared. Just the first element is read, so this suits scalar constraints.
        return kp::lintest::evalForm(c.form, point).a.at(0) - c.lo->at(0, 0);
    }
};

TEST_F(ToConstraint, EqualitiesKeepAConstantSideAsTheirNumber) {
    using namespace kp;
    ENode* x = variable(1, 1);
    ENode* y = variable(1, 1);
    const double xv = eval(x).a[0], yv = eval(y).a[0];
    struct Case {
        const char* what;
        ENode* node;
        double want;  // the tree's left side minus its right side
    };
    // The side that is not constant becomes the form whichever side it is on. So 5 == x + 1
    // expects the same x + 1 - 5 as x + 1 == 5, without a change of sign.
    const std::vector<Case> cases = {
        {"x + 1 == 5", op(kOpEq, {op(kOpAdd, {x, num(1.0)}), num(5.0)}), xv + 1 - 5},
        {"5 == x + 1", op(kOpEq, {num(5.0), op(kOpAdd, {x, num(1.0)})}), xv + 1 - 5},
        {"x == 2 .* y", op(kOpEq, {x, op(kOpElemMul, {num(2.0), y})}), xv - 2 * yv},
    };
    for (const Case& c : cases) {
        const Constraint k = c.node->toConstraint(SliceRange());
        EXPECT_TRUE(k.isEquality()) << c.what;
        EXPECT_NEAR(residual(k), c.want, 1e-12) << c.what;
    }
    // With no constant side, both operands move into the form, one term for each variable, and the
    // bound is 0.
    const Constraint two = op(kOpEq, {x, y})->toConstraint(SliceRange());
    EXPECT_EQ(two.lo->at(0, 0), 0.0);
    EXPECT_EQ(two.form.terms.size(), 2u);
}

TEST_F(ToConstraint, AGreaterEqualNodeBoundsItsOperandBelowByZero) {
    using namespace kp;
    ENode* x = variable(3, 1);
    ENode* ge = op(kOpGeZero, {op(kOpSub, {x, num(2.0)})});
    SliceRange w;
    // Keeps elements 1 and 2 of the three, so the constraint has two rows.
    w.push(1, 3);
    const Constraint k = ge->toConstraint(w);
    EXPECT_TRUE(k.hasNoUpperBound());
    EXPECT_EQ(k.rows(), 2);
    const Mat f = kp::lintest::evalForm(k.form, point);
    const Nd xv = eval(x);
    // Row i of the constraint belongs to element i + 1 of x because the window starts at 1. The 2
    // may sit in the form or in the bound; the difference is x - 2 either way.
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(f(i, 0) - k.lo->at(0, 0), xv.a[static_cast<std::size_t>(i + 1)] - 2.0, 1e-12);
}

}  // namespace
