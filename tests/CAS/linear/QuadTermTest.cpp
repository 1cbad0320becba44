// Quadratic terms, products of forms and their expansion, and the export of
// Q entries, checked against 1/2 z^T P z recomputed from the data.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>

#include "CAS/ScalarValue.h"
#include "CAS/linear/QuadTerm.h"
#include "LinearTestSupport.h"

namespace {

using kp::IndexRangeList;
using kp::Linear;
using kp::LinearProduct;
using kp::Memory;
using kp::MemoryRanges;
using kp::QuadTerm;
using kp::Var;
using kp::lintest::denseOf;

using Triplet = std::tuple<int, int, double>;

// Zips the three parallel arrays filled by appendQTriplets into one list, keeping emission order
// and any duplicate positions, so a test can compare the exact sequence or sum it as it needs.
std::vector<Triplet> export_(const QuadTerm& t, const std::vector<MemoryRanges>& layout) {
    std::vector<int> r, c;
    std::vector<double> v;
    t.appendQTriplets(layout, r, c, v);
    std::vector<Triplet> out;
    for (std::size_t k = 0; k < v.size(); ++k) out.emplace_back(r[k], c[k], v[k]);
    return out;
}

class QuadTerms : public ::testing::Test {
protected:
    Memory zm{"z", 6};
    // The layout is one block holding all six elements of z in order, so an exported row or column
    // number equals the storage index and can index a plain vector of z values directly.
    std::vector<MemoryRanges> layout{{zm, IndexRangeList{{0, 6}}}};
    Var at(std::uint64_t b, std::uint64_t e) const { return Var(zm, IndexRangeList{{b, e}}); }
};

TEST_F(QuadTerms, AConstantScalarCoefficientBecomesTheScale) {
    // A 1 x 1 constant is folded into scale and leaves coefficient null, while a matrix is kept as
    // the coefficient with scale 1. Code reading a term therefore has to combine both fields.
    const QuadTerm s(at(0, 1), kp::makeCheckedScalarValue(3.5), at(1, 2));
    EXPECT_EQ(s.scale, 3.5);
    EXPECT_FALSE(s.coefficient);
    const QuadTerm m(at(0, 2), denseOf(2, 2, {1, 0, 2, 4}), at(2, 4));
    EXPECT_EQ(m.scale, 1.0);
    ASSERT_TRUE(m.coefficient);
    EXPECT_EQ(m.coefficient->rows, 2);
}

TEST_F(QuadTerms, EntriesWithoutCoefficientSplitOffDiagonalPairs) {
    struct Case {
        const char* name;
        std::uint64_t xb, xe, yb, ye;
        double scale;
        std::vector<Triplet> want;
    };
    // A term stands for 1/2 * scale * x^T y. On the diagonal the scale is exported whole, so 2
    // gives (4, 4, 2). Off the diagonal it is shared by two mirrored entries: (0, 2, 1) and (2, 0,
    // 1) give 1/2 * (1 + 1) * z0 * z2 = z0 * z2, the same as 1/2 * 2 * z0 * z2.
    const Case cases[] = {
        {"diagonal", 4, 6, 4, 6, 2.0, {{4, 4, 2.0}, {5, 5, 2.0}}},
        {"offDiagonal", 0, 2, 2, 4, 2.0, {{0, 2, 1.0}, {2, 0, 1.0}, {1, 3, 1.0}, {3, 1, 1.0}}},
    };
    for (const Case& c : cases) EXPECT_EQ(export_(QuadTerm(c.scale, at(c.xb, c.xe), at(c.yb, c.ye)), layout), c.want) << c.name;
}

TEST_F(QuadTerms, EntriesOfACoefficientFollowItsTriplets) {
    const QuadTerm t(at(0, 2), denseOf(2, 2, {1, 0, 2, 4}), at(0, 2));
    // Summing into a map makes the check independent of emission order and of repeated positions.
    // The coefficient's single off-diagonal 2 is shared as 1 and 1, while the diagonal 1 and 4
    // stay whole.
    std::map<std::pair<int, int>, double> got;
    for (auto [r, c, v] : export_(t, layout)) got[{r, c}] += v;
    const std::map<std::pair<int, int>, double> want{{{0, 0}, 1.0}, {{0, 1}, 1.0}, {{1, 0}, 1.0}, {{1, 1}, 4.0}};
    EXPECT_EQ(got, want);
}

TEST_F(QuadTerms, ExportedEntriesReproduceTheTermsValue) {
    // 1/2 z^T P z == x^T C y for a rectangular C between disjoint blocks.
    const std::vector<double> z{0.5, -1.0, 2.0, 1.5, -0.75, 3.0};
    const auto C = denseOf(2, 3, {1, -2, 0.5, 3, 4, 1});
    QuadTerm t(at(0, 2), C, at(3, 6));
    // With scale 2 the leading 1/2 cancels, which is why the expected sum below carries no factor.
    t.scale = 2.0;  // as an expansion leaves it
    double half = 0.0;
    for (auto [r, c, v] : export_(t, layout)) half += 0.5 * z[static_cast<std::size_t>(r)] * v * z[static_cast<std::size_t>(c)];
    double want = 0.0;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) want += z[static_cast<std::size_t>(i)] * C->at(i, j) * z[static_cast<std::size_t>(3 + j)];
    EXPECT_NEAR(half, want, 1e-12);
}

