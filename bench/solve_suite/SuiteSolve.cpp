#include "bench/solve_suite/SuiteSolve.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "zorv.h"

namespace suite {

namespace {

// The "status" attribute's values (how a solve ended); 1 is the success.
const char* statusName(int32_t status) {
    static const char* const names[] = {"UN_KNOWN",    "OPT_SUCCESS",    "INFEASIBLE",      "UNBOUNDED",
                                        "MAX_ITER",    "MAX_TIME",       "NAN_FOUND",       "PRE_FAILURE",
                                        "EXCEPT_ERROR", "GET_SOL_FAILURE", "ERROR"};
    return status >= 0 && status <= 10 ? names[status] : "NO_STATUS";
}
constexpr int32_t kStatusSuccess = 1;

void check(int32_t code, const char* what) {
    if (code != ZORV_OKAY) throw std::runtime_error(std::string(what) + " refused: " + zorv_explain_err(code));
}

// Model building through the exports; every refusal throws.
class Builder {
public:
    explicit Builder(ApiModel* m) : m_(m) {}

    int32_t var(int32_t n, const std::string& name) {
        int32_t i = -1;
        check(zorv_add_var(m_, 1, &n, name.c_str(), 0, &i), "zorv_add_var");
        return i;
    }
    int32_t scalar(double v) {
        int32_t i = -1;
        check(zorv_add_dense(m_, 0, nullptr, &v, &i), "zorv_add_dense");
        return i;
    }
    int32_t denseVector(const std::vector<double>& v) {
        const int32_t n = static_cast<int32_t>(v.size());
        int32_t i = -1;
        check(zorv_add_dense(m_, 1, &n, v.data(), &i), "zorv_add_dense");
        return i;
    }
    // A bound vector; a scalar when all its elements are equal (it then
    // broadcasts against any side).
    int32_t bound(const std::vector<double>& v) {
        if (std::all_of(v.begin(), v.end(), [&](double e) { return e == v.front(); })) return scalar(v.front());
        return denseVector(v);
    }
    // A rows x cols matrix constant: dense above a quarter full, else sparse.
    // Returns (ref, kind).
    std::pair<int32_t, int32_t> matrix(const Triplets& a) {
        const int32_t dims[2] = {a.rows, a.cols};
        const double cells = static_cast<double>(a.rows) * a.cols;
        int32_t i = -1;
        if (static_cast<double>(a.nnz()) > 0.25 * cells) {
            std::vector<double> values(static_cast<size_t>(cells), 0.0);
            for (size_t k = 0; k < a.nnz(); ++k) values[static_cast<size_t>(a.r[k]) * a.cols + a.c[k]] += a.v[k];
            check(zorv_add_dense(m_, 2, dims, values.data(), &i), "zorv_add_dense");
            return {i, ZORV_KIND_D};
        }
        std::vector<int64_t> at(a.nnz());
        for (size_t k = 0; k < a.nnz(); ++k) at[k] = static_cast<int64_t>(a.r[k]) * a.cols + a.c[k];
        check(zorv_add_sparse(m_, 2, dims, static_cast<int64_t>(a.nnz()), at.data(), a.v.data(), &i),
              "zorv_add_sparse");
        return {i, ZORV_KIND_S};
    }
    using Binary = int32_t (*)(ApiModel*, int32_t, int32_t, int32_t, int32_t, int32_t*);
    int32_t expr(Binary fn, const char* what, int32_t a, int32_t ka, int32_t b, int32_t kb) {
        int32_t e = -1;
        check(fn(m_, a, ka, b, kb, &e), what);
        return e;
    }
    int32_t matmul(int32_t a, int32_t ka, int32_t b, int32_t kb) {
        return expr(zorv_add_expr_matmul, "zorv_add_expr_matmul", a, ka, b, kb);
    }
    int32_t mul(int32_t a, int32_t ka, int32_t b, int32_t kb) {
        return expr(zorv_add_expr_mul, "zorv_add_expr_mul", a, ka, b, kb);
    }
    // sum + e, where sum < 0 means "nothing yet".
    int32_t accumulate(int32_t sum, int32_t e) {
        return sum < 0 ? e : expr(zorv_add_expr_add, "zorv_add_expr_add", sum, ZORV_KIND_E, e, ZORV_KIND_E);
    }
    void constr(int32_t lhs, int32_t kind, int32_t sense, int32_t rhs) {
        int32_t c = -1;
        check(zorv_add_constr(m_, lhs, kind, sense, rhs, ZORV_KIND_D, &c), "zorv_add_constr");
    }

private:
    ApiModel* m_;
};

// The entries of m in the columns of block b, with columns counted from the
// block's first (rows kept).
Triplets columnsOf(const Triplets& m, const Block& b) {
    Triplets out;
    out.rows = m.rows;
    out.cols = b.size;
    for (size_t k = 0; k < m.nnz(); ++k)
        if (m.c[k] >= b.offset && m.c[k] < b.offset + b.size) out.add(m.r[k], m.c[k] - b.offset, m.v[k]);
    return out;
}

// The rows of P in block b, as a b.size x b.size matrix (P couples no
// two blocks).
Triplets diagonalBlock(const Triplets& p, const Block& b) {
    Triplets out;
    out.rows = out.cols = b.size;
    for (size_t k = 0; k < p.nnz(); ++k)
        if (p.r[k] >= b.offset && p.r[k] < b.offset + b.size) out.add(p.r[k] - b.offset, p.c[k] - b.offset, p.v[k]);
    return out;
}

// s when m is s times the identity, else 0.
double identityMultiple(const Triplets& m) {
    if (m.nnz() != static_cast<size_t>(m.rows) || m.nnz() == 0) return 0.0;
    for (size_t k = 0; k < m.nnz(); ++k)
        if (m.r[k] != m.c[k] || m.v[k] != m.v[0]) return 0.0;
    return m.v[0];
}

// ½ x_bᵀP_bb x_b + q_bᵀx_b for one block; -1 when the block has neither.
int32_t blockObjective(Builder& bd, const Instance& in, const Block& b, int32_t x) {
    int32_t term = -1;
    const Triplets pb = diagonalBlock(in.p, b);
    if (pb.nnz() > 0) {
        // s·I is spelled ½s·(x·x), without a matrix constant.
        const double s = identityMultiple(pb);
        int32_t quad;
        if (s != 0.0) {
            quad = bd.mul(bd.scalar(0.5 * s), ZORV_KIND_D, bd.matmul(x, ZORV_KIND_V, x, ZORV_KIND_V), ZORV_KIND_E);
        } else {
            const auto [ref, kind] = bd.matrix(pb);
            const int32_t px = bd.matmul(ref, kind, x, ZORV_KIND_V);
            quad = bd.mul(bd.scalar(0.5), ZORV_KIND_D, bd.matmul(x, ZORV_KIND_V, px, ZORV_KIND_E), ZORV_KIND_E);
        }
        term = bd.accumulate(term, quad);
    }
    const std::vector<double> qb(in.q.begin() + b.offset, in.q.begin() + b.offset + b.size);
    if (std::any_of(qb.begin(), qb.end(), [](double e) { return e != 0.0; })) {
        term = bd.accumulate(term, bd.matmul(bd.denseVector(qb), ZORV_KIND_D, x, ZORV_KIND_V));
    }
    return term;
}

// The left side of a row group: x_b itself for a bound group, else the sum
// of A_gb x_b over the blocks the group reaches.  Returns (ref, kind).
std::pair<int32_t, int32_t> groupSide(Builder& bd, const Instance& in, const RowGroup& g,
                                      const std::vector<int32_t>& vars) {
    if (g.boundOf >= 0) return {vars[static_cast<size_t>(g.boundOf)], ZORV_KIND_V};
    int32_t sum = -1;
    for (size_t b = 0; b < in.blocks.size(); ++b) {
        const Triplets part = columnsOf(g.a, in.blocks[b]);
        if (part.nnz() == 0) continue;
        if (part.cols == 1) {
            // One column: the column times the one-element block, broadcast.
            std::vector<double> column(static_cast<size_t>(part.rows), 0.0);
            for (size_t k = 0; k < part.nnz(); ++k) column[static_cast<size_t>(part.r[k])] += part.v[k];
            sum = bd.accumulate(sum, bd.mul(bd.denseVector(column), ZORV_KIND_D, vars[b], ZORV_KIND_V));
            continue;
        }
        const auto [ref, kind] = bd.matrix(part);
        sum = bd.accumulate(sum, bd.matmul(ref, kind, vars[b], ZORV_KIND_V));
    }
    if (sum < 0) throw std::logic_error("suite: row group " + g.name + " has no entries");
    return {sum, ZORV_KIND_E};
}

void addGroup(Builder& bd, const Instance& in, const RowGroup& g, const std::vector<int32_t>& vars) {
    const auto [lhs, kind] = groupSide(bd, in, g, vars);
    switch (g.kind) {
    case RowKind::Equal: bd.constr(lhs, kind, ZORV_EQ, bd.bound(g.l)); break;
    case RowKind::Upper: bd.constr(lhs, kind, ZORV_LE, bd.bound(g.u)); break;
    case RowKind::Lower: bd.constr(lhs, kind, ZORV_GE, bd.bound(g.l)); break;
    case RowKind::Range:
        bd.constr(lhs, kind, ZORV_GE, bd.bound(g.l));
        bd.constr(lhs, kind, ZORV_LE, bd.bound(g.u));
        break;
    }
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
}

// The point the solve returned, blocks concatenated; empty when a block has
// no cached values.
std::vector<double> readPoint(ApiModel* m, const Instance& in, const std::vector<int32_t>& vars) {
    std::vector<double> x(static_cast<size_t>(in.numVars()), NAN);
    for (size_t b = 0; b < in.blocks.size(); ++b)
        if (zorv_get_var_solution(m, vars[b], x.data() + in.blocks[b].offset) != ZORV_OKAY) return {};
    return x;
}

struct ModelHandle {
    ApiModel* m = nullptr;
    ~ModelHandle() { zorv_destroy(m); }
};

ApiModel* build(const Instance& in, std::vector<int32_t>& vars) {
    ModelHandle h;
    check(zorv_create(&h.m, in.name().c_str(), nullptr, nullptr), "zorv_create");
    Builder bd(h.m);
    for (const Block& b : in.blocks) vars.push_back(bd.var(b.size, b.name));
    int32_t objective = -1;
    for (size_t b = 0; b < in.blocks.size(); ++b) {
        const int32_t term = blockObjective(bd, in, in.blocks[b], vars[b]);
        if (term >= 0) objective = bd.accumulate(objective, term);
    }
    check(zorv_set_objective(h.m, objective), "zorv_set_objective");
    zorv_set_minsense(h.m, 1);
    for (const RowGroup& g : in.groups) addGroup(bd, in, g, vars);
    ApiModel* m = h.m;
    h.m = nullptr;
    return m;
}

}  // namespace

const std::vector<Setting>& standardSettings() {
    static const std::vector<Setting> settings = {{"default", 0.0}, {"1e-3", 1e-3}, {"1e-4", 1e-4}};
    return settings;
}

bool SolveResult::success() const { return code == ZORV_OKAY && status == kStatusSuccess; }

double relativeError(double value, double reference) {
    return std::abs(value - reference) / std::max(1.0, std::abs(reference));
}

ApiModel* buildModel(const Instance& instance) {
    std::vector<int32_t> vars;
    return build(instance, vars);
}

SolveResult solve(const Instance& in, const Setting& setting, const Limits& limits) {
    std::vector<int32_t> vars;
    ModelHandle h;
    h.m = build(in, vars);
    setOptions(h.m, setting, limits);
    ProblemCtx* ctx = nullptr;
    check(zorv_create_problem_ctx(&ctx), "zorv_create_problem_ctx");
    SolveResult r;
    const char* message = nullptr;
    const auto start = std::chrono::steady_clock::now();
    r.code = zorv_optimize(h.m, ctx, nullptr, nullptr, &message);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    zorv_destroy_problem_ctx(ctx);
    r.message = message != nullptr ? message : "";
    if (zorv_get_int_attr(h.m, "status", &r.status) != ZORV_OKAY) r.status = -1;
    r.statusName = r.code == ZORV_OKAY || r.status >= 0 ? statusName(r.status) : "NO_STATUS";
    zorv_get_int_attr(h.m, "numiters", &r.iterations);
    zorv_get_double_attr(h.m, "objval", &r.reported);
    r.x = readPoint(h.m, in, vars);
    if (!r.x.empty()) {
        r.objective = in.objective(r.x);
        r.violation = in.maxViolation(r.x);
    }
    return r;
}

}  // namespace suite
