/*
 * Checks which attributes a tensor is found to have, such as sign, symmetry, definiteness and
 * being a scalar matrix, and the eigenvalue routines tested beside them. A table pairs small
 * tensors with the expected attribute names and runs each case in dense and sparse form. Larger
 * sparse matrices with known spectra then exercise the definiteness tests, and extremeEigenvalue
 * and extremeEigenvalueDense are called directly. The last test ties the bit numbers to their
 * names and masks.
 */
#include "tensor/TensorAttributes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tensor/Tensor.h"
#include "tests/tensor/TensorTestUtil.h"

namespace {

using namespace tensor_test;

// Bits of tensorAttributeNames order, as a string like "nonneg,zero".
std::string attrs(const Tensor& t) {
    std::string s;
    // Names are joined in bit order, so the expected strings in the table must list them in that
    // order too; a correct set written in another order would not match.
    for (int bit = 0; bit < kTensorAttrCount; ++bit)
        if (tensorHasAttribute(t, bit)) s += (s.empty() ? "" : ",") + std::string(tensorAttributeNames[bit]);
    return s;
}

// Each case is checked in both storage forms: the tests must agree.
struct Case { const char* what; std::vector<int> dims; std::vector<double> values; const char* expect; };

TEST(TensorAttributes, TableOfCasesInBothForms) {
    // Entries of 1e-17 count as 0 for either sign, whereas -1e-15 is already negative. Matrix
    // attributes need the last two extents to be equal, so [3] and [2, 3] get none. Definiteness
    // follows the eigenvalues: {2, -1, -1, 2} has 1 and 3 and is PSD, while {1, 2, 2, 1} has -1
    // and 3 and is neither. In a stack every slice must qualify, and a scalar matrix needs the
    // same scalar in each.
    const std::vector<Case> cases = {
        {"tiny values", {3}, {1e-17, -1e-17, 0}, "nonneg,nonpos,zero"},
        {"negative", {1}, {-1e-15}, "nonpos"},
        {"vector has no matrix attribute", {3}, {1, 1, 1}, "nonneg"},
        {"nearly symmetric", {2, 2}, {1, 0.5, 0.5000000000000001, 1}, "nonneg,symmetric,PSD"},
        {"not symmetric", {2, 2}, {1, 2, 3, 1}, "nonneg"},
        {"unmirrored", {2, 2}, {0, 2, 0, 0}, "nonneg"},
        {"identity", {2, 2}, {1, 0, 0, 1}, "nonneg,symmetric,diag,PSD,identify,scalarmatrix"},
        {"scalar 2", {2, 2}, {2, 0, 0, 2}, "nonneg,symmetric,diag,PSD,scalarmatrix"},
        {"one diagonal", {2, 2}, {1, 0, 0, 0}, "nonneg,symmetric,diag,PSD"},
        {"zero matrix", {2, 2}, {0, 0, 0, 0}, "nonneg,nonpos,symmetric,diag,PSD,NSD,zero,scalarmatrix"},
        {"psd", {2, 2}, {2, -1, -1, 2}, "symmetric,PSD"},
        {"indefinite", {2, 2}, {1, 2, 2, 1}, "nonneg,symmetric"},
        {"nsd", {2, 2}, {-2, 1, 1, -2}, "symmetric,NSD"},
        {"rectangular", {2, 3}, {1, 0, 0, 0, 1, 0}, "nonneg"},
        {"identity stack", {2, 2, 2}, {1, 0, 0, 1, 1, 0, 0, 1}, "nonneg,symmetric,diag,PSD,identify,scalarmatrix"},
        {"zero then identity", {2, 2, 2}, {0, 0, 0, 0, 1, 0, 0, 1}, "nonneg,symmetric,diag,PSD"},
        // Every slice must hold the whole diagonal, the trailing ones too.
        {"identity then zero", {2, 2, 2}, {1, 0, 0, 1, 0, 0, 0, 0}, "nonneg,symmetric,diag,PSD"},
        {"scalar then zero", {2, 2, 2}, {3, 0, 0, 3, 0, 0, 0, 0}, "nonneg,symmetric,diag,PSD"},
        {"scalar stack", {2, 2, 2}, {3, 0, 0, 3, 3, 0, 0, 3}, "nonneg,symmetric,diag,PSD,scalarmatrix"},
        {"scalar stack differing", {2, 2, 2}, {3, 0, 0, 3, 4, 0, 0, 4}, "nonneg,symmetric,diag,PSD"},
        {"second slice asymmetric", {2, 2, 2}, {1, 0, 0, 1, 0, 1, 0, 0}, "nonneg"},
    };
    for (const Case& c : cases) {
        Tensor d = dense(c.dims, c.values);
        EXPECT_EQ(attrs(d), c.expect) << c.what << " (dense)";
        Tensor s = d.clone();
        s.toggleType();
        EXPECT_EQ(attrs(s), c.expect) << c.what << " (sparse)";
    }
}

TEST(TensorAttributes, ScalarMatrixIgnoresStoredZeroFirst) {
    // A stored 0 counts like an absent entry, also as the reference value.
    Tensor s = sparse({2, 2}, {1, 0, 3}, {0.0, 5, 5});
    // The tensor is 5 times the identity, with a 0 stored off the diagonal and listed first.
    // Taking that 0 as the reference would make the 5s look different, and counting it as an
    // off-diagonal value would break isDiag.
    EXPECT_TRUE(s.isScalarMatrix());
    EXPECT_TRUE(s.isDiag());
}

TEST(TensorAttributes, KrylovPathOnLargeSparseMatrices) {
    std::vector<uint64_t> idx;
    std::vector<double> val;
    // In a 10 x 10 matrix index i * 11 is the diagonal position (i, i), so this is diag(1, ...,
    // 10) and its eigenvalues are 1 to 10.
    for (int i = 0; i < 10; ++i) idx.push_back(i * 11), val.push_back(i + 1);
    Tensor s = sparse({10, 10}, idx, val);
    EXPECT_TRUE(s.isPSD());
    EXPECT_FALSE(s.isNSD());
    // Negation moves the eigenvalues to -10 to -1, so the two verdicts swap.
    Tensor n = s.negate();
    EXPECT_TRUE(n.isNSD());
    EXPECT_FALSE(n.isPSD());
    double ev = 0;
    // The first argument selects the largest eigenvalue when true and the smallest when false. The
    // largest is asked for with both settings of the second argument and must come out the same.
    ASSERT_TRUE(extremeEigenvalue(false, true, 10, idx.size(), idx.data(), val.data(), ev));
    EXPECT_NEAR(ev, 1.0, 1e-8);
    ASSERT_TRUE(extremeEigenvalue(true, true, 10, idx.size(), idx.data(), val.data(), ev));
    EXPECT_NEAR(ev, 10.0, 1e-8);
    ASSERT_TRUE(extremeEigenvalue(true, false, 10, idx.size(), idx.data(), val.data(), ev));
    EXPECT_NEAR(ev, 10.0, 1e-8);
    // An indefinite tridiagonal matrix of order 30: 2 on the diagonal, -1.5 beside it.
    idx.clear();
    val.clear();
    for (int i = 0; i < 30; ++i) {
        idx.push_back(i * 31), val.push_back(2);
        // The comma operators keep all four pushes under the one condition, since the last row has
        // no right neighbour. The entry at (i, i + 1) and its mirror at (i + 1, i) are added
        // together to keep the matrix symmetric.
        if (i + 1 < 30) idx.push_back(i * 30 + i + 1), val.push_back(-1.5), idx.push_back((i + 1) * 30 + i), val.push_back(-1.5);
    }
    Tensor t = sparse({30, 30}, idx, val);
    EXPECT_TRUE(t.isSymmetric());
    // The smallest eigenvalue is 2 - 3 cos(pi / 31), about -0.98, although the whole diagonal is
    // positive.
    EXPECT_FALSE(t.isPSD());
    EXPECT_FALSE(Tensor(DenseTensor(*t.sparse())).isPSD());
}

TEST(TensorAttributes, DenseEigenvalue) {
    const double m[4] = {2, -1, -1, 2};
    EXPECT_NEAR(extremeEigenvalueDense(false, 2, m), 1.0, 1e-12);
    EXPECT_NEAR(extremeEigenvalueDense(true, 2, m), 3.0, 1e-12);
    // For order 0 the result is the neutral start of a maximum, the lowest double, or of a
    // minimum, the highest one.
    EXPECT_EQ(extremeEigenvalueDense(true, 0, nullptr), -1.7976931348623157e308);
    EXPECT_EQ(extremeEigenvalueDense(false, 0, nullptr), 1.7976931348623157e308);
    const uint64_t idx[2] = {0, 3};
    const double val[2] = {4, -2};
    double ev = 0;
    // Indices 0 and 3 form diag(4, -2), and the smallest value is expected exactly, without a
    // margin.
    ASSERT_TRUE(extremeEigenvalue(false, true, 2, 2, idx, val, ev));
    EXPECT_EQ(ev, -2);
}

TEST(TensorAttributes, NamesAndUnknownBits) {
    EXPECT_STREQ(tensorAttributeNames[6], "identify");
    EXPECT_STREQ(tensorAttributeNames[8], "scalarmatrix");
    // A bit number past the last attribute gives false.
    EXPECT_FALSE(tensorHasAttribute(dense({1}, {1}), 9));
    EXPECT_EQ(ATTR_SCALARMATRIX, 1 << 8);
}

}  // namespace
