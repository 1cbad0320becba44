// Interval bounds of leaves and operator nodes: constants read in the order
// nodes store them, variables from the problem's bound map, every operator
// rule on worked cases, "nothing known" kept apart from "never holds", and a
// property sweep that evaluates random trees at random points of their
// variable boxes.
#include "CAS/AST/bounds/ENodeBounds.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "CAS/AST/ASTProblem.h"
#include "CAS/storage/SliceIndices.h"
#include "CAS/values/IntervalArith.h"
#include "runtime/Exception.h"
#include "tests/CAS/AST/NodeTreeFixture.h"

namespace {

using namespace kp;
using ast_test::NodeTree;

// As an interval end it means that nothing is known on that side; [-kInf, kInf] is the full line.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Expected interval of one element, by row and column of the interval's matrix layout rather than
// by flat storage index. lo may exceed hi on purpose: {0, 0, 1, 0} expects the mark for a truth
// value that never holds.
struct Elem {
    int r, c;
    double lo, hi;
};

// Checks only the elements listed in want, so callers that care about the shape compare it
// themselves. Ends are compared exactly, which works for infinities but would fail on NaN. The
// ASSERT leaves this helper alone: after an invalid interval the calling test carries on with its
// next case.
void expectElements(const IntervalBounds& I, const std::vector<Elem>& want, const std::string& what) {
    ASSERT_TRUE(I.isValid()) << what;
    for (const Elem& e : want) {
        EXPECT_EQ(lowerAt(I, e.r, e.c), e.lo) << what << " lower at (" << e.r << ", " << e.c << ")";
        EXPECT_EQ(upperAt(I, e.r, e.c), e.hi) << what << " upper at (" << e.r << ", " << e.c << ")";
    }
}

// Builds nodes through NodeTree and keeps the variable bounds beside them in one problem, so a
// test creates its variables first and then asks of() for the interval of any node above them.
class ENodeBounds : public NodeTree {
public:
    ENodeBounds() : problem(m) {}

    // A variable node with per-storage-element bounds in the problem.
    ENode* boxed(const std::string& name, const Shape& shape, const std::vector<double>& lo,
                 const std::vector<double>& hi) {
        // The bound is filed under the variable's Memory, not under the node. lo and hi are in
        // storage order, column by column, and must have the same length because only lo sizes the
        // record.
        ENode* x = var(name, shape);
        const Memory& mem = static_cast<Var*>(x->data)->memory();
        VarBound b(lo.size());
        b.lower = lo;
        b.upper = hi;
        problem.varBounds[mem] = b;
        return x;
    }
    ENode* scalarIn(const std::string& name, double lo, double hi) { return boxed(name, {}, {lo}, {hi}); }
    // With ignore set, variables count as unbounded and need no record in the problem; without it
    // a missing record throws.
    IntervalBounds of(const ENode* n, bool ignore = false) { return bounds(problem, n, ignore); }

    ASTProblem problem;
};

TEST(ScalarIntervals, AreOneByOneWritableAndHoldTheirEnds) {
    IntervalBounds I = scalarInterval(-2.0, 7.5);
    ASSERT_TRUE(I.isValid());
    EXPECT_TRUE(intervalShape(I).isScalarShape());
    EXPECT_EQ(lowerAt(I, 0, 0), -2.0);
    EXPECT_EQ(upperAt(I, 0, 0), 7.5);
    // Writes through the lower end of an interval already handed out, to show that its storage can
    // be changed in place and that lowerAt reads the new value.
    I.lower->set(0, 0, -3.0);
    EXPECT_EQ(lowerAt(I, 0, 0), -3.0);
    const IntervalBounds P = scalarPointInterval(4.25);
    EXPECT_TRUE(isPointIntervalAt(P, 4.25));
    EXPECT_TRUE(P.lower->writable && P.upper->writable);
    EXPECT_NE(P.lower, P.upper);  // writing one end must not move the other
}

// Dense values and sparse flat indices count along rows, while the expectations address (row,
// column). In a 2 x 3 shape flat index 4 is row 4 / 3 = 1, column 4 % 3 = 1. A one-dimensional
// shape becomes a column, so its index is the row.
TEST_F(ENodeBounds, ConstantsArePointIntervalsReadInRowMajorOrder) {
    struct Case {
        std::string what;
        std::function<ENode*()> make;
        std::vector<Elem> want;
    };
    // The nodes are made by lambdas so that each is built only when its case runs, in the loop
    // below.
    const Case cases[] = {
        {"scalar 3", [&] { return num(3.0); }, {{0, 0, 3, 3}}},
        {"dense 2x3 of 1..6",
         [&] { return dense({1, 2, 3, 4, 5, 6}, {2, 3}); },
         {{0, 0, 1, 1}, {0, 1, 2, 2}, {0, 2, 3, 3}, {1, 0, 4, 4}, {1, 2, 6, 6}}},
        {"dense [[1,-5],[0,1]]", [&] { return dense({1, -5, 0, 1}, {2, 2}); },
         {{0, 1, -5, -5}, {1, 0, 0, 0}}},
        {"dense column", [&] { return dense({7, 8, 9}, {3}); }, {{0, 0, 7, 7}, {2, 0, 9, 9}}},
        {"sparse [4], 7 at 2", [&] { return sparse({4}, {2}, {7.0}); },
         {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 7, 7}, {3, 0, 0, 0}}},
        {"sparse 2x3, 5 at flat 4", [&] { return sparse({2, 3}, {4}, {5.0}); },
         {{1, 1, 5, 5}, {0, 1, 0, 0}, {1, 0, 0, 0}}},
    };
    for (const Case& c : cases) expectElements(of(c.make()), c.want, c.what);
}

