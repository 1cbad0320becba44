/*
 * Turns vectors and triplets into the entities of a model, then sets its options and runs one
 * timed solve. Builder works on a handle it does not destroy; an add returns the index its export
 * wrote, and that index feeds later calls, so constants and variables come first, then
 * expressions, then constraints. A refusal while building or setting options throws through check,
 * whereas optimize records the solve's own code in the result.
 */
#include "bench/solve_suite/SuiteExports.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <numeric>
#include <stdexcept>

namespace suite {

void check(int32_t code, const char* what) {
    if (code != ZORV_OKAY) throw std::runtime_error(std::string(what) + " refused: " + zorv_explain_err(code));
}

// The status value indexes the array, so the order of the names must follow the codes: 4 gives
// MAX_ITER. Values outside 0 to 10, such as the -1 that optimize stores, give NO_STATUS.
const char* statusName(int32_t status) {
    static const char* const names[] = {"UN_KNOWN",    "OPT_SUCCESS",    "INFEASIBLE",      "UNBOUNDED",
                                        "MAX_ITER",    "MAX_TIME",       "NAN_FOUND",       "PRE_FAILURE",
                                        "EXCEPT_ERROR", "GET_SOL_FAILURE", "ERROR"};
    return status >= 0 && status <= 10 ? names[status] : "NO_STATUS";
}

int32_t Builder::var(int32_t n, const std::string& name) {
    int32_t i = -1;
    check(zorv_add_var(m_, 1, &n, name.c_str(), 0, &i), "zorv_add_var");
    return i;
}

int32_t Builder::scalar(double v) {
    int32_t i = -1;
    check(zorv_add_dense(m_, 0, nullptr, &v, &i), "zorv_add_dense");
    return i;
}

int32_t Builder::denseVector(const std::vector<double>& v) {
    const int32_t n = static_cast<int32_t>(v.size());
    int32_t i = -1;
    check(zorv_add_dense(m_, 1, &n, v.data(), &i), "zorv_add_dense");
    return i;
}

int32_t Builder::bound(const std::vector<double>& v) {
    if (std::all_of(v.begin(), v.end(), [&](double e) { return e == v.front(); })) return scalar(v.front());
    return denseVector(v);
}

int32_t Builder::addSparse(const Triplets& a, const std::vector<int64_t>& at, const std::vector<double>& values) {
    const int32_t dims[2] = {a.rows, a.cols};
    int32_t i = -1;
    check(zorv_add_sparse(m_, 2, dims, static_cast<int64_t>(at.size()), at.data(), values.data(), &i),
          "zorv_add_sparse");
    return i;
}

std::pair<int32_t, int32_t> Builder::matrix(const Triplets& a) {
    const int32_t dims[2] = {a.rows, a.cols};
    // Counted in double because rows * cols can exceed int32_t. A 4 x 5 matrix has 20 cells, so 5
    // entries stay sparse and 6 go dense.
    const double cells = static_cast<double>(a.rows) * a.cols;
    if (static_cast<double>(a.nnz()) > 0.25 * cells) {
        std::vector<double> values(static_cast<size_t>(cells), 0.0);
        for (size_t k = 0; k < a.nnz(); ++k) values[static_cast<size_t>(a.r[k]) * a.cols + a.c[k]] += a.v[k];
        int32_t i = -1;
        check(zorv_add_dense(m_, 2, dims, values.data(), &i), "zorv_add_dense");
        return {i, ZORV_KIND_D};
    }
    std::vector<int64_t> at(a.nnz());
    // Positions are row-major, as in the dense branch: row 2, column 3 of a 5-column matrix is 13.
    // Entries go out in the order given, neither sorted nor merged, unlike in sparse.
    for (size_t k = 0; k < a.nnz(); ++k) at[k] = static_cast<int64_t>(a.r[k]) * a.cols + a.c[k];
    return {addSparse(a, at, a.v), ZORV_KIND_S};
}

int32_t Builder::sparse(const Triplets& a) {
    std::vector<size_t> order(a.nnz());
    std::iota(order.begin(), order.end(), size_t{0});
    auto linear = [&](size_t k) { return static_cast<int64_t>(a.r[k]) * a.cols + a.c[k]; };
    // Sorting brings equal positions together, so the loop below need only compare with the last
    // position it stored.
    std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return linear(x) < linear(y); });
    std::vector<int64_t> at;
    std::vector<double> values;
    for (size_t k : order) {
        if (!at.empty() && at.back() == linear(k)) values.back() += a.v[k];
        else {
            at.push_back(linear(k));
            values.push_back(a.v[k]);
        }
    }
    // Entries that are (or summed to) zero are no entries.
    size_t kept = 0;
    // Compacts both arrays in place; kept never passes k, so no unread element is overwritten.
    // Values 2, 0, 5 become 2, 5, and their positions move alike.
    for (size_t k = 0; k < at.size(); ++k)
        if (values[k] != 0.0) {
            at[kept] = at[k];
            values[kept++] = values[k];
        }
    at.resize(kept);
    values.resize(kept);
    return addSparse(a, at, values);
}

