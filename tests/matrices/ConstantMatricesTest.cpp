// Zero, constant-vector and one-value matrices: closed-form slots, printing,
// and products that do not read y when b is 0.
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "CAS/IdAble.h"
#include "matrices/ConsVec.h"
#include "matrices/Dense.h"
#include "matrices/OneValueMatrix.h"
#include "matrices/ScaleMatrix.h"
#include "matrices/ZeroMat.h"
#include "MatrixTestSupport.h"

namespace {

std::string dumped(const trelm::Matrix& m) {
    std::ostringstream os;
    m.dump(os, nullptr);
    return os.str();
}

TEST(ConstantMatrices, PrintTheirOwnForms) {
    // The shape suffix appears only when the matrix is larger than 1x1; a single element prints as
    // a bare number.
    EXPECT_EQ(dumped(*trelm::makeConsVec(2, 3)), "2@[3*1]");
    EXPECT_EQ(dumped(*trelm::makeConsVec(2, 1)), "2");
    EXPECT_EQ(dumped(trelm::OneValueMatrix(1.5, 2, 3)), "all(1.5)@[2 * 3]");
    EXPECT_EQ(dumped(trelm::OneValueMatrix(1.5, 1, 1)), "1.5");
    EXPECT_EQ(dumped(trelm::ZeroMat(2, 3)), "zero(2,3)");
    kp::DumpOptions shortForm{true};
    std::ostringstream os;
    trelm::ZeroMat(2, 3).dump(os, &shortForm);  // the options are not read
    EXPECT_EQ(os.str(), "zero(2,3)");
}

TEST(ConstantMatrices, ZeroFactorProductsOverwriteANaNTarget) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::string name;
        trelm::MatrixPtr m;
    };
    const Case cases[] = {{"zero", trelm::makeZeroMat(3, 2)},
                          {"consvec", trelm::makeConsVec(2.0, 3)},
                          {"onevalue", std::make_shared<trelm::OneValueMatrix>(0.5, 3, 2)}};
    for (const Case& c : cases) {
        // Three elements are enough for both directions: the plain product reads at most 2 of
        // them, the transposed one reads 3.
        const std::vector<double> x = {1, 2, 3};
        const mtest::Ref A = mtest::refOf(*c.m);
        for (bool trans : {false, true}) {
            // The result has one element per row, or one per column when transposed.
            const int n = trans ? c.m->cols : c.m->rows;
            // 0 * NaN is NaN, so a product that merely scaled the old target by b = 0 would leave
            // NaN behind. Only a real overwrite passes.
            std::vector<double> y(n, nan);
            std::vector<float> yf(n, std::numeric_limits<float>::quiet_NaN());
            const std::vector<float> xf(x.begin(), x.end());
            if (trans) {
                c.m->multiplyTransDouble(x.data(), 1.0, 0.0, y.data(), false);
                c.m->multiplyTransFloat(xf.data(), 1.0f, 0.0f, yf.data(), false);
            } else {
                c.m->multiplyDouble(x.data(), 1.0, 0.0, y.data(), false);
                c.m->multiplyFloat(xf.data(), 1.0f, 0.0f, yf.data(), false);
            }
            const std::vector<double> want = mtest::refProduct(A, trans, x, 1.0, 0.0, y);
            // The tolerance can be 0 in both precisions because each result is a small multiple of
            // 0.5. The constant column gives 2 * 1 = 2 plain and 2 * (1 + 2 + 3) = 12 transposed.
            mtest::expectVecNear(y, want, 0, c.name);
            mtest::expectVecNear(yf, want, 0, c.name + " float");
        }
    }
}

TEST(ConstantMatrices, AFactorOfOneLeavesTheTargetUntouched) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    trelm::ZeroMat z(2, 2);
    const double x[] = {1, 1};
    std::vector<double> y = {nan, 4};
    // With b = 1 and a zero matrix there is nothing to add, so the NaN must survive and the 4 must
    // stay.
    z.multiplyDouble(x, 1.0, 1.0, y.data(), false);
    EXPECT_TRUE(std::isnan(y[0]));
    EXPECT_EQ(y[1], 4.0);
}

TEST(ZeroMat, ExportsNothingAndGrows) {
    trelm::ZeroMat z(3, 4);
    std::vector<int> cp, ri = {9};
    std::vector<double> v = {9};
    z.toCSC(cp, ri, v, 9);
    // The pointer list has cols + 1 entries, all 0 because no column holds anything. The 9 put
    // into ri beforehand must be gone, so toCSC replaces old contents.
    EXPECT_EQ(cp, (std::vector<int>{0, 0, 0, 0, 0}));
    EXPECT_TRUE(ri.empty());
    EXPECT_TRUE(z.toTriplets().values.empty());
    EXPECT_FALSE(z.isInvertible());
    z.growRows(5);
    // The request for 2 columns is below the present 4 and is ignored, while the rows grow from 3
    // to 5. The A A^T check below then sees the grown row count.
    z.growCols(2);
    EXPECT_EQ(z.rows, 5);
    EXPECT_EQ(z.cols, 4);
    EXPECT_EQ(z.gramAtA(0)->kind(), trelm::kZeroMatKind);
    EXPECT_EQ(z.gramAAt(0)->rows, 5);
    // The column would need 70000 * 70000 = 4900000000 rows, more than an int holds, so the shape
    // check must raise instead of letting the product wrap.
    mtest::expectDimRaise([] { trelm::ZeroMat(70000, 70000).vectorize(true); }, "MatrixShape:84");
}

