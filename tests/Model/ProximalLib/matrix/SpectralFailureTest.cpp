// A matrix with a NaN or infinite entry has no spectral decomposition: the
// cone and domain tests answer +infinity, the proximal operators throw and
// leave the point as it was, and the singular value routines throw, instead
// of handing on whatever the solver left behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "Model/ZORV/ProximalLib/matrix/LogDet.h"
#include "Model/ZORV/ProximalLib/matrix/NuclearNorm.h"
#include "Model/ZORV/ProximalLib/matrix/ProjectionToSM.h"
#include "Model/ZORV/ProximalLib/matrix/SpectralDecomposition.h"
#include "tests/Model/ProximalLib/MatrixProxTestSupport.h"

namespace {

using mptest::Mat;
using mptest::matrixVar;
using mptest::Precision;

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Bad {
    // Only goes into the failure messages, so a failing loop pass says which entry was planted.
    const char* name;
    double entry;
};
// The NaN compares unequal even to itself, so a point that holds it has to be compared byte by
// byte.
const Bad kBad[] = {{"NaN", std::numeric_limits<double>::quiet_NaN()}, {"+inf", kInf}, {"-inf", -kInf}};

template <class T>
class SpectralFailure : public ::testing::Test {};
TYPED_TEST_SUITE(SpectralFailure, mptest::Precisions);

// All four eigenvalues are positive, so without a planted entry the matrix is inside the positive
// cone and its log-determinant is finite: the product is 3, the value -log 3. An infinite answer
// can then only come from the planted entry.
Mat spd() { return mptest::symmetricWithEigenvalues((Eigen::VectorXd(4) << 0.5, 1.0, 2.0, 3.0).finished(), 21); }

// Writes one entry and not its mirror image, so the result is no longer symmetric and it matters
// which triangle (r, c) lies in.
Mat spdWithEntry(int r, int c, double entry) {
    Mat X = spd();
    X(r, c) = entry;
    return X;
}

// Works in place on the caller's buffer, so after a throw x shows whatever the operator had
// written by then.
template <class T>
void applyProx(kp::ProximalFunction& f, double t, std::vector<T>& x) {
    // The branch not taken is discarded at compile time; otherwise the float instantiation would
    // have to pass a float pointer to the double operator.
    if constexpr (std::is_same_v<T, double>)
        f.proxOp()(t, x.data());
    else
        f.proxOpF()(static_cast<float>(t), x.data());
}

template <class T>
std::vector<T> entriesOf(const Mat& X) {
    std::vector<T> out(static_cast<std::size_t>(X.size()));
    // Copies in storage order, and the cast to float keeps NaN and both infinities as they are.
    for (Eigen::Index i = 0; i < X.size(); ++i) out[std::size_t(i)] = static_cast<T>(X.data()[i]);
    return out;
}

TYPED_TEST(SpectralFailure, ConeAndLogDetValuesAreInfiniteOnANonFiniteLowerTriangle) {
    kp::ProjectionToSM psd(true, matrixVar(4, 4)), nsd(false, matrixVar(4, 4));
    kp::LogDet logDet(1.0, matrixVar(4, 4));
    for (const Bad& b : kBad)
        for (int r : {1, 2}) {  // an entry below the diagonal, then on it
            // With column 1 fixed, r = 1 plants the entry on the diagonal and r = 2 plants it
            // below.
            const Mat X = spdWithEntry(r, 1, b.entry);
            EXPECT_EQ(Precision<TypeParam>::value(psd, X), kInf) << b.name << " " << r;
            // Negation moves the matrix into the negative cone, where a finite one would belong,
            // and turns +inf into -inf and back.
            EXPECT_EQ(Precision<TypeParam>::value(nsd, Mat(-X)), kInf) << b.name << " " << r;
            EXPECT_EQ(Precision<TypeParam>::value(logDet, X), kInf) << b.name << " " << r;
        }
}

TYPED_TEST(SpectralFailure, ConeAndLogDetProximalOperatorsThrowAndLeaveThePointAsItWas) {
    kp::ProjectionToSM psd(true, matrixVar(4, 4));
    kp::LogDet logDet(1.0, matrixVar(4, 4));
    for (const Bad& b : kBad)
        for (kp::ProximalFunction* f : {static_cast<kp::ProximalFunction*>(&psd), static_cast<kp::ProximalFunction*>(&logDet)}) {
            std::vector<TypeParam> x = entriesOf<TypeParam>(spdWithEntry(3, 0, b.entry));
            const std::vector<TypeParam> before = x;
            EXPECT_THROW(applyProx(*f, 0.5, x), std::runtime_error) << b.name << " " << f->name();
            // A comparison with == would fail on an untouched NaN; the bytes show that nothing was
            // written.
            EXPECT_EQ(std::memcmp(x.data(), before.data(), x.size() * sizeof(TypeParam)), 0) << b.name;
        }
}

TYPED_TEST(SpectralFailure, LogDetIgnoresANonFiniteEntryAboveTheDiagonal) {
    // Only the lower triangle is read, so a NaN above it is no failure.
    kp::LogDet f(1.0, matrixVar(4, 4));
    const Mat clean = spd();
    Mat dirty = clean;
    dirty(0, 3) = std::numeric_limits<double>::quiet_NaN();
    const Mat expected = Precision<TypeParam>::prox(f, 0.5, clean);
    EXPECT_EQ(Precision<TypeParam>::prox(f, 0.5, dirty), expected);
    EXPECT_EQ(Precision<TypeParam>::value(f, dirty), Precision<TypeParam>::value(f, clean));
    // Two equal infinities would pass the comparisons above, so finiteness is checked on its own.
    EXPECT_TRUE(expected.allFinite());
}

// Typed suites are registered with an index after their name, so this plain test can share the
// name without clashing with them.
TEST(SpectralFailure, SingularValueRoutinesThrowOnANonFiniteMatrix) {
    kp::NuclearNorm f(1.0, matrixVar(3, 5));
    for (const Bad& b : kBad) {
        Mat X = mptest::randomMatrix(3, 5, 22);
        X(2, 4) = b.entry;
        EXPECT_THROW(kp::matprox::thinSvd(X), std::runtime_error) << b.name;
        EXPECT_THROW(kp::matprox::singularValues(X), std::runtime_error) << b.name;
        std::vector<double> x = entriesOf<double>(X);
        const std::vector<double> before = x;
        EXPECT_THROW(f.proxOp()(0.5, x.data()), std::runtime_error) << b.name;
        EXPECT_EQ(std::memcmp(x.data(), before.data(), x.size() * sizeof(double)), 0) << b.name;
        // Unlike the cone and log-determinant values, this one throws instead of answering
        // +infinity. The buffer still holds the bad entry because the proximal call before it left
        // x alone.
        EXPECT_THROW(f.valueOp()(x.data()), std::runtime_error) << b.name;
    }
}

}  // namespace
