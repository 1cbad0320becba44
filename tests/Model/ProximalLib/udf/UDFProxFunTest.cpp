// kp::UDFProxFun: the row-major layout handed to the callbacks, the weight,
// the gradient method standing in for a missing argmin callback, and every
// way a callback can fail (always kp::UDFArgminError, never a crash).
#include "Model/ZORV/ProximalLib/udf/UDFProxFun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Model/ZORV/ProximalLib/udf/UDFArgminError.h"

namespace {

using kp::Memory;
using kp::UDFProxFun;
using kp::Var;

// What the callbacks saw, and how they answer.
struct Probe {
    // The -1 here and in lastT marks a value that no callback has written yet, so a callback that
    // never ran cannot match an expected count or step.
    int nvars = -1;
    std::vector<double> seen;
    std::vector<int> ndims, dims;
    double lastT = -1.0;
    // Returned after the output has been written, so a non-zero status tests that filled-in
    // results are still discarded.
    int status = 0;
    // quadGradient then writes NaN to each entry, while recordingArgmin spoils just position 1,
    // and with infinity rather than NaN.
    bool writeNaN = false;
    double a = 2.0;  // f(z) = a/2 |z|^2 + b . z with b_k = k (row-major k)
};

// dims is one flat list for all variables, so the cursor at runs on from one variable to the next
// and must not restart. With ndims {2, 1} and dims {2, 2, 3} the sizes are 4 and 3, and the total
// is 7.
int total(int nvars, const int32_t* ndims, const int32_t* dims) {
    int n = 0, at = 0;
    for (int v = 0; v < nvars; ++v) {
        int size = 1;
        for (int d = 0; d < ndims[v]; ++d) size *= dims[at++];
        n += size;
    }
    return n;
}

// Its derivative must stay in step with quadGradient, a * x[k] + k, because the line search
// compares values of the one along the direction of the other. k counts through all blocks, so the
// linear term tells the positions apart and exposes a wrong layout.
int32_t quadValue(void* data, int32_t nvars, int32_t* ndims, int32_t* dims, double* x, double* value) {
    auto* p = static_cast<Probe*>(data);
    const int n = total(nvars, ndims, dims);
    double f = 0.0;
    for (int k = 0; k < n; ++k) f += 0.5 * p->a * x[k] * x[k] + k * x[k];
    *value = f;
    return p->status;
}

int32_t quadGradient(void* data, int32_t nvars, int32_t* ndims, int32_t* dims, double* x, double* grad) {
    auto* p = static_cast<Probe*>(data);
    const int n = total(nvars, ndims, dims);
    for (int k = 0; k < n; ++k) grad[k] = p->writeNaN ? std::nan("") : p->a * x[k] + k;
    return p->status;
}

// Copies the arrays so that a test can inspect them after the call. dims has one element per
// dimension, so its length is the sum of ndims. The constant answer 7 makes a weight show up as an
// exact factor.
int32_t recordingValue(void* data, int32_t nvars, int32_t* ndims, int32_t* dims, double* x, double* value) {
    auto* p = static_cast<Probe*>(data);
    p->nvars = nvars;
    p->ndims.assign(ndims, ndims + nvars);
    int dimCount = 0;
    for (int v = 0; v < nvars; ++v) dimCount += ndims[v];
    p->dims.assign(dims, dims + dimCount);
    p->seen.assign(x, x + total(nvars, ndims, dims));
    *value = 7.0;
    return p->status;
}

// Records its input and answers 100 + k at row-major position k.
int32_t recordingArgmin(void* data, double t, int32_t nvars, int32_t* ndims, int32_t* dims, double* x) {
    auto* p = static_cast<Probe*>(data);
    p->lastT = t;
    const int n = total(nvars, ndims, dims);
    // x is input and output at once, so the input has to be recorded before the loop below
    // overwrites it.
    p->seen.assign(x, x + n);
    // One infinite entry among finite ones must be enough for a refusal, so a check of the first
    // entry alone would not pass.
    for (int k = 0; k < n; ++k) x[k] = p->writeNaN && k == 1 ? std::numeric_limits<double>::infinity() : 100.0 + k;
    return p->status;
}

// The callbacks get the address of p at each call, so the probe must outlive the function and any
// operator taken from it.
UDFProxFun oneMatrix(Probe& p, kp::UDFArgminCallback argmin, kp::UDFGradientCallback gradient,
                     kp::UDFValueCallback value = recordingValue) {
    return UDFProxFun("myfun", &p, {Var(Memory("x", 6), 2, 3)}, {2}, {2, 3}, value, argmin, gradient);
}

// The answer 100 + k has to travel back through the inverse reordering: row-major k = 3r + c lands
// at r + 2c. Entry (1, 0) is answered with 103, which ends up in x[1].
TEST(UDFProxFun, CallbacksSeeEachBlockRowMajorAndTheArgminComesBackColumnMajor) {
    Probe p;
    UDFProxFun f = oneMatrix(p, recordingArgmin, nullptr);
    // Column-major 2 x 3: entry (r, c) at r + 2c holds 10r + c.
    double x[6] = {0, 10, 1, 11, 2, 12};
    f.proxOp()(0.5, x);
    EXPECT_EQ(p.seen, (std::vector<double>{0, 1, 2, 10, 11, 12}));
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(x[r + 2 * c], 100.0 + 3 * r + c);
    EXPECT_EQ(p.lastT, 0.5);
    EXPECT_EQ(f.name(), "myfun");
}

TEST(UDFProxFun, TwoVariablesGiveTwoBlocksOfSevenEntries) {
    Probe p;
    UDFProxFun f("two", &p, {Var(Memory("a", 4), 2, 2), Var(Memory("b", 3))}, {2, 1}, {2, 2, 3}, recordingValue,
                 nullptr, nullptr);
    const double x[7] = {1, 2, 3, 4, 5, 6, 7};  // a = [1 3; 2 4] column-major, b = (5, 6, 7)
    EXPECT_EQ(f.valueOp()(x), 7.0);
    EXPECT_EQ(p.nvars, 2);
    EXPECT_EQ(p.ndims, (std::vector<int>{2, 1}));
    EXPECT_EQ(p.dims, (std::vector<int>{2, 2, 3}));
    EXPECT_EQ(p.seen, (std::vector<double>{1, 3, 2, 4, 5, 6, 7}));
    std::ostringstream os;
    // The expected text is built from the variables' own dumps, so this fixes just the name, the
    // parentheses and the separator, not how a variable prints.
    f.print(os, nullptr);
    std::ostringstream va, vb;
    f.vars[0].dump(va, nullptr);
    f.vars[1].dump(vb, nullptr);
    EXPECT_EQ(os.str(), "two(" + va.str() + ", " + vb.str() + ")");
}

TEST(UDFProxFun, AWeightScalesTheValueAndTheStep) {
    Probe p;
    UDFProxFun f = oneMatrix(p, recordingArgmin, nullptr);
    f.weight = 2.0;
    double x[6] = {};
    EXPECT_EQ(f.valueOp()(x), 14.0);
    // The proximal map of w f at step t is that of f at step w t, so the callback must see 2 *
    // 0.25 = 0.5. The value is scaled directly, 2 * 7 = 14.
    f.proxOp()(0.25, x);
    EXPECT_EQ(p.lastT, 0.5);
}

TEST(UDFProxFun, AFailingValueCallbackRaisesUDFArgminError) {
    Probe p;
    p.status = 1;
    UDFProxFun f = oneMatrix(p, nullptr, nullptr);
    const double x[6] = {};
    try {
        f.valueOp()(x);
        FAIL() << "no exception";
    } catch (const kp::UDFArgminError& e) {
        // The message names the function and the callback that failed.
        EXPECT_STREQ(e.what(), "The value callback of user-defined function 'myfun' failed (it returned non-zero)");
    }
}

// Either the status is 3 with finite output, or the status is 0 with an infinite entry. The
// callback has overwritten its buffer in both cases, so x keeps 1 and 6 only if results are copied
// back after the checks.
TEST(UDFProxFun, AFailingOrNonFiniteArgminRaisesAndLeavesThePoint) {
    for (bool nonFinite : {false, true}) {
        Probe p;
        p.status = nonFinite ? 0 : 3;
        p.writeNaN = nonFinite;
        UDFProxFun f = oneMatrix(p, recordingArgmin, nullptr);
        double x[6] = {1, 2, 3, 4, 5, 6};
        EXPECT_THROW(f.proxOp()(1.0, x), kp::UDFArgminError) << nonFinite;
        EXPECT_EQ(x[0], 1.0);
        EXPECT_EQ(x[5], 6.0);
    }
}

TEST(UDFProxFun, AFunctionWithoutValueCallbackIsRefusedAtConstruction) {
    Probe p;
    // Both ways to a proximal map are supplied here, so the missing value callback alone must
    // cause the throw.
    EXPECT_THROW(oneMatrix(p, recordingArgmin, quadGradient, nullptr), kp::UDFArgminError);
}

TEST(UDFProxFun, WithoutArgminOrGradientTheProximalMapIsMissing) {
    Probe p;
    UDFProxFun f = oneMatrix(p, nullptr, nullptr);
    EXPECT_FALSE(f.proxOp());
    EXPECT_FALSE(f.proxOpF());
    // A weight must not wrap the missing operator in a non-empty one that fails later: the call
    // has to raise the empty function's own exception.
    f.weight = 3.0;
    double x[6] = {};
    EXPECT_THROW(f.proxOp()(1.0, x), std::bad_function_call);
}

// f(z) = a/2 |z|^2 + b . z has the proximal point (v - t b) / (1 + t a).  The
// line search compares objective values, so the method settles to about the
// square root of the rounding of the objective.
TEST(UDFProxFun, TheGradientMethodFindsTheProximalPoint) {
    Probe p;
    UDFProxFun f = oneMatrix(p, nullptr, quadGradient, quadValue);
    const double v[6] = {1.0, -2.0, 0.5, 3.0, -1.0, 2.0};
    double x[6];
    std::copy(v, v + 6, x);
    const double t = 0.3;
    f.proxOp()(t, x);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            // col indexes the caller's column-major array, row the callbacks' order, which is also
            // b_k. Entry (1, 0) has col 1 and row 3, so the expected value is (-2 - 0.3 * 3) / 1.6
            // = -1.8125.
            const int col = r + 2 * c, row = 3 * r + c;
            EXPECT_NEAR(x[col], (v[col] - t * row) / (1 + t * p.a), 1e-7) << r << "," << c;
        }
    float xf[6] = {1.0f, -2.0f, 0.5f, 3.0f, -1.0f, 2.0f};
    f.proxOpF()(0.3f, xf);
    // xf[2] is entry (0, 1), whose row-major index 1 gives the linear coefficient: 0.2 / 1.6 =
    // 0.125. The tolerance is wider than above because the point is held in floats.
    EXPECT_NEAR(xf[2], (0.5 - 0.3 * 1) / (1 + 0.3 * p.a), 1e-5);
    EXPECT_NEAR(f.valueOpF()(xf), f.valueOp()(x), 1e-4);
}

