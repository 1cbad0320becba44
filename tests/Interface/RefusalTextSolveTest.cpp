// A refused model ends zorv_optimize with 36, status 8 and a message that
// keeps the library's "Unknown exception" as its prefix and then says what
// was refused, in the caller's terms: the constraint by its number in the
// model, the function by its name and id, the variable by its index.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace refusal_text_solve {

// The messages print these ids beside the function's name, as in "square (id 109)", so a changed
// id also has to change in the texts the cases look for.
constexpr int32_t kAbs = 101, kExp = 102, kLog = 107, kSquare = 109, kSqrt = 110, kMax = 118, kSquaredHinge = 122,
                  kHuber = 205;
// The colon and the space belong to the prefix: the sweep cuts a message at this length, 19
// characters, to get the reason alone.
constexpr const char* kPrefix = "Unknown exception: ";

using Build = std::function<void(SolveModel&)>;

// min sum(square(x)) + sum(y): a plain objective beside the constraint
// under test.
void squaresPlusSum(SolveModel& s, int32_t x, int32_t y) {
    // Both variables go through a sum, so the objective is a scalar whatever shape y has; the
    // semidefinite cases pass y as 2 x 1, 2 x 3 and others.
    s.objective(
        s.add(s.sum(s.unary(kSquare, x, ZORV_KIND_V), ZORV_KIND_E), ZORV_KIND_E, s.sum(y, ZORV_KIND_V), ZORV_KIND_E));
}

// C sense y for a constant C and a variable y of the shape dims, after
// `before` plain bounds on x, so that the constraint's number is `before`.
Build semidefinite(std::vector<int32_t> dims, int32_t sense, int before) {
    // The parameters are captured by copy because the builder runs later, after semidefinite has
    // returned and its arguments are gone.
    return [dims, sense, before](SolveModel& s) {
        const int32_t x = s.var({3}), y = s.var(dims);
        // Each call to constr takes the next number. With before = 2 the bounds x >= -1 and x >=
        // -2 are constraints 0 and 1, and the semidefinite one below is constraint 2.
        for (int k = 0; k < before; ++k) s.constr(x, ZORV_KIND_V, ZORV_GE, s.scalar(-1.0 - k), ZORV_KIND_D);
        // The constant gets y's own shape, so the two sides agree and a refusal is about the
        // matrices not being square, not about a mismatch.
        s.constr(s.dense(dims), ZORV_KIND_D, sense, y, ZORV_KIND_V);
        // The model needs an objective here, or it could be refused for having none instead of for
        // its constraint.
        squaresPlusSum(s, x, y);
    };
}

// Takes elements 0 up to but not including stop of a one-dimensional operand. The kind is fixed to
// ZORV_KIND_E, so e must be the index of an expression, never of a variable. The check is an
// EXPECT because an ASSERT cannot be used in a function that returns a value; on failure out may
// still be -1.
int32_t sliced(SolveModel& s, int32_t e, int32_t stop) {
    const int32_t starts[1] = {0}, stops[1] = {stop}, steps[1] = {1};
    int32_t out = -1;
    EXPECT_EQ(zorv_add_expr_slice(s.m, e, ZORV_KIND_E, 1, starts, stops, steps, &out), 0);
    return out;
}

// The length of dims is passed as the rank, and the extents must multiply to the element count of
// e, as {2, 2} does for 4 elements.
int32_t reshaped(SolveModel& s, int32_t e, std::vector<int32_t> dims) {
    int32_t out = -1;
    EXPECT_EQ(zorv_add_expr_reshape(s.m, e, ZORV_KIND_E, static_cast<int32_t>(dims.size()), dims.data(), &out), 0);
    return out;
}

// Like the two helpers above it reads e as an expression. Cases that transpose a variable directly
// call the export themselves with ZORV_KIND_V.
int32_t transposed(SolveModel& s, int32_t e) {
    int32_t out = -1;
    EXPECT_EQ(zorv_add_expr_trans(s.m, e, ZORV_KIND_E, &out), 0);
    return out;
}

