// The wrapper operators seen from inside: a recording element-wise function
// shows exactly which point, step and step array each variant hands to F's
// operator, how the single-precision forms round, and what happens when F
// has no operator or fails to hand one out.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "Model/ZORV/ProximalLib/precomp/PreComp.h"
#include "Model/ZORV/ProximalLib/precomp/PreCompImpl.h"

namespace {

using kp::Var;
using Vec = std::vector<double>;
using VecF = std::vector<float>;

// What the recording function's operators saw at their latest call.
struct Log {
    // Requests still count but hand out an empty function, which throws when it is called.
    bool emptyOps = false;
    // Requests throw before they are counted, so the generation number does not advance.
    bool failRequests = false;
    int requests = 0;
    int calls = 0;
    int generation = 0;  // request number of the operator called last
    double step = 0;
    float stepF = 0;
    // Addresses are kept for comparison and are not read through. As untyped pointers they serve
    // float and double calls alike, and they tell a caller's own array from a wrapper's buffer.
    const void* point = nullptr;
    const void* steps = nullptr;
    Vec seen, seenSteps;
    VecF seenF, seenStepsF;
};

// An element-wise function whose operators record their input and then map
// x to 2 x + 1 (proximal) or sum (i + 1) x_i (value), so that the map back
// after the inner call can be checked as well.
class Recorder : public kp::BatchScalarProxFun {
public:
    // An empty variable is left out of the list, so the element count becomes 0 and the operators
    // touch no element.
    Recorder(Var x, std::shared_ptr<Log> log) : log_(std::move(log)) {
        if (!x.isEmpty()) vars.push_back(std::move(x));
    }

    // The copy shares the log through the shared pointer, so calls on a clone are recorded in the
    // same place.
    std::shared_ptr<kp::ProximalFunction> clone() const override { return std::make_shared<Recorder>(*this); }
    std::string name() const override { return "Recorder"; }
    void collectParams(std::set<kp::ValuePtr>&) const override {}
    std::ostream& print(std::ostream& os, const kp::DumpOptions*) const override { return os << "rec"; }
    void scaleWeight(kp::ValuePtr) override {}

    // The lambda copies the log pointer, the element count and the current request number, and
    // holds no reference to the object itself. An operator therefore keeps its own generation
    // after later requests. The input is recorded before the loop overwrites it.
    kp::ProxOp proxOp() override {
        if (!admit()) return {};
        return [log = log_, n = size(), g = log_->requests](double t, double* x) {
            log->calls += 1, log->generation = g, log->step = t, log->point = x, log->seen.assign(x, x + n);
            for (std::size_t i = 0; i < n; ++i) x[i] = 2 * x[i] + 1;
        };
    }
    kp::ProxOpF proxOpF() override {
        if (!admit()) return {};
        return [log = log_, n = size(), g = log_->requests](float t, float* x) {
            log->calls += 1, log->generation = g, log->stepF = t, log->point = x, log->seenF.assign(x, x + n);
            for (std::size_t i = 0; i < n; ++i) x[i] = 2 * x[i] + 1;
        };
    }
    // Both the address and the contents of the step array are kept: the address shows whether the
    // caller's array was handed on, the contents show the scaled steps.
    kp::BatchProxOp batchProxOp() override {
        if (!admit()) return {};
        return [log = log_, n = size(), g = log_->requests](const double* t, double* x) {
            log->calls += 1, log->generation = g, log->steps = t, log->point = x;
            log->seen.assign(x, x + n), log->seenSteps.assign(t, t + n);
            for (std::size_t i = 0; i < n; ++i) x[i] = 2 * x[i] + 1;
        };
    }
    kp::BatchProxOpF batchProxOpF() override {
        if (!admit()) return {};
        return [log = log_, n = size(), g = log_->requests](const float* t, float* x) {
            log->calls += 1, log->generation = g, log->steps = t, log->point = x;
            log->seenF.assign(x, x + n), log->seenStepsF.assign(t, t + n);
            for (std::size_t i = 0; i < n; ++i) x[i] = 2 * x[i] + 1;
        };
    }
    // The weights i + 1 make the sum depend on the position of each element, so a swapped or
    // shifted point changes the value.
    kp::ValueOp valueOp() override {
        if (!admit()) return {};
        return [log = log_, n = size(), g = log_->requests](const double* x) {
            log->calls += 1, log->generation = g, log->point = x, log->seen.assign(x, x + n);
            double s = 0;
            for (std::size_t i = 0; i < n; ++i) s += double(i + 1) * x[i];
            return s;
        };
    }
    kp::ValueOpF valueOpF() override {
        if (!admit()) return {};
        return [log = log_, n = size(), g = log_->requests](const float* x) {
            log->calls += 1, log->generation = g, log->point = x, log->seenF.assign(x, x + n);
            float s = 0;
            for (std::size_t i = 0; i < n; ++i) s += float(i + 1) * x[i];
            return s;
        };
    }

private:
    std::size_t size() const { return static_cast<std::size_t>(kp::varElementCount(*this)); }
    // The throw comes before the count, and an empty operator is still counted. The first admitted
    // request gets number 1.
    bool admit() {
        if (log_->failRequests) throw std::runtime_error("no operator");
        log_->requests += 1;
        return !log_->emptyOps;
    }
    std::shared_ptr<Log> log_;
};

using Wrapper = kp::PreBathScalarComp<Recorder, Var, std::shared_ptr<Log>>;
using PlainWrapper = kp::PreComp<Recorder, Var, std::shared_ptr<Log>>;

}  // namespace

