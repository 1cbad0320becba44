/*
 * Builds a zorv model of a QP in one vector variable, solves it and measures the returned point
 * against the QP's own data. The data come from a suite instance or a folder, and the model gets
 * its objective first and its constraints after. The rows of A are sorted by which of their sides
 * are open, and each non-empty group becomes one matrix product with one or two constraints;
 * single-entry rows can instead be merged into bounds on the variable. Objective and violation are
 * recomputed from the unsorted P, q, A, l and u, so they do not depend on how the rows were
 * stated.
 */
#include "bench/solve_suite/SuiteStandard.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "bench/solve_suite/SuiteExports.h"
#include "bench/solve_suite/SuiteNeutral.h"

namespace suite {

namespace {

// How one row of A is stated.
enum class RowSide { Equal, Upper, Lower, Both, Count, Dropped, Bound };
// The sides before Count have the values 0 to 3 and index the group arrays. Dropped and Bound lie
// beyond it and must never be used as an index.
constexpr size_t kGroups = static_cast<size_t>(RowSide::Count);

// Openness is decided before the sides are compared, so two infinite bounds are never taken for an
// equality. For example (-inf, 5) is Upper, (2, 2) is Equal and (0, 4) is Both; a NaN bound counts
// as open.
RowSide sideOf(double lo, double hi) {
    const bool openLo = isOpen(lo), openHi = isOpen(hi);
    if (openLo && openHi) return RowSide::Dropped;
    if (openLo) return RowSide::Upper;
    if (openHi) return RowSide::Lower;
    return lo == hi ? RowSide::Equal : RowSide::Both;
}

// The entries of A in each row, zeros left out.
std::vector<int32_t> entriesPerRow(const Triplets& a) {
    // sortRows skips the same explicit zeros, so a row storing 3 and 0 counts as a single entry in
    // both places. Two nonzero entries at one position count as two, which keeps such a row
    // general.
    std::vector<int32_t> count(static_cast<size_t>(a.rows), 0);
    for (size_t k = 0; k < a.nnz(); ++k)
        if (a.v[k] != 0.0) ++count[static_cast<size_t>(a.r[k])];
    return count;
}

// Bounds on the elements of x from rows of a single entry.
struct ElementBounds {
    // Both start infinite, so an element that no row bounds stays free.
    std::vector<double> lo, hi;
    bool any = false;

    explicit ElementBounds(int32_t n) : lo(static_cast<size_t>(n), -kInf), hi(static_cast<size_t>(n), kInf) {}