int32_t Builder::expr(Binary fn, const char* what, int32_t a, int32_t ka, int32_t b, int32_t kb) {
    int32_t e = -1;
    check(fn(m_, a, ka, b, kb, &e), what);
    return e;
}

int32_t Builder::matmul(int32_t a, int32_t ka, int32_t b, int32_t kb) {
    return expr(zorv_add_expr_matmul, "zorv_add_expr_matmul", a, ka, b, kb);
}

int32_t Builder::mul(int32_t a, int32_t ka, int32_t b, int32_t kb) {
    return expr(zorv_add_expr_mul, "zorv_add_expr_mul", a, ka, b, kb);
}

int32_t Builder::accumulate(int32_t sum, int32_t e) {
    // With a negative sum e comes back as it is, so a caller can start from -1 and the first term
    // adds no expression.
    return sum < 0 ? e : expr(zorv_add_expr_add, "zorv_add_expr_add", sum, ZORV_KIND_E, e, ZORV_KIND_E);
}

void Builder::constr(int32_t lhs, int32_t kind, int32_t sense, int32_t rhs) {
    int32_t c = -1;
    check(zorv_add_constr(m_, lhs, kind, sense, rhs, ZORV_KIND_D, &c), "zorv_add_constr");
}

void setOptions(ApiModel* m, const Setting& setting, const Limits& limits) {
    check(zorv_set_int_opt(m, "solver_verbosity_level", limits.verbosity), "solver_verbosity_level");
    if (setting.tol > 0.0) {
        check(zorv_set_double_opt(m, "termination_absolute_error_threshold", setting.tol), "absolute threshold");
        check(zorv_set_double_opt(m, "termination_relative_error_threshold", setting.tol), "relative threshold");
        check(zorv_set_double_opt(m, "termination_relative_primal_dual_gap", setting.tol), "primal-dual gap");
    }
    if (limits.maxIterations > 0) check(zorv_set_int_opt(m, "zorv_max_iteration", limits.maxIterations), "iterations");
    if (limits.timeLimit > 0.0) check(zorv_set_double_opt(m, "solver_max_time_limit", limits.timeLimit), "time limit");
    // Set after the fixed options, so an entry that repeats one of their names comes last. The
    // text picks the type: "1e-4" goes to the double setter and "100" to the integer one, so a
    // whole number for a real option must be written like "100.0".
    for (const auto& [name, value] : limits.options) {
        const bool real = value.find_first_of(".eE") != std::string::npos;
        if (real)
            check(zorv_set_double_opt(m, name.c_str(), std::strtod(value.c_str(), nullptr)), name.c_str());
        else
            check(zorv_set_int_opt(m, name.c_str(), std::atoi(value.c_str())), name.c_str());
    }
}

bool parseOptionArgument(const std::string& text, std::pair<std::string, std::string>& out) {
    const std::size_t eq = text.find('=');
    // The first '=' splits, so "a=b=c" gives the name "a" and the value "b=c". An empty name or
    // value returns false and leaves out unchanged.
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) return false;
    out = {text.substr(0, eq), text.substr(eq + 1)};
    return true;
}

void optimize(ApiModel* m, SolveResult& r) {
    ProblemCtx* ctx = nullptr;
    check(zorv_create_problem_ctx(&ctx), "zorv_create_problem_ctx");
    const char* message = nullptr;
    // The clock starts after the context exists, so seconds covers zorv_optimize alone.
    const auto start = std::chrono::steady_clock::now();
    r.code = zorv_optimize(m, ctx, nullptr, nullptr, &message);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    zorv_destroy_problem_ctx(ctx);
    r.message = message != nullptr ? message : "";
    if (zorv_get_int_attr(m, "status", &r.status) != ZORV_OKAY) r.status = -1;
    r.statusName = r.code == ZORV_OKAY || r.status >= 0 ? statusName(r.status) : "NO_STATUS";
    zorv_get_int_attr(m, "numiters", &r.iterations);
    zorv_get_double_attr(m, "objval", &r.reported);
}

}  // namespace suite