// sum(f(x)) <= 2 after `before` plain bounds on x, beside min sum(x).
Build functionBelowTwo(std::function<int32_t(SolveModel&, int32_t)> f, std::vector<int32_t> dims, int before) {
    // f runs only when the model is built. It receives the index of x and must return the index of
    // an expression, since its result is summed as ZORV_KIND_E.
    return [f, dims, before](SolveModel& s) {
        const int32_t x = s.var(dims);
        for (int k = 0; k < before; ++k) s.constr(x, ZORV_KIND_V, ZORV_GE, s.scalar(-1.0 - k), ZORV_KIND_D);
        // The sum gives a scalar left side for an element-wise f such as huber and for a norm of a
        // stack alike. After `before` bounds this constraint has the number `before`.
        s.constr(s.sum(f(s, x), ZORV_KIND_E), ZORV_KIND_E, ZORV_LE, s.scalar(2), ZORV_KIND_D);
        // The objective is linear, which leaves f as the only non-linear part of the model.
        s.objective(s.sum(x, ZORV_KIND_V));
    };
}

struct RefusedCase {
    // More than a label: when it contains the word "constraint", the test also checks that the
    // message does not say "in the objective". Rewording it can switch that check on or off.
    const char* what;
    Build build;
    // Each part must occur somewhere in the message, in any order. The search is case-sensitive,
    // so "constraint 1" and "Constraint 1" are different expectations.
    std::vector<const char*> says;  // what was refused and why
};

