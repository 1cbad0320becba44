// Exports given counts and sizes no caller could back with memory: the
// call is refused with a code and a text in the caller's terms; it neither
// reads past the caller's arrays, nor loops over positions it cannot
// store, nor hands the standard library's own texts to the caller.
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "Interface/RunOptimize.h"
#include "Sdk/ApiModel.h"
#include "runtime/SolveStatus.h"
#include "tests/Interface/SolveTestSupport.h"

namespace export_attack {

// ASan ends the process on an allocation it cannot serve instead of
// failing it, so the cases that need a refused allocation run without it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAllocationFailsQuietly = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAllocationFailsQuietly = false;
#else
constexpr bool kAllocationFailsQuietly = true;
#endif
#else
constexpr bool kAllocationFailsQuietly = true;
#endif

constexpr int32_t kExp = 102, kSquare = 109;

// Texts of the standard library that say nothing to a caller.
void expectCallerText(const std::string& text) {
    for (const char* internal : {"std::", "bad_alloc", "vector::", "_M_"})
        EXPECT_EQ(text.find(internal), std::string::npos) << text;
}

TEST(ExportAttack, ASparseCountBeyondTheRowsIsRefusedBeforeItsEntriesAreRead) {
    // One entry behind pointers that claim INT64_MAX: refused by the count,
    // before any entry past the first could be read, whatever the store
    // already holds.
    ApiModel* m = nullptr;
    ASSERT_EQ(zorv_create(&m, nullptr, nullptr, nullptr), 0);
    const int32_t dims[1] = {3};
    const int64_t indices[1] = {0};
    const double values[1] = {1.0}, first[1] = {2.0};
    int32_t index = -1;
    ASSERT_EQ(zorv_add_sparse(m, 1, dims, 1, indices, first, &index), 0);
    for (const int64_t nnz : {INT64_MAX, INT64_MAX - 1, int64_t{INT32_MAX}}) {
        SCOPED_TRACE(nnz);
        EXPECT_EQ(zorv_add_sparse(m, 1, dims, nnz, indices, values, &index), ZORV_INTERNAL_ERROR);
        int32_t total = -1;
        zorv_list_entities(m, ZORV_KIND_S, &total, nullptr, nullptr);
        EXPECT_EQ(total, 1);
    }
    EXPECT_EQ(zorv_add_sparse(m, 1, dims, 1, indices, values, &index), 0);
    EXPECT_EQ(index, 1);
    zorv_destroy(m);
}

TEST(ExportAttack, AFunctionThatFillsAHugeSparseTensorIsRefusedAtOnce) {
    if (!kAllocationFailsQuietly) GTEST_SKIP() << "the sanitizer ends the process on such an allocation";
    // One entry in 10^12 positions: exp makes every position an entry,
    // which cannot be stored; the refusal must not first walk the
    // positions (hours) and leaves the tensor as it was.
    const int32_t dims[2] = {1000000, 1000000};
    const int64_t indices[1] = {123456789};
    const double values[1] = {2.0};
    Tensor* t = nullptr;
    ASSERT_EQ(zorv_create_sparse(&t, 2, dims, 1, indices, values), 0);
    EXPECT_EQ(zorv_tensor_unary_fun(kExp, t), ZORV_INTERNAL_ERROR);
    int64_t nnz = -1, index = -1;
    double value = 0;
    ASSERT_EQ(zorv_tensor_get_sparse(t, &nnz, &index, &value), 0);
    EXPECT_EQ(nnz, 1);
    EXPECT_EQ(index, indices[0]);
    EXPECT_EQ(value, 2.0);
    zorv_destroy_tensor(t);
}

TEST(ExportAttack, ASolveOfAVariableNoMemoryHoldsSaysSoInTheCallersTerms) {
    if (!kAllocationFailsQuietly) GTEST_SKIP() << "the sanitizer ends the process on such an allocation";
    // 10^12 elements: the solution arrays alone cannot be had.
    SolveModel s;
    const int32_t x = s.var({1000000, 1000000});
    s.objective(s.sum(s.unary(kSquare, x, ZORV_KIND_V), ZORV_KIND_E));
    const char* message = nullptr;
    EXPECT_EQ(zorv_optimize(s.m, s.ctx, nullptr, nullptr, &message), ZORV_INTERNAL_ERROR);
    ASSERT_NE(message, nullptr);
    EXPECT_NE(std::string(message).find("memory"), std::string::npos) << message;
    expectCallerText(message);
    double v = -1;
    EXPECT_EQ(zorv_get_var_solution(s.m, x, &v), ZORV_NO_SOLUTION);
}

TEST(ExportAttack, ARunOutOfMemoryEndsWithACallersText) {
    // A solve whose allocation fails inside the road (a model of a few
    // hundred million elements on a small machine) ends 36, status 8.
    struct Case {
        const char* what;
        std::exception_ptr error;
    };
    const Case cases[] = {
        {"failed allocation", std::make_exception_ptr(std::bad_alloc())},
        {"container beyond its size", std::make_exception_ptr(std::length_error("vector::_M_default_append"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ApiSolution solution;
        const char* message = "Nothing wrong";
        EXPECT_NE(reportRunFailure(c.error, &solution, &message), 0);
        EXPECT_EQ(solution.status, kp::SOLVE_EXCEPT_ERROR);
        const std::string text = message;
        EXPECT_NE(text.find("Out of memory"), std::string::npos) << text;
        expectCallerText(text);
    }
}

}  // namespace export_attack
