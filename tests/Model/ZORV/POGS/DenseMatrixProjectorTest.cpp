// The dense matrix of the graph-form solver (storage, products, balancing)
// and its direct projector onto the graph y = A x, checked against Eigen.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <random>
#include <vector>

#include "Matrix/matrix/assert_report.h"
#include "Matrix/matrix/matrix_dense.h"
#include "Model/ZORV/POGS/cpu/projector/projector_direct_dense.h"

namespace {

using Mat = Eigen::MatrixXd;
using Vec = Eigen::VectorXd;

// The numbers are drawn row by row from a fixed seed, so the same shape and seed repeat the same
// matrix on each call.
Mat randomMatrix(int m, int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> dist;
    Mat a(m, n);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) a(i, j) = dist(gen);
    return a;
}

// Uses the same generator as the matrices, so a vector and a matrix with equal seeds begin with
// the same numbers. Callers that need unrelated data must pass different seeds.
Vec randomVector(int n, unsigned seed) { return randomMatrix(n, 1, seed).col(0); }

// The values of `a` in the storage order of the letter.
template <class T>
std::vector<T> stored(const Mat& a, char order) {
    std::vector<T> out;
    out.reserve(static_cast<std::size_t>(a.size()));
    // For the rows (1, 2) and (3, 4), 'c' gives 1, 3, 2, 4 and any other letter gives 1, 2, 3, 4.
    // An upper-case 'C' would land in the row branch, so callers pass lower case.
    if (order == 'c') {
        for (int j = 0; j < a.cols(); ++j)
            for (int i = 0; i < a.rows(); ++i) out.push_back(static_cast<T>(a(i, j)));
    } else {
        for (int i = 0; i < a.rows(); ++i)
            for (int j = 0; j < a.cols(); ++j) out.push_back(static_cast<T>(a(i, j)));
    }
    return out;
}

// Undoes the storage order with the matrix's own sizes and flag. In a 3 x 4 matrix, element (1, 2)
// is read at 1 + 3 * 2 = 7 in column order and at 1 * 4 + 2 = 6 in row order.
template <class T>
Mat readBack(const pogs::MatrixDense<T>& a) {
    Mat out(a.Rows(), a.Cols());
    for (std::size_t i = 0; i < a.Rows(); ++i)
        for (std::size_t j = 0; j < a.Cols(); ++j)
            out(i, j) = a.IsColumnMajor() ? a.Data()[i + a.Rows() * j] : a.Data()[i * a.Cols() + j];
    return out;
}

template <class T>
std::vector<T> asVector(const Vec& v) {
    std::vector<T> out(v.size());
    for (int i = 0; i < v.size(); ++i) out[i] = static_cast<T>(v(i));
    return out;
}

// Widens to double, so errors of the float runs are measured in double arithmetic against the
// Eigen reference.
template <class T>
Vec asEigen(const std::vector<T>& v) {
    Vec out(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) out(i) = v[i];
    return out;
}

// Base error bound for a precision; the tests multiply it by ten and some also divide the error by
// the size of the result.
template <class T>
double tolerance() {
    return std::is_same_v<T, float> ? 2e-4 : 1e-10;
}

template <class T>
class DenseMatrixTyped : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(DenseMatrixTyped, Precisions);

