// The optimize export up to the solve hand-off: binding checks, the working
// copy, the solution slots, parameter binding and folding, and the problem
// context exports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Sdk/ApiModel.h"
#include "Sdk/Optimize.h"
#include "Sdk/ProblemCtx.h"
#include "Sdk/zorv.h"
#include "tests/Sdk/ModelFixture.h"

namespace {

// Adds a problem context to the model of the base fixture, so that a test can build a model, bind
// parameters by name and run the export. One context serves a whole test: bindings made before a
// failed optimize are still there for the next call.
class Optimize : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        ASSERT_EQ(zorv_create_problem_ctx(&ctx), 0);
    }
    void TearDown() override {
        // A null context is accepted here, so teardown also works when SetUp failed to create one.
        zorv_destroy_problem_ctx(ctx);
        ModelFixture::TearDown();
    }

    // The count comes from the vector, so a test that needs a wrong count or a null pointer calls
    // the export directly. A failed assertion leaves only this helper, and the test goes on.
    void bindDense(const char* name, std::vector<double> v) {
        ASSERT_EQ(zorv_add_dense_binding(ctx, name, static_cast<int32_t>(v.size()), v.data()), 0);
    }
    // The count is taken from idx alone, so v must hold at least as many values.
    void bindSparse(const char* name, std::vector<int64_t> idx, std::vector<double> v) {
        ASSERT_EQ(zorv_add_sparse_binding(ctx, name, static_cast<int32_t>(idx.size()), idx.data(), v.data()), 0);
    }
    int32_t optimize() { return zorv_optimize(m, ctx, nullptr, nullptr, &message); }
    // A minimal problem: minimise sum(x) with x of shape [2].
    int32_t simpleObjective() {
        const int32_t x = var({2});
        // EXPECT and not ASSERT, because gtest's fatal assertions need a function that returns
        // void.
        EXPECT_EQ(zorv_set_objective(m, sum(x, ZORV_KIND_V)), 0);
        return x;
    }

    ProblemCtx* ctx = nullptr;
    const char* message = nullptr;
};

TEST_F(Optimize, ASolveThatFailsLeavesNoValues) {
    // x * y * z over three scalars in [0, 1]: no proximal function takes a
    // cubic objective, so the solve fails after the hand-off.  (Free, the
    // cube would be found unbounded before any solve.)
    const int32_t x = var({}), y = var({}), z = var({});
    // Starting from -1 makes an id that was never written stand out from a valid row index.
    int32_t zero = -1, one = -1;
    const double v0 = 0.0, v1 = 1.0;
    ASSERT_EQ(zorv_add_dense(m, 0, nullptr, &v0, &zero), 0);
    ASSERT_EQ(zorv_add_dense(m, 0, nullptr, &v1, &one), 0);
    for (int32_t v : {x, y, z}) {
        ASSERT_EQ(zorv_add_constr(m, v, ZORV_KIND_V, ZORV_GE, zero, ZORV_KIND_D, nullptr), 0);
        ASSERT_EQ(zorv_add_constr(m, v, ZORV_KIND_V, ZORV_LE, one, ZORV_KIND_D, nullptr), 0);
    }
    // The product of two variables is an expression, so the outer product has to name it with kind
    // E while z stays kind V.
    const int32_t xy = binary(zorv_add_expr_mul, x, ZORV_KIND_V, y, ZORV_KIND_V);
    ASSERT_EQ(zorv_set_objective(m, binary(zorv_add_expr_mul, xy, ZORV_KIND_E, z, ZORV_KIND_V)), 0);
    ASSERT_EQ(optimize(), ZORV_OPTIMIZER_ERROR);
    EXPECT_STRNE(message, "Nothing wrong");
    int32_t status = -1;
    ASSERT_EQ(zorv_get_int_attr(m, "status", &status), 0);
    EXPECT_EQ(status, 8);
    // The failed solve left no values that could pass for a solution.
    double values[1] = {-1};
    // The buffer is preset to -1, which no point in [0, 1] could give, so an unchanged value
    // proves that the refused read wrote nothing.
    EXPECT_EQ(zorv_get_var_solution(m, x, values), ZORV_NO_SOLUTION);
    EXPECT_EQ(values[0], -1.0);
}

