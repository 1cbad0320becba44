// A model and its problem context for the whole-solve tests: the model calls
// of the export tests plus scalars, arithmetic, constraints and the
// objective (each refusal fails the test), an optimize call that records
// what the solve reported, and the solution values of a variable.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

#include "Sdk/ApiModel.h"
#include "Sdk/ProblemCtx.h"
#include "Sdk/zorv.h"
#include "tests/Sdk/ModelFixture.h"

class SolveModel : public ModelCalls {
public:
    // `quiet` silences the solver and leaves room for the iterations the
    // larger models take; without it the solve runs with the defaults.
    explicit SolveModel(bool quiet = true) : quiet_(quiet) {
        EXPECT_EQ(zorv_create(&m, nullptr, nullptr, nullptr), 0);
        applyOptions();
        EXPECT_EQ(zorv_create_problem_ctx(&ctx), 0);
    }
    ~SolveModel() {
        zorv_destroy(m);
        if (ctx != nullptr) zorv_destroy_problem_ctx(ctx);
    }
    SolveModel(const SolveModel&) = delete;
    SolveModel& operator=(const SolveModel&) = delete;

    // A constant of no dimensions.
    int32_t scalar(double v) { return dense({}, {v}); }
    int32_t matmul(int32_t a, int32_t ka, int32_t b, int32_t kb) { return binary(zorv_add_expr_matmul, a, ka, b, kb); }
    int32_t mul(int32_t a, int32_t ka, int32_t b, int32_t kb) { return binary(zorv_add_expr_mul, a, ka, b, kb); }
    int32_t add(int32_t a, int32_t ka, int32_t b, int32_t kb) { return binary(zorv_add_expr_add, a, ka, b, kb); }
    int32_t sub(int32_t a, int32_t ka, int32_t b, int32_t kb) { return binary(zorv_add_expr_sub, a, ka, b, kb); }
    int32_t constr(int32_t l, int32_t kl, int32_t sense, int32_t r, int32_t kr) {
        int32_t c = -1;
        EXPECT_EQ(zorv_add_constr(m, l, kl, sense, r, kr, &c), 0);
        return c;
    }
    void objective(int32_t e, int32_t kind = ZORV_KIND_E) {
        if (kind == ZORV_KIND_E) {
            EXPECT_EQ(zorv_set_objective(m, e), 0);
            return;
        }
        // A leaf objective goes in as "( leaf )".
        int32_t wrapped = -1;
        EXPECT_EQ(zorv_add_expr_nop(m, e, kind, &wrapped), 0);
        EXPECT_EQ(zorv_set_objective(m, wrapped), 0);
    }

    // What zorv_optimize returned and the model's attributes after it; the
    // printed output too when it was captured.
    struct Result {
        int32_t code = -1;
        int32_t status = -1;
        double objective = std::numeric_limits<double>::quiet_NaN();
        double primalGap = std::numeric_limits<double>::quiet_NaN();
        std::string message, out, err;
    };
    Result optimize(bool captureOutput = false) {
        Result r;
        const char* message = nullptr;
        if (captureOutput) {
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
        }
        r.code = zorv_optimize(m, ctx, nullptr, nullptr, &message);
        r.message = message != nullptr ? message : "";
        if (captureOutput) {
            r.out = testing::internal::GetCapturedStdout();
            r.err = testing::internal::GetCapturedStderr();
        }
        EXPECT_EQ(zorv_get_int_attr(m, "status", &r.status), 0);
        zorv_get_double_attr(m, "objval", &r.objective);
        zorv_get_double_attr(m, "primalgap", &r.primalGap);
        return r;
    }
    // The solution of variable x, n elements (NaN where nothing was written).
    std::vector<double> values(int32_t x, std::size_t n) {
        std::vector<double> v(n, std::numeric_limits<double>::quiet_NaN());
        EXPECT_EQ(zorv_get_var_solution(m, x, v.data()), 0);
        return v;
    }

    // Writes the model to a model file and goes on with the model read back
    // from it (same options and sense), so that a solve after it checks
    // what the file keeps.
    void reloadThroughFile() {
        std::string name = (std::filesystem::temp_directory_path() / "zorv-solve-model-XXXXXX").string();
        const int fd = mkstemp(name.data());
        ASSERT_GE(fd, 0);
        close(fd);
        const std::string path = std::string(name) + ".zrv";
        std::remove(name.c_str());
        ASSERT_EQ(zorv_model_write(m, path.c_str()), 0);
        ApiModel* again = nullptr;
        const int32_t read = zorv_create(&again, nullptr, path.c_str(), nullptr);
        std::remove(path.c_str());
        ASSERT_EQ(read, 0);
        zorv_set_minsense(again, zorv_is_minsense(m));
        zorv_destroy(m);
        m = again;
        applyOptions();
    }

    ProblemCtx* ctx = nullptr;

private:
    void applyOptions() {
        if (!quiet_) return;
        EXPECT_EQ(zorv_set_int_opt(m, "solver_verbosity_level", 3), 0);
        EXPECT_EQ(zorv_set_int_opt(m, "zorv_max_iteration", 20000), 0);
    }
    bool quiet_;
};
