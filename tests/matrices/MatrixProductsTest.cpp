// Products of two matrices by operand kinds, checked against a plain loop.
#include "matrices/MatrixProducts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <typeinfo>

#include "MatrixTestSupport.h"
#include "matrices/COO.h"
#include "matrices/MatrixBuild.h"
#include "matrices/CSC.h"
#include "matrices/DiagMatrix.h"
#include "matrices/OneValueMatrix.h"
#include "matrices/RowPermutationMatrix.h"
#include "matrices/ScaleMatrix.h"
#include "matrices/ZeroMat.h"
#include "runtime/CallDeadline.h"

namespace {

using trelm::MatrixPtr;

// Reference product by the definition, on dense copies, so that no operand class can influence it.
// A.cols has to equal B.rows, which is not checked here. The result is stored column by column,
// element (i, j) at i + j * A.rows.
mtest::Ref refProduct(const trelm::Matrix& A, const trelm::Matrix& B) {
    const mtest::Ref a = mtest::refOf(A), b = mtest::refOf(B);
    mtest::Ref c{A.rows, B.cols, std::vector<double>(static_cast<std::size_t>(A.rows) * B.cols, 0.0)};
    for (int j = 0; j < B.cols; ++j)
        for (int i = 0; i < A.rows; ++i) {
            double s = 0.0;
            for (int k = 0; k < A.cols; ++k) s += a(i, k) * b(k, j);
            c.a[i + static_cast<std::size_t>(j) * A.rows] = s;
        }
    return c;
}

template <class T>
MatrixPtr denseOf(int r, int c, unsigned seed) {
    // The random values are doubles and are rounded when T is float. The same size and seed
    // therefore give the float matrix as the rounded twin of the double one.
    const std::vector<double> v = mtest::randomVector(r * c, seed);
    return std::make_shared<trelm::DenseMat<T>>(r, c, std::vector<T>(v.begin(), v.end()));
}

MatrixPtr coo(int r, int c) {
    // Entries along a diagonal band plus the corner that fixes the shape.
    std::vector<int> ri, ci;
    std::vector<double> v;
    // Every second diagonal place gets 1.0 + k, so coo(5, 4) holds 1 at (0, 0), 3 at (2, 2) and
    // the corner -2 at (4, 3). Without the corner its shape would end at row and column 2 and not
    // fit its partner.
    for (int k = 0; k < std::min(r, c); k += 2) {
        ri.push_back(k);
        ci.push_back(k);
        v.push_back(1.0 + k);
    }
    ri.push_back(r - 1);
    ci.push_back(c - 1);
    v.push_back(-2.0);
    return std::make_shared<trelm::sparse::COO<double>>(ri, ci, v);
}

TEST(MatrixProducts, EveryKindPairMatchesThePlainLoop) {
    struct Case {
        const char* name;
        MatrixPtr a, b;
        double tol;
    };
    // Operand shapes must chain, columns of a to rows of b. In the row permutation each entry is a
    // row's column and value, so the 2 x 3 matrix of 1.5 times it has -1.5 in column 0 and 1.5 *
    // (2 + 3) = 7.5 in column 1.
    const Case cases[] = {
        {"dense double by dense double", denseOf<double>(3, 4, 1), denseOf<double>(4, 5, 2), 1e-14},
        {"dense float by dense double", denseOf<float>(3, 4, 3), denseOf<double>(4, 2, 4), 1e-6},
        {"dense double by dense float", denseOf<double>(3, 4, 5), denseOf<float>(4, 2, 6), 1e-6},
        {"dense float by dense float", denseOf<float>(2, 3, 7), denseOf<float>(3, 3, 8), 1e-6},
        {"dense by coo", denseOf<double>(3, 5, 9), coo(5, 4), 1e-14},
        {"dense float by diagonal", denseOf<float>(3, 3, 10), std::make_shared<trelm::DiagMatrix>(std::vector<double>{1, -2, 3}), 1e-6},
        {"coo by dense", coo(4, 3), denseOf<double>(3, 6, 11), 1e-14},
        {"scale by dense float", std::make_shared<trelm::ScaleMatrix>(2.5, 3), denseOf<float>(3, 2, 12), 1e-6},
        {"coo by csc", coo(4, 5), std::make_shared<trelm::sparse::VecCSC<double>>(std::vector<int>{0, 2, 4}, std::vector<int>{1, 0, 2}, std::vector<double>{1, 2, 3}), 1e-14},
        {"one-value by row permutation", std::make_shared<trelm::OneValueMatrix>(1.5, 2, 3),
         std::make_shared<trelm::RowPermutationMatrix>(3, 2, std::vector<trelm::RowEntry>{{1, 2.0}, {0, -1.0}, {1, 3.0}}), 1e-14},
        {"zero by dense", std::make_shared<trelm::ZeroMat>(3, 4), denseOf<double>(4, 2, 13), 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const mtest::Ref want = refProduct(*c.a, *c.b);
        for (bool dbl : {true, false}) {
            MatrixPtr p = dbl ? trelm::multiplyMatricesToDouble(c.a, c.b) : trelm::multiplyMatricesToFloat(c.a, c.b);
            ASSERT_EQ(p->rows, c.a->rows);
            ASSERT_EQ(p->cols, c.b->cols);
            // A float result adds its own rounding to that of the operands, hence the extra 1e-6.
            // The zero case has tolerance 0 and must be exact in double.
            mtest::expectNear(mtest::refOf(*p), want, c.tol + (dbl ? 0.0 : 1e-6), dbl ? "double" : "float");
        }
    }
}

// With two float operands the entry point alone decides the element type of the result. Both ways
// form the same sums, and only the float one rounds them at the end.
TEST(MatrixProducts, DenseByDensePrecisionFollowsTheEntryPoint) {
    MatrixPtr a = denseOf<float>(2, 3, 1), b = denseOf<float>(3, 2, 2);
    MatrixPtr f = trelm::multiplyMatricesToFloat(a, b), d = trelm::multiplyMatricesToDouble(a, b);
    ASSERT_NE(std::dynamic_pointer_cast<trelm::DenseMat<float>>(f), nullptr);
    auto dd = std::dynamic_pointer_cast<trelm::DenseMat<double>>(d);
    ASSERT_NE(dd, nullptr);
    const auto& fa = static_cast<const trelm::Dense<float>&>(*a);
    const auto& fb = static_cast<const trelm::Dense<float>&>(*b);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            double s = 0.0;  // float products, double sum, not rounded
            // The multiplication happens in float and is rounded there before the cast widens it.
            // Casting the factors first would keep more digits and miss the exact comparison. Data
            // is column by column: a's element (1, 2) is at 1 + 2 * 2 = 5.
            for (int k = 0; k < 3; ++k) s += static_cast<double>(fa.data[i + 2 * k] * fb.data[k + 3 * j]);
            EXPECT_EQ(dd->at(i, j), s);
            // The float result is the double sum rounded once. Adding in float would round after
            // every term and could differ in the last bit.
            EXPECT_EQ(f->at(i, j), static_cast<double>(static_cast<float>(s)));
        }
}

TEST(MatrixProducts, ResultClassesFollowTheTripletDensityRule) {
    auto full = std::make_shared<trelm::DenseMat<double>>(2, 2, std::vector<double>{1, 2, 3, 4});
    auto diag = std::make_shared<trelm::DiagMatrix>(std::vector<double>{2, 3});
    // All four elements of the product are nonzero, so it fills its box and becomes dense although
    // one factor is diagonal.
    EXPECT_NE(std::dynamic_pointer_cast<trelm::DenseMat<double>>(trelm::multiplyMatricesToDouble(full, diag)), nullptr);
    auto zeros = std::make_shared<trelm::DenseMat<double>>(3, 4);
    // Products that are 0 are not listed, and an empty list gives a zero matrix, which still has
    // to carry the outer shape 3 x 5.
    MatrixPtr z = trelm::multiplyMatricesToDouble(zeros, coo(4, 5));
    ASSERT_NE(std::dynamic_pointer_cast<trelm::ZeroMat>(z), nullptr);
    EXPECT_EQ(z->rows, 3);
    EXPECT_EQ(z->cols, 5);
    // Contributions that cancel are listed and merged to a stored 0.
    auto pm = std::make_shared<trelm::DenseMat<double>>(1, 2, std::vector<double>{1, -1});
    auto col = std::make_shared<trelm::sparse::COO<double>>(std::vector<int>{0, 1}, std::vector<int>{0, 0}, std::vector<double>{1, 1});
    // 1 * 1 and -1 * 1 are both nonzero and so both listed. Their sum is 0 only after merging, too
    // late for the zero class, which depends on an empty list.
    MatrixPtr c = trelm::multiplyMatricesToDouble(pm, col);
    EXPECT_EQ(std::dynamic_pointer_cast<trelm::ZeroMat>(c), nullptr);
    EXPECT_EQ(c->at(0, 0), 0.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN compares unequal to 0, so its product must not be dropped the way a zero product is.
    MatrixPtr n = trelm::multiplyMatricesToDouble(std::make_shared<trelm::DenseMat<double>>(2, 1, std::vector<double>{1, 0}), std::make_shared<trelm::sparse::COO<double>>(std::vector<int>{0}, std::vector<int>{0}, std::vector<double>{nan}));
    EXPECT_TRUE(std::isnan(n->at(0, 0)));
}

// A sparse operand times a dense one: every element of the result is the
// one a list of all the products would give once merged (equal positions
// added in ascending order), to the bit, and the result has that list's
// class.  The cases hold repeated positions, products that cancel, rows
// without entries and a tall outer product.
TEST(MatrixProducts, SparseByDenseGivesTheMergedListOfItsProductsToTheBit) {
    struct Case {
        const char* name;
        std::vector<int> rows, cols;
        std::vector<double> values;
        int m, k, n;
        unsigned seed;  // 0: every element of B is 0.5
    };
    const Case cases[] = {
        {"several entries a row", {0, 0, 0, 2}, {1, 1, 0, 2}, {0.1, 0.7, -1e-3, 3.0}, 3, 3, 4, 21},
        {"products that cancel", {1, 1}, {0, 1}, {2.0, -2.0}, 2, 2, 3, 0},
        {"rows without entries", {4}, {1}, {1.5}, 6, 2, 5, 23},
        {"a tall outer product", {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}, 8, 1, 40, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto A = std::make_shared<trelm::sparse::COO<double>>(c.rows, c.cols, c.values);
        // The entries may end before the nominal shape: the lone entry at (4, 1) reaches only 5
        // rows, and the sixth, empty row exists only through this growth.
        A->growRows(c.m);
        A->growCols(c.k);
        // With 0.5 everywhere, the entries 2.0 and -2.0 of one row give 1 and -1 in each column,
        // so the cancellation is exact. Random elements serve the other cases.
        const MatrixPtr B = c.seed == 0 ? std::make_shared<trelm::DenseMat<double>>(
                                              c.k, c.n, std::vector<double>(static_cast<std::size_t>(c.k) * c.n, 0.5))
                                        : denseOf<double>(c.k, c.n, c.seed);
        // The list of every product of A's stored entries, merged by the
        // general builder.
        const trelm::MatrixTriplets a = A->toTriplets();
        std::vector<int> ri, ci;
        std::vector<double> v;
        for (std::size_t t = 0; t < a.values.size(); ++t)
            for (int j = 0; j < c.n; ++j) {
                const double p = B->at(a.cols[t], j) * a.values[t];
                // Leaving out zero products is part of the rule under test: it decides how many
                // entries the list has and with that the class of the result.
                if (p == 0.0) continue;
                ri.push_back(a.rows[t]);
                ci.push_back(j);
                v.push_back(p);
            }
        const MatrixPtr want = trelm::buildMatrixFromTriplets(ri, ci, v, c.m, c.n);
        const MatrixPtr got = trelm::multiplyMatricesToDouble(A, B);
        EXPECT_EQ(typeid(*got), typeid(*want));
        ASSERT_EQ(got->rows, c.m);
        ASSERT_EQ(got->cols, c.n);
        for (int i = 0; i < c.m; ++i)
            for (int j = 0; j < c.n; ++j) {
                const double g = got->at(i, j), w = want->at(i, j);
                // Comparing bytes is stricter than ==, which would accept -0.0 for 0.0, and it
                // also lets two identical NaNs agree.
                EXPECT_EQ(std::memcmp(&g, &w, sizeof g), 0) << i << ", " << j << ": " << g << " against " << w;
            }
    }
}

// A large sparse-by-dense product looks at the call's deadline between its
// rows, but only inside a stage that lets it stop there: outside one it
// always finishes.
TEST(MatrixProducts, ALargeProductStopsAtAPassedDeadlineOnlyInsideAStage) {
    // A 2000 x 1 column of ones times a 1 x 300 row gives 600000 elements over 2000 rows, which
    // leaves many places between rows to look at the time.
    std::vector<int> rows(2000), cols(2000, 0);
    for (int i = 0; i < 2000; ++i) rows[static_cast<std::size_t>(i)] = i;
    const MatrixPtr column =
        std::make_shared<trelm::sparse::COO<double>>(rows, cols, std::vector<double>(2000, 1.0));
    const MatrixPtr row = denseOf<double>(1, 300, 31);
    // A budget of 0 has already run out. Neither product is handed the deadline or the stage, so
    // both act by being alive and must stay named locals. The order matters too: the first product
    // has to run before the stage exists.
    const kp::CallDeadline spent(0.0);
    EXPECT_NO_THROW((void)trelm::multiplyMatricesToDouble(column, row));
    const kp::DeadlineStage stage("while forming the test's product");
    EXPECT_THROW((void)trelm::multiplyMatricesToDouble(column, row), kp::TimeLimitReached);
}

// A wide one-row factor times the selection of `picked` columns out of n: a
// row's coefficients on the elements of a variable, laid over the whole of it.
MatrixPtr selection(int picked, int n) {
    std::vector<trelm::RowEntry> e;
    // Row k has its one entry in column (k * 37) % n. For the sizes used here 37 shares no factor
    // with n, so no column is picked twice: 8 out of 10 gives 0, 7, 4, 1, 8, 5, 2, 9.
    for (int k = 0; k < picked; ++k) e.push_back({(k * 37) % n, 1.0 + (k % 3)});
    return std::make_shared<trelm::RowPermutationMatrix>(picked, n, e);
}

MatrixPtr sparseRow(int n, int count) {
    std::vector<int> ri, ci;
    std::vector<double> v;
    for (int k = 0; k < count; ++k) {
        ri.push_back(0);
        // The width comes from the largest column hit, so count has to be large enough to reach n
        // - 1. For n = 50 that happens at k = 9, as 99 % 50 = 49. The columns come unsorted, and
        // no value 0.5 - k is ever 0.
        ci.push_back((k * 11) % n);
        v.push_back(0.5 - k);
    }
    return std::make_shared<trelm::sparse::COO<double>>(ri, ci, v);
}

std::vector<std::tuple<int, int, double>> storedEntries(const trelm::Matrix& m) {
    std::vector<int> r, c;
    std::vector<double> v;
    m.appendTriplets(r, c, v);
    std::vector<std::tuple<int, int, double>> out;
    for (std::size_t k = 0; k < v.size(); ++k) out.emplace_back(r[k], c[k], v[k]);
    // Sorting by row, column and value removes the storage order, which differs between a
    // coordinate list and compressed columns. Stored zeros stay in the list and are compared too.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(MatrixProducts, ARowProductStoresTheGeneralProductsElementsWithoutCompressedColumns) {
    struct Case {
        const char* name;
        MatrixPtr a, b;
    };
    // The sizes steer the general result's class. 40 picks reach column 1443, so 40 of 1444 places
    // are filled, under 5 % but at least 30 entries: compressed columns. 6 picks stay a coordinate
    // list, and 8 out of 10 columns become dense.
    const Case cases[] = {
        {"dense row by a wide selection of 40", denseOf<double>(1, 40, 1), selection(40, 5000)},
        {"dense row by a wide selection of 6", denseOf<double>(1, 6, 2), selection(6, 5000)},
        {"float row by a wide selection", denseOf<float>(1, 35, 3), selection(35, 3000)},
        {"dense row by a narrow selection (dense result)", denseOf<double>(1, 8, 4), selection(8, 10)},
        {"coordinate row by a selection", sparseRow(50, 31), selection(50, 4000)},
        {"coordinate row by a compressed matrix", sparseRow(5, 5), std::make_shared<trelm::sparse::VecCSC<double>>(std::vector<int>{0, 2, 4}, std::vector<int>{1, 900, 40}, std::vector<double>{1, 2, 3})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MatrixPtr general = trelm::multiplyMatricesToDouble(c.a, c.b);
        const MatrixPtr row = trelm::multiplyRowToDouble(c.a, c.b);
        // A null result means that the row product declines the operands, so it has to be ruled
        // out before the pointer is used.
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->rows, general->rows);
        EXPECT_EQ(row->cols, general->cols);
        EXPECT_EQ(storedEntries(*row), storedEntries(*general));
        const bool compressed = dynamic_cast<const trelm::sparse::CSCData*>(general.get()) != nullptr;
        // The one allowed difference: where the general product chooses compressed columns, the
        // row product keeps a coordinate list with the same elements. In the other cases both
        // classes must be the same.
        if (compressed)
            EXPECT_NE(dynamic_cast<const trelm::sparse::COO<double>*>(row.get()), nullptr);
        else
            EXPECT_EQ(typeid(*row), typeid(*general));
    }
    // A dense right operand is left to the general product.
    EXPECT_EQ(trelm::multiplyRowToDouble(denseOf<double>(1, 3, 6), denseOf<double>(3, 4, 7)), nullptr);
    // The null answer depends on the right operand, since a coordinate row gets it as well as a
    // dense one. A caller then has to use the general product.
    EXPECT_EQ(trelm::multiplyRowToDouble(sparseRow(4, 2), denseOf<double>(4, 3, 5)), nullptr);
}

}  // namespace