// Runs one bad binding after another against the same model. Each must give its code and a message
// with the reason, and must leave both the cached solution and the dense table as they were.
TEST_F(Optimize, BindingChecksComeBeforeAnyChange) {
    simpleObjective();
    // The cases depend on these sizes: p has 3 elements with indices 0 to 2, and q has 4.
    param("p", {3});
    param("q", {2, 2}, 0x1 /* nonneg */);
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture; each gets its
        // context as the argument.
        void (*bind)(ProblemCtx*);
        int32_t code;
        const char* says;  // a part of the message naming the reason
    };
    const Case cases[] = {
        {"unknown name",
         [](ProblemCtx* c) {
             double v[3] = {1, 2, 3};
             zorv_add_dense_binding(c, "nope", 3, v);
         },
         ZORV_PARAM_NOT_FOUND,
         "parameter 'nope', which the model does not have"},
        {"dense count below numel",
         [](ProblemCtx* c) {
             double v[2] = {1, 2};
             zorv_add_dense_binding(c, "p", 2, v);
         },
         ZORV_SHAPE_MISMATCHED,
         "gives 2 values for its 3 elements"},
        {"dense without values",
         [](ProblemCtx* c) { zorv_add_dense_binding(c, "p", 3, nullptr); }, ZORV_SHAPE_MISMATCHED,
         "gives 0 values for its 3 elements"},
        {"sparse index equal to numel",
         [](ProblemCtx* c) {
             // The first index past the end: 3 elements allow 0 to 2.
             int64_t i[1] = {3};
             double v[1] = {1};
             zorv_add_sparse_binding(c, "p", 1, i, v);
         },
         ZORV_SHAPE_MISMATCHED,
         "gives index 3, outside 0..2"},
        {"negative sparse index",
         [](ProblemCtx* c) {
             int64_t i[1] = {-1};
             double v[1] = {1};
             zorv_add_sparse_binding(c, "p", 1, i, v);
         },
         ZORV_SHAPE_MISMATCHED,
         "gives index -1, outside 0..2"},
        {"more entries than elements",
         [](ProblemCtx* c) {
             // Each index lies within 0 to 2, so the range check has nothing to report and the
             // entry count, 4 against 3, is what the message names.
             int64_t i[4] = {0, 1, 2, 0};
             double v[4] = {1, 1, 1, 1};
             zorv_add_sparse_binding(c, "p", 4, i, v);
         },
         ZORV_SHAPE_MISMATCHED,
         "gives 4 entries for its 3 elements"},
        {"nonneg bound to a negative value",
         [](ProblemCtx* c) {
             // Only the last value is negative, so a check that stopped early would miss it.
             double v[4] = {1, 0, 0, -1};
             zorv_add_dense_binding(c, "q", 4, v);
         },
         ZORV_ATTR_NOT_MET,
         "parameter 'q' do not have the attributes"},
        {"nonneg bound sparsely to a negative value",
         [](ProblemCtx* c) {
             int64_t i[1] = {2};
             double v[1] = {-1};
             zorv_add_sparse_binding(c, "q", 1, i, v);
         },
         ZORV_ATTR_NOT_MET,
         "parameter 'q' do not have the attributes"},
    };
    // A cached solution that a failing check must keep.
    prepareSolutionSlots(m);
    (*m->solution.slots)[0] = {4.0, 5.0};
    // Taken before the loop, so the comparison after it covers all cases together.
    const int32_t denseRows = m->store->rowCount(TABLE_DENSE);
    for (const Case& c : cases) {
        // A new context for each case, since a bad binding left over from the previous one could
        // be reported instead.
        ProblemCtx* local = nullptr;
        ASSERT_EQ(zorv_create_problem_ctx(&local), 0);
        c.bind(local);
        // Cleared so that the message of the previous case cannot satisfy the checks below.
        message = nullptr;
        EXPECT_EQ(zorv_optimize(m, local, nullptr, nullptr, &message), c.code) << c.what;
        ASSERT_NE(message, nullptr) << c.what;
        EXPECT_NE(std::string(message).find(c.says), std::string::npos) << c.what << ": " << message;
        // Besides the specific reason, the message has to contain the general text for the code.
        EXPECT_NE(std::string(message).find(zorv_explain_err(c.code)), std::string::npos) << message;
        zorv_destroy_problem_ctx(local);
        // Fatal, because the next line dereferences the slots.
        ASSERT_TRUE(m->hasSolution()) << c.what;
        EXPECT_EQ((*m->solution.slots)[0][1], 5.0) << c.what;
    }
    EXPECT_EQ(m->store->rowCount(TABLE_DENSE), denseRows);
}