TEST(ConsVec, CountsEveryRowAndExportsByTag) {
    auto c = trelm::makeConsVec(0.0, 5);
    EXPECT_EQ(c->nnz(), 5);
    EXPECT_EQ(c->colNnz(0), 5);
    EXPECT_EQ(c->toTriplets().rows.size(), 5u);
    auto four = trelm::makeConsVec(2.0, 4);
    std::vector<int> cp, ri;
    std::vector<double> v;
    // Tag 2 is an upper tag and keeps only positions with row <= column, which in a single column
    // leaves row 0. Tag 1 is a lower tag and keeps all 4 rows.
    four->toCSC(cp, ri, v, 2);
    EXPECT_EQ(cp, (std::vector<int>{0, 1}));
    four->toCSC(cp, ri, v, 1);
    EXPECT_EQ(cp, (std::vector<int>{0, 4}));
    four->growRows(6);
    four->growRows(3);
    // A constant column stays one column wide, so growCols has no effect here.
    four->growCols(2);
    EXPECT_EQ(four->rows, 6);
    EXPECT_EQ(four->cols, 1);
    EXPECT_EQ(four->at(5, 0), 2.0);
}

TEST(ConsVec, GramsAreAScaleAndAOneValueMatrix) {
    auto c = trelm::makeConsVec(2.0, 3);
    auto g = std::dynamic_pointer_cast<trelm::ScaleMatrix>(c->gramAtA(0));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->rows, 1);
    // A^T A of a column is 1x1: the sum of 3 squares, 3 * 2 * 2 = 12.
    EXPECT_EQ(g->factor(), 12.0);
    // Each element of A A^T is 2 * 2 = 4, so one value describes the full 3x3 result, even though
    // an upper tag is passed.
    auto h = std::dynamic_pointer_cast<trelm::OneValueMatrix>(c->gramAAt(9));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->rows, 3);
    EXPECT_EQ(h->value(), 4.0);
}

TEST(ConsVec, CloneAndVectorizeAreCopiesWithTheSameId) {
    auto c = trelm::makeConsVec(2.0, 3);
    // The counter is read after c exists, so the later comparison shows that neither clone nor
    // vectorize takes a new id.
    const std::int64_t before = kp::valueIdCounter;
    EXPECT_EQ(c->clone()->id, c->id);
    EXPECT_EQ(c->vectorize(false)->id, c->id);
    EXPECT_EQ(kp::valueIdCounter, before);
    EXPECT_TRUE(trelm::makeConsVec(3.0, 1)->isInvertible());
    EXPECT_FALSE(trelm::makeConsVec(3.0, 2)->isInvertible());
}

TEST(OneValueMatrix, ZeroValueCountsNothingButExportsEveryElement) {
    trelm::OneValueMatrix z(0.0, 2, 3);
    // Counting and exporting differ on purpose here: the counts look at the value and give 0,
    // while both exports write all 2 * 3 = 6 elements.
    EXPECT_EQ(z.nnz(), 0);
    EXPECT_EQ(z.rowNnz(0), 0);
    EXPECT_EQ(z.colNnz(0), 0);
    const trelm::MatrixTriplets t = z.toTriplets();
    EXPECT_EQ(t.rows, (std::vector<int>{0, 0, 0, 1, 1, 1}));  // row by row
    EXPECT_EQ(t.cols, (std::vector<int>{0, 1, 2, 0, 1, 2}));
    std::vector<int> cp, ri;
    std::vector<double> v;
    z.toCSC(cp, ri, v, 0);
    EXPECT_EQ(v.size(), 6u);
    // A zero value leaves no row with a nonzero, so the answer is true despite 3 columns. The 2x2
    // matrix of ones has two in each row.
    EXPECT_TRUE(z.atMostOneNonzeroPerRow());
    EXPECT_FALSE(trelm::OneValueMatrix(1.0, 2, 2).atMostOneNonzeroPerRow());
}

TEST(OneValueMatrix, GramsVectorizeAndCloneFollowTheValue) {
    trelm::OneValueMatrix m(2.0, 2, 3);
    auto aat = std::static_pointer_cast<trelm::OneValueMatrix>(m.gramAAt(0));
    auto ata = std::static_pointer_cast<trelm::OneValueMatrix>(m.gramAtA(0));
    EXPECT_EQ(aat->rows, 2);
    // Each element of A A^T sums over the 3 columns, 3 * 2 * 2 = 12. Each element of A^T A sums
    // over the 2 rows, 2 * 2 * 2 = 8.
    EXPECT_EQ(aat->value(), 12.0);
    EXPECT_EQ(ata->rows, 3);
    EXPECT_EQ(ata->value(), 8.0);
    trelm::OneValueMatrix five(5.0, 2, 3);
    auto v = std::static_pointer_cast<trelm::OneValueMatrix>(five.vectorize(true));
    EXPECT_EQ(v->rows, 6);
    EXPECT_EQ(v->value(), 5.0);
    // Unlike the constant column, whose clone keeps the id, this clone takes a new one, so ids
    // cannot be used to match a one-value matrix with its clone.
    EXPECT_NE(five.clone()->id, five.id);
    EXPECT_TRUE(trelm::OneValueMatrix(std::numeric_limits<double>::quiet_NaN(), 1, 1).isInvertible());
}

TEST(OneValueMatrix, AddToAFloatTargetUsesTheFactorInSinglePrecision) {
    trelm::OneValueMatrix m(1.0, 1, 1);
    trelm::DenseMat<float> B(1, 1);
    const double a = 0.1;
    m.addToDense(a, 1.0, B);
    // 0.1 has no exact binary form, so narrowing it to float changes it. Widening that float back
    // to double is exact, and the expected element is the narrowed factor times 1.
    EXPECT_EQ(B.storage[0], static_cast<float>(static_cast<double>(static_cast<float>(a))));
}

}  // namespace
