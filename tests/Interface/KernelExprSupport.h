// Expression trees that a whole-solve test can both add to a model and
// evaluate with the tensor kernels, and the checks of one solved case: the
// solve, as built and after a model file round trip, reaches the case's
// optimum, and "objval" is the kernels' value of the objective at the
// returned point.  Optima are worked out by each test in closed form.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Sdk/zorv.h"
#include "tests/Interface/TensorKernelSupport.h"

namespace kernelexpr {

// A Ref to a variable carries V, one to a constant D, and the result of an operator or function E.
constexpr int32_t V = ZORV_KIND_V, E = ZORV_KIND_E, D = ZORV_KIND_D;

// Ids from 900 up, here only kVstack, go through the variadic exports in fun(); the smaller ones
// are dispatched by their number of operands.
enum Fun : int32_t {
    kAbs = 101,
    kSquare = 109,
    kSum = 111,
    kMaximum = 201,
    kLogistic = 204,
    kHuber = 205,
    kKLDiv = 206,
    kInRange = 301,
    kScalene = 303,
    kVstack = 902
};

// ---- one model on one handle ----

struct Model {
    // The handle is owned here and destroyed with the Model, so copying is deleted: two copies
    // would destroy it twice.
    Model() {
        EXPECT_EQ(zorv_create(&m, nullptr, nullptr, nullptr), 0);
        quiet(m);
    }
    ~Model() { zorv_destroy(m); }
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // Static because solveEveryCase() gives the same settings to the bare handle it reads back
    // from a file, so both solves run under one budget.
    static void quiet(ApiModel* model) {
        EXPECT_EQ(zorv_set_int_opt(model, "solver_verbosity_level", 3), 0);
        EXPECT_EQ(zorv_set_int_opt(model, "zorv_max_iteration", 20000), 0);
    }

