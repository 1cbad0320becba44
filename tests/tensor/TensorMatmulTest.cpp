/*
 * Checks tensorMatmul for plain, batched, broadcast and vector operands, and the bridge between
 * index lists and RowSparseMatrix. Expected values come from small hand-worked products or from
 * referenceProduct, which multiplies slice by slice with a triple loop. The same operands are run
 * in the four pairings of dense and sparse storage, and the result must agree in shape and values
 * while keeping the storage form of the left operand. Sums within tensorEpsilon of 0 are cut, as
 * in the element-wise operations.
 */
#include "tensor/TensorMatmul.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tensor/SparseMatrixBridge.h"
#include "tensor/TensorEpsilon.h"
#include "tests/tensor/TensorTestUtil.h"

namespace {

using namespace tensor_test;

// Reference product by the broadcasting rules, element by element.
std::vector<double> referenceProduct(const Tensor& a, const Tensor& b, TensorShape& resultShape) {
    TensorShape shape(a.shape()), lhs, rhs;
    // shape starts as the shape of a and is turned into the result shape in place, while lhs and
    // rhs receive the operand shapes after promotion and broadcasting.
    EXPECT_TRUE(shape.matmulWithOperands(b.shape(), lhs, rhs));
    resultShape = shape;
    const int n = lhs.ndim();
    const int m = lhs.dim(n - 2), k = lhs.dim(n - 1), p = rhs.dim(n - 1);
    TensorShape batch = lhs.subShape(0, n - 2);
    TensorShape as(a.shape()), bs(b.shape());
    // A vector on the left acts as a row and one on the right as a column. Padding them gives both
    // shapes two matrix axes, so removing the last two leaves the batch axes.
    if (as.ndim() == 1) as.padWithOnes(-1);
    if (bs.ndim() == 1) bs.padWithOnes(1);
    const TensorShape ab = as.subShape(0, as.ndim() - 2), bb = bs.subShape(0, bs.ndim() - 2);
    std::vector<double> out;
    for (uint64_t t = 0; t < batch.numel(); ++t) {
        // sourceOffset gives the number of the operand's own slice, which is scaled to an element
        // offset. For [2, 2, 3] times [3, 4], oa is 0 and then 6 while ob stays 0, since b has a
        // single slice.
        const uint64_t oa = ab.sourceOffset(batch, t) * m * k, ob = bb.sourceOffset(batch, t) * k * p;
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < p; ++j) {
                double s = 0;
                for (int l = 0; l < k; ++l) s += a.elementAt(oa + i * k + l) * b.elementAt(ob + l * p + j);
                // The tolerance applies to the finished sum and not to single terms, so small
                // terms can still add up to a kept value.
                out.push_back(std::fabs(s) > tensorEpsilon ? s : 0.0);
            }
    }
    return out;
}

TEST(TensorMatmul, StorageFollowsLeftOperand) {
    Tensor a = dense({2, 3}, {1, 2, 3, 4, 5, 6});
    Tensor b = dense({3, 2}, {1, 0, 0, 1, 1, 1});
    for (bool sa : {false, true})
        for (bool sb : {false, true}) {
            Tensor x = a.clone(), y = b.clone();
            if (sa) x.toggleType();
            if (sb) y.toggleType();
            TensorResult r = tensorMatmul(x, y);
            ASSERT_TRUE(r.ok);
            EXPECT_EQ(r.value.isDense(), !sa);
            EXPECT_EQ(r.value.shape(), TensorShape(2, 2));
            // Row 0 gives 1 + 3 = 4 and 2 + 3 = 5, row 1 gives 4 + 6 = 10 and 5 + 6 = 11.
            EXPECT_EQ(elements(r.value), (std::vector<double>{4, 5, 10, 11}));
            if (sa) { EXPECT_FALSE(r.value.sparse()->isSorted()); }
        }
    // The inner extents 3 and 2 differ, so there is no product.
    EXPECT_FALSE(tensorMatmul(dense({2, 3}, {1, 2, 3, 4, 5, 6}), dense({2, 3}, {1, 2, 3, 4, 5, 6})).ok);
}

TEST(TensorMatmul, VectorsGiveDotProduct) {
    TensorResult r = tensorMatmul(dense({3}, {1, 2, 3}), dense({3}, {4, 5, 6}));
    ASSERT_TRUE(r.ok);
    // Both promoted axes are dropped again, leaving a zero-dimensional tensor that holds 4 + 10 +
    // 18 = 32.
    EXPECT_TRUE(r.value.isZeroDim());
    EXPECT_EQ(r.value.firstValue(), 32);
    r = tensorMatmul(sparse({3}, {0}, {1}), dense({3}, {0, 1, 0}));
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.value.isZeroDim());
    // No non-zero entries meet here, yet the zero-dimensional result still has a first value, 0.
    EXPECT_EQ(r.value.firstValue(), 0);
}

TEST(TensorMatmul, TinyProductsAreCut) {
    // The product is about 1e-18, which falls within the tolerance: a dense result holds 0 and a
    // sparse one stores no entry.
    TensorResult r = tensorMatmul(dense({1, 1}, {1e-9}), dense({1, 1}, {1e-9}));
    EXPECT_EQ(r.value.firstValue(), 0.0);
    r = tensorMatmul(sparse({1, 1}, {0}, {1e-9}), dense({1, 1}, {1e-9}));
    EXPECT_EQ(r.value.sparse()->nnz(), 0u);
}