TEST_F(Optimize, AcceptedBindingsReachTheSolve) {
    // Maximise sum(x) subject to x <= p: the optimum is x = p, so the bound
    // values the solve used can be read back from the solution.
    const int32_t x = simpleObjective();
    // Sense 0 maximises. Minimising sum(x) with only an upper bound on x would have no finite
    // optimum.
    zorv_set_minsense(m, 0);
    param("q", {2, 2}, 0x1 | 0x4);  // nonneg, symmetric
    const int32_t p = param("p", {2});
    ASSERT_EQ(zorv_add_constr(m, x, ZORV_KIND_V, ZORV_LE, p, ZORV_KIND_P, nullptr), 0);
    // Gives the matrix with rows 1 2 and 2 1, which is nonnegative and symmetric, so both
    // attributes hold. No constraint or objective uses q, yet its binding is still accepted.
    bindDense("q", {1, 2, 2, 1});
    // An element without an entry counts as zero, so p becomes [0, 3], and these are the values
    // expected in the solution.
    bindSparse("p", {1}, {3.0});
    const int32_t denseRows = m->store->rowCount(TABLE_DENSE);
    const int32_t sparseRows = m->store->rowCount(TABLE_SPARSE);
    ASSERT_EQ(optimize(), ZORV_OKAY) << message;
    double values[2] = {-1, -1};
    ASSERT_EQ(zorv_get_var_solution(m, x, values), 0);
    EXPECT_NEAR(values[0], 0.0, 1e-3);
    EXPECT_NEAR(values[1], 3.0, 1e-3);
    // Binding and folding happened on the copy: the caller's tables did not grow.
    EXPECT_EQ(m->store->rowCount(TABLE_DENSE), denseRows);
    EXPECT_EQ(m->store->rowCount(TABLE_SPARSE), sparseRows);
    int32_t lr, lk, s, rr, rk;
    // The caller's constraint must still name the parameter, not the constant that replaced it in
    // the copy.
    ASSERT_EQ(zorv_get_constr(m, 0, &lr, &lk, &s, &rr, &rk), 0);
    EXPECT_EQ(rk, ZORV_KIND_P);
}

// Leaves a parameter of a constraint without a binding. The message must say which constraint and
// which parameter, and the solution buffer must stay as it was.
TEST_F(Optimize, UnboundParameters) {
    const int32_t x = simpleObjective();
    const int32_t p = param("p", {2});
    ASSERT_EQ(zorv_add_constr(m, x, ZORV_KIND_V, ZORV_LE, p, ZORV_KIND_P, nullptr), 0);
    EXPECT_EQ(optimize(), ZORV_UNBOUNDED_PARAM);
    EXPECT_STREQ(message, "Constraint 0 uses parameter 'p', which has no binding (UNBOUNDED_PARAM)");
    // Binding failed before any solve: no solution is cached.
    double values[2] = {-1, -1};
    EXPECT_EQ(zorv_get_var_solution(m, x, values), ZORV_NO_SOLUTION);
    EXPECT_EQ(values[1], -1.0);
}