TYPED_TEST(DenseMatrixTyped, ProductsMatchEigenInBothStorageOrdersAndBothOperations) {
    using T = TypeParam;
    const Mat a = randomMatrix(7, 4, 1);
    const Vec x = randomVector(4, 2), y0 = randomVector(7, 3), u = randomVector(7, 4), v0 = randomVector(4, 5);
    // The case of the letter must not matter: the data are laid out by the lower-case letter,
    // while the constructor receives the letter as it stands.
    for (char order : {'r', 'R', 'c', 'C'}) {
        const char lower = static_cast<char>(std::tolower(order));
        const std::vector<T> values = stored<T>(a, lower);
        pogs::MatrixDense<T> A(order, 7, 4, values.data());
        // The temporaries from asVector live until the end of the full expression, so their data()
        // pointers hold for the whole call. They must not be kept beyond it.
        EXPECT_EQ(A.Mul('n', T(1), asVector<T>(x).data(), T(0), asVector<T>(y0).data()), 1) << "before Init";
        ASSERT_EQ(A.Init(), 0);
        // A second Init answers 1 and leaves the matrix usable for the products below.
        EXPECT_EQ(A.Init(), 1);
        std::vector<T> y = asVector<T>(y0), v = asVector<T>(v0);
        // Gives y = 2 A x - y0, and the next call v = A'u + 0.5 v0. With a nonzero factor on the
        // old content, an output that is overwritten instead of updated is noticed.
        ASSERT_EQ(A.Mul('n', T(2), asVector<T>(x).data(), T(-1), y.data()), 0);
        ASSERT_EQ(A.Mul('T', T(1), asVector<T>(u).data(), T(0.5), v.data()), 0);
        EXPECT_LT((asEigen(y) - (2 * a * x - y0)).norm(), 10 * tolerance<T>()) << order;
        EXPECT_LT((asEigen(v) - (a.transpose() * u + 0.5 * v0)).norm(), 10 * tolerance<T>()) << order;
    }
}

TYPED_TEST(DenseMatrixTyped, InitCopiesSoTheCallersArrayIsNoLongerRead) {
    using T = TypeParam;
    std::vector<T> values = {1, 2, 3, 4, 5, 6};
    pogs::MatrixDense<T> A('r', 2, 3, values.data());
    pogs::MatrixDense<T> copy(A);
    ASSERT_EQ(A.Init(), 0);
    // Assigning six values to a vector of six reuses its storage, so the pointer given to A stays
    // valid but now shows zeros.
    values.assign(6, T(0));
    // The copy was taken before A.Init(), and initialising A must not reach over to it.
    EXPECT_FALSE(copy.IsInit());
    const std::vector<T> x = {1, 1, 1};
    std::vector<T> y(2);
    A.Mul('n', T(1), x.data(), T(0), y.data());
    // Row sums of the original data: 1 + 2 + 3 = 6 and 4 + 5 + 6 = 15. Reading the caller's array
    // would give 0 and 0.
    EXPECT_EQ(y, (std::vector<T>{6, 15}));
}

// The balanced matrix is D A E with positive d and e and Frobenius norm
// sqrt(min(m, n)), and the balancing evens out rows and columns.
TYPED_TEST(DenseMatrixTyped, EquilibrationGivesPositiveScalingsAndTheNormalisedScaledMatrix) {
    using T = TypeParam;
    struct Case {
        int m, n;
        char order;
    };
    for (const Case c : {Case{9, 5, 'r'}, Case{5, 9, 'c'}, Case{6, 6, 'r'}, Case{3, 11, 'c'}}) {
        Mat a = randomMatrix(c.m, c.n, 11);
        a.row(0) *= 1000.0;  // badly scaled on purpose
        a.col(1) *= 1e-3;
        const std::vector<T> values = stored<T>(a, c.order);
        pogs::MatrixDense<T> A(c.order, c.m, c.n, values.data());
        std::vector<T> d(c.m), e(c.n);
        EXPECT_EQ(A.Equil(d.data(), e.data()), 1) << "before Init";
        ASSERT_EQ(A.Init(), 0);
        ASSERT_EQ(A.Equil(d.data(), e.data()), 0);
        for (T v : d) EXPECT_GT(v, T(0));
        for (T v : e) EXPECT_GT(v, T(0));
        // Computed from the untouched Eigen matrix, because Equil overwrites the stored values
        // with the scaled ones that readBack returns.
        const Mat scaled = asEigen(d).asDiagonal() * a * asEigen(e).asDiagonal();
        const Mat got = readBack(A);
        EXPECT_LT((got - scaled).norm() / scaled.norm(), 10 * tolerance<T>());
        // For the 9 x 5 case this is sqrt(5), about 2.236, whatever the size of the entries was
        // before.
        EXPECT_NEAR(got.norm(), std::sqrt(std::min(c.m, c.n)), 10 * tolerance<T>());
        // Balanced rows: the largest row norm is not far above the smallest.
        const Vec rowNorms = got.rowwise().norm();
        // Row 0 was blown up by 1000 before the balancing, so without it the ratio would be far
        // above 3.
        EXPECT_LT(rowNorms.maxCoeff() / rowNorms.minCoeff(), 3.0);
    }
}

