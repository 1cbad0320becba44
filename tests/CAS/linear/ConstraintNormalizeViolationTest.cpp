// Every rewrite of a constraint keeps its meaning: the violation at random
// points is the same before and after (scaled by |x| for scale), over a
// table of constraints on vector and matrix variables with matrix
// coefficients, offsets, and one- and two-sided bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "CAS/ScalarValue.h"
#include "CAS/linear/Constraint.h"
#include "CAS/linear/LinearCoefTable.h"
#include "LinearTestSupport.h"
#include "runtime/Exception.h"

namespace {

using kp::Constraint;
using kp::Linear;
using kp::LinTerm;
using kp::Memory;
using kp::ValuePtr;
using kp::Var;
using kp::lintest::dense;
using kp::lintest::denseOf;

// Marks a missing side. In violationAt no finite value lies beyond it, so that side adds 0 to the
// violation.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kDot = kp::kTermDotProduct;
constexpr int kInner = kp::kTermInnerProduct;

ValuePtr num(double v) { return kp::makeCheckedScalarValue(v); }

// The variables of the table and values for them.
struct Space {
    Memory ym{"y", 1};
    Memory xm{"x", 3};
    Memory zm{"z", 2};
    Memory Xm{"X", 4};
    // The Vars are built from the Memory members above, and members are initialised in declaration
    // order, so the blocks have to stay declared first.
    Var y{ym};
    Var x{xm};
    Var z{zm};
    Var X{Xm, 2, 2};