TEST_F(ENodeBounds, ThreeDimensionalConstantsAndVariablesLineUpInStorageOrder) {
    // Shape [2, 2, 2]: block 1, matrix position (0, 1) is row-major element 5
    // and storage element 4 + 0 + 1 * 2 = 6.
    std::vector<double> v(8);
    // Each value names its own row-major position, so 15 can only be element 5.
    for (int i = 0; i < 8; ++i) v[i] = 10.0 + i;
    const IntervalBounds C = of(dense(v, {2, 2, 2}));
    // A three-dimensional interval is one flat column, so the row passed to lowerAt is the storage
    // index itself.
    ASSERT_EQ(intervalShape(C), MatrixShape(8, 1));
    EXPECT_EQ(lowerAt(C, 6, 0), 15.0);
    std::vector<double> lo(8), hi(8);
    for (int i = 0; i < 8; ++i) lo[i] = i, hi[i] = i + 0.5;
    // The node's Var is replaced by one over an 8 x 1 memory. The bound has to be filed after
    // that, under the memory() of the new Var, or the lookup by Memory would not find it.
    ENode* x = var("x", {2, 2, 2});
    *static_cast<Var*>(x->data) = Var(Memory("x3", 8), 8, 1);
    VarBound b(8);
    b.lower = lo, b.upper = hi;
    problem.varBounds[static_cast<Var*>(x->data)->memory()] = b;
    const IntervalBounds X = of(x);
    ASSERT_EQ(intervalShape(X), MatrixShape(8, 1));
    // Unlike the constant above, a variable's bounds are already in storage order and must not be
    // permuted: storage element 6 keeps bound 6, where the constant gave row-major element 5.
    EXPECT_EQ(lowerAt(X, 6, 0), 6.0);
    EXPECT_EQ(upperAt(X, 6, 0), 6.5);
}

// Index 1 of the bound vectors is element (1, 0) and index 2 is element (0, 1), so mixing up the
// two orders would swap the 2 and 3 bounds.
TEST_F(ENodeBounds, VariablesTakeTheirStorageBoundsColumnByColumn) {
    ENode* x = boxed("x", {2, 2}, {1, 2, 3, 4}, {10, 20, 30, 40});
    expectElements(of(x), {{0, 0, 1, 10}, {1, 0, 2, 20}, {0, 1, 3, 30}, {1, 1, 4, 40}}, "bounded");
    expectElements(of(x, true), {{0, 0, -kInf, kInf}, {1, 1, -kInf, kInf}}, "bounds ignored");
    ENode* loose = var("loose", {3});  // no record in the problem
    // A variable without a record is an error rather than an unbounded one, unless the caller asks
    // for bounds to be ignored.
    EXPECT_THROW(of(loose), std::out_of_range);
    expectElements(of(loose, true), {{2, 0, -kInf, kInf}}, "no record, bounds ignored");
}

