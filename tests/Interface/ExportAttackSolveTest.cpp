// Exports given counts and sizes no caller could back with memory: the
// call is refused with a code and a text in the caller's terms; it neither
// reads past the caller's arrays, nor loops over positions it cannot
// store, nor hands the standard library's own texts to the caller.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <dlfcn.h>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "Interface/RunOptimize.h"
#include "Sdk/ApiModel.h"
#include "runtime/SolveStatus.h"
#include "tests/Interface/SolveTestSupport.h"

namespace export_attack {

// ASan ends the process on an allocation it cannot serve instead of
// failing it, so the cases that need a refused allocation run without it.
// Asked at run time: the sanitized twins of the test programs link these
// objects, compiled without the sanitizer, with a sanitized library.
bool allocationFailsQuietly() { return dlsym(RTLD_DEFAULT, "__asan_init") == nullptr; }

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
    if (!allocationFailsQuietly()) GTEST_SKIP() << "the sanitizer ends the process on such an allocation";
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
    if (!allocationFailsQuietly()) GTEST_SKIP() << "the sanitizer ends the process on such an allocation";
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
    ApiSolution solution;
    const char* message = "Nothing wrong";
    EXPECT_NE(reportRunFailure(std::make_exception_ptr(std::bad_alloc()), &solution, &message), 0);
    EXPECT_EQ(solution.status, kp::SOLVE_EXCEPT_ERROR);
    const std::string text = message;
    EXPECT_NE(text.find("Out of memory"), std::string::npos) << text;
    expectCallerText(text);
}

// True when the library runs under a sanitizer, whose runtime slows every
// step.
bool sanitizedLibrary() {
    return dlsym(RTLD_DEFAULT, "__asan_init") != nullptr || dlsym(RTLD_DEFAULT, "__tsan_init") != nullptr;
}

double processSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// min sum(x^2) over x >= 1 with 3 * 10^6 elements is settled by the passes
// from the bounds alone: a pass of several seconds over every element,
// which once looked at the deadline only when it was over (4.2 s of CPU
// under a limit of 0.3 s).  The call ends with the time-limit status and
// no values; about 0.7 s of work (the objective's linear form and its
// bounds) still comes before the pass's first look at the clock, so the
// test holds four times 1.2 L + 0.2 s (ten times under a sanitizer): a
// loaded host took 1.14 s, the fault 4.2 s.
TEST(ExportAttack, ALimitBoundsThePassThatSettlesALargeVariableByItsBounds) {
    const int32_t n = 3000000;
    const double limit = 0.3;
    SolveModel s;
    const int32_t x = s.var({n});
    s.objective(s.sum(s.unary(kSquare, x, ZORV_KIND_V), ZORV_KIND_E));
    s.constr(x, ZORV_KIND_V, ZORV_GE, s.scalar(1.0), ZORV_KIND_D);
    ASSERT_EQ(zorv_set_double_opt(s.m, "solver_max_time_limit", limit), 0);
    const double c0 = processSeconds();
    const SolveModel::Result r = s.optimize();
    const double spent = processSeconds() - c0;
    ASSERT_EQ(r.code, ZORV_OKAY) << r.message;
    EXPECT_EQ(r.status, 5) << r.message;
    EXPECT_LE(spent, (sanitizedLibrary() ? 10.0 : 4.0) * (1.2 * limit + 0.2)) << r.message;
    std::vector<double> v(static_cast<std::size_t>(n), -7.0);
    EXPECT_EQ(zorv_get_var_solution(s.m, x, v.data()), ZORV_NO_SOLUTION) << r.message;
}

}  // namespace export_attack
