// Model building and solving through the zorv_* exports, shared by the
// block statement of a suite instance (SuiteSolve) and the standard
// statement of a QP (SuiteStandard): every refusal of an export becomes a
// std::runtime_error naming the export.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bench/solve_suite/SuiteInstance.h"
#include "bench/solve_suite/SuiteSolve.h"
#include "zorv.h"

namespace suite {

// Throws std::runtime_error "<what> refused: <reason>" unless code is ZORV_OKAY.
void check(int32_t code, const char* what);

// The name of a "status" attribute value ("OPT_SUCCESS" for 1).
const char* statusName(int32_t status);
constexpr int32_t kStatusSuccess = 1;

// Owns a model handle; destroys it unless released.
struct ModelHandle {
    ApiModel* m = nullptr;
    ModelHandle() = default;
    ModelHandle(const ModelHandle&) = delete;
    ModelHandle& operator=(const ModelHandle&) = delete;
    ~ModelHandle() { zorv_destroy(m); }
    ApiModel* release() { return std::exchange(m, nullptr); }
};

// Entities and expressions of one model, added through the exports.
class Builder {
public:
    explicit Builder(ApiModel* m) : m_(m) {}

    int32_t var(int32_t n, const std::string& name);
    int32_t scalar(double v);
    int32_t denseVector(const std::vector<double>& v);
    // A bound vector; a scalar when all its elements are equal (it then
    // broadcasts against any side).
    int32_t bound(const std::vector<double>& v);
    // A rows x cols matrix constant: dense above a quarter full, else
    // sparse.  Returns (ref, kind).
    std::pair<int32_t, int32_t> matrix(const Triplets& a);
    // A sparse constant whatever its fill; entries at one position are
    // summed and zero entries left out.  At least one entry must remain.
    int32_t sparse(const Triplets& a);

    using Binary = int32_t (*)(ApiModel*, int32_t, int32_t, int32_t, int32_t, int32_t*);
    int32_t expr(Binary fn, const char* what, int32_t a, int32_t ka, int32_t b, int32_t kb);
    int32_t matmul(int32_t a, int32_t ka, int32_t b, int32_t kb);
    int32_t mul(int32_t a, int32_t ka, int32_t b, int32_t kb);
    // sum + e (both expressions), where sum < 0 means "nothing yet".
    int32_t accumulate(int32_t sum, int32_t e);
    // lhs sense rhs, the right side a dense constant.
    void constr(int32_t lhs, int32_t kind, int32_t sense, int32_t rhs);

private:
    int32_t addSparse(const Triplets& a, const std::vector<int64_t>& at, const std::vector<double>& values);
    ApiModel* m_;
};

// Sets the verbosity, the three termination thresholds (when the setting
// names a tolerance), the iteration and the time limit on the model.
void setOptions(ApiModel* m, const Setting& setting, const Limits& limits);

// Runs zorv_optimize on a built model and reads the solve's code, status,
// iterations, "objval" and message into r (seconds: its wall time).
void optimize(ApiModel* m, SolveResult& r);

}  // namespace suite