TEST(RefusalTextSolve, EveryRefusedModelSaysWhatItRefusedAfterThePrefix) {
    const RefusedCase cases[] = {
        {"C (2 x 1) PSD y, constraint 1",
         semidefinite({2, 1}, ZORV_PSD, 1),
         {"constraint 1", "semidefinite", "square matrices", "[2, 1]"}},
        {"C (2 x 3) NSD y, constraint 0",
         semidefinite({2, 3}, ZORV_NSD, 0),
         {"constraint 0", "semidefinite", "square matrices", "[2, 3]"}},
        {"C (2 x 3) PSD y, constraint 2", semidefinite({2, 3}, ZORV_PSD, 2), {"constraint 2", "[2, 3]"}},
        {"no objective",
         [](SolveModel& s) {
             // The bound keeps the model from being empty; with neither objective nor constraints
             // it would get the empty-model text instead.
             const int32_t x = s.var({3});
             s.constr(x, ZORV_KIND_V, ZORV_GE, s.scalar(1), ZORV_KIND_D);
         },
         {"the model has no objective"}},
        {"norm(x, 2) == t",
         [](SolveModel& s) {
             const int32_t x = s.var({3}), t = s.var({});
             // This bound is constraint 0, so the equality below is the "Constraint 1" of the
             // message.
             s.constr(t, ZORV_KIND_V, ZORV_LE, s.scalar(2), ZORV_KIND_D);
             s.constr(s.unary(kFunNorm2, x, ZORV_KIND_V), ZORV_KIND_E, ZORV_EQ, t, ZORV_KIND_V);
             s.objective(t, ZORV_KIND_V);
         },
         {"Constraint 1", "sphere", "norm(x, 2) <= t"}},
        {"sum(exp(x)) == 4",
         [](SolveModel& s) {
             const int32_t x = s.var({3});
             s.constr(s.sum(s.unary(kExp, x, ZORV_KIND_V), ZORV_KIND_E), ZORV_KIND_E, ZORV_EQ, s.scalar(4),
                      ZORV_KIND_D);
             s.objective(s.sum(x, ZORV_KIND_V));
         },
         {"Constraint 0", "equality that is not linear"}},
        {"square(y) PSD C",
         [](SolveModel& s) {
             // y is square, so the shape is in order and only the non-linear side is left to
             // refuse.
             const int32_t y = s.var({2, 2});
             s.constr(s.unary(kSquare, y, ZORV_KIND_V), ZORV_KIND_E, ZORV_PSD, s.dense({2, 2}), ZORV_KIND_D);
             s.objective(s.sum(y, ZORV_KIND_V));
         },
         {"Constraint 0", "is not linear"}},
        {"x / y",
         [](SolveModel& s) {
             const int32_t x = s.var({}), y = s.var({});
             // The divisor stays at 1 or above, so the refusal is about dividing by a variable and
             // not about a zero.
             s.constr(y, ZORV_KIND_V, ZORV_GE, s.scalar(1), ZORV_KIND_D);
             s.objective(s.binary(zorv_add_expr_div, x, ZORV_KIND_V, y, ZORV_KIND_V));
         },
         {"divides by", "not a constant"}},
        {"sum(square(square(y)))",
         [](SolveModel& s) {
             // Both functions are square, so the expected texts tell them apart by role: the outer
             // one "is refused", the inner one is its "argument 1".
             const int32_t y = s.var({3});
             s.objective(s.sum(s.unary(kSquare, s.unary(kSquare, y, ZORV_KIND_V), ZORV_KIND_E), ZORV_KIND_E));
         },
         {"square (id 109) is refused", "argument 1 (square (id 109))", "affine"}},
        {"sum(exp(abs(y)))",
         [](SolveModel& s) {
             const int32_t y = s.var({3});
             s.objective(s.sum(s.unary(kExp, s.unary(kAbs, y, ZORV_KIND_V), ZORV_KIND_E), ZORV_KIND_E));
         },
         {"exp (id 102) is refused", "abs (id 101)"}},
        {"sum(exp(x)[0:2])",
         [](SolveModel& s) {
             const int32_t x = s.var({3});
             s.objective(s.sum(sliced(s, s.unary(kExp, x, ZORV_KIND_V), 2), ZORV_KIND_E));
         },
         {"a slice of exp (id 102)", "not linear"}},
        {"transpose(x) == C, x of [2, 3, 2]",
         [](SolveModel& s) {
             const int32_t x = s.var({2, 3, 2});
             int32_t t = -1;
             // The transpose is the first expression added to this model, hence "expression 0" in
             // the message. A failed ASSERT here leaves only this builder; the loop still goes on
             // to solve the model.
             ASSERT_EQ(zorv_add_expr_trans(s.m, x, ZORV_KIND_V, &t), 0);
             s.constr(t, ZORV_KIND_E, ZORV_EQ, s.dense({2, 3, 2}), ZORV_KIND_D);
             s.objective(s.sum(s.unary(kSquare, x, ZORV_KIND_V), ZORV_KIND_E));
         },
         {"expression 0 transposes", "[2, 3, 2]", "holds a variable"}},
        {"sum(square(transpose(A @ v))), A of [1, 2, 1]",
         [](SolveModel& s) {
             const int32_t v = s.var({1, 3});
             // A [1, 2, 1] constant times a 1 x 3 variable gives [1, 2, 3], the shape in the
             // message. The product is expression 0, which makes the transpose expression 1.
             const int32_t p = s.matmul(s.dense({1, 2, 1}, {1, 2}), ZORV_KIND_D, v, ZORV_KIND_V);
             s.objective(s.sum(s.unary(kSquare, transposed(s, p), ZORV_KIND_E), ZORV_KIND_E));
         },
         {"expression 1 transposes", "[1, 2, 3]"}},
        {"sum(huber(x, 1)) <= 2, constraint 1",
         functionBelowTwo(
             [](SolveModel& s, int32_t x) {
                 int32_t e = -1;
                 EXPECT_EQ(zorv_add_binary_fun(s.m, kHuber, x, ZORV_KIND_V, s.scalar(1), ZORV_KIND_D, &e), 0);
                 return e;
             },
             {3}, 1),
         {"Constraint 1", "is not linear"}},
        {"sum(squared_hinge(x)) <= 2, constraint 0",
         functionBelowTwo([](SolveModel& s, int32_t x) { return s.unary(kSquaredHinge, x, ZORV_KIND_V); }, {2, 2},
                          0),
         {"Constraint 0", "is not linear"}},
        {"norm(x, 2) <= 2, x a stack of [2, 2, 2], constraint 1",
         functionBelowTwo([](SolveModel& s, int32_t x) { return s.unary(kFunNorm2, x, ZORV_KIND_V); }, {2, 2, 2}, 1),
         {"in constraint 1", "[2, 2, 2]", "stack of matrices"}},
        {"norm(x, 1) <= 2, x a stack of [2, 2, 2], constraint 2",
         functionBelowTwo([](SolveModel& s, int32_t x) { return s.unary(kFunNorm1, x, ZORV_KIND_V); }, {2, 2, 2}, 2),
         {"in constraint 2", "[2, 2, 2]", "stack of matrices"}},
        {"a variable named like an unnamed one's default name",
         [](SolveModel& s) {
             // Variable 0 has no name and solves as x0; variable 1 is named x0.
             const int32_t a = s.var({2}), b = s.var({2}, "x0");
             s.objective(s.add(s.sum(a, ZORV_KIND_V), ZORV_KIND_E, s.sum(b, ZORV_KIND_V), ZORV_KIND_E));
         },
         {"variable 0 (unnamed)", "variable 1 (named 'x0')", "'x0'"}},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new model per case restarts the numbering of variables, expressions and constraints at
        // 0, which the expected numbers rely on.
        SolveModel s;
        c.build(s);
        const SolveModel::Result r = s.optimize(true);
        EXPECT_EQ(r.code, ZORV_OPTIMIZER_ERROR);
        EXPECT_EQ(r.status, 8);
        // With a start position of 0, rfind can match only at the beginning, so a result of 0
        // means the message starts with the prefix.
        EXPECT_EQ(r.message.rfind(kPrefix, 0), 0u) << r.message;
        for (const char* part : c.says) EXPECT_NE(r.message.find(part), std::string::npos) << part << "\n" << r.message;
        // A refused constraint is named as the constraint it is.
        if (std::string(c.what).find("constraint") != std::string::npos) {
            EXPECT_EQ(r.message.find("in the objective"), std::string::npos) << r.message;
        }
    }
}