// An explicit instantiation has to stand in a namespace that encloses the template, so the unnamed
// namespace is closed before it and opened again afterwards.
template class kp::PreBathScalarComp<Recorder, Var, std::shared_ptr<Log>>;
template class kp::PreComp<Recorder, Var, std::shared_ptr<Log>>;

namespace {

constexpr int kN = 4;
// One offset per element of a kN-element variable. They differ in sign and size, so an offset
// applied to the wrong element shows up.
const Vec kOffsets{0.5, -1.25, 3.0, 0.1};

// The log is shared between the test and the function inside the wrapper. With n = 0 the variable
// is empty while the offset pointer still leads to four numbers; the wrapper then keeps no offset.
struct Fixture {
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<Wrapper> w;
    Fixture(double a, bool offset, int n = kN) {
        const Var x = n > 0 ? Var(kp::Memory("x", n)) : Var();
        w = std::make_shared<Wrapper>(a, offset ? &kOffsets : nullptr, x, log);
    }
};

// With a = 1 and no offset nothing has to be mapped, so F works directly on the caller's arrays.
// Equal addresses prove that no copy lies in between.
TEST(PreCompOperators, PassThroughHandsTheCallersPointAndStepsOnUnchanged) {
    Fixture f(1.0, false);
    Vec x{0.1, -0.2, 0.3, 1e300};
    const Vec x0 = x;
    f.w->proxOp()(0.7, x.data());
    EXPECT_EQ(f.log->point, x.data());
    EXPECT_EQ(f.log->step, 0.7);
    EXPECT_EQ(f.log->seen, x0);
    for (int i = 0; i < kN; ++i) EXPECT_EQ(x[i], 2 * x0[i] + 1);

    const Vec t{0.1, 0.2, 0.3, 0.4};
    // By now x holds the result of the first call, so the checks that follow compare addresses and
    // not contents.
    f.w->batchProxOp()(t.data(), x.data());
    EXPECT_EQ(f.log->steps, t.data());
    EXPECT_EQ(f.log->point, x.data());
    EXPECT_EQ(f.w->valueOp()(x0.data()), 0.1 - 0.4 + 0.9 + 4e300);
    EXPECT_EQ(f.log->point, x0.data());
}

// Each row: the variant, what F must see for the point x and step t, and
// what the caller gets back from F's 2 u + 1.
TEST(PreCompOperators, EachVariantMapsThePointAndStepAroundTheInnerCall) {
    struct Case {
        const char* name;
        double a;
        bool offset;
    };
    // The row with a = -1 is a scale variant although a^2 = 1: the point still changes sign while
    // the step keeps its value.
    const Case cases[] = {{"shift", 1.0, true}, {"scale", -1.0, false}, {"scale", 2.5, false}, {"affine", -0.3, true}};
    const Vec x0{0.1, -0.2, 0.3, 4.0};
    const double t = 0.7;
    for (const Case& c : cases) {
        Fixture f(c.a, c.offset);
        Vec x = x0;
        f.w->proxOp()(t, x.data());
        double wantValue = 0;
        for (int i = 0; i < kN; ++i) {
            const double b = c.offset ? kOffsets[i] : 0.0;
            // For a = 2.5 and x = 4 without an offset, F sees u = 10 and returns 21, and the
            // caller gets 21 / 2.5 = 8.4. The step 0.7 becomes 6.25 * 0.7 = 4.375. The comparisons
            // are exact, so the wrapper must use this same order of operations.
            const double u = c.a * x0[i] + b;
            EXPECT_EQ(f.log->seen[i], u) << c.name << " " << i;
            EXPECT_EQ(x[i], (2 * u + 1 - b) / c.a) << c.name << " " << i;
            wantValue += double(i + 1) * u;
        }
        // a = -1 hands the caller's step on as it is.
        EXPECT_EQ(f.log->step, c.a * c.a * t) << c.name;
        const double value = f.w->valueOp()(x0.data());
        EXPECT_EQ(value, wantValue) << c.name;
        EXPECT_NE(f.log->point, x0.data()) << c.name;  // the value operator's own buffer
    }
}

TEST(PreCompOperators, BatchStepsAreScaledPerElementOrHandedOnAsTheCallersArray) {
    const Vec t{0.1, 0.2, 0.3, 0.4};
    const Vec x0{1, 2, 3, 4};
    {
        // With a = 1 the steps need no scaling and F gets the caller's array. The buffer is sized
        // by the request all the same.
        Fixture shift(1.0, true);
        Vec x = x0;
        shift.w->batchProxOp()(t.data(), x.data());
        EXPECT_EQ(shift.log->steps, t.data());
        EXPECT_TRUE(shift.w->stepBuf.size() == kN);
        EXPECT_EQ(shift.w->stepBuf, Vec(kN, 0.0));  // sized, never written
    }
    // With a = -2 each step is multiplied by 4, so 0.1 turns into 0.4. The results go to the
    // wrapper's own buffer, because the caller's step array is const.
    Fixture affine(-2.0, true);
    Vec x = x0;
    affine.w->batchProxOp()(t.data(), x.data());
    EXPECT_NE(affine.log->steps, t.data());
    for (int i = 0; i < kN; ++i) {
        EXPECT_EQ(affine.log->seenSteps[i], 4.0 * t[i]);
        EXPECT_EQ(affine.log->seen[i], -2.0 * x0[i] + kOffsets[i]);
    }
}

// Comparisons with NaN are false, so a test for a = 1 must send NaN down the scaled path. There
// the step becomes NaN; a unit variant would have passed on 0.5.
TEST(PreCompOperators, ANaNScaleNeverTakesTheUnitVariants) {
    for (bool offset : {false, true}) {
        Fixture f(std::numeric_limits<double>::quiet_NaN(), offset);
        Vec x{1, 2, 3, 4};
        f.w->proxOp()(0.5, x.data());
        EXPECT_TRUE(std::isnan(f.log->step));
        for (double e : f.log->seen) EXPECT_TRUE(std::isnan(e));
    }
}

// 1/3 has no exact binary form, so the place of the rounding matters. Products and offsets are
// computed in double and narrowed when stored; narrowing a or b first could change the last bit.
TEST(PreCompOperators, SinglePrecisionRoundsOnceFromDoubleArithmetic) {
    const double a = 1.0 / 3.0;
    Fixture f(a, true);
    VecF x{0.1f, -7.3f, 1e6f, 3.3f};
    const VecF x0 = x;
    const float t = 0.1f;
    f.w->proxOpF()(t, x.data());
    EXPECT_EQ(f.log->stepF, static_cast<float>((a * a) * double(t)));
    for (int i = 0; i < kN; ++i) {
        const float u = static_cast<float>(double(x0[i]) * a + kOffsets[i]);
        EXPECT_EQ(f.log->seenF[i], u) << i;
        // The recorder computes 2 u + 1 in float, so the reference does the same before it maps
        // back in double.
        const float back = 2 * u + 1;
        EXPECT_EQ(x[i], static_cast<float>((double(back) - kOffsets[i]) / a)) << i;
    }
    // The steps of the batch form likewise, each rounded once.
    const VecF steps{0.1f, 0.2f, 0.3f, 0.7f};
    f.w->batchProxOpF()(steps.data(), x.data());
    for (int i = 0; i < kN; ++i) EXPECT_EQ(f.log->seenStepsF[i], static_cast<float>((a * a) * double(steps[i])));
    f.w->valueOpF()(x0.data());
    for (int i = 0; i < kN; ++i) EXPECT_EQ(f.log->seenF[i], static_cast<float>(double(x0[i]) * a + kOffsets[i]));
}

// Zero elements skip the mapping loops but not the inner call, so three operators give three
// calls. The lone x keeps its 42 because neither side has an element to write.
TEST(PreCompOperators, WithoutElementsTheInnerOperatorIsStillCalledOnce) {
    Fixture f(2.0, true, 0);
    EXPECT_EQ(f.w->n, 0);
    EXPECT_TRUE(f.w->b.empty());
    double t = 0.5, x = 42.0;
    f.w->proxOp()(t, &x);
    f.w->batchProxOp()(&t, &x);
    f.w->valueOp()(&x);
    EXPECT_EQ(f.log->calls, 3);
    EXPECT_EQ(x, 42.0);
}

TEST(PreCompOperators, ARepeatedRequestRenewsTheCacheAndEarlierOperatorsKeepWorking) {
    Fixture f(-1.5, true);
    kp::ProxOp first = f.w->proxOp();
    kp::ProxOp second = f.w->proxOp();
    // Calling the cached operator directly shows which request it came from. The temporary vector
    // lives until the end of the statement, long enough for the call.
    f.w->innerProx(0.1, Vec(kN).data());
    EXPECT_EQ(f.log->generation, 2);  // the cache holds the latest of F's operators
    Vec x1{1, 2, 3, 4}, x2 = x1;
    first(0.3, x1.data());
    second(0.3, x2.data());
    EXPECT_EQ(x1, x2);
}

// The wrapper's own operator is not empty even though the inner one is, so the failure appears at
// the call. By then the first map has been written in place: 1 has become 2 * 1 + 0.5 = 2.5, and
// it is not undone.
TEST(PreCompOperators, AnEmptyInnerOperatorThrowsOnlyWhenCalledAfterTheFirstMap) {
    Fixture f(2.0, true);
    f.log->emptyOps = true;
    kp::ProxOp prox = f.w->proxOp();
    kp::ValueOp value = f.w->valueOp();
    ASSERT_TRUE(prox);
    Vec x{1, 2, 3, 4};
    const Vec x0 = x;
    EXPECT_THROW(prox(0.5, x.data()), std::bad_function_call);
    for (int i = 0; i < kN; ++i) EXPECT_EQ(x[i], 2.0 * x0[i] + kOffsets[i]);
    EXPECT_THROW(value(x0.data()), std::bad_function_call);
}

// A first request fills the cache and sizes the buffer, then the second one throws inside F. The
// old inner operator must still be there and callable, and it reports generation 1.
TEST(PreCompOperators, AFailedRequestLeavesTheCacheAndBufferAsTheyWere) {
    Fixture f(3.0, false);
    f.w->valueOp();
    f.log->failRequests = true;
    EXPECT_THROW(f.w->valueOp(), std::runtime_error);
    ASSERT_TRUE(f.w->innerValue);
    EXPECT_EQ(f.w->valueBuf.size(), std::size_t(kN));
    f.w->innerValue(Vec(kN, 1.0).data());
    EXPECT_EQ(f.log->generation, 1);
}

// Each image is 0, F returns 1, and mapping back divides 1 by 0, which gives infinity. The step is
// 0 * 0 * 0.5 = 0.
TEST(PreCompOperators, AZeroScaleIsNotGuardedAndLeavesNonFiniteValues) {
    Fixture f(0.0, false);
    Vec x{1, 2, 3, 4};
    f.w->proxOp()(0.5, x.data());
    EXPECT_EQ(f.log->step, 0.0);
    for (double e : x) EXPECT_FALSE(std::isfinite(e));
}

TEST(PreCompOperators, ThePlainWrapperOfAnElementwiseClassKeepsFsOwnBatchOperator) {
    auto log = std::make_shared<Log>();
    PlainWrapper w(2.0, &kOffsets, Var(kp::Memory("x", kN)), log);
    const Vec t(kN, 1.0);
    Vec x{1, 2, 3, 4};
    const Vec x0 = x;
    // PreComp wraps the four operators only: the batch operator is F's.
    static_cast<kp::BatchScalarProxFun&>(w).batchProxOp()(t.data(), x.data());
    // F saw the caller's point itself and not 2 x + b, so no map was applied.
    EXPECT_EQ(log->seen, x0);
    w.proxOp()(1.0, x.data());
    // The plain proximal operator is wrapped, so its step is 2 * 2 * 1 = 4.
    EXPECT_EQ(log->step, 4.0);
}

}  // namespace