TEST_F(ENodeBounds, OperatorRulesGiveTheEnclosuresWorkedOutByHand) {
    ENode* x = scalarIn("x", 1, 4);
    ENode* y = scalarIn("y", -1, 2);
    ENode* n = scalarIn("n", -4, -1);
    ENode* d = scalarIn("d", 1, 2);
    ENode* free = scalarIn("f", -kInf, kInf);
    // The quotient rounds to just below 3, so subtracting 3 gives a tiny negative number. A strict
    // comparison would report that the constraint never holds.
    ENode* nearly3 = scalarIn("r", 0.3 / 0.1, 0.3 / 0.1);  // 2.9999999999999996
    // In storage order, so the lower ends form the matrix [[1, 3], [2, 4]]. The transpose, reshape
    // and sum cases below rest on that layout.
    ENode* v = boxed("v", {2, 2}, {1, 2, 3, 4}, {2, 3, 4, 5});
    struct Case {
        std::string what;
        std::function<ENode*()> make;
        // Comparison results use three marks: [1, 1] holds for every value, [0, 1] may hold, and
        // [1, 0], with its ends crossed, never holds.
        std::vector<Elem> want;
    };
    // Products take the extremes over pairs of ends: x .* y has -1, 2, -4 and 8, hence [-4, 8],
    // and times n = [-4, -1] that gives 8 * -4 = -32 and -4 * -4 = 16. A zero factor must give
    // exactly 0 even against an infinite end, where plain arithmetic gives NaN. The reshape reads
    // v along its rows, so v(0, 1) = [3, 4] comes second although it is third in storage.
    const Case cases[] = {
        {"( x )", [&] { return op(kOpParen, {x}); }, {{0, 0, 1, 4}}},
        {"-x", [&] { return op(kOpNeg, {x}); }, {{0, 0, -4, -1}}},
        {"x + y", [&] { return op(kOpAdd, {x, y}); }, {{0, 0, 0, 6}}},
        {"x - y", [&] { return op(kOpSub, {x, y}); }, {{0, 0, -1, 5}}},
        {"sum(x, y, 3)", [&] { return op(kOpSum, {x, y, num(3)}); }, {{0, 0, 3, 9}}},
        {"x / 2", [&] { return op(kOpDiv, {x, num(2)}); }, {{0, 0, 0.5, 2}}},
        {"x / -2", [&] { return op(kOpDiv, {x, num(-2)}); }, {{0, 0, -2, -0.5}}},
        // The quotient's ends come from both operands' signs.
        {"n / d", [&] { return op(kOpDiv, {n, d}); }, {{0, 0, -4, -0.5}}},
        {"x / d", [&] { return op(kOpDiv, {x, d}); }, {{0, 0, 0.5, 4}}},
        {"x / y (y may be 0)", [&] { return op(kOpDiv, {x, y}); }, {{0, 0, -kInf, kInf}}},
        {"x .* y", [&] { return op(kOpElemMul, {x, y}); }, {{0, 0, -4, 8}}},
        {"x .* y .* n", [&] { return op(kOpElemMulN, {x, y, n}); }, {{0, 0, -32, 16}}},
        {"0 .* free", [&] { return op(kOpElemMul, {num(0), free}); }, {{0, 0, 0, 0}}},
        {"[0] * free", [&] { return op(kOpMatMul, {dense({0}, {1, 1}), free}); }, {{0, 0, 0, 0}}},
        {"sum_for(v)", [&] { return op(kOpSumAll, {v}); }, {{0, 0, 10, 14}}},
        {"v.T", [&] { return op(kOpTranspose, {v}); }, {{0, 1, 2, 3}, {1, 0, 3, 4}}},
        {"x >= 0 always", [&] { return op(kOpGeZero, {x}); }, {{0, 0, 1, 1}}},
        {"y >= 0 may", [&] { return op(kOpGeZero, {y}); }, {{0, 0, 0, 1}}},
        {"n >= 0 never", [&] { return op(kOpGeZero, {n}); }, {{0, 0, 1, 0}}},
        // Misses by rounding alone are "may hold", never "never".
        {"0.3/0.1 - 3 >= 0", [&] { return op(kOpGeZero, {op(kOpSub, {nearly3, num(3)})}); }, {{0, 0, 0, 1}}},
        {"0.3/0.1 == 3", [&] { return op(kOpEq, {nearly3, num(3)}); }, {{0, 0, 0, 1}}},
        {"1 - 1 == 1e-6 misses by more", [&] { return op(kOpEq, {op(kOpSub, {num(1), num(1)}), num(1e-6)}); },
         {{0, 0, 1, 0}}},
        {"x - 1 == 5e-9 (rhs taken as 0)", [&] { return op(kOpEq, {op(kOpSub, {x, num(1)}), num(5e-9)}); },
         {{0, 0, 0, 1}}},
        {"x == 1e-7", [&] { return op(kOpEq, {x, num(1e-7)}); }, {{0, 0, 1, 0}}},
        {"3 == 3", [&] { return op(kOpEq, {num(3), num(3)}); }, {{0, 0, 1, 1}}},
        {"reshape(v) row-major to [1,4]", [&] { return op(kOpReshape, {v, bare(kShapeArgNode, {1, 4})}); },
         {{0, 0, 1, 2}, {0, 1, 3, 4}, {0, 2, 2, 3}, {0, 3, 4, 5}}},
    };
    for (const Case& c : cases) expectElements(of(c.make()), c.want, c.what);
}