// The same model first fails for want of a binding and then solves once p is bound, so a failed
// call must leave model and context usable.
TEST_F(Optimize, UnboundParameterInsideTheObjective) {
    const int32_t x = var({2});
    const int32_t p = param("p", {2});
    int32_t mul = -1;
    ASSERT_EQ(zorv_add_expr_mul(m, p, ZORV_KIND_P, x, ZORV_KIND_V, &mul), 0);
    ASSERT_EQ(zorv_set_objective(m, sum(mul, ZORV_KIND_E)), 0);
    EXPECT_EQ(optimize(), ZORV_UNBOUNDED_PARAM);
    EXPECT_STREQ(message, "The objective uses parameter 'p', which has no binding (UNBOUNDED_PARAM)");
    // With x at its upper bound of 1 in both elements, the objective is 1 * 1 + 2 * 1 = 3.
    bindDense("p", {1, 2});
    // Bound: the maximum of p' x over x <= 1 is p' 1 = 3.
    zorv_set_minsense(m, 0);
    const double one = 1.0;
    int32_t c = -1;
    ASSERT_EQ(zorv_add_dense(m, 0, nullptr, &one, &c), 0);
    // The bound is a scalar while x has shape [2], so it applies to both elements.
    ASSERT_EQ(zorv_add_constr(m, x, ZORV_KIND_V, ZORV_LE, c, ZORV_KIND_D, nullptr), 0);
    ASSERT_EQ(optimize(), ZORV_OKAY) << message;
    double objective = 0;
    ASSERT_EQ(zorv_get_double_attr(m, "objval", &objective), 0);
    EXPECT_NEAR(objective, 3.0, 1e-3);
}

// With p = 2 the objective -p folds to -2. The model does have a variable, but the objective does
// not reach it, and that is what gets refused.
TEST_F(Optimize, ObjectiveThatFoldsToAConstantIsRefused) {
    var({2});
    const int32_t p = param("p", {});
    int32_t neg = -1;
    ASSERT_EQ(zorv_add_expr_neg(m, p, ZORV_KIND_P, &neg), 0);
    ASSERT_EQ(zorv_set_objective(m, neg), 0);
    bindDense("p", {2.0});
    EXPECT_EQ(optimize(), ZORV_INTERNAL_ERROR);
    EXPECT_STREQ(message, "The objective folds to a constant: it depends on no variable (INTERNAL_ERROR)");
}

TEST_F(Optimize, FoldingErrorsOfConstraintSides) {
    const int32_t x = simpleObjective();
    const int32_t p = param("p", {2});
    const int32_t one = dense({2}, {1, 1});
    int32_t div = -1;
    ASSERT_EQ(zorv_add_expr_div(m, one, ZORV_KIND_D, p, ZORV_KIND_P, &div), 0);
    ASSERT_EQ(zorv_add_constr(m, div, ZORV_KIND_E, ZORV_LE, x, ZORV_KIND_V, nullptr), 0);
    // The first element divides cleanly, 1 / 1, and the second is 1 / 0. The zero is known only
    // after binding, so the error comes from folding and not from adding the expression.
    bindDense("p", {1.0, 0.0});
    EXPECT_EQ(optimize(), ZORV_ALGEBRAIC_ERROR);
    EXPECT_STREQ(message, "Folding the constant parts of constraint 0 divides by zero (ALGEBRAIC_ERROR)");
}

TEST_F(Optimize, NullArgumentsGetACode) {
    simpleObjective();
    EXPECT_EQ(zorv_optimize(m, nullptr, nullptr, nullptr, &message), ZORV_INTERNAL_ERROR);
    EXPECT_STREQ(message, "Optimize was given no problem context");
    // Without a place for the message, the return code alone reports the error.
    EXPECT_EQ(zorv_optimize(m, ctx, nullptr, nullptr, nullptr), ZORV_INTERNAL_ERROR);
    EXPECT_EQ(zorv_optimize(nullptr, ctx, nullptr, nullptr, &message), ZORV_INTERNAL_ERROR);
    EXPECT_STREQ(message, "Optimize was given no model");
    double v[1] = {1};
    int64_t i[1] = {0};
    // A null name and a null context have different codes: INVALID_NAME here, INTERNAL_ERROR for
    // the context below.
    EXPECT_EQ(zorv_add_dense_binding(ctx, nullptr, 1, v), ZORV_INVALID_NAME);
    EXPECT_EQ(zorv_add_sparse_binding(ctx, nullptr, 1, i, v), ZORV_INVALID_NAME);
    EXPECT_EQ(zorv_add_dense_binding(nullptr, "p", 1, v), ZORV_INTERNAL_ERROR);
    EXPECT_EQ(zorv_add_sparse_binding(nullptr, "p", 1, i, v), ZORV_INTERNAL_ERROR);
    EXPECT_EQ(zorv_create_problem_ctx(nullptr), ZORV_INTERNAL_ERROR);
    // The refused calls above must not leave a partial binding behind.
    EXPECT_TRUE(ctx->bindings.empty());
    zorv_destroy_problem_ctx(nullptr);
}