TEST(UDFProxFun, AZeroStepLeavesThePointInTheGradientMethod) {
    Probe p;
    UDFProxFun f = oneMatrix(p, nullptr, quadGradient, quadValue);
    double x[6] = {1, 2, 3, 4, 5, 6};
    // With t = 0 the direction (z - v) + t g vanishes at the start z = v, so the point is already
    // the answer.
    f.proxOp()(0.0, x);
    EXPECT_EQ(x[3], 4.0);
}

TEST(UDFProxFun, AFailingOrNonFiniteGradientRaisesUDFArgminError) {
    for (bool nonFinite : {false, true}) {
        Probe p;
        p.status = nonFinite ? 0 : 1;
        p.writeNaN = nonFinite;
        UDFProxFun f = oneMatrix(p, nullptr, quadGradient, quadValue);
        double x[6] = {1, 2, 3, 4, 5, 6};
        EXPECT_THROW(f.proxOp()(1.0, x), kp::UDFArgminError);
        // Unlike the argmin case, the original values are not demanded, but a NaN gradient must
        // never reach the point.
        for (double e : x) EXPECT_TRUE(std::isfinite(e));
    }
}

// Every trial of the line search is rejected (the value rises away from the
// start), so the 20th trial, z - 2^-19 d, is taken; the gradient callback
// then fails and the point holds that accepted iterate.
struct StubbornProbe {
    int gradientCalls = 0;
    int valueCalls = 0;
};