// The semidefinite refusal names the caller's constraint, not the
// objective the passes moved the cone into.
TEST(RefusalTextSolve, ANonSquareSemidefiniteConstraintIsNotCalledTheObjective) {
    SolveModel s;
    // No bounds come first, so the semidefinite constraint is number 0, the one looked for below.
    semidefinite({2, 1}, ZORV_NSD, 0)(s);
    const SolveModel::Result r = s.optimize(true);
    EXPECT_EQ(r.code, ZORV_OPTIMIZER_ERROR);
    EXPECT_EQ(r.message.find("in the objective"), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("in constraint 0"), std::string::npos) << r.message;
}

// The families of the sweep, each refused at its own place: a function of
// a function, a non-linear equality, a sphere, a variable divisor, a shape
// operator over a function, a semidefinite constraint of a non-square or
// non-linear side, a non-linear inequality, a shared variable name and a
// model without an objective.
std::vector<std::pair<std::string, Build>> sweepModels() {
    std::vector<std::pair<std::string, Build>> models;
    auto add = [&models](std::string what, Build b) { models.push_back({std::move(what), std::move(b)}); };
    // Seven outer by two inner functions make 14 models. They need not all be refused, as the test
    // passes over a model that ends otherwise.
    for (int32_t f : {kAbs, kExp, kLog, kSquare, kSqrt, kMax, kFunNorm2})
        for (int32_t g : {kExp, kSquare})
            add("f(g(x)), f " + std::to_string(f) + ", g " + std::to_string(g), [f, g](SolveModel& s) {
                const int32_t x = s.var({3});
                // Keeps the inner value positive for log and sqrt: at x = 0.5, exp gives about
                // 1.65 and square 0.25.
                s.constr(x, ZORV_KIND_V, ZORV_GE, s.scalar(0.5), ZORV_KIND_D);
                s.objective(s.sum(s.unary(f, s.unary(g, x, ZORV_KIND_V), ZORV_KIND_E), ZORV_KIND_E));
            });
    for (int32_t f : {kAbs, kExp, kSquare, kFunNorm1}) {
        add("sum(f(x)) == 2, f " + std::to_string(f), [f](SolveModel& s) {
            const int32_t x = s.var({3});
            s.constr(s.sum(s.unary(f, x, ZORV_KIND_V), ZORV_KIND_E), ZORV_KIND_E, ZORV_EQ, s.scalar(2), ZORV_KIND_D);
            s.objective(s.sum(x, ZORV_KIND_V));
        });
        add("sum(f(x)) / y, f " + std::to_string(f), [f](SolveModel& s) {
            const int32_t x = s.var({3}), y = s.var({});
            s.constr(y, ZORV_KIND_V, ZORV_GE, s.scalar(1), ZORV_KIND_D);
            s.objective(s.binary(zorv_add_expr_div, s.sum(s.unary(f, x, ZORV_KIND_V), ZORV_KIND_E), ZORV_KIND_E, y,
                                 ZORV_KIND_V));
        });
        add("sum(f(x)) <= y, f " + std::to_string(f), [f](SolveModel& s) {
            const int32_t x = s.var({3}), y = s.var({});
            // The left side is exp(sum(f(x))), so this model puts a function of a function into a
            // constraint.
            s.constr(s.unary(kExp, s.sum(s.unary(f, x, ZORV_KIND_V), ZORV_KIND_E), ZORV_KIND_E), ZORV_KIND_E, ZORV_LE,
                     y, ZORV_KIND_V);
            s.objective(y, ZORV_KIND_V);
        });
    }
    add("norm(x, 2) == t", [](SolveModel& s) {
        const int32_t x = s.var({3}), t = s.var({});
        s.constr(s.unary(kFunNorm2, x, ZORV_KIND_V), ZORV_KIND_E, ZORV_EQ, t, ZORV_KIND_V);
        s.objective(t, ZORV_KIND_V);
    });
    add("sum(exp(x)[0:2])", [](SolveModel& s) {
        const int32_t x = s.var({3});
        s.objective(s.sum(sliced(s, s.unary(kExp, x, ZORV_KIND_V), 2), ZORV_KIND_E));
    });
    add("sum(reshape(exp(x), [2, 2]))", [](SolveModel& s) {
        const int32_t x = s.var({4});
        s.objective(s.sum(reshaped(s, s.unary(kExp, x, ZORV_KIND_V), {2, 2}), ZORV_KIND_E));
    });
    for (int32_t f : {kSquaredHinge, kFunNorm1, kFunNorm2})
        add("f(x) of a stack <= 2, f " + std::to_string(f),
            functionBelowTwo([f](SolveModel& s, int32_t x) { return s.unary(f, x, ZORV_KIND_V); }, {2, 2, 2}, 1));
    add("sum(transpose(x)), x of [2, 3, 2]", [](SolveModel& s) {
        const int32_t x = s.var({2, 3, 2});
        s.constr(x, ZORV_KIND_V, ZORV_GE, s.scalar(0), ZORV_KIND_D);
        int32_t t = -1;
        EXPECT_EQ(zorv_add_expr_trans(s.m, x, ZORV_KIND_V, &t), 0);
        s.objective(s.sum(t, ZORV_KIND_E));
    });
    add("sum(transpose(square(x)))", [](SolveModel& s) {
        const int32_t x = s.var({2, 1});
        s.objective(s.sum(transposed(s, s.unary(kSquare, x, ZORV_KIND_V)), ZORV_KIND_E));
    });
    // Three shapes by two senses make six models. The first element spells out its type because
    // the loop deduces the list's element type from it; a bare {2, 1} would not compile.
    for (std::vector<int32_t> dims : {std::vector<int32_t>{2, 1}, {1, 3}, {3, 2}})
        for (int32_t sense : {ZORV_NSD, ZORV_PSD})
            add("semidefinite " + std::to_string(dims[0]) + " x " + std::to_string(dims[1]),
                semidefinite(dims, sense, 1));
    add("square(y) PSD C", [](SolveModel& s) {
        const int32_t y = s.var({2, 2});
        s.constr(s.unary(kSquare, y, ZORV_KIND_V), ZORV_KIND_E, ZORV_PSD, s.dense({2, 2}), ZORV_KIND_D);
        s.objective(s.sum(y, ZORV_KIND_V));
    });
    add("shared name", [](SolveModel& s) {
        const int32_t a = s.var({1}), b = s.var({1}, "x0");
        s.objective(s.add(a, ZORV_KIND_V, b, ZORV_KIND_V));
    });
    add("no objective", [](SolveModel& s) {
        const int32_t x = s.var({2});
        s.constr(x, ZORV_KIND_V, ZORV_GE, s.scalar(1), ZORV_KIND_D);
    });
    return models;
}