// 3 x 3 = 9 values: the last sign lives alone in the second byte.
TYPED_TEST(DenseMatrixTyped, SignsSurviveEquilibrationAlsoInAPartlyUsedLastByte) {
    using T = TypeParam;
    // The ninth value is negative on purpose of the check below: were its sign lost, the entry
    // would come back positive.
    const std::vector<T> values = {1, -2, 3, -4, 5, -6, 7, -8, -9};
    pogs::MatrixDense<T> A('r', 3, 3, values.data());
    std::vector<T> d(3), e(3);
    A.Init();
    A.Equil(d.data(), e.data());
    // The scalings are positive, so each scaled entry must keep the sign of the input at the same
    // index.
    for (std::size_t k = 0; k < values.size(); ++k) EXPECT_EQ(A.Data()[k] < 0, values[k] < 0) << k;
}

TYPED_TEST(DenseMatrixTyped, EquilibrationOfZeroMatrixOrZeroRowsAndColumnsStaysFinite) {
    using T = TypeParam;
    const std::vector<T> zeros(12, T(0));
    pogs::MatrixDense<T> Z('c', 3, 4, zeros.data());
    std::vector<T> d(3), e(4);
    Z.Init();
    // With no entry to balance, the call still succeeds and both scalings are exactly 1, so the
    // matrix stays zero.
    ASSERT_EQ(Z.Equil(d.data(), e.data()), 0);
    for (T v : d) EXPECT_EQ(v, T(1));
    for (T v : e) EXPECT_EQ(v, T(1));
    for (int k = 0; k < 12; ++k) EXPECT_EQ(Z.Data()[k], T(0));

    // Row 2 and column 0 have norm zero, where dividing by the norm would produce infinities or
    // NaN.
    Mat a = randomMatrix(4, 3, 5);
    a.row(2).setZero();
    a.col(0).setZero();
    const std::vector<T> values = stored<T>(a, 'r');
    pogs::MatrixDense<T> A('r', 4, 3, values.data());
    std::vector<T> d2(4), e2(3);
    A.Init();
    A.Equil(d2.data(), e2.data());
    for (T v : d2) EXPECT_TRUE(std::isfinite(v) && v > 0);
    for (T v : e2) EXPECT_TRUE(std::isfinite(v) && v > 0);
    for (int k = 0; k < 12; ++k) EXPECT_TRUE(std::isfinite(A.Data()[k]));
    // The zero row and column still count in the target norm: min(4, 3) = 3, although only two
    // columns carry data.
    EXPECT_NEAR(readBack(A).norm(), std::sqrt(3.0), 10 * tolerance<T>());

    // Without rows or without columns there is nothing to balance, but the
    // scalings of the side that exists are still written (as 1), never left
    // as whatever the caller's buffer held.
    for (const auto& [m, n] : {std::pair<int, int>{3, 0}, std::pair<int, int>{0, 2}}) {
        SCOPED_TRACE(::testing::Message() << m << " x " << n);
        pogs::MatrixDense<T> E('c', m, n, zeros.data());
        // The buffers fit the larger of the two cases on each side, and -5 can't be mistaken for a
        // written scaling. In the 3 x 0 case only dm is checked, in the 0 x 2 case only en.
        std::vector<T> dm(3, T(-5)), en(2, T(-5));
        E.Init();
        ASSERT_EQ(E.Equil(dm.data(), en.data()), 0);
        for (int i = 0; i < m; ++i) EXPECT_EQ(dm[i], T(1));
        for (int j = 0; j < n; ++j) EXPECT_EQ(en[j], T(1));
    }
}