// A is all ones and B all twos, so every element of a known product is 2 times the number of terms
// summed. That makes the expected value depend only on which way a vector was turned.
TEST_F(ENodeBounds, MatrixProductsPromoteVectorsAndKnowNothingOfMismatchedShapes) {
    struct Case {
        std::string what;
        Shape a, b;
        MatrixShape want;
        bool known;
    };
    const Case cases[] = {
        {"3x1 * 3x2 as a row", {3, 1}, {3, 2}, MatrixShape(1, 2), true},
        {"2x3 * 1x3 as a column", {2, 3}, {1, 3}, MatrixShape(2, 1), true},
        {"3x1 * 1x2 outer", {3, 1}, {1, 2}, MatrixShape(3, 2), true},
        {"2x3 * 2x2 mismatched", {2, 3}, {2, 2}, MatrixShape(2, 2), false},
    };
    for (const Case& c : cases) {
        ENode* A = dense(std::vector<double>(shapeSize(c.a), 1.0), c.a);
        ENode* B = dense(std::vector<double>(shapeSize(c.b), 2.0), c.b);
        ENode* P = bare(kExprNode, {c.want.rows, c.want.cols});  // children set as they are, no promotion
        P->exprOP = kOpMatMul;
        P->children = {A, B};
        const IntervalBounds I = of(P);
        ASSERT_TRUE(I.isValid()) << c.what;
        // A mismatch has to come out as the full line and not as crossed ends, since crossed ends
        // would read as "never holds".
        EXPECT_FALSE(isEmptyInterval(I)) << c.what;
        EXPECT_EQ(intervalShape(I), c.want) << c.what;
        // Only the outer product sums a single term. The two promoted cases sum three, giving 6,
        // and for the mismatched case the number is not used.
        const double inner = c.a[1] == 1 && c.b[0] == 1 ? 1 : 3;  // terms per element
        EXPECT_EQ(lowerAt(I, 0, 0), c.known ? 2.0 * inner : -kInf) << c.what;
        EXPECT_EQ(upperAt(I, 0, 0), c.known ? 2.0 * inner : kInf) << c.what;
    }
}

// Read by columns, A would be [[1, 0], [-5, 1]]: row 0 would span [0, 1] and row 1, after adding
// 5, [0, 6]. The constraint on row 0 would then look always true and its possible failure would be
// lost.
TEST_F(ENodeBounds, ARowMajorMatrixConstantKeepsAConstraintThatMayFail) {
    // A = [[1,-5],[0,1]], x in [0,1]^2: row 0 of A x + [0,5] spans [-5, 1],
    // row 1 spans [5, 6].  Reading A column by column would call both rows
    // always non-negative.
    ENode* x = boxed("x", {2}, {0, 0}, {1, 1});
    ENode* A = dense({1, -5, 0, 1}, {2, 2});
    ENode* Ax = op(kOpMatMul, {A, x});
    // Row 0 becomes [-5, 1] and may hold, [0, 1]; row 1 becomes [5, 6] and always holds, [1, 1].
    ENode* g = op(kOpGeZero, {op(kOpAdd, {Ax, dense({0, 5}, {2})})});
    expectElements(of(Ax), {{0, 0, -5, 1}, {1, 0, 0, 1}}, "A x");
    expectElements(of(g), {{0, 0, 0, 1}, {1, 0, 1, 1}}, "A x + [0,5] >= 0");
}