// Adding a binding copies the arrays and does not look at the model: none of these names is a
// parameter, and the indices keep their unsorted order. Names and ranges are checked only by
// optimize.
TEST_F(Optimize, BindingsAreCopiedAsGiven) {
    double v[3] = {1, 2, 3};
    int64_t idx[2] = {4, 1};
    bindDense("a", {1, 2, 3});
    // A count of 0 makes an empty binding even though the values pointer is valid.
    ASSERT_EQ(zorv_add_dense_binding(ctx, "b", 0, v), 0);
    ASSERT_EQ(zorv_add_sparse_binding(ctx, "c", 2, idx, v), 0);
    // Without indices the two values cannot be placed, so the binding is stored with count 0 and
    // the call still succeeds.
    ASSERT_EQ(zorv_add_sparse_binding(ctx, "d", 2, nullptr, v), 0);
    // Changing the caller's arrays after the calls shows that the context holds its own copies.
    v[0] = 99;
    idx[0] = 99;
    ASSERT_EQ(ctx->bindings.size(), 4u);
    EXPECT_EQ(ctx->bindings[0].values, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(ctx->bindings[1].count, 0);
    EXPECT_TRUE(ctx->bindings[1].values.empty());
    EXPECT_EQ(ctx->bindings[2].dense, 0);
    EXPECT_EQ(ctx->bindings[2].indices, (std::vector<int64_t>{4, 1}));
    EXPECT_EQ(ctx->bindings[2].values, (std::vector<double>{1, 2}));
    EXPECT_EQ(ctx->bindings[3].count, 0);
}

// Slots are numbered over the variables that the objective or a constraint reaches, so a
// variable's id and its slot can differ.
TEST_F(Optimize, SolutionSlotsFollowTheReachedVariables) {
    const int32_t a = var({2});
    const int32_t unused = var({3});
    const int32_t c = var({2, 2});
    int32_t e = -1;
    // c is reached only through this expression in a constraint and appears in it twice, yet it
    // gets a single slot.
    ASSERT_EQ(zorv_add_expr_add(m, c, ZORV_KIND_V, c, ZORV_KIND_V, &e), 0);
    ASSERT_EQ(zorv_set_objective(m, sum(a, ZORV_KIND_V)), 0);
    const int32_t zero = dense({}, {0});
    ASSERT_EQ(zorv_add_constr(m, e, ZORV_KIND_E, ZORV_GE, zero, ZORV_KIND_D, nullptr), 0);
    prepareSolutionSlots(m);
    ASSERT_TRUE(m->hasSolution());
    // a takes slot 0, the unreached variable is marked -1, and c moves up to slot 1.
    EXPECT_EQ(m->varSlot, (std::vector<int32_t>{0, -1, 1}));
    ASSERT_EQ(m->solution.slotCount(), 2);
    // A slot holds one value per element: 2 for shape [2] and 2 * 2 = 4 for shape [2, 2].
    EXPECT_EQ((*m->solution.slots)[0].size(), 2u);
    EXPECT_EQ((*m->solution.slots)[1].size(), 4u);
    (void)unused;

    // Nothing reached: no slots, no cached solution.
    ASSERT_EQ(zorv_set_objective(m, -1), 0);
    // With the objective cleared by -1, this removes the one remaining constraint, so no variable
    // is reached any more.
    ASSERT_EQ(zorv_remove_constr_range(m, 0, 1), 0);
    prepareSolutionSlots(m);
    EXPECT_FALSE(m->hasSolution());
}

// The steps before the hand-off, on a working copy as zorv_optimize makes it.
class Binding : public Optimize {
protected:
    // The caller owns the copy, and bindParameters changes it in place while m keeps its
    // parameters.
    std::unique_ptr<ApiModel> copy() { return copyModel(m); }
    // Reads from the given model, because a dense row created by folding exists only in the copy.
    std::vector<double> denseOf(ApiModel* model, int32_t d) { return denseValues(d, nullptr, model); }
};

TEST_F(Binding, BoundConstraintSideFoldsToItsValue) {
    const int32_t x = simpleObjective();
    const int32_t p = param("p", {2});
    const int32_t d = dense({2}, {10, 20});
    int32_t add = -1;
    ASSERT_EQ(zorv_add_expr_add(m, p, ZORV_KIND_P, d, ZORV_KIND_D, &add), 0);
    ASSERT_EQ(zorv_add_constr(m, add, ZORV_KIND_E, ZORV_LE, x, ZORV_KIND_V, nullptr), 0);
    // This first binding must win: [1, 2] + [10, 20] = [11, 22], where the second one would give
    // [110, 220].
    bindDense("p", {1, 2});
    bindDense("p", {100, 200});  // later bindings of a parameter are not used
    auto work = copy();
    ASSERT_EQ(bindParameters(work.get(), *ctx), 0);
    const ApiConstraint& c = work->constraints[0];
    // Fatal, since lhsRef is a row of the dense table only when the kind is D.
    ASSERT_EQ(c.lhsKind, KIND_D);
    EXPECT_EQ(denseOf(work.get(), c.lhsRef), (std::vector<double>{11, 22}));
    EXPECT_EQ(c.rhsKind, KIND_V);
    EXPECT_EQ(c.rhsRef, x);
    // The objective over a variable stays an expression.
    EXPECT_EQ(work->objective, m->objective);
    // The caller's model is untouched.
    EXPECT_EQ(m->constraints[0].lhsKind, KIND_E);
}

// One parameter is used inside an expression and directly as a constraint side; binding has to
// replace it in both places.
TEST_F(Binding, BoundParametersBecomeConstantsInEveryOperand) {
    const int32_t x = var({3});
    const int32_t p = param("p", {3});
    int32_t mul = -1;
    ASSERT_EQ(zorv_add_expr_mul(m, p, ZORV_KIND_P, x, ZORV_KIND_V, &mul), 0);
    ASSERT_EQ(zorv_set_objective(m, sum(mul, ZORV_KIND_E)), 0);
    ASSERT_EQ(zorv_add_constr(m, p, ZORV_KIND_P, ZORV_GE, x, ZORV_KIND_V, nullptr), 0);
    bindSparse("p", {2}, {7.0});
    auto work = copy();
    ASSERT_EQ(bindParameters(work.get(), *ctx), 0);
    int32_t refs[2], kinds[2];
    // Outputs that are not needed are passed as null; only the operand refs and kinds are read.
    ASSERT_EQ(zorv_get_expr(work.get(), mul, nullptr, nullptr, nullptr, nullptr, refs, kinds, nullptr), 0);
    // A sparse binding becomes a sparse constant and is not expanded to a dense one.
    EXPECT_EQ(kinds[0], ZORV_KIND_S);
    EXPECT_EQ(work->constraints[0].lhsKind, KIND_S);
    // Both uses refer to the same row, so the bound value is shared between them.
    EXPECT_EQ(work->constraints[0].lhsRef, refs[0]);
    // Room for one entry is enough because the binding has just one.
    int64_t nnz = 0, idx[1];
    double val[1];
    ASSERT_EQ(zorv_get_sparse(work.get(), refs[0], nullptr, nullptr, &nnz, idx, val), 0);
    EXPECT_EQ(nnz, 1);
    EXPECT_EQ(idx[0], 2);
    EXPECT_EQ(val[0], 7.0);
    // The caller's operand rows still name the parameter.
    ASSERT_EQ(zorv_get_expr(m, mul, nullptr, nullptr, nullptr, nullptr, refs, kinds, nullptr), 0);
    EXPECT_EQ(kinds[0], ZORV_KIND_P);
}

}  // namespace