    // The four blocks take consecutive seeds, so a point uses up seed to seed + 3. The sweep steps
    // its seeds by 100 (7 to 10, then 107 to 110), which keeps the seeds of different points
    // apart.
    kp::lintest::Values point(unsigned seed) const {
        kp::lintest::Values p;
        p[ym.key] = kp::lintest::randomValues(1, seed);
        p[xm.key] = kp::lintest::randomValues(3, seed + 1);
        p[zm.key] = kp::lintest::randomValues(2, seed + 2);
        p[Xm.key] = kp::lintest::randomValues(4, seed + 3);
        return p;
    }
};

struct Case {
    const char* name;
    // Builds the constraint on the Space it is handed. The table outlives a single test while the
    // variables belong to that test's fixture, so a case cannot hold finished constraints.
    std::function<Constraint(const Space&)> make;
    // split answers with the transposed constraint.
    bool splitTransposes = false;
};

// The constant is set on the form directly and stays there, which leaves work for normalize and
// the other rewrites to do.
Linear formOf(std::vector<LinTerm> terms, double constant = 0.0) {
    Linear f(std::move(terms));
    f.constant = constant;
    return f;
}

const std::vector<Case>& cases() {
    // Built once, on the first call, and shared by the tests. That works because the lambdas
    // capture nothing and get their variables as an argument.
    static const std::vector<Case> table = {
        {"matrix times vector plus offset, ranged",
         [](const Space& s) {
             // A 3 x 3 matrix times x gives three rows, and the scalar bounds hold for each of
             // them. Without the offset the same constraint has bounds -1 - 1.5 = -2.5 and 2 - 1.5
             // = 0.5.
             return Constraint(num(-1.0), formOf({LinTerm(1.0, dense(3, 3, 1), s.x)}, 1.5), num(2.0));
         }},
        {"element-wise and product terms, vector upper bound",
         [](const Space& s) {
             return Constraint(num(-kInf),
                               formOf({LinTerm(1.0, dense(3, 1, 2), kDot, s.x, 0, nullptr),
                                       LinTerm(2.0, dense(3, 2, 3), s.z)}),
                               denseOf(3, 1, {0.5, -0.2, 1.0}));
         }},
        {"right product, matrix lower bound",
         [](const Space& s) {
             // The factor stands to the right of X. Since (X B)^T = B^T X^T, the transposed
             // constraint has an ordinary left product, which is why this case sets
             // splitTransposes.
             return Constraint(dense(2, 2, 4), formOf({LinTerm(1.0, nullptr, 0, s.X, 0, dense(2, 2, 5))}),
                               num(kInf));
         },
         true},
        {"right product beside a plain matrix variable with an offset",
         [](const Space& s) {
             return Constraint(num(-0.5),
                               formOf({LinTerm(1.0, nullptr, 0, s.X, 0, dense(2, 2, 6)), LinTerm(-1.0, s.X)}, 0.25),
                               denseOf(2, 2, {1.0, 0.5, 2.0, 1.5}));
         },
         true},
        {"matrix products on a matrix variable, matrix bounds on both sides",
         [](const Space& s) {
             // denseOf lists elements column by column, so the intervals are [-1, 1], [-0.5, 0.5],
             // [0, 2] and [-2, 0]. They all differ, so a rewrite that permutes bounds against form
             // elements shows up in the violation.
             return Constraint(denseOf(2, 2, {-1, -0.5, 0, -2}),
                               formOf({LinTerm(1.0, dense(2, 2, 8), s.X), LinTerm(0.5, s.X)}),
                               denseOf(2, 2, {1, 0.5, 2, 0}));
         }},
        {"wide element-wise product beside a right product",
         [](const Space& s) {
             // Transposing would turn the right product into a left one, but the element-wise
             // product would stay element-wise. The split is therefore expected in the original
             // element order, with splitTransposes left false.
             return Constraint(dense(2, 2, 9),
                               formOf({LinTerm(1.0, dense(2, 2, 10), kDot, s.X, 0, nullptr),
                                       LinTerm(1.0, nullptr, 0, s.X, 0, dense(2, 2, 11))}),
                               num(2.5));
         }},
        {"sandwich product with a constant matrix offset",
         [](const Space& s) {
             // The transpose of A X B is B^T X^T A^T, again with factors on both sides, so
             // transposing alone does not reduce this term. The second term has no variable and
             // acts as an offset that differs per element.
             return Constraint(num(-1.0),
                               formOf({LinTerm(1.0, dense(2, 2, 12), 0, s.X, 0, dense(2, 2, 13)),
                                       LinTerm(1.0, dense(2, 2, 14))}),
                               num(1.0));
         }},
        {"inner product and a scalar, ranged scalar",
         [](const Space& s) {
             // The inner product sums over the elements of X to one number, so it can stand beside
             // the scalar 2 y.
             return Constraint(num(-1.5), formOf({LinTerm(1.0, dense(2, 2, 15), kInner, s.X, 0, nullptr),
                                                  LinTerm(2.0, s.y)}, -0.1),
                               num(1.0));
         }},
        {"row times vector with an offset, upper bound only",
         [](const Space& s) {
             return Constraint(num(-kInf), formOf({LinTerm(1.0, dense(1, 3, 16), s.x), LinTerm(-1.0, s.y)}, 0.7),
                               num(0.2));
         }},
        {"scalar equality with one shared bound",
         [](const Space& s) {
             // Both sides hold the same object, not two equal ones. A rewrite that shifted the
             // bound in place once per side would move it twice.
             const ValuePtr b = num(0.3);
             return Constraint(b, formOf({LinTerm(1.0, dense(1, 2, 17), s.z), LinTerm(1.5, s.y)}), b);
         }},
    };
    return table;
}

// The violation of k at a point, recomputed from the form's value by plain
// loops: per element (column-major) the distance to [lo, hi], 0 inside.
std::vector<double> violationAt(const Constraint& k, const kp::lintest::Values& p) {
    // Form and bounds are indexed over the constraint's own shape, k.rows() x k.cols(). A 1 x 1
    // form or bound is relied on to answer for every element of that shape.
    const kp::lintest::Mat v = kp::lintest::evalForm(k.form, p);
    const kp::lintest::Mat lo = kp::lintest::ofValue(*k.lo), hi = kp::lintest::ofValue(*k.hi);
    const int R = k.rows(), C = k.cols();
    std::vector<double> out;
    for (int c = 0; c < C; ++c)
        for (int r = 0; r < R; ++r) {
            // With bounds [-1, 2], e = 3.5 gives 1.5, e = -1.25 gives 0.25 and e = 0 gives 0. The
            // result is never negative, so sweep can tell violated from satisfied elements by w >
            // 0.
            const double e = v(r, c), l = lo(r, c), u = hi(r, c);
            out.push_back(l > e ? l - e : (e > u ? e - u : 0.0));
        }
    return out;
}

// Element (r, c) of an R x C original is element (c, r) of the transpose.
std::vector<double> transposedOrder(const std::vector<double>& v, int R, int C) {
    // R and C describe the shape that v is laid out in, not the shape of the result. For R = 2 and
    // C = 3, element (1, 0) sits at index 1 of v and moves to index 0 + 1 * 3 = 3.
    std::vector<double> out(v.size());
    for (int c = 0; c < C; ++c)
        for (int r = 0; r < R; ++r) out[static_cast<std::size_t>(c + r * C)] = v[static_cast<std::size_t>(r + c * R)];
    return out;
}

void expectSameViolation(const std::vector<double>& got, const std::vector<double>& want, double factor,
                         const std::string& what) {
    // A fatal failure leaves just this helper, so the caller goes on with its next point. Stopping
    // here also keeps the loop below from reading past the end of got.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t k = 0; k < want.size(); ++k)
        EXPECT_NEAR(got[k], factor * want[k], 1e-9 * (1.0 + std::abs(factor * want[k]))) << what << " element " << k;
}

class ConstraintRewriteViolation : public ::testing::Test {
protected:
    // A fresh Space per test, while the case table is shared. The constraints are made from this
    // one, so the memory keys of the form and of the point agree.
    Space space;
    static constexpr unsigned kPoints = 6;

