/*
 * Checks element-wise add, subtract, multiply, divide and power on tensors, together with the
 * general broadcastBinaryMap walk. Small literal operands pin down the special cases, such as
 * near-zero sums, zero divisors, NaN and duplicated sparse entries. Random operands are then
 * broadcast against each other and compared with a reference that maps a result position back to
 * both operands through sourceOffset. Two rules run through the cases: the result takes the
 * storage form of the first operand, and a value whose magnitude does not exceed tensorEpsilon
 * becomes 0. That tolerance is shared global state, so a test that changes it has to put it back.
 */
#include "tensor/TensorArithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "tensor/TensorEpsilon.h"
#include "tests/tensor/TensorTestUtil.h"

namespace {

using namespace tensor_test;
using Entries = std::vector<std::pair<uint64_t, double>>;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(TensorArithmetic, ToleranceCutsNearZeroSums) {
    // In doubles 0.30000000000000004 - 0.3 leaves about 5.6e-17, a rounding residue that the
    // default tolerance turns into an exact 0.
    TensorResult r = tensorAdd(dense({2}, {1, 0.30000000000000004}), dense({2}, {-1, -0.3}));
    ASSERT_TRUE(r.ok);
    ASSERT_TRUE(r.value.isDense());
    EXPECT_EQ(elements(r.value), (std::vector<double>{0, 0}));
    // The tolerance is read at each use.
    const double before = setTensorEpsilon(0.0);
    // With a tolerance of 0 the same residue survives in element 1.
    r = tensorAdd(dense({2}, {1, 0.30000000000000004}), dense({2}, {-1, -0.3}));
    EXPECT_NE(elements(r.value)[1], 0.0);
    // setTensorEpsilon returns the value it replaces, so this line restores the old tolerance and
    // also proves that 0.0 was in force. Without the restore, later tests in the same process
    // would run with no tolerance.
    EXPECT_EQ(setTensorEpsilon(before), 0.0);
    EXPECT_EQ(tensorEpsilon, kDefaultTensorEpsilon);
}

TEST(TensorArithmetic, ResultTakesStorageOfFirstOperand) {
    Tensor s = sparse({3}, {1}, {5.0});
    Tensor d = dense({3}, {1, 1, 1});
    TensorResult r = tensorAdd(s, d);
    ASSERT_TRUE(r.ok);
    ASSERT_FALSE(r.value.isDense());
    // Positions 0 and 2 are not stored in s, yet 0 + 1 gives them entries in the result; position
    // 1 is 5 + 1.
    EXPECT_EQ(entries(r.value), (Entries{{0, 1}, {1, 6}, {2, 1}}));
    // The result does not report itself as sorted, so code that depends on entry order cannot rely
    // on the flag here.
    EXPECT_FALSE(r.value.sparse()->isSorted());
    r = tensorAdd(d, s);
    ASSERT_TRUE(r.value.isDense());
    EXPECT_EQ(elements(r.value), (std::vector<double>{1, 6, 1}));
}

TEST(TensorArithmetic, DivisionVisitsEveryDivisorPosition) {
    EXPECT_FALSE(tensorDivide(dense({2}, {1, 2}), dense({2}, {1, 0})).ok);
    // A zero divisor fails the whole division even where the numerator is 0 as well.
    EXPECT_FALSE(tensorDivide(dense({2}, {0, 2}), dense({2}, {0, 1})).ok);
    EXPECT_FALSE(tensorDivide(sparse({2}, {1}, {2}), sparse({2}, {1}, {1})).ok) << "b's implicit zero at 0";
    // Position 1 gives 3 / 2 = 1.5, while position 0 gives 0 / 2 = 0 and is left out of the sparse
    // result.
    TensorResult r = tensorDivide(sparse({2}, {1}, {3}), dense({2}, {2, 2}));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(entries(r.value), (Entries{{1, 1.5}}));
    EXPECT_FALSE(tensorAdd(dense({2}, {1, 2}), dense({3}, {1, 2, 3})).ok);
    TensorResult failed = tensorAdd(dense({2}, {1, 2}), dense({3}, {1, 2, 3}));
    EXPECT_TRUE(failed.value.isZeroDim()) << "a failure keeps the default value";
}

TEST(TensorArithmetic, PowerAndNaN) {
    // An operand with no entries can still produce one: pow(0, 0) is 1 and is kept at position 0,
    // while pow(0, 1) is 0 and is dropped.
    TensorResult r = tensorPower(sparse({2}, {}, {}), dense({2}, {0, 1}));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(entries(r.value), (Entries{{0, 1.0}}));
    // NaN does not compare greater than the tolerance, so NaN * 1 ends up as 0 in a dense result
    // and as no entry in a sparse one.
    r = tensorMultiply(dense({2}, {kNaN, 2}), dense({2}, {1, 3}));
    EXPECT_EQ(elements(r.value), (std::vector<double>{0, 6}));
    r = tensorMultiply(sparse({2}, {0, 1}, {kNaN, 2}), dense({2}, {1, 3}));
    EXPECT_EQ(entries(r.value), (Entries{{1, 6}}));
}

// Every operation over random broadcasting operands in all four storage
// pairings against a reference computed element by element.
TEST(TensorArithmetic, AllStoragePairingsMatchReference) {
    std::mt19937 rng(11);
    struct Shapes { std::vector<int> a, b; };
    // The pairs cover growth on both sides, as [3, 1] with [4] giving [3, 4], as well as
    // zero-dimensional operands and extents of 0.
    const std::vector<Shapes> shapes = {
        {{3, 4}, {3, 4}}, {{3, 1}, {4}}, {{2, 1, 3}, {4, 1}}, {{1}, {2, 3}}, {{}, {3}}, {{2, 3}, {}}, {{2, 0}, {1}}, {{0}, {3, 1}},
    };
    using Op = std::function<TensorResult(const Tensor&, const Tensor&)>;
    struct Named { Op op; std::function<double(double, double)> f; bool divide; };
    const std::vector<Named> ops = {
        {tensorAdd, [](double x, double y) { return x + y; }, false},
        {tensorSubtract, [](double x, double y) { return x - y; }, false},
        {tensorMultiply, [](double x, double y) { return x * y; }, false},
        {tensorDivide, [](double x, double y) { return x / y; }, true},
        {tensorPower, [](double x, double y) { return std::pow(x, y); }, false},
    };
    for (const Shapes& sh : shapes)
        for (const Named& op : ops)
            for (int rep = 0; rep < 3; ++rep) {
                Tensor da = randomTensor(rng, sh.a, 0.6, false);
                // A single zero divisor would make the operation fail and trip the check on
                // res.ok, so divisors are drawn at full density.
                Tensor db = randomTensor(rng, sh.b, op.divide ? 1.0 : 0.6, false);
                TensorShape r(da.shape());
                ASSERT_TRUE(r.broadcast(db.shape()));
                std::vector<double> expect(r.numel());
                // An operand of no elements broadcast against an extent 1 reads as 0.
                auto read = [&](const Tensor& t, uint64_t i) {
                    return t.shape().canBroadcastTo(r) ? t.elementAt(t.shape().sourceOffset(r, i)) : 0.0;
                };
                for (uint64_t i = 0; i < r.numel(); ++i) {
                    const double v = op.f(read(da, i), read(db, i));
                    // The comparison is written so that NaN falls to 0, which matches what the
                    // operations do with it; an infinite value passes unchanged.
                    expect[i] = std::fabs(v) > tensorEpsilon ? v : 0.0;
                }
                for (bool sa : {false, true})
                    for (bool sb : {false, true}) {
                        // toggleType converts in place, so each pairing works on clones and da and
                        // db stay dense for the next one.
                        Tensor a = da.clone(), b = db.clone();
                        if (sa) a.toggleType();
                        if (sb) b.toggleType();
                        TensorResult res = op.op(a, b);
                        ASSERT_TRUE(res.ok);
                        ASSERT_EQ(res.value.isDense(), !sa);
                        ASSERT_EQ(res.value.shape(), r);
                        ASSERT_EQ(elements(res.value), expect)
                            << a.shape().toString() << " op " << b.shape().toString() << " sparse " << sa << sb;
                        if (sa)
                            for (auto& e : entries(res.value)) {
                                // A stored zero would look the same as an absent entry in
                                // elements(), so the entries themselves are inspected.
                                ASSERT_NE(e.second, 0.0);
                            }
                    }
            }
}

// A sparse first operand gives a sparse result holding exactly the
// positions whose value exceeds the tolerance, in increasing order, however
// few of the positions the walk hands over are kept.
TEST(TensorArithmetic, SparseResultsHoldExactlyTheKeptPositionsInOrder) {
    std::mt19937 rng(23);
    struct Shapes { std::vector<int> a, b; };
    const std::vector<Shapes> shapes = {
        {{40, 30}, {40, 30}}, {{40, 30}, {1, 30}}, {{40, 1}, {40, 30}}, {{7}, {3, 7}}, {{1200}, {1200}},
    };
    using Op = std::function<TensorResult(const Tensor&, const Tensor&)>;
    // Division is absent because b is drawn with gaps here, and a zero divisor would fail it.
    const std::vector<std::pair<Op, std::function<double(double, double)>>> ops = {
        {tensorAdd, [](double x, double y) { return x + y; }},
        {tensorSubtract, [](double x, double y) { return x - y; }},
        {tensorMultiply, [](double x, double y) { return x * y; }},
    };
    for (const Shapes& sh : shapes)
        for (double density : {0.02, 0.5, 1.0})
            for (const auto& [op, f] : ops)
                for (bool sparseB : {false, true}) {
                    Tensor a = randomTensor(rng, sh.a, density, true);
                    // The two densities run against each other: 0.02 for a goes with 0.99 for b,
                    // 0.5 with 0.75, and 1.0 with 0.5.
                    Tensor b = randomTensor(rng, sh.b, 1.0 - density / 2, sparseB);
                    TensorShape r(a.shape());
                    ASSERT_TRUE(r.broadcast(b.shape()));
                    std::vector<std::pair<uint64_t, double>> expect;
                    for (uint64_t i = 0; i < r.numel(); ++i) {
                        const double v = f(a.elementAt(a.shape().sourceOffset(r, i)),
                                           b.elementAt(b.shape().sourceOffset(r, i)));
                        // Positions are appended in increasing i, so comparing with this list also
                        // checks the order of the result.
                        if (std::fabs(v) > tensorEpsilon) expect.emplace_back(i, v);
                    }
                    TensorResult res = op(a, b);
                    ASSERT_TRUE(res.ok);
                    ASSERT_FALSE(res.value.isDense());
                    // nnz counts what is stored, so a kept zero or a repeated position would raise
                    // it above the expected count.
                    EXPECT_EQ(res.value.sparse()->nnz(), expect.size());
                    EXPECT_EQ(entries(res.value), expect)
                        << a.shape().toString() << " with " << b.shape().toString() << " density " << density;
                }
}

// The direct merges of one dense and one sparse operand hand positions over
// exactly as the general walk does, duplicated and stored-zero entries included.
TEST(TensorArithmetic, DirectMergesMatchGeneralWalk) {
    auto add = [](double& out, double x, double y) { out = x + y; return true; };
    auto mul = [](double& out, double x, double y) { out = x * y; return true; };
    // The entries are out of order, index 1 occurs twice (2 and 3) and index 3 holds a stored 0.
    // Position 2 is 0 in both operands.
    Tensor s = sparse({6}, {4, 1, 1, 3, 5}, {7, 2, 3, 0.0, -1});
    Tensor d = dense({6}, {1, 0, 0, 5, -4, 1});
    for (bool sparseFirst : {true, false}) {
        const Tensor& a = sparseFirst ? s : d;
        const Tensor& b = sparseFirst ? d : s;
        // Skipping positions where both operands are 0 loses nothing here, since 0 + 0 and 0 * 0
        // are 0 anyway.
        TensorResult fast = tensorAdd(a, b), slow = broadcastBinaryMap(a, b, add, true, true);
        ASSERT_TRUE(fast.ok && slow.ok);
        EXPECT_EQ(elements(fast.value), elements(slow.value)) << sparseFirst;
        if (sparseFirst) { EXPECT_EQ(entries(fast.value), entries(slow.value)); }
        fast = tensorMultiply(a, b);
        slow = broadcastBinaryMap(a, b, mul, true, true);
        EXPECT_EQ(elements(fast.value), elements(slow.value)) << sparseFirst;
        if (sparseFirst) { EXPECT_EQ(entries(fast.value), entries(slow.value)); }
    }
}

TEST(TensorArithmetic, GeneralFormHonoursFlags) {
    // With both flags on, positions where both operands are 0 are never handed over.
    int calls = 0;
    // The added 1 makes a visit visible: a visited pair of zeros gives 1, while a skipped one
    // stays 0.
    auto fn = [&](double& out, double x, double y) {
        ++calls;
        out = x + y + 1;
        return true;
    };
    TensorResult r = broadcastBinaryMap(dense({3}, {0, 2, 0}), dense({3}, {0, 0, 0}), fn, true, true);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(elements(r.value), (std::vector<double>{0, 3, 0}));
    calls = 0;
    // Turning off one flag is enough to bring back every position, so the two zero pairs now give
    // 0 + 0 + 1 = 1.
    r = broadcastBinaryMap(dense({3}, {0, 2, 0}), dense({3}, {0, 0, 0}), fn, true, false);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(elements(r.value), (std::vector<double>{1, 3, 1}));
}

}  // namespace
