// Option values at the ends of their ranges, values written by a callback
// and parameters bound again between solves on one handle: whatever a
// setting does to the iteration, a success still sits at the model's own
// optimum, the code agrees with the status, and a later solve answers for
// the values bound to it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Sdk/zorv.h"

namespace {

using Vec = std::vector<double>;
constexpr int32_t V = ZORV_KIND_V, E = ZORV_KIND_E, D = ZORV_KIND_D, P = ZORV_KIND_P;
constexpr int32_t kAbs = 101, kSquare = 109, kSum = 111, kHuber = 205;

// Shrinks c towards zero by t and gives exactly 0 for c within [-t, t]: soft(2, 0.5) = 1.5,
// soft(-1, 0.5) = -0.5. This is the minimiser of 0.5 (x - c)^2 + t |x|, which is why optimum() can
// treat each element alone once nu is fixed.
double soft(double c, double t) { return c > t ? c - t : (c < -t ? c + t : 0.0); }

// min 0.5 |x - c|^2 + w sum|x| s.t. sum(x) <= s, over x of 4 elements, with
// c, w and s parameters: the optimum has x = soft(c - nu, w) for the
// constraint's multiplier nu >= 0, found here by bisection.
struct Lasso {
    Vec c;
    double w, s;
    // Each element of at(nu) can only fall as nu grows, so total(nu) never rises and bisection on
    // it finds the multiplier. The result depends on neither the solver nor its tolerances.
    Vec optimum() const {
        auto at = [&](double nu) {
            Vec x(c.size());
            for (std::size_t i = 0; i < c.size(); ++i) x[i] = soft(c[i] - nu, w);
            return x;
        };
        auto total = [&](double nu) {
            double t = 0;
            for (double e : at(nu)) t += e;
            return t;
        };
        // If the minimiser without the constraint already keeps sum(x) <= s, the multiplier is 0
        // and no search is needed. With c = (2, -1, 0.5, 3) and w = 0.5 the sum at nu = 0 is 1.5 -
        // 0.5 + 0 + 2.5 = 3.5, so s = 10 returns here and s = 1 goes on.
        if (total(0.0) <= s) return at(0.0);
        // The multiplier must lie below 1e3, or the search would close in on that end instead.
        // Data with a larger one needs a wider bracket; 200 halvings are more than a double can
        // resolve.
        double lo = 0, hi = 1e3;
        for (int it = 0; it < 200; ++it) {
            const double mid = (lo + hi) / 2;
            (total(mid) > s ? lo : hi) = mid;
        }
        return at((lo + hi) / 2);
    }
    double value(const Vec& x) const {
        double f = 0;
        for (std::size_t i = 0; i < x.size(); ++i) f += 0.5 * (x[i] - c[i]) * (x[i] - c[i]) + w * std::fabs(x[i]);
        return f;
    }
};

// Builds the expression graph once, with c, w and s as named parameters, and then solves it for
// whatever values each call binds. It owns the handle, and copying is disabled because two copies
// would destroy the same one.
class LassoModel {
  public:
    LassoModel() {
        EXPECT_EQ(zorv_create(&m, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(zorv_set_int_opt(m, "solver_verbosity_level", 3), 0);
        EXPECT_EQ(zorv_set_int_opt(m, "zorv_max_iteration", 20000), 0);
        const int32_t n = 4;
        int32_t pc = -1, pw = -1, ps = -1, e = -1;
        EXPECT_EQ(zorv_add_var(m, 1, &n, "x", 0, &x), 0);
        EXPECT_EQ(zorv_add_param(m, 1, &n, "c", 0, &pc), 0);
        EXPECT_EQ(zorv_add_param(m, 0, nullptr, "w", 0, &pw), 0);
        EXPECT_EQ(zorv_add_param(m, 0, nullptr, "s", 0, &ps), 0);
        int32_t diff = -1, sq = -1, fit = -1, half = -1, halfFit = -1, ab = -1, l1 = -1, wl1 = -1, sx = -1, c = -1;
        const double h = 0.5;
        EXPECT_EQ(zorv_add_dense(m, 0, nullptr, &h, &half), 0);
        // Every node is passed on as an id together with its kind (V, E, D or P), so a node has to
        // be added before the call that uses it, and an id given with the wrong kind would name
        // something else.
        EXPECT_EQ(zorv_add_expr_sub(m, x, V, pc, P, &diff), 0);
        EXPECT_EQ(zorv_add_unary_fun(m, kSquare, diff, E, &sq), 0);
        EXPECT_EQ(zorv_add_unary_fun(m, kSum, sq, E, &fit), 0);
        EXPECT_EQ(zorv_add_expr_mul(m, half, D, fit, E, &halfFit), 0);
        EXPECT_EQ(zorv_add_unary_fun(m, kAbs, x, V, &ab), 0);
        EXPECT_EQ(zorv_add_unary_fun(m, kSum, ab, E, &l1), 0);
        EXPECT_EQ(zorv_add_expr_mul(m, pw, P, l1, E, &wl1), 0);
        EXPECT_EQ(zorv_add_expr_add(m, halfFit, E, wl1, E, &e), 0);
        EXPECT_EQ(zorv_set_objective(m, e), 0);
        EXPECT_EQ(zorv_add_unary_fun(m, kSum, x, V, &sx), 0);
        EXPECT_EQ(zorv_add_constr(m, sx, E, ZORV_LE, ps, P, &c), 0);
    }
    ~LassoModel() { zorv_destroy(m); }
    LassoModel(const LassoModel&) = delete;
    LassoModel& operator=(const LassoModel&) = delete;

    struct Outcome {
        int32_t code = -1, status = -1;
        std::string message;
        double objective = NAN;
        Vec x;
    };
    // Binds the parameters by name in a fresh context, so no binding is carried over from an
    // earlier call by this class. l.c must hold four elements, since that length is passed
    // regardless of its size. The context is released only after the results have been read.
    Outcome solve(const Lasso& l, zorv_optimize_callback cb = nullptr, void* data = nullptr) {
        ProblemCtx* ctx = nullptr;
        EXPECT_EQ(zorv_create_problem_ctx(&ctx), 0);
        EXPECT_EQ(zorv_add_dense_binding(ctx, "c", 4, l.c.data()), 0);
        EXPECT_EQ(zorv_add_dense_binding(ctx, "w", 1, &l.w), 0);
        EXPECT_EQ(zorv_add_dense_binding(ctx, "s", 1, &l.s), 0);
        Outcome o;
        const char* message = nullptr;
        o.code = zorv_optimize(m, ctx, cb, data, &message);
        o.message = message != nullptr ? message : "";
        zorv_get_int_attr(m, "status", &o.status);
        zorv_get_double_attr(m, "objval", &o.objective);
        // o.x stays empty when the solution cannot be fetched, so the size check in
        // expectSoundOutcome fails rather than comparing stale numbers.
        Vec v(4, NAN);
        if (zorv_get_var_solution(m, x, v.data()) == 0) o.x = v;
        zorv_destroy_problem_ctx(ctx);
        return o;
    }

    ApiModel* m = nullptr;
    int32_t x = -1;
};

// A success at the optimum; anything else a limit, with code and message
// agreeing.
void expectSoundOutcome(const Lasso& l, const LassoModel::Outcome& o, bool successRequired) {
    if (o.code != 0) {
        EXPECT_NE(o.message, "Nothing wrong");
        EXPECT_EQ(o.status, 8) << o.message;
        return;
    }
    if (successRequired) { EXPECT_EQ(o.status, 1) << o.message; }
    if (o.status != 1) {
        EXPECT_TRUE(o.status == 4 || o.status == 5) << o.status << " " << o.message;
        return;
    }
    const Vec xs = l.optimum();
    ASSERT_EQ(o.x.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(o.x[i], xs[i], 2e-3) << "element " << i;
    // The tolerance is relative above 1 and absolute below it: the optimum of kFirst is about
    // 3.79, which allows about 0.0038.
    EXPECT_NEAR(o.objective, l.value(xs), 1e-3 * std::max(1.0, l.value(xs)));
    double total = 0;
    for (double e : o.x) total += e;
    // The row needs its own check: four elements each off by 2e-3 could move the sum by 8e-3, well
    // past the slack allowed here.
    EXPECT_LE(total, l.s + 1e-3);
}

// The constraint is active here: 3.5 - 3 nu = 1 gives nu = 5/6 and x = (2/3, -4/3, 0, 5/3), whose
// sum is 1.
const Lasso kFirst{{2.0, -1.0, 0.5, 3.0}, 0.5, 1.0};

TEST(SettingsAndRebindingSolve, ParametersBoundAgainOnOneHandleAreTheOnesSolved) {
    const std::vector<Lasso> sequence = {
        kFirst,
        {{2.0, -1.0, 0.5, 3.0}, 0.0, 1.0},    // no L1 weight
        {{2.0, -1.0, 0.5, 3.0}, 0.5, 10.0},   // the constraint inactive
        {{-3.0, 4.0, 0.0, 1.0}, 2.0, -1.0},   // new centre, active
        {{2.0, -1.0, 0.5, 3.0}, 0.5, 1.0},    // back to the first
        {{1e3, -2e3, 5e2, 0.0}, 10.0, 0.0},   // large values
    };
    // One model serves the whole sequence, so anything the handle keeps from solve k is present in
    // solve k + 1. Creating it inside the loop would defeat the test.
    LassoModel model;
    for (std::size_t k = 0; k < sequence.size(); ++k) {
        SCOPED_TRACE("solve " + std::to_string(k));
        const LassoModel::Outcome o = model.solve(sequence[k]);
        ASSERT_EQ(o.code, 0) << o.message;
        expectSoundOutcome(sequence[k], o, true);
    }
}

// The option settings a caller may make within the documented ranges.
struct Setting {
    const char* what;
    std::function<void(ApiModel*)> apply;
    // When false, stopping at a limit is accepted too, but a reported success is still compared
    // with the exact optimum.
    bool successRequired;
};

TEST(SettingsAndRebindingSolve, OptionsAtTheEndsOfTheirRangesNeverGiveAWrongSuccess) {
    // These helpers also require the setter to return 0, so even a NaN has to be accepted as an
    // option value and the outcome is judged by the solve.
    auto dbl = [](const char* name, double v) {
        return [name, v](ApiModel* m) { EXPECT_EQ(zorv_set_double_opt(m, name, v), 0) << name; };
    };
    auto itg = [](const char* name, int32_t v) {
        return [name, v](ApiModel* m) { EXPECT_EQ(zorv_set_int_opt(m, name, v), 0) << name; };
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Setting> settings = {
        {"the defaults", [](ApiModel*) {}, true},
        {"absolute threshold 1e-16", dbl("termination_absolute_error_threshold", 1e-16), false},
        {"relative threshold 1e-16", dbl("termination_relative_error_threshold", 1e-16), false},
        {"gap 1e-16", dbl("termination_relative_primal_dual_gap", 1e-16), false},
        {"all thresholds 0.1", [](ApiModel* m) {
             // Loose thresholds do not loosen the check: a success must still be within 2e-3 of
             // the optimum in each element.
             zorv_set_double_opt(m, "termination_absolute_error_threshold", 0.1);
             zorv_set_double_opt(m, "termination_relative_error_threshold", 0.1);
             zorv_set_double_opt(m, "termination_relative_primal_dual_gap", 0.1);
         }, false},
        {"absolute threshold NaN", dbl("termination_absolute_error_threshold", nan), false},
        {"relative threshold NaN", dbl("termination_relative_error_threshold", nan), false},
        {"gap NaN", dbl("termination_relative_primal_dual_gap", nan), false},
        {"one iteration", itg("zorv_max_iteration", 1), false},
        {"two iterations", itg("zorv_max_iteration", 2), false},
        {"10^9 iterations", itg("zorv_max_iteration", 1000000000), true},
        {"initial penalty 1e8", dbl("initial_penalty_param_value", 1e8), false},
        {"initial penalty 1e-8", dbl("initial_penalty_param_value", 1e-8), false},
        {"over-relaxation 0", dbl("initial_over_relaxation_param", 0.0), false},
        {"over-relaxation NaN", dbl("initial_over_relaxation_param", nan), false},
        {"over-relaxation range [0, 0]", [](ApiModel* m) {
             zorv_set_double_opt(m, "initial_over_relaxation_param", 0.0);
             zorv_set_double_opt(m, "min_over_relaxation_param", 0.0);
         }, false},
        {"residual balance mu 1e-4", dbl("residual_balance_tuning_mu", 1e-4), false},
        {"single precision", itg("computational_data_type_preference", 0), false},
        {"Anderson acceleration 100", itg("anderson_acceleration_lookback", 100), false},
    };
    for (const Setting& st : settings) {
        SCOPED_TRACE(st.what);
        // A new model for each entry keeps one setting from leaking into the next. The setting is
        // applied after the constructor, so an iteration limit from the table replaces the 20000
        // set there.
        LassoModel model;
        st.apply(model.m);
        const LassoModel::Outcome o = model.solve(kFirst);
        expectSoundOutcome(kFirst, o, st.successRequired);
    }
}

// Writes `value` into a tunable double entry at every call.
struct Writer {
    int index;
    double value;
    int calls = 0;
};

// The data pointer is the Writer handed to solve(). The entry is overwritten only where its flag
// is 1, and the other entries are left as they came.
void writeEntry(void* data, int32_t*, int32_t* flags, int32_t*, double* values) {
    auto* w = static_cast<Writer*>(data);
    if (flags[w->index] == 1) values[w->index] = w->value;
    ++w->calls;
}

TEST(SettingsAndRebindingSolve, ValuesACallbackWritesNeverGiveAWrongSuccess) {
    // The tunable double entries: the penalty first, then the over-relaxation.
    const char* name = nullptr;
    int32_t settable = 0;
    // Pins the position that index 1 relies on below: if the entries were reordered, the test
    // would stop here instead of writing into a different parameter under the wrong label.
    ASSERT_EQ(zorv_get_double_hyper_info(1, &name, &settable, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_STREQ(name, "over_relaxation_alpha");
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    for (int index : {0, 1})
        for (double value : {0.0, -1.0, nan, inf, 1e12, 1.5}) {
            SCOPED_TRACE(std::string(index == 0 ? "penalty " : "over-relaxation ") + std::to_string(value));
            LassoModel model;
            // The Writer lives on the stack and is passed by address, so it must outlast the solve
            // that calls back into it.
            Writer w{index, value};
            const LassoModel::Outcome o = model.solve(kFirst, writeEntry, &w);
            expectSoundOutcome(kFirst, o, false);
        }
}

}  // namespace