// A product with a sparse constant is bounded from its stored entries; the
// answer must be the dense rule's to the last bit, on either side of the
// product, for matrices with explicit zeros, infinite variable ends and the
// promoted vector shapes.
TEST_F(ENodeBounds, SparseConstantProductsBoundAsTheirDenseCopies) {
    // The fixed seed makes a failing trial repeatable, and the trial number in each message tells
    // which one it was.
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    std::uniform_int_distribution<int> size(1, 5);
    auto box = [&](const std::string& name, const Shape& shape, int n) {
        std::vector<double> lo(static_cast<std::size_t>(n)), hi(lo.size());
        for (std::size_t k = 0; k < lo.size(); ++k) {
            lo[k] = k % 5 == 3 ? -kInf : u(gen);
            hi[k] = k % 7 == 2 ? kInf : lo[k] + std::abs(u(gen));
        }
        return boxed(name, shape, lo, hi);
    };
    for (int trial = 0; trial < 40; ++trial) {
        const int rows = size(gen), cols = size(gen);
        std::vector<int64_t> idx;
        std::vector<double> val;
        // k is the row-major flat index, so idx starts out sorted and without duplicates.
        for (int k = 0; k < rows * cols; ++k) {
            // roll is uniform on [-2, 2]: below -0.5 the entry is left out (3 in 8), from there up
            // to 0 it is stored as an explicit zero (1 in 8), and otherwise it gets a random
            // value.
            const double roll = u(gen);
            if (roll < -0.5) continue;
            idx.push_back(k);
            val.push_back(roll < 0.0 ? 0.0 : u(gen));  // some explicit zeros
        }
        // Every third trial stores its entries in reverse order, which the
        // read sorts.
        if (trial % 3 == 2) {
            std::reverse(idx.begin(), idx.end());
            std::reverse(val.begin(), val.end());
        }
        const Shape shape = {rows, cols};
        // The dense copy holds the elements as the node reads them.
        const std::vector<double> grid = sparse(shape, idx, val)->constantValues();
        // Goes into the variable names so that they differ from trial to trial.
        const std::string t = std::to_string(trial);
        // A x, x' A (x a row) and, for one column, the promoted a' x.
        ENode* x = box("x" + t, {cols}, cols);
        ENode* y = box("y" + t, {1, rows}, rows);
        // The same product twice, once over the sparse constant and once over its dense copy. Both
        // share the variable node, so any difference comes from how the constant is handled.
        struct Pair {
            ENode *sparseForm, *denseForm;
            const char* what;
        };
        std::vector<Pair> pairs = {
            {op(kOpMatMul, {sparse(shape, idx, val), x}), op(kOpMatMul, {dense(grid, shape), x}), "A x"},
            {op(kOpMatMul, {y, sparse(shape, idx, val)}), op(kOpMatMul, {y, dense(grid, shape)}), "y A"},
        };
        // Here the constant and z are both columns of length rows, so the product exists only by
        // turning the constant into a row. With a single column the flat indices are just row
        // numbers, so idx can be used unchanged.
        if (cols == 1) {
            ENode* z = box("z" + t, {rows}, rows);
            pairs.push_back({op(kOpMatMul, {sparse({rows, 1}, idx, val), z}),
                             op(kOpMatMul, {dense(grid, {rows, 1}), z}), "a z"});
        }
        for (const Pair& p : pairs) {
            // The dense rule serves as the reference. The comparison has no tolerance, so a change
            // in the order in which the sparse rule adds its terms can fail here.
            const IntervalBounds S = of(p.sparseForm), D = of(p.denseForm);
            ASSERT_TRUE(S.isValid() && D.isValid()) << p.what << " trial " << t;
            ASSERT_EQ(intervalShape(S), intervalShape(D)) << p.what << " trial " << t;
            const MatrixShape sh = intervalShape(D);
            for (int c = 0; c < sh.cols; ++c)
                for (int r = 0; r < sh.rows; ++r) {
                    // inf - inf is NaN in both.
                    auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
                    EXPECT_PRED2(same, lowerAt(S, r, c), lowerAt(D, r, c)) << p.what << " trial " << t;
                    EXPECT_PRED2(same, upperAt(S, r, c), upperAt(D, r, c)) << p.what << " trial " << t;
                }
        }
        // The constant alone is the point interval of its elements.
        const IntervalBounds C = of(sparse(shape, idx, val));
        // grid is row-major, so element (r, c) sits at r * cols + c whatever order the entries
        // were stored in.
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                EXPECT_EQ(lowerAt(C, r, c), grid[static_cast<std::size_t>(r * cols + c)]) << "trial " << t;
                EXPECT_EQ(upperAt(C, r, c), grid[static_cast<std::size_t>(r * cols + c)]) << "trial " << t;
            }
    }
}