// The first call is the objective at the start and the later ones are trials, so no trial can look
// like a decrease.
int32_t risingValue(void* data, int32_t, int32_t*, int32_t*, double*, double* value) {
    auto* p = static_cast<StubbornProbe*>(data);
    *value = p->valueCalls++ == 0 ? 0.0 : 1e10;
    return 0;
}

// Failing on the second call ends the method after one full line search, which lets the test see
// the iterate that search accepted.
int32_t unitGradientOnce(void* data, int32_t, int32_t*, int32_t*, double*, double* grad) {
    auto* p = static_cast<StubbornProbe*>(data);
    if (p->gradientCalls++ > 0) return 1;
    grad[0] = 1.0;
    return 0;
}

TEST(UDFProxFun, ALineSearchThatRejectsEveryTrialStillTakesTheLastOne) {
    StubbornProbe p;
    UDFProxFun f("stubborn", &p, {Var(Memory("x", 1))}, {1}, {1}, risingValue, nullptr, unitGradientOnce);
    double x = 5.0;
    EXPECT_THROW(f.proxOp()(1.0, &x), kp::UDFArgminError);
    // The trial steps halve from 1: 5 - 1, 5 - 1/2 and so on down to 5 - 2^-19. These values are
    // exact in a double, so equality can be asked for.
    EXPECT_EQ(x, 5.0 - std::ldexp(1.0, -19));  // d = (z - v) + t g = 1
    EXPECT_EQ(p.valueCalls, 21);                // f(z) and 20 trials
}