TEST_F(QuadTerms, AVariableOutsideTheListRaisesInsteadOfIndexMinusOne) {
    Memory other{"w", 2};
    // The memory w does not occur in the layout, so its elements have no column number to export.
    EXPECT_THROW((void)export_(QuadTerm(1.0, Var(other), Var(other)), layout), std::out_of_range);
    EXPECT_THROW((void)export_(QuadTerm(1.0, at(0, 3), at(4, 6)), layout), std::out_of_range)
        << "y shorter than x";
}

TEST(QuadCoefShape, MatchesOnlyConsistentShapes) {
    struct Case {
        std::vector<int> x, c, y;
        bool want;
    };
    // Both variables must have the same rank, 1 or 2, and the coefficient must have rank 2. The
    // last dimension of x has to equal the first of c, and the last of c the first of y: {2, 3},
    // {3, 4}, {4, 1} fits because 3 = 3 and 4 = 4.
    const Case cases[] = {
        {{3}, {3, 2}, {2}, true},    {{3}, {2, 3}, {2}, false}, {{2, 3}, {3, 4}, {4, 1}, true},
        {{2, 3}, {2, 4}, {4, 1}, false}, {{}, {1, 1}, {1}, false}, {{3}, {}, {3}, false},
        {{3}, {3, 2}, {2, 1}, false}, {{1, 2, 3}, {1, 1}, {1}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(kp::quadCoefShapeMatches(c.x, c.c, c.y), c.want);
}

TEST(FirstNonzeroOrClear, FindsTheFirstNonzeroOrEmptiesTheLinearPart) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<double> q;
        std::size_t want;
        bool emptied;
    };
    // When no entry is nonzero the result is the original length, as with 3 for three zeros, and q
    // is emptied. Negative zero counts as zero, but NaN counts as nonzero, so a NaN is found at
    // index 1 and is not cleared away.
    const Case cases[] = {{{0, -0.0, 0}, 3, true}, {{0, 0, 2}, 2, false}, {{0, nan, 0}, 1, false}, {{}, 0, true}};
    for (const Case& c : cases) {
        kp::QuadParts p;
        p.q = c.q;
        // Reserving after the assignment gives q a known capacity of at least 8, so the check
        // below can tell clearing from releasing the buffer.
        p.q.reserve(8);
        EXPECT_EQ(kp::firstNonzeroOrClear(p), c.want);
        EXPECT_EQ(p.q.empty(), c.emptied);
        if (c.emptied) {
            EXPECT_GE(p.q.capacity(), 8u) << "capacity kept";
        } else {
            EXPECT_EQ(p.q.size(), c.q.size());
        }
    }
}

class ProductExpansion : public ::testing::Test {
protected:
    Memory xm{"x", 1}, ym{"y", 1}, wm{"w", 1};
    Var x{xm}, y{ym}, w{wm};

    // Adds up the scalar coefficients of the terms on v, so the result is the same whether or not
    // like terms were merged, and 0 when v does not occur.
    static double coefOn(const Linear& f, const Var& v) {
        double s = 0.0;
        for (const kp::LinTerm& t : f.terms)
            if (t.var == v) s += t.scalarCoef();
        return s;
    }
};