    ApiModel* m = nullptr;
    // Variable ids in the order of Case::vars, filled by build(). Expressions index this list, so
    // it must be complete before any of them is built.
    std::vector<int32_t> vars;
};

// A model row and its kind.
struct Ref {
    int32_t id, kind;
};

// An expression over the model's variables: how the model builds it, and
// what the tensor kernels make of it at a point (one value list per
// variable).
struct Expr {
    // Adds the rows of the whole tree and returns its root. Nothing is cached: an Expr used twice
    // in a tree is added to the model twice.
    std::function<Ref(Model&)> build;
    std::function<TensorPtr(const std::vector<Vec>&)> at;
};

// The same k picks the model's id and the point's value list. The id is looked up only when the
// model is built, so a case can be written down before any Model exists.
inline Expr variable(std::size_t k, Dims dims) {
    return {[k](Model& s) {
                return Ref{s.vars[k], V};
            },
            [k, dims](const std::vector<Vec>& x) { return tensorOf(dims, x[k]); }};
}

inline Expr constant(Dims dims, Vec values) {
    return {[dims, values](Model& s) {
                int32_t i = -1;
                EXPECT_EQ(zorv_add_dense(s.m, static_cast<int32_t>(dims.size()), dims.data(), values.data(), &i), 0);
                return Ref{i, D};
            },
            [dims, values](const std::vector<Vec>&) { return tensorOf(dims, values); }};
}

// No dimensions and one value.
inline Expr scalar(double v) { return constant({}, {v}); }

using BinaryExport = int32_t (*)(ApiModel*, int32_t, int32_t, int32_t, int32_t, int32_t*);

// fn and op must name the same operation, since nothing else ties the model's expression to the
// kernel's value.
inline Expr binary(BinaryExport fn, int32_t op, const Expr& a, const Expr& b) {
    return {[fn, a, b](Model& s) {
                // Separate declarators are evaluated in order, so the left operand's rows are
                // added before the right one's.
                const Ref l = a.build(s), r = b.build(s);
                int32_t e = -1;
                EXPECT_EQ(fn(s.m, l.id, l.kind, r.id, r.kind, &e), 0);
                return Ref{e, E};
            },
            [op, a, b](const std::vector<Vec>& x) {
                // The kernel leaves its result in the left operand, which is why that one goes
                // through copyOf first. The temporary holding the right operand lives until the
                // call's full expression ends, so its raw pointer stays valid.
                TensorPtr l = copyOf(a.at(x));
                EXPECT_EQ(zorv_tensor_binary_op(l.get(), b.at(x).get(), op), 0);
                return l;
            }};
}

inline Expr operator+(const Expr& a, const Expr& b) { return binary(zorv_add_expr_add, ZORV_OP_ADD, a, b); }
inline Expr operator-(const Expr& a, const Expr& b) { return binary(zorv_add_expr_sub, ZORV_OP_SUB, a, b); }
inline Expr operator*(const Expr& a, const Expr& b) { return binary(zorv_add_expr_mul, ZORV_OP_MUL, a, b); }
inline Expr operator/(const Expr& a, const Expr& b) { return binary(zorv_add_expr_div, ZORV_OP_DIV, a, b); }

inline Expr transposed(const Expr& a) {
    return {[a](Model& s) {
                const Ref r = a.build(s);
                int32_t e = -1;
                EXPECT_EQ(zorv_add_expr_trans(s.m, r.id, r.kind, &e), 0);
                return Ref{e, E};
            },
            [a](const std::vector<Vec>& x) {
                TensorPtr t = copyOf(a.at(x));
                EXPECT_EQ(zorv_tensor_unary_op(t.get(), ZORV_OP_TRS), 0);
                return t;
            }};
}

// The built-in function `id` over the operands.
inline Expr fun(int32_t id, std::vector<Expr> args) {
    // Below 900, args must hold one to three operands: whatever is not one or two reaches the
    // ternary call, which reads three.
    return {[id, args](Model& s) {
                std::vector<int32_t> refs, kinds;
                for (const Expr& a : args) {
                    const Ref r = a.build(s);
                    refs.push_back(r.id);
                    kinds.push_back(r.kind);
                }
                int32_t e = -1;
                if (id >= 900)
                    EXPECT_EQ(zorv_add_variadic_fun(s.m, id, static_cast<int32_t>(refs.size()), refs.data(),
                                                    kinds.data(), &e),
                              0);
                else if (refs.size() == 1)
                    EXPECT_EQ(zorv_add_unary_fun(s.m, id, refs[0], kinds[0], &e), 0);
                else if (refs.size() == 2)
                    EXPECT_EQ(zorv_add_binary_fun(s.m, id, refs[0], kinds[0], refs[1], kinds[1], &e), 0);
                else
                    EXPECT_EQ(
                        zorv_add_ternary_fun(s.m, id, refs[0], kinds[0], refs[1], kinds[1], refs[2], kinds[2], &e), 0);
                return Ref{e, E};
            },
            [id, args](const std::vector<Vec>& x) {
                // The owners stay in this list while the kernels work on raw pointers to them. The
                // result ends up in the first operand, so held[0] is returned and the others are
                // released.
                std::vector<TensorPtr> held;
                for (const Expr& a : args) held.push_back(copyOf(a.at(x)));
                std::vector<Tensor*> raw;
                for (const TensorPtr& t : held) raw.push_back(t.get());
                if (id >= 900)
                    EXPECT_EQ(zorv_tensor_variadic_fun(id, static_cast<int32_t>(raw.size()), raw.data()), 0);
                else if (raw.size() == 1)
                    EXPECT_EQ(zorv_tensor_unary_fun(id, raw[0]), 0);
                else if (raw.size() == 2)
                    EXPECT_EQ(zorv_tensor_binary_fun(id, raw[0], raw[1]), 0);
                else
                    EXPECT_EQ(zorv_tensor_ternary_fun(id, raw[0], raw[1], raw[2]), 0);
                return held[0];
            }};
}

inline Expr sum(const Expr& a) { return fun(kSum, {a}); }

// 0.5 * sum(square(a - c)).
inline Expr halfDistance(const Expr& a, Dims dims, Vec c) {
    // With a = (1, 3) and c = (0, 1) the squares are 1 and 4, so the value is 2.5. The term is
    // strictly convex in a, which helps a case have the single minimiser that expectSolved()
    // compares element by element.
    return scalar(0.5) * sum(fun(kSquare, {a - constant(std::move(dims), std::move(c))}));
}

// ---- closed forms ----

// The least point of a convex function of one variable on [lo, hi], by
// golden-section search to the last bits.
inline double argminOn(const std::function<double(double)>& f, double lo, double hi) {
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    // Each step keeps about 0.618 of the interval, so a width of 20 needs roughly 73 steps; the
    // cap of 400 ends the loop should rounding stop the shrinking. The width is measured relative
    // to lo because doubles are spaced wider at large values.
    for (int i = 0; i < 400 && hi - lo > 1e-14 * (1.0 + std::fabs(lo)); ++i) {
        const double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
        // For a convex f, f(a) <= f(b) means a least point lies in [lo, b]; on a tie it lies
        // between a and b, so dropping the right end is still correct.
        if (f(a) <= f(b))
            hi = b;
        else
            lo = a;
    }
    return 0.5 * (lo + hi);
}

// The minimiser of 0.5 * (x - c)^2 + t * |x| for t >= 0: with t = 1, c = 3 gives 2, c = -3 gives
// -2 and c = 0.5 gives 0.
inline double soft(double c, double t) { return c > t ? c - t : (c < -t ? c + t : 0.0); }

// The length comes from a, so b needs at least as many values; nothing is broadcast.
inline Vec elementwise(const Vec& a, const Vec& b, const std::function<double(double, double)>& f) {
    Vec out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) out[i] = f(a[i], b[i]);
    return out;
}

// ---- the cases ----

struct Case {
    std::string what;
    std::vector<Dims> vars;
    // Must evaluate to a single value: kernelValue() reads only element 0. Its root should be an
    // expression, since zorv_set_objective() gets the id without the kind.
    Expr objective;
    // (lhs, sense, rhs)
    std::vector<std::tuple<Expr, int32_t, Expr>> constraints;
    // One list per entry of vars, in the same order. Its length also sizes the buffer the solution
    // is written into, so it must match the variable's element count.
    std::vector<Vec> xStar;
};