TEST(DenseMatrixLetters, OnlyTheKnownLettersAreAcceptedOthersGiveTheReport) {
    // 111 and 112 are the CBLAS codes for no transpose and transpose.
    EXPECT_EQ(pogs::OpToCblasOp('n'), 111);
    EXPECT_EQ(pogs::OpToCblasOp('N'), 111);
    EXPECT_EQ(pogs::OpToCblasOp('t'), 112);
    EXPECT_EQ(pogs::OpToCblasOp('T'), 112);
    // 'c' is the conjugate transpose in BLAS and would equal 't' for real data, yet it is refused
    // here like an unknown letter.
    for (char bad : {'c', 'x', 'h', '\0'}) {
        // The report is printed before the exception leaves, so the capture has to start first.
        // GoogleTest holds one stdout capture at a time, so it is collected before the next round.
        testing::internal::CaptureStdout();
        EXPECT_THROW(pogs::OpToCblasOp(bad), pogs::AssertFailure);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(":OpToCblasOp\nASSERT_FAILED\n"), std::string::npos) << out;
    }
    const double v = 0;
    testing::internal::CaptureStdout();
    EXPECT_THROW(pogs::MatrixDense<double>('x', 1, 1, &v), pogs::AssertFailure);
    const std::string out = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can match only at the very start, so the report must
    // begin with the bare file name and no directory.
    EXPECT_EQ(out.rfind("matrix_dense.cpp:", 0), 0u) << out;
    EXPECT_NE(out.find(":MatrixDense\nASSERT_FAILED\n"), std::string::npos) << out;
}

// ASan stops a process on an impossible allocation instead of failing it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAllocationFailsQuietly = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The query has a conditional of its own because a preprocessor without __has_feature could not
// parse it on the same line as the defined() test.
constexpr bool kAllocationFailsQuietly = false;
#else
constexpr bool kAllocationFailsQuietly = true;
#endif
#else
constexpr bool kAllocationFailsQuietly = true;
#endif

TEST(DenseMatrixAllocation, AFailedAllocationGivesTheReportAsAnExceptionNotAnExit) {
    if (!kAllocationFailsQuietly) GTEST_SKIP() << "the sanitizer ends the process on such an allocation";
    testing::internal::CaptureStdout();
    // 2^60 doubles are 2^63 bytes, one more than the largest signed 64-bit size, so the request
    // can't be met.
    EXPECT_THROW(pogs::allocateOrReport<double>(std::size_t(1) << 60, "here/alloc.cpp", 12, "Init"),
                 pogs::AssertFailure);
    // The directory "here/" is dropped from the path; line and function name are printed as passed
    // in.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "alloc.cpp:12:Init\nASSERT_FAILED\n");
}

TEST(DenseMatrixAllocation, ASizeBeyondTheAddressRangeIsRefusedWithoutData) {
    const double v = 0;
    // The element count 2^80 wraps to 0 in 64 bits, so an unchecked product would look like an
    // empty matrix. Init has to refuse before it reads, as the pointer covers a single double.
    pogs::MatrixDense<double> A('c', std::size_t(1) << 40, std::size_t(1) << 40, &v);
    EXPECT_EQ(A.Init(), 1);
    EXPECT_FALSE(A.IsInit());
    EXPECT_EQ(A.Data(), nullptr);
}

// ---- the projector ----

