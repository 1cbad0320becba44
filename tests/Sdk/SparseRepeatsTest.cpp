// Sparse data that names one element twice is refused wherever it enters:
// tensor handles, model constants, parameter bindings and model files.  No
// kernel ever meets such data (inrange over it used to write past its result).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Sdk/ApiModel.h"
#include "tests/Sdk/ModelFileTestSupport.h"
#include "Sdk/ModelIO.h"
#include "Sdk/ProblemCtx.h"
#include "Sdk/zorv.h"
#include "tests/Sdk/ModelFixture.h"

namespace {

// Index lists with and without a repeat are sent through tensor handles, model constants and
// parameter bindings, and model texts through the file reader. The first three share kCases, with
// values made by valuesFor, and expect ZORV_INVALID_IDX exactly for the lists marked as repeating.
// The reader takes text, so it has cases of its own and answers ZORV_IO_BAD_FIELD. Besides the
// code, the tests check that a refusal hands out no handle or index and leaves no rows behind.
struct Entries {
    const char* what;
    // Keep these within 0..3, the elements of shape [4]: an index outside the shape is reported
    // with the same code as a repeat and would blur what is tested.
    std::vector<int64_t> indices;
    bool repeats;
};

// Shape [4]; every case is checked at every entry point.
const std::vector<Entries> kCases = {
    {"sorted, no repeat", {0, 1, 3}, false},
    {"unsorted, no repeat", {3, 0, 2}, false},
    {"adjacent repeat", {1, 1}, true},
    {"repeat far apart in unsorted order", {2, 0, 3, 2}, true},
    {"repeat at the end of a sorted run", {0, 1, 3, 3}, true},
};

// The values are 1, 2, 3 and so on by position, so they differ within a list and show whether a
// value stayed with its index when the entries were sorted. They are also positive, which the
// nonneg parameter in the binding test needs.
std::vector<double> valuesFor(const Entries& c) {
    std::vector<double> v;
    for (size_t k = 0; k < c.indices.size(); ++k) v.push_back(1.0 + static_cast<double>(k));
    return v;
}

TEST(SparseRepeats, TensorHandlesRefuseARepeatedIndexWith17) {
    const int32_t dims[1] = {4};
    for (const Entries& c : kCases) {
        const std::vector<double> v = valuesFor(c);
        Tensor* t = nullptr;
        const int32_t code =
            zorv_create_sparse(&t, 1, dims, static_cast<int64_t>(c.indices.size()), c.indices.data(), v.data());
        EXPECT_EQ(code, c.repeats ? ZORV_INVALID_IDX : 0) << c.what;
        EXPECT_EQ(t == nullptr, c.repeats) << c.what << ": a handle only on success";
        // A refused case has no handle to read or destroy.
        if (t == nullptr) continue;
        // Accepted entries come back sorted, one per index, values kept.
        int64_t nnz = 0, idx[8];
        double val[8];
        ASSERT_EQ(zorv_tensor_get_sparse(t, &nnz, idx, val), 0);
        ASSERT_EQ(nnz, static_cast<int64_t>(c.indices.size()));
        // For the indices {3, 0, 2} with values {1, 2, 3} the result must be 0, 2, 3 with values
        // 2, 3, 1. The strict comparison checks the order and the absence of repeats at once.
        for (int64_t k = 0; k < nnz; ++k) {
            if (k > 0) { EXPECT_LT(idx[k - 1], idx[k]) << c.what; }
            for (size_t g = 0; g < c.indices.size(); ++g)
                if (c.indices[g] == idx[k]) { EXPECT_EQ(val[k], v[g]) << c.what; }
        }
        zorv_destroy_tensor(t);
    }
}

TEST(SparseRepeats, AMillionRepeatsNeverReachInrange) {
    // The case that used to crash: one index a million times, then inrange.
    const int32_t dims[1] = {4};
    const std::vector<int64_t> idx(1000000, 2);
    const std::vector<double> v(idx.size(), 0.5);
    Tensor* x = nullptr;
    EXPECT_EQ(zorv_create_sparse(&x, 1, dims, static_cast<int64_t>(idx.size()), idx.data(), v.data()),
              ZORV_INVALID_IDX);
    // Stops the test here if a handle came back, because x is used again for the accepted tensor
    // below.
    ASSERT_EQ(x, nullptr);
    // The same entries once each go through inrange untouched.
    const int64_t once[1] = {2};
    // The stored 0.5 lies between the bounds 0 and 1, and the elements not stored are zeros, equal
    // to the lower bound, so the call has no reason to report a value out of range.
    const double half[1] = {0.5}, lo[4] = {0, 0, 0, 0}, hi[4] = {1, 1, 1, 1};
    ASSERT_EQ(zorv_create_sparse(&x, 1, dims, 1, once, half), 0);
    Tensor *lb = nullptr, *ub = nullptr;
    ASSERT_EQ(zorv_create_dense(&lb, 1, dims, lo), 0);
    ASSERT_EQ(zorv_create_dense(&ub, 1, dims, hi), 0);
    EXPECT_EQ(zorv_tensor_ternary_fun(301, x, lb, ub), 0);
    zorv_destroy_tensor(x);
    zorv_destroy_tensor(lb);
    zorv_destroy_tensor(ub);
}

class SparseRepeatsInModel : public ModelFixture {};

TEST_F(SparseRepeatsInModel, ConstantsRefuseARepeatedIndexAndStoreNothing) {
    const int32_t dims[1] = {4};
    for (const Entries& c : kCases) {
        const std::vector<double> v = valuesFor(c);
        // Taken anew for each case, because the accepted constants stay in the same model and add
        // rows.
        const std::vector<int32_t> before = rowCounts();
        int32_t index = -7;
        const int32_t code =
            zorv_add_sparse(m, 1, dims, static_cast<int64_t>(c.indices.size()), c.indices.data(), v.data(), &index);
        EXPECT_EQ(code, c.repeats ? ZORV_INVALID_IDX : 0) << c.what;
        if (c.repeats) {
            EXPECT_EQ(index, -7) << c.what;
            EXPECT_EQ(rowCounts(), before) << c.what << ": no rows of a refused constant";
            continue;
        }
        int64_t nnz = 0;
        ASSERT_EQ(zorv_get_sparse(m, index, nullptr, nullptr, &nnz, nullptr, nullptr), 0);
        EXPECT_EQ(nnz, static_cast<int64_t>(c.indices.size())) << c.what;
    }
}

TEST_F(SparseRepeatsInModel, SparseBindingsWithARepeatedIndexAreRefusedByOptimize) {
    int32_t x = -1, p = -1, obj = -1;
    const int32_t dims[1] = {4};
    ASSERT_EQ(zorv_add_var(m, 1, dims, "x", 0, &x), 0);
    ASSERT_EQ(zorv_add_param(m, 1, dims, "p", 0x1 /* nonneg */, &p), 0);
    ASSERT_EQ(zorv_add_unary_fun(m, 111, x, ZORV_KIND_V, &obj), 0);  // sum(x)
    ASSERT_EQ(zorv_set_objective(m, obj), 0);
    // The model is to minimise sum(x) subject to x <= p. The constraint is what makes the solve
    // need a binding for p.
    ASSERT_EQ(zorv_add_constr(m, x, ZORV_KIND_V, ZORV_LE, p, ZORV_KIND_P, nullptr), 0);
    for (const Entries& c : kCases) {
        const std::vector<double> v = valuesFor(c);
        // A new context for each case keeps the binding of one case from reaching the next.
        ProblemCtx* ctx = nullptr;
        ASSERT_EQ(zorv_create_problem_ctx(&ctx), 0);
        // Adding the binding succeeds even with a repeated index; the refusal is expected only
        // from zorv_optimize below.
        ASSERT_EQ(zorv_add_sparse_binding(ctx, "p", static_cast<int32_t>(c.indices.size()), c.indices.data(),
                                          v.data()),
                  0);
        const std::vector<int32_t> before = rowCounts();
        const char* message = nullptr;
        const int32_t code = zorv_optimize(m, ctx, nullptr, nullptr, &message);
        // Accepted bindings go on to the solve hand-off, which has no solver here.
        if (c.repeats) EXPECT_EQ(code, ZORV_INVALID_IDX) << c.what;
        else EXPECT_NE(code, ZORV_INVALID_IDX) << c.what;
        EXPECT_EQ(rowCounts(), before) << c.what;
        zorv_destroy_problem_ctx(ctx);
    }
}

TEST(SparseRepeatsInFiles, TheReaderRefusesARepeatedIndex) {
    struct Case {
        const char* what;
        const char* text;
        int32_t code;
    };
    // The last lines of each text are pairs of index and value: 1 5 2 5 puts 5 at elements 1 and
    // 2, while 1 5 1 5 names element 1 twice. In the last case the first constant has the pair 0
    // 1, and the second has 3 1 and 3 2, so only the second repeats.
    const Case cases[] = {
        {"distinct indices", "MODEL\nSPARSE\n  (4) 2 0\n  1 5 2 5", 0},
        {"one index twice, equal values", "MODEL\nSPARSE\n  (4) 2 0\n  1 5 1 5", ZORV_IO_BAD_FIELD},
        {"one index twice, rising values", "MODEL\nSPARSE\n  (4) 2 0\n  1 2 1 5", ZORV_IO_BAD_FIELD},
        {"a repeat in the second constant", "MODEL\nSPARSE\n  (4) 1 0\n  (4) 2 1\n  0 1 3 1\n  3 2",
         ZORV_IO_BAD_FIELD},
    };
    for (const Case& c : cases) {
        ApiModel* m = nullptr;
        ASSERT_EQ(zorv_create(&m, nullptr, nullptr, nullptr), 0);
        modelfile_test::TextIStream in(c.text);
        EXPECT_EQ(readModelFile(m, in), c.code) << c.what;
        // The last case has a valid first constant, yet zero rows are expected: a failed read must
        // not keep the constants that came before the bad one. The model is new for each case, so
        // the count needs no earlier value to compare with.
        EXPECT_EQ(m->store->rowCount(TABLE_SPARSE), c.code == 0 ? 1 : 0) << c.what;
        zorv_destroy(m);
    }
}

}  // namespace
