// Constant folding of operands: evaluation of constant subexpressions,
// variable substitution, pooling of the results and the failure codes.
#include <gtest/gtest.h>

#include <vector>

#include "Sdk/ApiModel.h"
#include "Sdk/Folding.h"
#include "Sdk/Optimize.h"
#include "Sdk/zorv.h"
#include "tests/Sdk/ModelFixture.h"

namespace {

// What the last call of the recording user function saw.
struct UdfRecord {
    // Copies, because the callback's arrays need not outlive the call. These are replaced on each
    // call, while calls keeps adding up.
    std::vector<int32_t> ndims, dims;
    std::vector<double> values;
    int calls = 0;
};

// The array lengths are not passed and must be derived: dims holds the dimensions of all operands
// end to end, and values their elements. With ndims {2, 0} and dims {2, 3} there are 2 dimensions
// and 6 + 1 = 7 values.
int32_t recordingUdf(void* context, int32_t nargs, int32_t* ndims, int32_t* dims, double* values, double* result) {
    // The context must be the UdfRecord given when the expression is added; the registrations in
    // these tests pass null.
    auto* rec = static_cast<UdfRecord*>(context);
    rec->ndims.assign(ndims, ndims + nargs);
    size_t nd = 0, n = 0;
    for (int32_t k = 0; k < nargs; ++k) nd += static_cast<size_t>(ndims[k]);
    rec->dims.assign(dims, dims + nd);
    size_t pos = 0;
    for (int32_t k = 0; k < nargs; ++k) {
        // Starts at 1 so that an operand without dimensions counts as one value.
        size_t numel = 1;
        for (int32_t i = 0; i < ndims[k]; ++i) numel *= static_cast<size_t>(dims[pos++]);
        n += numel;
    }
    rec->values.assign(values, values + n);
    ++rec->calls;
    // f = sum_k (k + 1) * v_k: depends on the order of the values.
    double f = 0.0;
    for (size_t k = 0; k < n; ++k) f += static_cast<double>(k + 1) * values[k];
    *result = f;
    return 0;
}

// Any non-zero return would do to signal failure; the fold reports its own code instead of this 3.
int32_t failingUdf(void*, int32_t, int32_t*, int32_t*, double*, double*) { return 3; }

class Folding : public ModelFixture {
protected:
    // Folds (E, e) without variable values.
    FoldContext fold(int32_t e, ApiErrorCode expected = OKAY, const ApiModel* source = nullptr) {
        // The context is both input and output: foldOperand replaces kind and ref when the operand
        // becomes a constant and leaves them alone otherwise. Without a source, variables have no
        // values.
        FoldContext c{m, KIND_E, e, source};
        EXPECT_EQ(foldOperand(c), expected);
        return c;
    }
};

TEST_F(Folding, ConstantSumIsStoredOnceAndPooled) {
    const int32_t d1 = dense({2}, {1.0, 2.0});
    const int32_t d2 = dense({}, {10.0});
    const int32_t e = binary(zorv_add_expr_add, d1, ZORV_KIND_D, d2, ZORV_KIND_D);
    const FoldContext first = fold(e);
    ASSERT_EQ(first.kind, KIND_D);
    // The scalar 10 broadcasts over {1, 2}.
    EXPECT_EQ(denseValues(first.ref), (std::vector<double>{11.0, 12.0}));

    const int32_t dataRows = rows(TABLE_DATA), denseRows = rows(TABLE_DENSE);
    const FoldContext again = fold(e);
    ASSERT_EQ(again.kind, KIND_D);
    // Folding again appends a new dense entry, so the reference differs, but that entry shares the
    // values already stored and the data table does not grow.
    EXPECT_NE(again.ref, first.ref);
    EXPECT_EQ(rows(TABLE_DATA), dataRows);
    EXPECT_EQ(rows(TABLE_DENSE), denseRows + 1);
    // The stored expression is untouched.
    int32_t refs[2], kinds[2];
    ASSERT_EQ(zorv_get_expr(m, e, nullptr, nullptr, nullptr, nullptr, refs, kinds, nullptr), 0);
    EXPECT_EQ(kinds[0], ZORV_KIND_D);
    EXPECT_EQ(refs[0], d1);
}

TEST_F(Folding, VariablesStayUnlessValuesAreGiven) {
    const int32_t x = var({2});
    int32_t neg = -1;
    ASSERT_EQ(zorv_add_expr_neg(m, x, ZORV_KIND_V, &neg), 0);
    FoldContext c = fold(neg);
    EXPECT_EQ(c.kind, KIND_E);
    EXPECT_EQ(c.ref, neg);

    // A cached solution x = (1, 2) as the source of variable values.
    ASSERT_EQ(zorv_set_objective(m, -1), 0);
    int32_t s = -1;
    // Sums the two elements of neg so that the objective is a single value that still reaches x.
    ASSERT_EQ(zorv_add_unary_fun(m, 111, neg, ZORV_KIND_E, &s), 0);
    ASSERT_EQ(zorv_set_objective(m, s), 0);
    // Slots exist for the variables the problem reaches, so the objective has to be set first. The
    // test then fills the slot by hand in place of a solver run.
    prepareSolutionSlots(m);
    ASSERT_TRUE(m->hasSolution());
    (*m->solution.slots)[0] = {1.0, 2.0};
    c = fold(neg, OKAY, m);
    ASSERT_EQ(c.kind, KIND_D);
    EXPECT_EQ(denseValues(c.ref), (std::vector<double>{-1.0, -2.0}));
}

TEST_F(Folding, SubstitutionOfAScalarAndItsFailures) {
    const int32_t scalar = var({});
    const int32_t unused = var({2});
    int32_t e = -1;
    ASSERT_EQ(zorv_add_expr_neg(m, scalar, ZORV_KIND_V, &e), 0);
    int32_t u = -1;
    ASSERT_EQ(zorv_add_expr_neg(m, unused, ZORV_KIND_V, &u), 0);
    // No cached solution.
    fold(u, NO_SOLUTION, m);
    // This objective reaches the scalar but not the other variable, which sets up the last check
    // of this test.
    ASSERT_EQ(zorv_set_objective(m, e), 0);
    prepareSolutionSlots(m);
    // A variable without dimensions is substituted by its one value.
    (*m->solution.slots)[0] = {2.5};
    const FoldContext c = fold(e, OKAY, m);
    ASSERT_EQ(c.kind, KIND_D);
    std::vector<int32_t> shape;
    EXPECT_EQ(denseValues(c.ref, &shape), (std::vector<double>{-2.5}));
    EXPECT_TRUE(shape.empty());
    // A variable the problem does not reach has no slot.
    fold(u, NO_SOLUTION, m);
}

TEST_F(Folding, OperandsThatAreNeverEvaluated) {
    const int32_t d = dense({2}, {1.0, 2.0});
    int32_t nop = -1;
    ASSERT_EQ(zorv_add_expr_nop(m, d, ZORV_KIND_D, &nop), 0);
    // The operand is a constant, yet the expression stays: this operator is not evaluated.
    EXPECT_EQ(fold(nop).kind, KIND_E);

    // ADD(ADD(D1, D2), V): the inner sum is evaluated (its constant stays in
    // the store) but the outer expression and its operands stay as stored.
    const int32_t x = var({2});
    const int32_t inner = binary(zorv_add_expr_add, d, ZORV_KIND_D, d, ZORV_KIND_D);
    const int32_t outer = binary(zorv_add_expr_add, inner, ZORV_KIND_E, x, ZORV_KIND_V);
    const int32_t denseRows = rows(TABLE_DENSE);
    const FoldContext c = fold(outer);
    EXPECT_EQ(c.kind, KIND_E);
    EXPECT_EQ(c.ref, outer);
    // The one new entry is the inner sum; it is not linked into the outer expression, whose first
    // operand is still inner.
    EXPECT_EQ(rows(TABLE_DENSE), denseRows + 1);
    int32_t refs[2], kinds[2];
    ASSERT_EQ(zorv_get_expr(m, outer, nullptr, nullptr, nullptr, nullptr, refs, kinds, nullptr), 0);
    EXPECT_EQ(kinds[0], ZORV_KIND_E);
    EXPECT_EQ(refs[0], inner);

    // An operand that is already a constant comes back with the same reference.
    FoldContext leaf{m, KIND_D, d, nullptr};
    EXPECT_EQ(foldOperand(leaf), OKAY);
    EXPECT_EQ(leaf.ref, d);
}

TEST_F(Folding, DeeplyNestedExpressionsFold) {
    int32_t e = dense({2}, {1.0, -2.0});
    int32_t kind = ZORV_KIND_D;
    // Deep enough that a fold recursing once per level could run out of call stack.
    const int depth = 100000;
    for (int k = 0; k < depth; ++k) {
        int32_t next = -1;
        ASSERT_EQ(zorv_add_expr_neg(m, e, kind, &next), 0);
        e = next;
        kind = ZORV_KIND_E;
    }
    const FoldContext c = fold(e);
    ASSERT_EQ(c.kind, KIND_D);
    // An even number of negations restores the signs, so the innermost values come back.
    EXPECT_EQ(denseValues(c.ref), (std::vector<double>{1.0, -2.0}));
}

TEST_F(Folding, ParametersAreUnbound) {
    int32_t dims[1] = {2}, p = -1, e = -1;
    ASSERT_EQ(zorv_add_param(m, 1, dims, "p", 0, &p), 0);
    ASSERT_EQ(zorv_add_expr_neg(m, p, ZORV_KIND_P, &e), 0);
    // A parameter has a shape but no value to fold with, so this is an error, whereas a variable
    // without a value just leaves its expression as it is.
    fold(e, UNBOUNDED_PARAM);
}

TEST_F(Folding, ZeroDivisorGivesAlgebraicError) {
    const int32_t a = dense({2}, {1.0, 2.0});
    const int32_t b = dense({2}, {1.0, 0.0});
    // A single zero is enough: 1 / 1 is fine, but 2 / 0 fails the whole operand and no partial
    // result is expected.
    fold(binary(zorv_add_expr_div, a, ZORV_KIND_D, b, ZORV_KIND_D), ALGEBRAIC_ERROR);
}

TEST_F(Folding, ReshapeKeepsTheRowMajorOrder) {
    const int32_t a = dense({2, 3}, {1, 2, 3, 4, 5, 6});
    int32_t target[2] = {3, 2}, e = -1;
    ASSERT_EQ(zorv_add_expr_reshape(m, a, ZORV_KIND_D, 2, target, &e), 0);
    const FoldContext c = fold(e);
    std::vector<int32_t> shape;
    ASSERT_EQ(c.kind, KIND_D);
    EXPECT_EQ(denseValues(c.ref, &shape), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(shape, (std::vector<int32_t>{3, 2}));
}

TEST_F(Folding, SliceTransposeAndProducts) {
    const int32_t a = dense({2, 3}, {1, 2, 3, 4, 5, 6});
    // Start 1 and stop 2 select the second row, 4 5 6.
    int32_t start[1] = {1}, stop[1] = {2}, step[1] = {1}, s = -1, t = -1;
    ASSERT_EQ(zorv_add_expr_slice(m, a, ZORV_KIND_D, 1, start, stop, step, &s), 0);
    FoldContext c = fold(s);
    ASSERT_EQ(c.kind, KIND_D);
    EXPECT_EQ(denseValues(c.ref), (std::vector<double>{4, 5, 6}));

    ASSERT_EQ(zorv_add_expr_trans(m, a, ZORV_KIND_D, &t), 0);
    const int32_t mm = binary(zorv_add_expr_matmul, a, ZORV_KIND_D, t, ZORV_KIND_E);
    c = fold(mm);
    std::vector<int32_t> shape;
    ASSERT_EQ(c.kind, KIND_D);
    // The rows of a multiplied with each other: 1 + 4 + 9 = 14, 4 + 10 + 18 = 32 and 16 + 25 + 36
    // = 77. The transpose is itself an expression and is folded first.
    EXPECT_EQ(denseValues(c.ref, &shape), (std::vector<double>{14, 32, 32, 77}));
    EXPECT_EQ(shape, (std::vector<int32_t>{2, 2}));
}

TEST_F(Folding, SparseResultsStaySparse) {
    int32_t dims[1] = {3}, s = -1;
    int64_t idx[1] = {1};
    double v[1] = {5.0};
    ASSERT_EQ(zorv_add_sparse(m, 1, dims, 1, idx, v, &s), 0);
    const int32_t d = dense({3}, {1, 1, 1});
    // (0, 5, 0) plus (1, 1, 1) is (1, 6, 1). One sparse operand makes the result sparse, even
    // though no element is zero and all three are stored.
    const FoldContext c = fold(binary(zorv_add_expr_add, s, ZORV_KIND_S, d, ZORV_KIND_D));
    ASSERT_EQ(c.kind, KIND_S);
    int64_t nnz = 0, outIdx[3];
    double outVal[3];
    ASSERT_EQ(zorv_get_sparse(m, c.ref, nullptr, nullptr, &nnz, outIdx, outVal), 0);
    ASSERT_EQ(nnz, 3);
    EXPECT_EQ(std::vector<double>(outVal, outVal + 3), (std::vector<double>{1, 6, 1}));
}

TEST_F(Folding, BuiltinFunctionsAreEvaluated) {
    const int32_t a = dense({3}, {-1, 2, -3});
    int32_t e = -1;
    ASSERT_EQ(zorv_add_unary_fun(m, 111, a, ZORV_KIND_D, &e), 0);  // sum
    const FoldContext c = fold(e);
    ASSERT_EQ(c.kind, KIND_D);
    EXPECT_EQ(denseValues(c.ref), (std::vector<double>{-2}));
}

// A POW whose operands do not broadcast (the builder checks them; a model
// store written by other means may not): the fold refuses it instead of
// storing the default value.
TEST_F(Folding, PowerOfOperandsThatDoNotFitIsRefused) {
    const int32_t a = dense({2}, {1, 2});
    const int32_t b = dense({3}, {1, 2, 3});
    ModelStore& store = *m->store;
    // An expression refers to its operands by the first row and a count, so the two must be
    // appended one after the other.
    const int32_t first = store.appendOperand(a, KIND_D);
    store.appendOperand(b, KIND_D);
    int32_t none[1] = {2};
    const int32_t shape = store.appendShape(1, none);
    // Written straight to the store with a shape of {2}, which fits only the first operand; the
    // mask has the bits a power of constants gets, 0x8000 and 0x1.
    const int32_t e = store.appendExpr(shape, 0x1 | 0x8000, POW, 2, first);
    const int32_t denseRows = rows(TABLE_DENSE);
    fold(e, SHAPE_MISMATCHED);
    EXPECT_EQ(rows(TABLE_DENSE), denseRows);
}

TEST_F(Folding, UserFunctionSeesRowMajorValues) {
    UdfRecord rec;
    int32_t id = -1;
    ASSERT_EQ(zorv_custom_udf("weighted", recordingUdf, nullptr, &id), 0);
    const int32_t a = dense({2, 3}, {1, 2, 3, 4, 5, 6});
    const int32_t b = dense({}, {7});
    int32_t refs[2] = {a, b}, kinds[2] = {ZORV_KIND_D, ZORV_KIND_D}, e = -1;
    ASSERT_EQ(zorv_add_expr_udf(m, id, 2, refs, kinds, &rec, &e), 0);
    const FoldContext c = fold(e);
    ASSERT_EQ(rec.calls, 1);
    // The scalar adds a 0 here and nothing to dims, yet it still supplies the seventh value.
    EXPECT_EQ(rec.ndims, (std::vector<int32_t>{2, 0}));
    EXPECT_EQ(rec.dims, (std::vector<int32_t>{2, 3}));
    // The values in the order the model stores them, as the solver side
    // hands them to the same callback.
    EXPECT_EQ(rec.values, (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));
    ASSERT_EQ(c.kind, KIND_D);
    // Each value is weighted by its position, giving 140. Column by column, as 1 4 2 5 3 6 7, the
    // sum would be 135, so a wrong order shows in the result too.
    EXPECT_EQ(denseValues(c.ref), (std::vector<double>{1 + 4 + 9 + 16 + 25 + 36 + 49}));
}

TEST_F(Folding, UserFunctionFailures) {
    int32_t failing = -1, recording = -1;
    ASSERT_EQ(zorv_custom_udf("failing", failingUdf, nullptr, &failing), 0);
    ASSERT_EQ(zorv_custom_udf("recording", recordingUdf, nullptr, &recording), 0);
    const int32_t d = dense({2}, {1, 2});
    int32_t dims[1] = {2}, s = -1;
    int64_t idx[1] = {0};
    double v[1] = {1.0};
    ASSERT_EQ(zorv_add_sparse(m, 1, dims, 1, idx, v, &s), 0);

    UdfRecord rec;
    int32_t e = -1;
    int32_t kindD = ZORV_KIND_D, kindS = ZORV_KIND_S;
    ASSERT_EQ(zorv_add_expr_udf(m, failing, 1, &d, &kindD, nullptr, &e), 0);
    fold(e, INTERNAL_ERROR);
    ASSERT_EQ(zorv_add_expr_udf(m, recording, 1, &s, &kindS, &rec, &e), 0);
    // A sparse operand is refused before the callback runs, as the untouched call count shows.
    fold(e, BAD_ARG_TYPE);
    EXPECT_EQ(rec.calls, 0);
}

}  // namespace