// "Nothing known" comes either as absent ends or as the full line. Neither may be taken for
// crossed ends, which would turn a lack of knowledge into a proof that a constraint cannot hold.
TEST_F(ENodeBounds, UnknownOperandsAndLeavesWithoutRulesNeverLookEmpty) {
    ENode* x = scalarIn("x", 1, 2);
    ENode* slice = bare(kSliceSpecNode);
    ENode* code16 = bare(kExprNode);
    code16->exprOP = 16;
    // Both ends must be absent; half an interval would not do.
    EXPECT_FALSE(of(slice).lower || of(slice).upper);
    EXPECT_FALSE(of(code16).lower || of(code16).upper);
    EXPECT_FALSE(of(bare(kParamNode)).isValid());
    // An operand nothing is known of makes the sum unknown, not x's interval.
    expectElements(of(op(kOpAdd, {x, code16})), {{0, 0, -kInf, kInf}}, "x + unknown");
    expectElements(of(op(kOpGeZero, {code16})), {{0, 0, 0, 1}}, "unknown >= 0 may hold");
    expectElements(of(op(kOpElemMul, {x, code16})), {{0, 0, -kInf, kInf}}, "x .* unknown");
    // -x lies in [-2, -1], so the second part is the "never holds" mark [1, 0]. One crossed
    // element beside an ordinary one must not make the whole stack count as empty.
    ENode* parted = op(kOpConcat, {x, op(kOpGeZero, {op(kOpNeg, {x})})});
    EXPECT_FALSE(isEmptyInterval(of(parted)));
}

// The inputs are point intervals with distinct values inside each part, so a misplaced row or
// column shows up as a wrong number.
TEST_F(ENodeBounds, ConcatenationStacksItsPartsAlongTheAxis) {
    ENode* a = boxed("a", {2, 1}, {1, 2}, {1, 2});
    ENode* b = boxed("b", {3, 1}, {3, 4, 5}, {3, 4, 5});
    ENode* c = boxed("c", {2, 2}, {1, 2, 3, 4}, {1, 2, 3, 4});
    ENode* vertical = op(kOpConcat, {a, b});
    // The axis travels in intArgs: 0 puts b's rows below a's, and 1, used further down, puts a to
    // the right of c as column 2.
    vertical->intArgs = {0};
    ENode* side = op(kOpConcat, {c, a});
    side->intArgs = {1};
    const IntervalBounds V = of(vertical), S = of(side);
    EXPECT_EQ(intervalShape(V), MatrixShape(5, 1));
    expectElements(V, {{1, 0, 2, 2}, {2, 0, 3, 3}, {4, 0, 5, 5}}, "axis 0");
    EXPECT_EQ(intervalShape(S), MatrixShape(2, 3));
    expectElements(S, {{0, 1, 3, 3}, {1, 0, 2, 2}, {0, 2, 1, 1}, {1, 2, 2, 2}}, "axis 1");
}

TEST_F(ENodeBounds, SlicesTakeTheBoundsOfTheElementsTheySelect) {
    // x is 3 x 4, element (r, c) in [10 r + c, 10 r + c + 0.5].
    std::vector<double> lo(12), hi(12);
    // The value spells out the position, as 21 is row 2, column 1, while the index c * 3 + r
    // follows the column-by-column storage of the 3 x 4 variable.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r) lo[c * 3 + r] = 10 * r + c, hi[c * 3 + r] = 10 * r + c + 0.5;
    ENode* x = boxed("x", {3, 4}, lo, hi);
    SliceRange w;
    // Arguments are start, stop and step with the stop left out, so 0, 3, 2 selects 0 and 2.
    // Result element (1, 0) is therefore x(2, 1), with bounds [21, 21.5].
    w.push(0, 3, 2);  // rows 0 and 2
    w.push(1, 4, 2);  // columns 1 and 3
    const IntervalBounds I = of(op(kOpSlice, {x, m.newSliceSpec(w)}));
    EXPECT_EQ(intervalShape(I), MatrixShape(2, 2));
    expectElements(I, {{0, 0, 1, 1.5}, {0, 1, 3, 3.5}, {1, 0, 21, 21.5}, {1, 1, 23, 23.5}}, "x[0:3:2, 1:4:2]");
    SliceRange one;
    one.push(1, -1);  // row 1, dimension dropped
    // The four selected elements form a one-dimensional result, which is laid out as a column:
    // x(1, 3) is found at (3, 0).
    const IntervalBounds R = of(op(kOpSlice, {x, m.newSliceSpec(one)}));
    expectElements(R, {{0, 0, 10, 10.5}, {3, 0, 13, 13.5}}, "x[1]");
}

