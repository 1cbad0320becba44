#include "bench/solve_suite/SuiteSolve.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>

#include "bench/solve_suite/SuiteExports.h"

namespace suite {

namespace {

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

// The point the solve returned, blocks concatenated; empty when a block has
// no cached values.
std::vector<double> readPoint(ApiModel* m, const Instance& in, const std::vector<int32_t>& vars) {
    std::vector<double> x(static_cast<size_t>(in.numVars()), NAN);
    for (size_t b = 0; b < in.blocks.size(); ++b)
        if (zorv_get_var_solution(m, vars[b], x.data() + in.blocks[b].offset) != ZORV_OKAY) return {};
    return x;
}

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
    return h.release();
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
    const std::clock_t cpuStart = std::clock();
    std::vector<int32_t> vars;
    ModelHandle h;
    h.m = build(in, vars);
    setOptions(h.m, setting, limits);
    SolveResult r;
    optimize(h.m, r);
    r.cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    r.x = readPoint(h.m, in, vars);
    if (!r.x.empty()) {
        r.objective = in.objective(r.x);
        r.violation = in.maxViolation(r.x);
    }
    return r;
}

}  // namespace suite