TEST(TensorMatmul, NonFiniteValuesFollowTheEntryProduct) {
    // Only non-zero entries meet: inf times an implicit zero contributes nothing.
    const double inf = std::numeric_limits<double>::infinity();
    // In floating point inf * 0 is NaN and would spoil the sum; leaving that pair out gives 1 * 2
    // = 2.
    TensorResult r = tensorMatmul(dense({1, 2}, {inf, 1}), dense({2, 1}, {0, 2}));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.value.firstValue(), 2.0);
}

// Batched, broadcast and promoted products in every storage pairing, with
// zero slices in either operand.
TEST(TensorMatmul, BatchesMatchReference) {
    std::mt19937 rng(5);
    struct Case { std::vector<int> a, b; };
    const std::vector<Case> cases = {
        {{2, 2, 3}, {3, 4}}, {{2, 2, 3}, {2, 3, 4}}, {{3}, {2, 3, 4}}, {{2, 1, 2, 3}, {3, 3, 2}},
        {{4, 3}, {3}},       {{1, 2, 3}, {5, 3, 1}}, {{3, 5}, {5, 2}},
    };
    for (const Case& c : cases)
        for (double density : {0.0, 0.3, 1.0})
            for (int rep = 0; rep < 2; ++rep) {
                // A density of 0.0 makes the left operand entirely zero, so the result must still
                // have the full shape with only zeros in it.
                Tensor da = randomTensor(rng, c.a, density, false);
                Tensor db = randomTensor(rng, c.b, 0.6, false);
                TensorShape shape;
                const std::vector<double> expect = referenceProduct(da, db, shape);
                for (bool sa : {false, true})
                    for (bool sb : {false, true}) {
                        // The clones keep da and db dense, because toggleType changes a tensor in
                        // place and the other pairings need the originals.
                        Tensor x = da.clone(), y = db.clone();
                        if (sa) x.toggleType();
                        if (sb) y.toggleType();
                        TensorResult r = tensorMatmul(x, y);
                        ASSERT_TRUE(r.ok);
                        ASSERT_EQ(r.value.shape(), shape);
                        ASSERT_EQ(elements(r.value), expect) << x.shape().toString() << " @ " << y.shape().toString();
                    }
            }
    // A zero first (or last) batch slice on either side leaves that result slice 0.
    Tensor a = dense({2, 2, 3}, {0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6});
    Tensor b = randomTensor(rng, {2, 3, 4}, 1.0, true);
    TensorShape shape;
    const auto expect = referenceProduct(a, b, shape);
    EXPECT_EQ(elements(tensorMatmul(a, b).value), expect);
    Tensor last = a.clone();
    last.reverseElements();  // now the last batch slice is zero
    EXPECT_EQ(elements(tensorMatmul(last, b).value), referenceProduct(last, b, shape));
    Tensor zeroFirst = dense({2, 3, 2}, {0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6});
    Tensor left = randomTensor(rng, {2, 2, 3}, 1.0, true);
    const auto swapped = referenceProduct(left, zeroFirst, shape);
    EXPECT_EQ(elements(tensorMatmul(left, zeroFirst).value), swapped);
    // The first four values are result slice 0, a 2 x 2 block. Checking them directly shows that
    // the reference itself gives zeros there, so the comparison above does not rest on the
    // reference alone.
    EXPECT_EQ(std::vector<double>(swapped.begin(), swapped.begin() + 4), (std::vector<double>{0, 0, 0, 0}));
}

TEST(TensorMatmul, EmptyBatchAgainstExtentOne) {
    // Batch [0] against [1] broadcasts to [0]: a product of no elements.
    std::vector<double> none;
    for (bool sparseLeft : {false, true}) {
        Tensor a = dense({0, 2, 2}, none);
        if (sparseLeft) a.toggleType();
        TensorResult r = tensorMatmul(a, dense({1, 2, 2}, {1, 2, 3, 4}));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.value.dimsVector(), (std::vector<int>{0, 2, 2}));
        EXPECT_TRUE(elements(r.value).empty());
        // Having no elements does not excuse a mismatch: a batch extent of 0 stretches an extent
        // of 1 but does not match 3.
        EXPECT_FALSE(tensorMatmul(a, dense({3, 2, 2}, std::vector<double>(12, 1.0))).ok);
    }
}

TEST(SparseMatrixBridge, ListsAndArrays) {
    std::vector<uint64_t> idx = {1, 5, 1};
    std::vector<double> val = {2, 3, 4};
    RowSparseMatrix m(2, 3);
    // The lists are consumed by the call. With 3 columns, index 1 is (0, 1) and gets 2 + 4 = 6,
    // and index 5 is (1, 2).
    buildSparseMatrixFromLists(3, idx, val, m);
    EXPECT_TRUE(idx.empty());
    EXPECT_EQ(m.coeff(0, 1), 6.0) << "duplicates are summed";
    EXPECT_EQ(m.coeff(1, 2), 3.0);
    const uint64_t global[2] = {6 + 1, 12 + 5};  // slices 1 and 2 of a stack of 2 x 3
    const double gv[2] = {1, 1e-20};
    RowSparseMatrix g(2, 3);
    // Indices may count through a whole stack: only the offset within a slice of 6 matters, so 7
    // lands at (0, 1) and 17 at (1, 2).
    buildSparseMatrixFromArrays(2, global, gv, g);
    EXPECT_EQ(g.coeff(0, 1), 1.0);
    int rows = 0, cols = 0;
    // The matrix is flattened back to row-major indices in idx and val, the lists that the first
    // build emptied, and its extents go to rows and cols.
    sparseMatrixToLists(g, rows, cols, idx, val);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(cols, 3);
    EXPECT_EQ(idx, (std::vector<uint64_t>{1})) << "entries within the tolerance are left out";
}

}  // namespace