// Whatever refuses a model of the sweep, a message that starts with the
// library's "Unknown exception" goes on with a reason; the refusals come
// from many places, not a handful.
TEST(RefusalTextSolve, EveryRefusalOfASweepCarriesAReason) {
    std::set<std::string> reasons;  // the first words after the prefix
    for (const auto& [what, build] : sweepModels()) {
        SCOPED_TRACE(what);
        SolveModel s;
        build(s);
        const SolveModel::Result r = s.optimize(true);
        // A model that solves, or fails with another kind of message, is skipped without a check.
        // The count after the loop keeps the test from passing when nearly everything is skipped.
        if (r.code != ZORV_OPTIMIZER_ERROR || r.message.find("Unknown exception") == std::string::npos) continue;
        // This has to hold before the cut below: a bare "Unknown exception" has 17 characters, and
        // substr throws when asked to start at 19.
        ASSERT_EQ(r.message.rfind(kPrefix, 0), 0u) << r.message;
        const std::string reason = r.message.substr(std::string(kPrefix).size());
        EXPECT_GE(reason.size(), 20u) << r.message;
        // Messages that agree in their first 24 characters count as one reason, so repeats of the
        // same refusal do not raise the count.
        reasons.insert(reason.substr(0, 24));
    }
    EXPECT_GE(reasons.size(), 10u);
}

}  // namespace refusal_text_solve
