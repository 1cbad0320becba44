// Every matrix class through the common slot contract, checked against a
// plain column-major reference built from the class's own elements: the four
// products in both vector precisions, the Gram products, the triplet and
// compressed-column exports, addToDense, clone and vectorize.
#include <gtest/gtest.h>

#include <functional>

#include "CAS/IdAble.h"
#include "matrices/COO.h"
#include "matrices/CSC.h"
#include "matrices/ConsVec.h"
#include "matrices/Dense.h"
#include "matrices/DiagMatrix.h"
#include "matrices/OneValueMatrix.h"
#include "matrices/RowPermutationMatrix.h"
#include "matrices/ScaleMatrix.h"
#include "matrices/ZeroMat.h"
#include "MatrixTestSupport.h"
#include "ProductChecks.h"

namespace {

// One row of the table the suite runs over. The tests take the matrix and the expectations that
// differ between classes from here, so a new class is covered by adding one entry to classCases().
struct ClassCase {
    // Doubles as the test name suffix, so it must be unique and hold just letters, digits or
    // underscores; isFloat() also searches it for "Float".
    std::string name;
    // Has to build equal elements on each call, since the clone test compares a used matrix with a
    // second, fresh one.
    std::function<trelm::MatrixPtr()> make;
    mtest::YReadyRule ready;
    // Checked in both directions: false demands a different id for the clone, it does not merely
    // permit one.
    bool cloneKeepsId;
    bool gramWhole;  // the Gram products ignore the tag and return the whole matrix
};

// Both precisions start from the same doubles; for float they are narrowed before the 5 x 4 matrix
// is built.
template <class T>
trelm::MatrixPtr denseCase() {
    const std::vector<double> v = mtest::randomVector(20, 31);
    return std::make_shared<trelm::DenseMat<T>>(5, 4, std::vector<T>(v.begin(), v.end()));
}

// Triplets shape the matrix by their largest indices, so a random pattern with an empty last row
// or column would come out smaller than 5 x 4; the two grow calls settle the shape.
template <class T>
trelm::MatrixPtr cscCase() {
    const mtest::Triplets t = mtest::randomTriplets(5, 4, 0.4, 32);
    auto m = std::make_shared<trelm::sparse::VecCSC<T>>();
    m->setFromTriplets(t.r, t.c, t.v);
    m->growRows(5);
    m->growCols(4);
    return m;
}

trelm::MatrixPtr cooCase() {
    const mtest::Triplets t = mtest::randomTriplets(5, 4, 0.4, 33);
    auto m = std::make_shared<trelm::sparse::COO<double>>(t.r, t.c, t.v);
    m->growRows(5);
    m->growCols(4);
    return m;
}

const std::vector<ClassCase>& classCases() {
    static const std::vector<ClassCase> cases = {
        {"DenseFloat", denseCase<float>, {false, false}, true, false},
        {"DenseDouble", denseCase<double>, {false, false}, true, false},
        {"CSCFloat", cscCase<float>, {true, true}, true, false},
        {"CSCDouble", cscCase<double>, {true, true}, true, false},
        {"COO", cooCase, {true, true}, true, false},
        {"Zero", [] { return trelm::makeZeroMat(3, 4); }, {false, false}, true, true},
        {"ConsVec", [] { return trelm::makeConsVec(1.5, 4); }, {false, false}, true, true},
        {"OneValue", [] { return std::make_shared<trelm::OneValueMatrix>(-0.75, 3, 4); }, {false, false}, false, true},
        {"Scale", [] { return std::make_shared<trelm::ScaleMatrix>(2.5, 4); }, {false, false}, false, true},
        {"Diag", [] { return trelm::makeDiagMatrix({1, 0, -2, 3}); }, {false, false}, false, true},
        {"RowPermutation",
         [] {
             return trelm::makeRowPermutationMatrix(5, 3, {{1, 5}, {0, 0}, {2, -2}, {1, 1.5}, {0, 0.5}});
         },
         {false, true}, true, false},
    };
    return cases;
}

class AllClasses : public ::testing::TestWithParam<ClassCase> {};

// Goes by the name, so a single-precision case without "Float" in it would be held to the double
// tolerance of the Gram test.
bool isFloat(const ClassCase& c) { return c.name.find("Float") != std::string::npos; }

TEST_P(AllClasses, ProductsMatchTheElementsInBothPrecisions) {
    trelm::MatrixPtr m = GetParam().make();
    mtest::checkProducts(*m, GetParam().ready, GetParam().name);
}

TEST_P(AllClasses, GramProductsMatchTheElements) {
    trelm::MatrixPtr m = GetParam().make();
    const mtest::Ref A = mtest::refOf(*m);
    const double tol = isFloat(GetParam()) ? 1e-5 : 1e-13;
    // Tag 0 asks for the whole product, 9 for its upper triangle and 1 for its lower one; a class
    // with gramWhole set has to return the full matrix for all three.
    for (int tag : {0, 9, 1})
        for (bool atA : {true, false}) {
            trelm::MatrixPtr g = atA ? m->gramAtA(tag) : m->gramAAt(tag);
            const mtest::Ref full = mtest::refGram(A, atA);
            const mtest::Ref want = GetParam().gramWhole ? full : mtest::triangleOf(full, tag);
            mtest::expectNear(mtest::refOf(*g), want, tol,
                              GetParam().name + (atA ? " AtA" : " AAt") + " tag " + std::to_string(tag));
        }
}

TEST_P(AllClasses, TripletsAndCompressedColumnsRebuildTheElements) {
    trelm::MatrixPtr m = GetParam().make();
    const mtest::Ref A = mtest::refOf(*m);
    const trelm::MatrixTriplets t = m->toTriplets();
    // Compared without a tolerance: exporting an element must not change its value.
    EXPECT_EQ(mtest::refOfTriplets(m->rows, m->cols, t.rows, t.cols, t.values).a, A.a);
    for (int tag : {0, 9, 1}) {
        std::vector<int> cp, ri;
        std::vector<double> v;
        m->toCSC(cp, ri, v, tag);
        // These two are assertions because the loops below index cp up to m->cols and ri up to
        // cp.back().
        ASSERT_EQ(cp.size(), static_cast<std::size_t>(m->cols) + 1);
        ASSERT_EQ(static_cast<std::size_t>(cp.back()), v.size());
        // Expands the column pointers into one column index per entry, as refOfTriplets needs: cp
        // {0, 2, 3} gives cols {0, 0, 1}.
        std::vector<int> cols;
        for (int j = 0; j < m->cols; ++j) {
            for (int k = cp[j]; k < cp[j + 1]; ++k) {
                cols.push_back(j);
                // The strict comparison also rules out a row stored twice in one column.
                if (k > cp[j]) {
                    EXPECT_LT(ri[k - 1], ri[k]) << "rows ascend within a column";
                }
            }
        }
        EXPECT_EQ(mtest::refOfTriplets(m->rows, m->cols, ri, cols, v).a, mtest::triangleOf(A, tag).a)
            << GetParam().name << " tag " << tag;
    }
}

TEST_P(AllClasses, AddToDenseUpdatesTheCornerOfEitherPrecision) {
    trelm::MatrixPtr m = GetParam().make();
    const mtest::Ref A = mtest::refOf(*m);
    // One spare row and two spare columns show that elements outside the corner are scaled by 0.5
    // and get nothing added.
    const int R = m->rows + 1, C = m->cols + 2;
    const std::vector<double> b0 = mtest::randomVector(R * C, 40);
    // With b0 = 3 and A = 1.5 the corner element becomes 0.5 * 3 + 2 * 1.5 = 4.5; outside the
    // corner it is 1.5.
    auto want = [&](int i, int j) { return 0.5 * b0[i + j * R] + (i < A.rows && j < A.cols ? 2.0 * A(i, j) : 0.0); };
    trelm::DenseMat<double> Bd(R, C, b0);
    m->addToDense(2.0, 0.5, Bd);
    trelm::DenseMat<float> Bf(R, C, std::vector<float>(b0.begin(), b0.end()));
    m->addToDense(2.0, 0.5, Bf);
    for (int j = 0; j < C; ++j)
        for (int i = 0; i < R; ++i) {
            EXPECT_NEAR(Bd.at(i, j), want(i, j), 1e-12) << GetParam().name;
            EXPECT_NEAR(Bf.at(i, j), want(i, j), 1e-5) << GetParam().name;
        }
    // One column too few must raise. The std::max avoids a target without columns, and a
    // one-column matrix would fit this target, hence the condition on the next line.
    trelm::DenseMat<double> small(m->rows, std::max(1, m->cols - 1));
    if (m->cols > 1) mtest::expectDimRaise([&] { m->addToDense(1.0, 1.0, small); }, "DenseData:1");
}

TEST_P(AllClasses, CloneCopiesTheElementsWithTheClassIdRule) {
    trelm::MatrixPtr m = GetParam().make();
    trelm::MatrixPtr c = m->clone();
    EXPECT_EQ(c->kind(), m->kind());
    EXPECT_EQ(mtest::refOf(*c).a, mtest::refOf(*m).a);
    EXPECT_EQ(c->id == m->id, GetParam().cloneKeepsId) << GetParam().name;
    c->scale(2.0);  // a deep copy: the source keeps its elements
    // Scaling through shared storage would double the source's elements, which the comparison with
    // a fresh build would show.
    EXPECT_EQ(mtest::refOf(*m).a, mtest::refOf(*GetParam().make()).a);
}

TEST_P(AllClasses, VectorizePlacesEveryElementInEitherOrder) {
    trelm::MatrixPtr m = GetParam().make();
    const mtest::Ref A = mtest::refOf(*m);
    // In a 5 x 4 matrix element (1, 2) lands at 1 + 2 * 5 = 11 by columns and at 1 * 4 + 2 = 6 by
    // rows.
    for (bool colMajor : {true, false}) {
        trelm::MatrixPtr v = m->vectorize(colMajor);
        ASSERT_EQ(v->rows, m->rows * m->cols);
        ASSERT_EQ(v->cols, 1);
        for (int j = 0; j < m->cols; ++j)
            for (int i = 0; i < m->rows; ++i)
                EXPECT_EQ(v->at(colMajor ? i + j * m->rows : i * m->cols + j, 0), A(i, j)) << GetParam().name;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryClass, AllClasses, ::testing::ValuesIn(classCases()),
                         [](const ::testing::TestParamInfo<ClassCase>& info) { return info.param.name; });

}  // namespace