TEST_F(ENodeBounds, ASliceWhoseSelectionDoesNotFillItsResultRaises) {
    // A window longer than the shape that repeats its extra leading
    // dimension sizes a 2 x 3 x 4 result but selects nothing: pairing
    // elements up would bound the wrong ones, so it is refused.
    ENode* x = boxed("x", {3, 4}, std::vector<double>(12, 0.0), std::vector<double>(12, 1.0));
    SliceRange w;
    w.push(0, 1, 1, 2);
    w.push(0, 3);
    w.push(0, 4);
    // Confirms that the window really has the property under test, a result size that differs from
    // the number of selected elements. If the slice helpers change, this fails first and explains
    // why the throw below may be gone.
    ASSERT_NE(shapeSize(broadcastSlice(x->shape, w)), sliceIndices(x->shape, w).size());
    // Assembled by hand so that the 2 x 3 x 4 shape stands although x has only 12 elements.
    ENode* s = bare(kExprNode, {2, 3, 4});
    s->exprOP = kOpSlice;
    s->children = {x, m.newSliceSpec(w)};
    EXPECT_THROW(of(s), DimConsistentException);
}

// ---------------------------------------------------------------------------
// Property sweep: value at a point of the box lies inside the interval.

class BoundsProperty : public ENodeBounds {
public:
    using Mat = Eigen::MatrixXd;

    // A 2 x 2 variable with a random box, and a random point inside it.
    ENode* randomVar(const std::string& name) {
        std::vector<double> lo(4), hi(4);
        Mat at(2, 2);
        for (int k = 0; k < 4; ++k) {
            const double a = unit(rng) * 6 - 3, b = unit(rng) * 6 - 3;
            lo[k] = std::min(a, b), hi[k] = std::max(a, b);
            // k runs in storage order, so k = 1 is element (1, 0). The point is a fraction of the
            // way from lo to hi and so stays in the box.
            at(k % 2, k / 2) = lo[k] + unit(rng) * (hi[k] - lo[k]);
        }
        ENode* x = boxed(name, {2, 2}, lo, hi);
        point[x] = at;
        return x;
    }
    // A scalar variable kept clear of 0, for divisors.
    ENode* randomDivisor(const std::string& name) {
        const double sign = unit(rng) < 0.5 ? -1 : 1;
        // The divisor's magnitude is at least 0.5, so the quotient keeps finite ends. A box across
        // 0 would give the full line, and the containment check would prove nothing.
        const double a = 0.5 + unit(rng) * 2, b = a + unit(rng) * 2;
        ENode* d = sign > 0 ? scalarIn(name, a, b) : scalarIn(name, -b, -a);
        // Carries the same sign as the box: for a = 1, b = 2 and a negative sign the box is [-2,
        // -1] and the point is minus a number between 1 and 2.
        point[d] = Mat::Constant(1, 1, sign * (a + unit(rng) * (b - a)));
        return d;
    }

    // A random 2 x 2 tree of the given depth over the leaves.
    ENode* tree(int depth, const std::vector<ENode*>& leaves) {
        if (depth == 0) {
            // One more choice than there are leaves; the extra one makes a fresh constant. With
            // two variables each outcome has a chance of one in three.
            const int k = static_cast<int>(unit(rng) * (leaves.size() + 1));
            if (k < static_cast<int>(leaves.size())) return leaves[k];
            return dense({unit(rng) * 4 - 2, unit(rng) * 4 - 2, unit(rng) * 4 - 2, unit(rng) * 4 - 2}, {2, 2});
        }
        auto sub = [&] { return tree(depth - 1, leaves); };
        // Every branch yields a 2 x 2 node, so results can be nested freely: the divisor is a
        // scalar and the element sum is multiplied into 2 x 2 factors. The braced lists are
        // evaluated left to right, which keeps the random draws in a fixed order.
        switch (static_cast<int>(unit(rng) * 10)) {
            case 0: return op(kOpParen, {sub()});
            case 1: return op(kOpNeg, {sub()});
            case 2: return op(kOpTranspose, {sub()});
            case 3: return op(kOpAdd, {sub(), sub()});
            case 4: return op(kOpSub, {sub(), sub()});
            case 5: return op(kOpSum, {sub(), sub(), sub()});
            // serial keeps counting across trials, so no two divisors in a test share a name.
            case 6: return op(kOpDiv, {sub(), randomDivisor("d" + std::to_string(serial++))});
            case 7: return op(kOpElemMul, {sub(), sub()});
            case 8: return op(kOpElemMulN, {op(kOpSumAll, {sub()}), sub(), sub()});
            default: return op(kOpMatMul, {sub(), sub()});
        }
    }