// The nearest point of the graph: x = (I + A'A)^-1 (x0 + A'y0), y = A x.
void graphProjection(const Mat& a, const Vec& x0, const Vec& y0, Vec& x, Vec& y) {
    // Setting the gradient of |x - x0|^2 + |A x - y0|^2 to zero gives (I + A'A) x = x0 + A'y0. The
    // identity makes this matrix positive definite for every A, so the Cholesky solve works for
    // wide matrices too.
    const Mat h = Mat::Identity(a.cols(), a.cols()) + a.transpose() * a;
    x = h.llt().solve(x0 + a.transpose() * y0);
    y = a * x;
}

template <class T>
class DirectProjectorTyped : public ::testing::Test {};
TYPED_TEST_SUITE(DirectProjectorTyped, Precisions);

TYPED_TEST(DirectProjectorTyped, ProjectsOntoTheGraphForTallWideAndSquareMatricesInBothOrders) {
    using T = TypeParam;
    struct Case {
        int m, n;
        char order;
    };
    for (const Case c : {Case{12, 5, 'r'}, Case{12, 5, 'c'}, Case{5, 12, 'r'}, Case{5, 12, 'c'}, Case{6, 6, 'c'},
                         Case{1, 1, 'r'}}) {
        const Mat a = randomMatrix(c.m, c.n, 21);
        const Vec x0 = randomVector(c.n, 22), y0 = randomVector(c.m, 23);
        Vec xr, yr;
        graphProjection(a, x0, y0, xr, yr);
        const std::vector<T> values = stored<T>(a, c.order);
        pogs::MatrixDense<T> A(c.order, c.m, c.n, values.data());
        A.Init();
        pogs::ProjectorDirect<T, pogs::MatrixDense<T>> P(A);
        std::vector<T> x(c.n), y(c.m);
        // Projecting before Init answers 1, and so does the negative shift further down; neither
        // may spoil the valid call that follows.
        EXPECT_EQ(P.ProjectXY(asVector<T>(x0).data(), asVector<T>(y0).data(), T(1), x.data(), y.data()), 1);
        ASSERT_EQ(P.Init(), 0);
        EXPECT_EQ(P.Init(), 1);
        EXPECT_EQ(P.ProjectXY(asVector<T>(x0).data(), asVector<T>(y0).data(), T(-1), x.data(), y.data()), 1);
        ASSERT_EQ(P.ProjectXY(asVector<T>(x0).data(), asVector<T>(y0).data(), T(1), x.data(), y.data()), 0);
        // The added 1 keeps the relative error meaningful when the projection itself is close to
        // zero.
        const double scale = 1.0 + xr.norm() + yr.norm();
        EXPECT_LT((asEigen(x) - xr).norm() / scale, 10 * tolerance<T>()) << c.m << "x" << c.n << c.order;
        EXPECT_LT((asEigen(y) - yr).norm() / scale, 10 * tolerance<T>()) << c.m << "x" << c.n << c.order;
        std::vector<T> xOnly(c.n);
        ASSERT_EQ(P.Project(asVector<T>(x0).data(), asVector<T>(y0).data(), T(1), xOnly.data()), 0);
        // Exact equality, also in float: Project has to reach x by the same arithmetic as
        // ProjectXY, not just come close.
        EXPECT_EQ(xOnly, x);
    }
}

TYPED_TEST(DirectProjectorTyped, TheGramMatrixIsOnTheSmallerSide) {
    using T = TypeParam;
    for (const auto& [m, n] : {std::pair{7, 3}, std::pair{3, 7}, std::pair{4, 4}}) {
        const Mat a = randomMatrix(m, n, 31);
        const std::vector<T> values = stored<T>(a, 'c');
        pogs::MatrixDense<T> A('c', m, n, values.data());
        A.Init();
        pogs::ProjectorDirect<T, pogs::MatrixDense<T>> P(A);
        P.Init();
        // 7 x 3 gives the 3 x 3 matrix A'A and 3 x 7 the 3 x 3 matrix AA'. The 4 x 4 case settles
        // the tie: it takes AA', which in general differs from A'A.
        const Mat gram = n < m ? Mat(a.transpose() * a) : Mat(a * a.transpose());
        const int k = std::min(m, n);
        // The inner index starts at the diagonal, so only the lower triangle, stored by columns,
        // is compared.
        for (int j = 0; j < k; ++j)
            for (int i = j; i < k; ++i)
                EXPECT_NEAR(P.Info().gram[i + k * j], gram(i, j), 10 * tolerance<T>() * (1 + std::abs(gram(i, j))));
    }
}