    // For every case and point: the rewrite's violation against the
    // original's, in the original's element order.
    void sweep(const char* op, const std::function<std::vector<double>(const Case&, const Constraint&,
                                                                       const kp::lintest::Values&, double&)>& rewritten) {
        for (const Case& c : cases()) {
            // Kept const and reused for all points of the case. The rewrites that change a
            // constraint in place work on a copy.
            const Constraint original = c.make(space);
            bool anyViolated = false, anySatisfied = false;
            for (unsigned i = 0; i < kPoints; ++i) {
                const kp::lintest::Values p = space.point(100 * i + 7);
                const std::vector<double> want = violationAt(original, p);
                // The conditional picks which of the two flags to set. The flags gather over all
                // points, so a case needs one violated and one satisfied element somewhere, not at
                // every point.
                for (double w : want) (w > 0 ? anyViolated : anySatisfied) = true;
                // The callback may overwrite this through its reference argument. It is read after
                // the call, so a callback that leaves it alone asks for an unchanged violation.
                double factor = 1.0;
                std::vector<double> got;
                // A raised library exception is turned into a failure naming the operation, the
                // case and the place, and the sweep continues with the next point instead of
                // ending the test.
                try {
                    got = rewritten(c, original, p, factor);
                } catch (const util::MyException& e) {
                    ADD_FAILURE() << op << ": " << c.name << " raised at " << e.location();
                    continue;
                }
                expectSameViolation(got, want, factor, std::string(op) + ": " + c.name);
            }
            // A sweep that only sees one side of the bounds would miss a
            // lost or shifted bound.
            EXPECT_TRUE(anyViolated) << c.name;
            // A random point practically never meets an equality exactly, so satisfied elements
            // are demanded of the other cases only.
            if (!original.isEquality()) {
                EXPECT_TRUE(anySatisfied) << c.name;
            }
        }
    }
};

TEST_F(ConstraintRewriteViolation, NormalizeKeepsTheViolationAtEveryPoint) {
    sweep("normalize", [](const Case&, const Constraint& k, const kp::lintest::Values& p, double&) {
        Constraint n(k);
        // normalize may change form and bounds together, so the comparison reads both from n, with
        // the form evaluated at the same point.
        n.normalize();
        return violationAt(n, p);
    });
}

TEST_F(ConstraintRewriteViolation, VectorizeKeepsTheViolationInElementOrder) {
    sweep("vectorize", [](const Case&, const Constraint& k, const kp::lintest::Values& p, double&) {
        Constraint n(k);
        // The column has R * C rows in column-major order, the order in which violationAt lists a
        // matrix. The two lists can therefore be compared without reordering.
        n.vectorize();
        EXPECT_EQ(n.cols(), 1);
        return violationAt(n, p);
    });
}

// The column of a form read element by element is the very form the table
// road builds: the form's table with element (r, c) moved to row
// r + R * c, zeros dropped, rebuilt.  Over the table's forms and a few more
// that sum to zero, carry a NaN or read a transposed view.
TEST_F(ConstraintRewriteViolation, VectorizeGivesTheFormOfTheMovedTable) {
    auto throughTheTable = [](const Linear& f) {
        kp::LinearCoefTable table = f.toTriplets();
        // Saved before the shape changes, because the entry moves and the new row count both need
        // the old height.
        const int R = table.rows;
        for (kp::LinearCoefEntry& e : table.entries) {
            // The row has to be computed before the column is cleared. With R = 2, the entry at
            // (1, 1) goes to row 1 + 2 * 1 = 3.
            e.row += R * e.col;
            e.col = 0;
        }
        // Uses the old column count, so it must come before cols is set to 1. A 2 x 2 table
        // becomes 4 x 1.
        table.rows = R * table.cols;
        table.cols = 1;
        table.normalize();
        return kp::linearFromTriplets(table);
    };
    std::vector<std::pair<std::string, Linear>> forms;
    for (const Case& c : cases()) forms.emplace_back(c.name, c.make(space).form);
    // The term is copied from X and then flipped in place, so space.X itself stays as it is for
    // the other forms.
    LinTerm transposed(1.0, space.X);
    transposed.transpose();
    forms.emplace_back("cancelling terms", formOf({LinTerm(1.0, space.X), LinTerm(-1.0, space.X),
                                                   LinTerm(2.0, dense(2, 2, 20), kDot, space.X, 0, nullptr)}));
    forms.emplace_back("a NaN weight and a constant",
                       formOf({LinTerm(1.0, denseOf(2, 2, {1.0, std::nan(""), 0.0, 2.0}), kDot, space.X, 0, nullptr),
                               LinTerm(1.0, dense(2, 2, 21))},
                              0.5));
    forms.emplace_back("transposed view beside a product",
                       formOf({transposed, LinTerm(1.0, dense(2, 2, 22), space.X)}, -1.0));
    for (const auto& [name, f] : forms) {
        SCOPED_TRACE(name);
        const Linear column = f.vectorize();
        EXPECT_EQ(column.cols(), 1);
        // In a one-column form every entry already has column 0 and nothing would move, so
        // checking the width is enough.
        if (f.cols() == 1) continue;
        kp::lintest::expectSameForm(column, throughTheTable(f));
    }
}

TEST_F(ConstraintRewriteViolation, SplitGivesOneConstraintOfMatrixProductsWithTheSameViolation) {
    sweep("split", [](const Case& c, const Constraint& k, const kp::lintest::Values& p, double&) {
        const std::vector<Constraint> parts = k.split();
        EXPECT_EQ(parts.size(), 1u) << c.name;
        // Guards the parts[0] below. The empty result then fails the size check in
        // expectSameViolation, so the case is still reported with its name.
        if (parts.empty()) return std::vector<double>{};
        EXPECT_LE(parts[0].form.kindSummary(), 1) << c.name;
        const std::vector<double> v = violationAt(parts[0], p);
        // The transpose is k.cols() x k.rows(), whether or not it was also
        // laid out as one column.
        return c.splitTransposes ? transposedOrder(v, k.cols(), k.rows()) : v;
    });
}

TEST_F(ConstraintRewriteViolation, TransposedHasTheViolationOfTheTransposedElements) {
    sweep("transposed", [](const Case&, const Constraint& k, const kp::lintest::Values& p, double&) {
        // t has k.cols() rows and k.rows() columns, and its violation is listed in that shape.
        // Passing the swapped sizes to transposedOrder brings the list back to the order of k.
        const Constraint t = k.transposed();
        return transposedOrder(violationAt(t, p), k.cols(), k.rows());
    });
}

TEST_F(ConstraintRewriteViolation, ScalarConstraintsCarryOneElementOfTheViolationEach) {
    sweep("toScalarConstraints", [](const Case&, const Constraint& k, const kp::lintest::Values& p, double&) {
        std::vector<double> out;
        // The scalar constraints have to come in column-major order, since their values are simply
        // joined: (0, 0), (1, 0), (0, 1), (1, 1) for a 2 x 2 constraint.
        for (const Constraint& e : k.toScalarConstraints()) {
            const std::vector<double> v = violationAt(e, p);
            EXPECT_EQ(v.size(), 1u);
            out.insert(out.end(), v.begin(), v.end());
        }
        return out;
    });
}

TEST_F(ConstraintRewriteViolation, ScalingMultipliesTheViolationByTheFactorsMagnitude) {
    // Negative factors also swap the sides. Scaling -1 <= e <= 2 by -2 gives the range [-4, 2]; e
    // = 3 was 1 too high and becomes -6, which is 2 too low, so the violation doubles.
    for (double x : {-2.0, -1.0, 0.5, 3.0}) {
        sweep("scale", [x](const Case&, const Constraint& k, const kp::lintest::Values& p, double& factor) {
            Constraint n(k);
            n.scale(x);
            factor = std::abs(x);
            return violationAt(n, p);
        });
    }
}

TEST_F(ConstraintRewriteViolation, MovingFixedElementsKeepsTheViolationAtPointsWithThoseValues) {
    // The scalar cases, with y and x[1] fixed at the point's own values.
    sweep("moveConstantToBounds", [this](const Case& c, const Constraint& k, const kp::lintest::Values& p, double&) {
        // Constraints with more than one element are not rewritten here. Their own violation is
        // returned, so the sweep passes over them.
        if (k.rows() != 1 || k.cols() != 1) return violationAt(k, p);
        kp::FixedValueMap fixed;
        // The fixed values must be those of the point, or the bounds would shift by a different
        // amount than the form loses. For 2 y - 0.1 + (rest) in [-1.5, 1] and y = 0.5, the rest
        // has to lie in [-2.4, 0.1].
        fixed[space.ym][0] = p.at(space.ym.key)[0];
        fixed[space.xm][1] = p.at(space.xm.key)[1];
        Constraint n(k);
        n.normalize();
        const bool ok = n.moveConstantToBounds(fixed);
        EXPECT_TRUE(ok) << c.name;
        return violationAt(n, p);
    });
}

}  // namespace

namespace {

// The library's own violation (Constraint::violation) covers every term
// kind: right products, sandwiches, element-wise and inner products
// included, with nothing written outside the constraint's elements.
TEST_F(ConstraintRewriteViolation, TheLibraryViolationAgreesWithThePlainLoopsForEveryTermKind) {
    const Memory blocks[] = {space.ym, space.xm, space.zm, space.Xm};
    for (const Case& c : cases()) {
        const Constraint k = c.make(space);
        for (unsigned i = 0; i < kPoints; ++i) {
            const kp::lintest::Values p = space.point(100 * i + 7);
            kp::ScalarValueMap scalars;
            kp::VectorValueMap vectors;
            for (const Memory& m : blocks) {
                const std::vector<double>& v = p.at(m.key);
                // One-element blocks belong in the scalar map and longer ones in the vector map;
                // violation looks a variable up in the map that fits its block's size. Here y goes
                // to the first map and x, z and X to the second.
                if (m.size == 1)
                    scalars[m] = v[0];
                else
                    vectors[m] = v;
            }
            // Comparing the sizes first also catches a result with too many or too few elements.
            expectSameViolation(k.violation(scalars, vectors), violationAt(k, p), 1.0, c.name);
        }
    }
}

}  // namespace