TEST_F(ProductExpansion, ScalingByZeroEmptiesTheFormsAndByMinusOneFlipsTheFactor) {
    LinearProduct p;
    p.factor = 2.0;
    p.left = Linear(x);
    p.right = Linear(y);
    p.linear = Linear(w);
    // A nonzero scale touches only the factor, 2 * -1 = -2, and the left form keeps its term.
    // Scaling by 0 instead drops the terms of all three forms.
    p.scale(-1.0);
    EXPECT_EQ(p.factor, -2.0);
    EXPECT_EQ(p.left.terms.size(), 1u);
    p.scale(0.0);
    EXPECT_TRUE(p.left.terms.empty() && p.right.terms.empty() && p.linear.terms.empty());
}

TEST_F(ProductExpansion, ProductOfTwoAffineScalarsExpands) {
    LinearProduct p;
    p.left = Linear(x);
    p.left.constant = 1.0;
    p.right = Linear(y);
    p.right.constant = 2.0;
    // (x + 1)(y + 2) = x y + 2 x + y + 2. The quadratic term has scale 2 rather than 1 because its
    // value carries the factor 1/2.
    const kp::QuadExpansion e = kp::expandLinearProduct(p);
    ASSERT_EQ(e.terms.size(), 1u);
    EXPECT_EQ(e.terms[0].scale, 2.0);
    EXPECT_FALSE(e.terms[0].coefficient);
    EXPECT_TRUE(e.terms[0].x == x);
    EXPECT_TRUE(e.terms[0].y == y);
    EXPECT_EQ(coefOn(e.linear, x), 2.0);
    EXPECT_EQ(coefOn(e.linear, y), 1.0);
    EXPECT_EQ(e.linear.constant, 2.0);
}

TEST_F(ProductExpansion, ExpansionMatchesTheProductAtAPoint) {
    // factor * ((a^T x + 1) * (b^T y - 3) + 2 w) with column blocks.
    Memory vm{"v", 5};
    const Var xv(vm, IndexRangeList{{0, 2}}), yv(vm, IndexRangeList{{2, 4}}), wv(vm, IndexRangeList{{4, 5}});
    LinearProduct p;
    p.factor = 1.5;
    p.left.terms.emplace_back(1.0, denseOf(1, 2, {2, -1}), xv);
    p.left.constant = 1.0;
    p.right.terms.emplace_back(1.0, denseOf(1, 2, {0.5, 3}), yv);
    p.right.constant = -3.0;
    p.linear.addVarTerm(2.0, wv);
    const kp::QuadExpansion e = kp::expandLinearProduct(p);
    const std::vector<double> z{0.25, -1.0, 2.0, 0.5, 4.0};
    // At this point f = 2.5, g = -0.5 and h = 8, so the whole product is 1.5 * (-1.25 + 8) =
    // 10.125. The quadratic part supplies 5.625 and the affine part 4.5.
    const double f = 2 * z[0] - z[1] + 1, g = 0.5 * z[2] + 3 * z[3] - 3, h = 2 * z[4];
    std::vector<MemoryRanges> layout{{vm, IndexRangeList{{0, 5}}}};
    double quad = 0.0;
    for (const QuadTerm& t : e.terms)
        for (auto [r, c, v] : export_(t, layout)) quad += 0.5 * z[static_cast<std::size_t>(r)] * v * z[static_cast<std::size_t>(c)];
    const double lin = kp::lintest::evalForm(e.linear, {{vm.key, z}}).a[0];
    EXPECT_NEAR(quad + lin, 1.5 * (f * g + h), 1e-12);
}

TEST_F(ProductExpansion, AZeroLeftFormLeavesOnlyTheScaledAffinePart) {
    LinearProduct p;
    p.factor = 2.0;
    p.right = Linear(y);
    p.linear.addVarTerm(3.0, w);
    // The left form has no terms and no constant, so the product vanishes whatever the right form
    // holds, and 2 * 3 w = 6 w remains.
    const kp::QuadExpansion e = kp::expandLinearProduct(p);
    EXPECT_TRUE(e.terms.empty());
    EXPECT_EQ(coefOn(e.linear, w), 6.0);
    // With the affine part gone too, the expansion must be the zero form and not keep a term with
    // coefficient 0.
    p.linear = Linear();
    const kp::QuadExpansion none = kp::expandLinearProduct(p);
    EXPECT_TRUE(none.terms.empty());
    EXPECT_TRUE(none.linear.terms.empty());
    EXPECT_EQ(none.linear.constant, 0.0);
}

}  // namespace