    // lo ≤ v·x_j ≤ hi, v != 0.
    void intersect(int32_t j, double v, double rowLo, double rowHi) {
        // An open side stays open on whichever end it lands after the swap.
        double a = isOpen(rowLo) ? (v > 0 ? -kInf : kInf) : rowLo / v;
        double b = isOpen(rowHi) ? (v > 0 ? kInf : -kInf) : rowHi / v;
        // Dividing by a negative v reverses the inequality: -2·x_j ≥ -6 with an open upper side
        // gives a = 3 and b = -inf, swapped to -inf ≤ x_j ≤ 3.
        if (v < 0) std::swap(a, b);
        // Several rows on one element keep the tightest limits: x_j ≥ 1 and x_j ≥ 2 leave 2.
        lo[static_cast<size_t>(j)] = std::max(lo[static_cast<size_t>(j)], a);
        hi[static_cast<size_t>(j)] = std::min(hi[static_cast<size_t>(j)], b);
        any = true;
    }
};

// The rows of each group: its own copy of their entries (rows renumbered
// within the group) and bounds.
struct RowGroups {
    Triplets a[kGroups];
    std::vector<double> l[kGroups], u[kGroups];
};

// Sorts the rows of A into the groups (one pass over the entries) and, when
// asked, the single-entry rows into element bounds.
RowGroups sortRows(const StandardQp& qp, const StandardOptions& options, ElementBounds& bounds) {
    const std::vector<int32_t> entries = entriesPerRow(qp.a);
    std::vector<RowSide> side(static_cast<size_t>(qp.numRows()));
    // The row's number within its group; it stays -1 for rows that enter none.
    std::vector<int32_t> position(side.size(), -1);
    RowGroups g;
    // Only rows are renumbered; each group keeps the full column count so that its product with x
    // fits.
    for (size_t k = 0; k < kGroups; ++k) g.a[k].cols = qp.numVars();
    for (size_t i = 0; i < side.size(); ++i) {
        side[i] = sideOf(qp.l[i], qp.u[i]);
        if (side[i] == RowSide::Dropped) continue;
        if (entries[i] == 0) {
            // A row without entries has the value 0, so bounds [1, 3] throw while [-1, 3] only
            // drop the row.
            if (qp.l[i] > 0.0 || qp.u[i] < 0.0)
                throw std::runtime_error("row " + std::to_string(i) + " of A has no entries and its bounds [" +
                                         std::to_string(qp.l[i]) + ", " + std::to_string(qp.u[i]) +
                                         "] exclude 0: the problem has no feasible point");
            side[i] = RowSide::Dropped;
            continue;
        }
        if (!options.boundsAsRows && entries[i] == 1) {
            side[i] = RowSide::Bound;
            continue;
        }
        const size_t k = static_cast<size_t>(side[i]);
        // The row count grows together with l and u, which keeps the three aligned. Rows that are
        // Equal, Upper, Equal get the positions 0, 0 and 1.
        position[i] = g.a[k].rows++;
        g.l[k].push_back(qp.l[i]);
        g.u[k].push_back(qp.u[i]);
    }
    // Entries may come in any row order, so they are placed only after each row has its side and
    // position.
    for (size_t e = 0; e < qp.a.nnz(); ++e) {
        const size_t i = static_cast<size_t>(qp.a.r[e]);
        if (qp.a.v[e] == 0.0) continue;
        if (side[i] == RowSide::Bound) bounds.intersect(qp.a.c[e], qp.a.v[e], qp.l[i], qp.u[i]);
        else if (side[i] != RowSide::Dropped) g.a[static_cast<size_t>(side[i])].add(position[i], qp.a.c[e], qp.a.v[e]);
    }
    return g;
}

// -1 stands for "no term yet" until the first term is added; the value returned is the index of
// the finished expression.
int32_t objectiveOf(Builder& bd, const StandardQp& qp, const StandardOptions& options, int32_t x) {
    int32_t objective = -1;
    if (qp.p.nnz() > 0) {
        const int32_t px = bd.matmul(bd.sparse(qp.p), ZORV_KIND_S, x, ZORV_KIND_V);
        objective = bd.mul(bd.scalar(0.5), ZORV_KIND_D, bd.matmul(x, ZORV_KIND_V, px, ZORV_KIND_E), ZORV_KIND_E);
    }
    // A model without P keeps the linear term even when q is zero: the
    // objective must reach x.
    if (objective < 0 || std::any_of(qp.q.begin(), qp.q.end(), [](double e) { return e != 0.0; }))
        objective = bd.accumulate(objective, bd.matmul(bd.denseVector(qp.q), ZORV_KIND_D, x, ZORV_KIND_V));
    // An expression exists by now, because the linear term is added whenever P gave none; the
    // constant can therefore be its second operand.
    if (options.withConstant && qp.r != 0.0)
        objective = bd.expr(zorv_add_expr_add, "zorv_add_expr_add", objective, ZORV_KIND_E, bd.scalar(qp.r),
                            ZORV_KIND_D);
    return objective;
}

void addRows(Builder& bd, const RowGroups& g, int32_t x) {
    for (size_t k = 0; k < kGroups; ++k) {
        if (g.a[k].rows == 0) continue;
        // The product is built once per group and shared by both constraints of a two-sided one.
        const int32_t ax = bd.matmul(bd.sparse(g.a[k]), ZORV_KIND_S, x, ZORV_KIND_V);
        switch (static_cast<RowSide>(k)) {
        case RowSide::Equal: bd.constr(ax, ZORV_KIND_E, ZORV_EQ, bd.bound(g.l[k])); break;
        case RowSide::Upper: bd.constr(ax, ZORV_KIND_E, ZORV_LE, bd.bound(g.u[k])); break;
        case RowSide::Lower: bd.constr(ax, ZORV_KIND_E, ZORV_GE, bd.bound(g.l[k])); break;
        // Only Both reaches this case, as k stays below Count.
        default:
            bd.constr(ax, ZORV_KIND_E, ZORV_GE, bd.bound(g.l[k]));
            bd.constr(ax, ZORV_KIND_E, ZORV_LE, bd.bound(g.u[k]));
            break;
        }
    }
}

// x ≥ lo and x ≤ hi on the variable itself; a side no element bounds is
// left out.
void addElementBounds(Builder& bd, const ElementBounds& b, int32_t x) {
    if (!b.any) return;
    // One finite element is enough to state the whole vector; the others keep their infinite bound
    // in it.
    if (std::any_of(b.lo.begin(), b.lo.end(), [](double e) { return e != -kInf; }))
        bd.constr(x, ZORV_KIND_V, ZORV_GE, bd.bound(b.lo));
    if (std::any_of(b.hi.begin(), b.hi.end(), [](double e) { return e != kInf; }))
        bd.constr(x, ZORV_KIND_V, ZORV_LE, bd.bound(b.hi));
}

// The row values Ax.
std::vector<double> rowValues(const Triplets& a, const std::vector<double>& x) {
    std::vector<double> ax(static_cast<size_t>(a.rows), 0.0);
    a.multiplyAdd(x, ax);
    return ax;
}

// How far v lies outside [lo, hi] (0 inside; open sides never bind), and
// the bound it leaves.
std::pair<double, double> excess(double v, double lo, double hi) {
    // The result is the distance and the bound crossed: 5 against [0, 3] gives {2, 3}. A NaN fails
    // both comparisons and would pass as inside, so callers test for it first.
    if (!isOpen(lo) && v < lo) return {lo - v, lo};
    if (!isOpen(hi) && v > hi) return {v - hi, hi};
    return {0.0, 0.0};
}

void checkSize(const std::string& what, size_t size, size_t expected) {
    if (size != expected)
        throw std::runtime_error(what + " holds " + std::to_string(size) + " elements, not " +
                                 std::to_string(expected));
}

}  // namespace

double StandardQp::objective(const std::vector<double>& x) const {
    const std::vector<double> px = rowValues(p, x);
    double f = 0.0;
    for (size_t i = 0; i < x.size(); ++i) f += 0.5 * x[i] * px[i] + q[i] * x[i];
    return f;
}

double StandardQp::maxViolation(const std::vector<double>& x) const {
    const std::vector<double> ax = rowValues(a, x);
    double worst = 0.0;
    for (size_t i = 0; i < ax.size(); ++i) {
        // Without this test a NaN row would count as satisfied.
        if (std::isnan(ax[i])) return kInf;
        worst = std::max(worst, excess(ax[i], l[i], u[i]).first);
    }
    return worst;
}

double StandardQp::maxRelativeViolation(const std::vector<double>& x) const {
    const std::vector<double> ax = rowValues(a, x);
    double worst = 0.0;
    for (size_t i = 0; i < ax.size(); ++i) {
        if (std::isnan(ax[i])) return kInf;
        const auto [amount, bound] = excess(ax[i], l[i], u[i]);
        // A row value of 1000 against an upper bound of 990 gives 10 / 1000 = 0.01; the floor of 1
        // keeps small rows on the absolute scale.
        if (amount > 0.0) worst = std::max(worst, amount / std::max({1.0, std::abs(ax[i]), std::abs(bound)}));
    }
    return worst;
}

// r keeps its default of 0 here; only readStandard sets it.
StandardQp standardOf(const Instance& in) {
    StandardQp qp;
    qp.name = in.name();
    qp.p = in.p;
    qp.q = in.q;
    qp.a = in.stackedA();
    qp.l = in.stackedL();
    qp.u = in.stackedU();
    return qp;
}

StandardQp readStandard(const std::string& folder) {
    const std::filesystem::path dir(folder);
    StandardQp qp;
    // A trailing slash leaves filename() empty, so "set/prob/" takes its name from the parent path
    // and still gives "prob".
    qp.name = (dir.filename().empty() ? dir.parent_path() : dir).filename().string();
    qp.p = readMatrix((dir / "P.mtx").string());
    qp.q = readVector((dir / "q.mtx").string());
    qp.a = readMatrix((dir / "A.mtx").string());
    qp.l = readVector((dir / "l.mtx").string());
    qp.u = readVector((dir / "u.mtx").string());
    if (std::filesystem::exists(dir / "r.mtx")) {
        const std::vector<double> r = readVector((dir / "r.mtx").string());
        checkSize(folder + "/r.mtx", r.size(), 1);
        qp.r = r[0];
    }
    // P's row count sets n and A's sets m. The objective, sortRows and the violation checks index
    // by these sizes without testing them again.
    const size_t n = static_cast<size_t>(qp.p.rows), m = static_cast<size_t>(qp.a.rows);
    checkSize(folder + "/P.mtx's columns", static_cast<size_t>(qp.p.cols), n);
    checkSize(folder + "/q.mtx", qp.q.size(), n);
    checkSize(folder + "/A.mtx's columns", static_cast<size_t>(qp.a.cols), n);
    checkSize(folder + "/l.mtx", qp.l.size(), m);
    checkSize(folder + "/u.mtx", qp.u.size(), m);
    return qp;
}

ApiModel* buildStandardModel(const StandardQp& qp, const StandardOptions& options, int32_t* xOut) {
    ModelHandle h;
    check(zorv_create(&h.m, qp.name.c_str(), nullptr, nullptr), "zorv_create");
    Builder bd(h.m);
    const int32_t x = bd.var(qp.numVars(), "x");
    check(zorv_set_objective(h.m, objectiveOf(bd, qp, options, x)), "zorv_set_objective");
    zorv_set_minsense(h.m, 1);
    ElementBounds bounds(qp.numVars());
    // This call fills bounds as well as the groups, so it must come before addElementBounds.
    const RowGroups groups = sortRows(qp, options, bounds);
    addRows(bd, groups, x);
    addElementBounds(bd, bounds, x);
    if (xOut != nullptr) *xOut = x;
    // Ownership passes to the caller only here, once each step has succeeded.
    return h.release();
}

SolveResult solveStandard(const StandardQp& qp, const Setting& setting, const Limits& limits,
                          const StandardOptions& options) {
    // Started before the build, so cpuSeconds includes building the model but not reading or
    // checking the point.
    const std::clock_t cpuStart = std::clock();
    int32_t x = -1;
    ModelHandle h;
    h.m = buildStandardModel(qp, options, &x);
    setOptions(h.m, setting, limits);
    SolveResult r;
    optimize(h.m, r);
    r.cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    r.x.assign(static_cast<size_t>(qp.numVars()), NAN);
    // An empty x means that no point came back; objective and violation then keep their NaN
    // defaults.
    if (zorv_get_var_solution(h.m, x, r.x.data()) != ZORV_OKAY) r.x.clear();
    if (!r.x.empty()) {
        r.objective = qp.objective(r.x);
        r.violation = qp.maxViolation(r.x);
    }
    return r;
}

}  // namespace suite