TEST(UDFProxFun, AClonesOperatorsWorkAfterTheOriginalIsGone) {
    Probe p;
    kp::ProxOp op;
    {
        auto f = std::make_shared<UDFProxFun>(oneMatrix(p, nullptr, quadGradient, quadValue));
        auto copy = f->clone();
        f.reset();
        // copy goes out of scope with this block too, so op must itself keep alive what it needs.
        // Only the probe p, reached by address, has to stay.
        op = copy->proxOp();
    }
    double x[6] = {1, 0, 0, 0, 0, 0};
    op(1.0, x);
    EXPECT_NEAR(x[0], 1.0 / 3.0, 1e-7);
}

TEST(UDFProxFunThreadSafety, TwoOperatorsOfOneFunctionRunOnTwoThreads) {
    Probe p;  // read only by the callbacks
    // The quad callbacks write nothing to the probe. The recording ones would race on its vectors
    // if two threads shared it.
    UDFProxFun f = oneMatrix(p, nullptr, quadGradient, quadValue);
    const std::vector<double> v = {1.0, -2.0, 0.5, 3.0, -1.0, 2.0};
    std::vector<double> expect = v;
    f.proxOp()(0.4, expect.data());
    kp::ProxOp a = f.proxOp(), b = f.proxOp();
    kp::ValueOp va = f.valueOp(), vb = f.valueOp();
    const double expectValue = f.valueOp()(v.data());
    // Each thread has its own operators and outputs and shares just the constant v. The operator
    // works in place, so out is reset from v each round. Both threads repeat the same arithmetic
    // as the single-threaded reference, hence the exact comparisons after the joins.
    const auto run = [&](kp::ProxOp& op, kp::ValueOp& val, std::vector<double>& out, double& value) {
        for (int r = 0; r < 100; ++r) {
            out = v;
            value = val(v.data());
            op(0.4, out.data());
        }
    };
    std::vector<double> gotA, gotB;
    double valueA = 0, valueB = 0;
    std::thread ta([&] { run(a, va, gotA, valueA); });
    std::thread tb([&] { run(b, vb, gotB, valueB); });
    ta.join();
    tb.join();
    EXPECT_EQ(gotA, expect);
    EXPECT_EQ(gotB, expect);
    EXPECT_EQ(valueA, expectValue);
    EXPECT_EQ(valueB, expectValue);
}

}  // namespace