    // The node's value at the chosen point, computed from the tree alone.
    Mat eval(const ENode* n) {
        if (n->type == kDenseConstNode) {
            const std::vector<double> v = n->constantValues();
            Mat M(2, 2);
            // Eigen's comma initializer fills row by row, which matches the row-major order of the
            // constant's values.
            M << v[0], v[1], v[2], v[3];
            return M;
        }
        // Uses the value drawn with the variable; at() throws for a variable that never got a
        // point instead of quietly using zero.
        if (n->type == kVarNode) return point.at(n);
        std::vector<Mat> a;
        for (const ENode* c : n->children) a.push_back(eval(c));
        // Spreads a 1 x 1 value over the other operand's shape, needed for the scalar element sum
        // that leads the n-ary product.
        auto bcast = [](const Mat& s, const Mat& like) {
            return s.size() == 1 ? Mat::Constant(like.rows(), like.cols(), s(0, 0)) : s;
        };
        switch (n->exprOP) {
            case kOpParen: return a[0];
            case kOpNeg: return -a[0];
            case kOpTranspose: return a[0].transpose();
            case kOpAdd: return a[0] + a[1];
            case kOpSub: return a[0] - a[1];
            case kOpSum: return a[0] + a[1] + a[2];
            case kOpDiv: return a[0] / a[1](0, 0);
            case kOpElemMul: return a[0].cwiseProduct(a[1]);
            case kOpElemMulN: return bcast(a[0], a[1]).cwiseProduct(a[1]).cwiseProduct(a[2]);
            case kOpSumAll: return Mat::Constant(1, 1, a[0].sum());
            case kOpMatMul: return a[0] * a[1];
            case kOpGeZero: return (a[0].array() >= 0).cast<double>().matrix();
            // With a single child, equality is a comparison with 0, which is how the sweep builds
            // it.
            case kOpEq: return (a[0].array() == 0).cast<double>().matrix();
        }
        // An operator added to tree() without a rule here ends in a test failure.
        ADD_FAILURE() << "no evaluation for operator " << n->exprOP;
        return Mat();
    }

    std::mt19937 rng{20261216};
    std::uniform_real_distribution<double> unit{0.0, 1.0};
    // The chosen value of each variable, keyed by node address and laid out as (row, column).
    std::map<const ENode*, Mat> point;
    int serial = 0;
};

TEST_F(BoundsProperty, EveryValueAtAPointOfTheBoxLiesInsideTheInterval) {
    for (int trial = 0; trial < 300; ++trial) {
        // Must come before the variables and the tree are made, since both add their points while
        // being built.
        point.clear();
        const std::vector<ENode*> leaves = {randomVar("x" + std::to_string(trial)),
                                            randomVar("y" + std::to_string(trial))};
        // Depth runs from 1 to 4, so the root is an operator node and reading its exprOP below
        // makes sense. A variable may occur several times, which widens the interval: x - x over
        // [1, 4] gives [-3, 3] though its value is 0. The test therefore asks for containment, not
        // tightness.
        ENode* root = tree(1 + trial % 4, leaves);
        // Every third trial ends in a comparison: even ones such as 0 and 6 test equality with 0,
        // odd ones such as 3 and 9 test >= 0.
        if (trial % 3 == 0) root = op(trial % 2 ? kOpGeZero : kOpEq, {root});
        const Mat v = eval(root);
        const IntervalBounds I = of(root);
        ASSERT_TRUE(I.isValid()) << "trial " << trial;
        const bool truth = root->exprOP == kOpGeZero || root->exprOP == kOpEq;
        // Only a comparison may have crossed ends; for any other root they would mean the rule
        // lost the value.
        ASSERT_FALSE(isEmptyInterval(I) && !truth) << trial;
        for (int c = 0; c < v.cols(); ++c)
            for (int r = 0; r < v.rows(); ++r) {
                const double lo = lowerAt(I, r, c), hi = upperAt(I, r, c);
                if (truth) {
                    // [1, 1] always holds, [1, 0] never, [0, 1] either way.
                    if (lo == 1 && hi == 1) { EXPECT_EQ(v(r, c), 1.0) << "trial " << trial; }
                    if (lo == 1 && hi == 0) { EXPECT_EQ(v(r, c), 0.0) << "trial " << trial; }
                    // Truth marks are not ranges, as [1, 0] encloses nothing, so the containment
                    // check below does not apply to them.
                    continue;
                }
                // eval and the interval rules may round in different orders, so the ends get a
                // relative margin: about 1e-7 for a value of 100 and never less than 1e-9.
                const double slack = 1e-9 * (1 + std::fabs(v(r, c)));
                EXPECT_LE(lo, v(r, c) + slack) << "trial " << trial << " at (" << r << ", " << c << ")";
                EXPECT_GE(hi, v(r, c) - slack) << "trial " << trial << " at (" << r << ", " << c << ")";
            }
    }
}

}  // namespace