// Expects a fresh Model: ids are appended to s.vars, so any already there would shift what
// variable(k) refers to.
inline void build(const Case& k, Model& s) {
    for (const Dims& d : k.vars) {
        int32_t i = -1;
        EXPECT_EQ(zorv_add_var(s.m, static_cast<int32_t>(d.size()), d.data(), nullptr, 0, &i), 0);
        s.vars.push_back(i);
    }
    EXPECT_EQ(zorv_set_objective(s.m, k.objective.build(s).id), 0);
    for (const auto& [lhs, sense, rhs] : k.constraints) {
        const Ref l = lhs.build(s), r = rhs.build(s);
        int32_t row = -1;
        EXPECT_EQ(zorv_add_constr(s.m, l.id, l.kind, sense, r.id, r.kind, &row), 0);
    }
}

inline double kernelValue(const Case& k, const std::vector<Vec>& x) { return valuesOf(k.objective.at(x))[0]; }

inline void expectSolved(const Case& k, ApiModel* m, const std::vector<int32_t>& vars) {
    ProblemCtx* ctx = nullptr;
    ASSERT_EQ(zorv_create_problem_ctx(&ctx), 0);
    const char* message = nullptr;
    const int32_t code = zorv_optimize(m, ctx, nullptr, nullptr, &message);
    // Copied before the context is destroyed, so the text no longer depends on the pointer's
    // lifetime.
    const std::string text = message != nullptr ? message : "";
    // Destroyed ahead of the assertions below, which return early and would otherwise leak it. The
    // status, value and solution are read from the model, not from the context.
    zorv_destroy_problem_ctx(ctx);
    int32_t status = -1;
    double objval = NAN;
    EXPECT_EQ(zorv_get_int_attr(m, "status", &status), 0);
    EXPECT_EQ(zorv_get_double_attr(m, "objval", &objval), 0);
    ASSERT_EQ(code, 0) << text;
    ASSERT_EQ(status, 1) << text;
    std::vector<Vec> got;
    for (std::size_t v = 0; v < vars.size(); ++v) {
        // Filled with NaN so that an element the call leaves unwritten fails the comparison
        // instead of passing as zero.
        got.emplace_back(k.xStar[v].size(), NAN);
        ASSERT_EQ(zorv_get_var_solution(m, vars[v], got.back().data()), 0);
        for (std::size_t i = 0; i < got.back().size(); ++i)
            EXPECT_NEAR(got.back()[i], k.xStar[v][i], 1e-4) << "variable " << v << " element " << i;
    }
    // The tight tolerance checks that the reported value belongs to the returned point; the loose
    // one allows for the solver's accuracy. For an optimum of 200 the latter is 0.02, for one of
    // 0.3 it is 1e-4.
    const double atPoint = kernelValue(k, got), atOptimum = kernelValue(k, k.xStar);
    EXPECT_NEAR(objval, atPoint, 1e-8 * std::max(1.0, std::fabs(atPoint))) << "the kernels' value at the point";
    EXPECT_NEAR(objval, atOptimum, 1e-4 * std::max(1.0, std::fabs(atOptimum))) << "the optimal value";
}

inline std::string temporaryModelPath() {
    std::string name = (std::filesystem::temp_directory_path() / "zorv-broadcast-XXXXXX").string();
    // mkstemp() wants the six X's at the end and replaces them in place, so the extension is added
    // afterwards. The empty file it creates is removed because the model is written under the
    // longer name, which the caller deletes.
    const int fd = mkstemp(name.data());
    if (fd >= 0) close(fd);
    std::remove(name.c_str());
    return std::string(name) + ".zrv";
}

// Every case solved as built and after a model file round trip.
// ZORV_SOLVE_CASE=<text> runs only the cases whose name holds the text.
inline void solveEveryCase(const std::vector<Case>& cases) {
    const char* only = std::getenv("ZORV_SOLVE_CASE");
    for (const Case& k : cases) {
        if (only != nullptr && k.what.find(only) == std::string::npos) continue;
        SCOPED_TRACE(k.what);
        Model s;
        build(k, s);
        {
            SCOPED_TRACE("as built");
            // A failed assertion in expectSolved() returns from that function only, so the round
            // trip and the later cases still run; the assertions in this loop end the whole run.
            expectSolved(k, s.m, s.vars);
        }
        const std::string path = temporaryModelPath();
        ASSERT_EQ(zorv_model_write(s.m, path.c_str()), 0);
        ApiModel* again = nullptr;
        ASSERT_EQ(zorv_create(&again, nullptr, path.c_str(), nullptr), 0);
        Model::quiet(again);
        {
            SCOPED_TRACE("after a round trip");
            // The original ids are used on the reread model, so this also relies on the file
            // keeping them.
            expectSolved(k, again, s.vars);
        }
        // No Model owns this handle, so it is destroyed by hand.
        zorv_destroy(again);
        std::remove(path.c_str());
    }
}

}  // namespace kernelexpr