TEST(DirectProjector, TheFactorIsKeptWhileTheShiftStaysTheSame) {
    const Mat a = randomMatrix(6, 4, 41);
    const std::vector<double> values = stored<double>(a, 'r');
    pogs::MatrixDense<double> A('r', 6, 4, values.data());
    A.Init();
    pogs::ProjectorDirect<double, pogs::MatrixDense<double>> P(A);
    P.Init();
    const std::vector<double> x0 = asVector<double>(randomVector(4, 1)), y0 = asVector<double>(randomVector(6, 2));
    std::vector<double> x(4), y(6);
    // -1 stands for "no factor yet". It can't collide with a real shift, since negative shifts are
    // refused.
    EXPECT_EQ(P.Info().shift, -1.0);
    P.ProjectXY(x0.data(), y0.data(), 1.0, x.data(), y.data());
    P.ProjectXY(x0.data(), y0.data(), 1.0, x.data(), y.data());
    // Two projections with shift 1 share one factor; the change to 2 below forces a second
    // factorisation.
    EXPECT_EQ(P.Factorizations(), 1u);
    P.ProjectXY(x0.data(), y0.data(), 2.0, x.data(), y.data());
    EXPECT_EQ(P.Factorizations(), 2u);
    EXPECT_EQ(P.Info().shift, 2.0);
    // With shift 2: x = (2I + A'A)^-1 (2 x0 ... ) is not the projection, but
    // the factor must be that of A'A + 2I: L L' reproduces it.
    const Mat gram = a.transpose() * a + 2.0 * Mat::Identity(4, 4);
    // Copies the lower triangle only, read by rows, so what the factor array holds above the
    // diagonal has no influence.
    Mat L = Mat::Zero(4, 4);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j <= i; ++j) L(i, j) = P.Info().factor[i * 4 + j];
    EXPECT_LT((L * L.transpose() - gram).norm(), 1e-10);
}

// Sizes around and beyond the tile of 128 exercise the panel solve and the
// trailing update.
TYPED_TEST(DirectProjectorTyped, BlockedCholeskyMatchesEigenAcrossTileBoundaries) {
    using T = TypeParam;
    // 1 and 5 stay inside one tile, 128 fills it exactly, 129 leaves a remainder of one row, and
    // 300 splits into 128 + 128 + 44.
    for (int k : {1, 5, 128, 129, 300}) {
        const Mat b = randomMatrix(k, k + 3, 51);
        const Mat spd = b * b.transpose() + k * Mat::Identity(k, k);
        // The Cholesky factor with a positive diagonal is unique, which permits comparing it entry
        // by entry.
        const Mat ref = spd.llt().matrixL();
        for (bool colMajor : {true, false}) {
            std::vector<T> a = stored<T>(spd, colMajor ? 'c' : 'r');
            pogs::blockedCholesky(colMajor, k, a.data());
            double err = 0;
            for (int i = 0; i < k; ++i)
                for (int j = 0; j <= i; ++j) {
                    const double got = colMajor ? a[i + k * j] : a[i * k + j];
                    err = std::max(err, std::abs(got - ref(i, j)));
                }
            // The diagonal of the input grows like k and the factor's entries like sqrt(k), so the
            // error is divided by that to use one bound for all sizes.
            EXPECT_LT(err / std::sqrt(static_cast<double>(k)), 10 * tolerance<T>()) << k << " " << colMajor;
        }
    }
}

}  // namespace
