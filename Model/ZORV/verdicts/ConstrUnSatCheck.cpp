#include "Model/ZORV/verdicts/ConstrUnSatCheck.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "CAS/linear/Constraint.h"
#include "CAS/linear/LinTerm.h"
#include "CAS/linear/ElementCoefTable.h"
#include "CAS/values/RoundingTolerance.h"
#include "Model/ZORV/presolve/PresolveDeadline.h"
#include "Model/ZORV/presolve/PresolveSteps.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "runtime/SolveStatus.h"

namespace kp {

namespace {

// Rows count as proportional only when their ratios agree to a few units
// in the last place: two rows that differ by a little more still meet
// somewhere, however far out.
constexpr double kProportionTolerance = 1e-14;

// A NaN on either side does not count as a difference.
bool ratiosDiffer(double p, double q) {
    return std::fabs(p - q) > kProportionTolerance * std::max(std::fabs(p), std::fabs(q));
}

// A row of L * x (or L * x * R) is that row of L times the rest, so
// proportional rows of L make proportional rows of the term.  An
// element-wise product multiplies each row with other elements of x and
// says nothing of the kind.
bool isLeftMatrixProduct(const LinTerm& t) { return t.hasVar() && (t.kind() == 1 || t.kind() == 3); }

bool firstRowHasZero(const Value& C) {
    for (int k = 0; k < C.cols; ++k)
        if (readOperand(C, 0, k) == 0.0) return true;
    return false;
}

// Every row j of D is p_j times its first row.
bool followsProportions(const Value& D, const std::vector<double>& p) {
    for (int l = 1; l < D.rows; ++l)
        for (int m = 0; m < D.cols; ++m)
            if (ratiosDiffer(readOperand(D, l, m) / readOperand(D, 0, m), p[static_cast<std::size_t>(l)])) return false;
    return true;
}

}  // namespace

std::vector<double> rowProportions(const Constraint& c, int rows) {
    if (c.form.terms.empty()) return {};
    const ValuePtr C = c.form.terms.front().coefficientValue();
    if (C == nullptr || C->rows != rows || firstRowHasZero(*C)) return {};
    std::vector<double> p(static_cast<std::size_t>(rows), 1.0);
    for (int j = 1; j < rows; ++j) p[static_cast<std::size_t>(j)] = readOperand(*C, j, 0) / readOperand(*C, 0, 0);
    if (!followsProportions(*C, p)) return {};
    return p;
}

bool EqMultiRowConstrChecker::accepts(const Constraint& c) const {
    const int R = c.rows();
    if (R < 2 || c.sense() != 0) return false;
    // One term is judged as several are: its rows contradict each other
    // as the same rows stated one by one would.
    if (c.form.terms.empty() || c.form.constant != 0.0) return false;
    for (const LinTerm& t : c.form.terms)
        if (!isLeftMatrixProduct(t)) return false;
    const std::vector<double> p = rowProportions(c, R);
    if (p.empty()) return false;
    for (std::size_t i = 1; i < c.form.terms.size(); ++i) {
        const ValuePtr D = c.form.terms[i].coefficientValue();
        if (D == nullptr || D->rows != R || firstRowHasZero(*D) || !followsProportions(*D, p)) return false;
    }
    return true;
}

bool EqMultiRowConstrChecker::isUnsat(const Constraint& c) const {
    const std::vector<double> p = rowProportions(c, c.rows());
    if (p.empty() || c.lo == nullptr) return false;
    const Value& L = *c.lo;
    // A one-element bound stands for every row.
    const int rows = (L.rows == 1 && L.cols == 1) ? c.rows() : L.rows;
    for (int j = 1; j < rows && j < static_cast<int>(p.size()); ++j)
        for (int k = 0; k < L.cols; ++k) {
            // Row j holds p_j times row 0's form: its side must be p_j times
            // row 0's, up to a rounding at the size of the two.
            const double first = readOperand(L, 0, k), here = readOperand(L, j, k);
            const double pj = p[static_cast<std::size_t>(j)];
            if (differBeyondRounding(here, pj * first)) return true;
        }
    return false;
}

bool OneElementRowsChecker::accepts(const Constraint& c) const {
    if (c.rows() < 2 || c.form.terms.empty() || c.form.constant != 0.0 || c.lo == nullptr || c.hi == nullptr)
        return false;
    const LinTerm& first = c.form.terms.front();
    for (const LinTerm& t : c.form.terms) {
        if (t.kind() != 1 || t.right != nullptr || t.var.rows() * t.var.cols() != 1) return false;
        if (!(t.var.memory() == first.var.memory()) || t.var.firstIndex() != first.var.firstIndex()) return false;
        const ValuePtr C = t.coefficientValue();
        if (C == nullptr || C->cols != 1 || (C->rows != c.rows() && C->rows != 1)) return false;
    }
    return true;
}

bool OneElementRowsChecker::isUnsat(const Constraint& c) const {
    constexpr double kMissing = 1e30;
    double lower = -std::numeric_limits<double>::infinity();
    double upper = std::numeric_limits<double>::infinity();
    for (int j = 0; j < c.rows(); ++j) {
        double a = 0.0;
        for (const LinTerm& t : c.form.terms) a += readOperand(*t.coefficientValue(), j, 0);
        const double lo = readOperand(*c.lo, j, 0), hi = readOperand(*c.hi, j, 0);
        const bool hasLo = lo > -kMissing, hasHi = hi < kMissing;
        if (a == 0.0) {
            if ((hasLo && lo > 0.0) || (hasHi && hi < 0.0)) return true;
            continue;
        }
        const double fromLo = hasLo ? lo / a : (a > 0.0 ? -kMissing : kMissing);
        const double fromHi = hasHi ? hi / a : (a > 0.0 ? kMissing : -kMissing);
        lower = std::max(lower, std::min(fromLo, fromHi));
        upper = std::min(upper, std::max(fromLo, fromHi));
    }
    const double slack = 1e-9 * std::max({1.0, std::fabs(lower), std::fabs(upper)});
    return lower > upper + slack;
}

namespace {

// A side at or beyond this magnitude is no side.
constexpr double kNoSide = 1e30;

// One row's form: (block number, element index, coefficient) in table
// order, scaled so that the first coefficient is 1.
using RowPattern = std::vector<std::tuple<int, int, double>>;

struct RowPatternHash {
    std::size_t operator()(const RowPattern& p) const {
        std::size_t h = p.size();
        for (const auto& [block, index, coef] : p) {
            const std::size_t parts[] = {std::hash<int>()(block), std::hash<int>()(index), std::hash<double>()(coef)};
            for (std::size_t v : parts) h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        }
        return h;
    }
};

// The tightest sides seen for one form.
struct Sides {
    double lo = -std::numeric_limits<double>::infinity();
    double hi = std::numeric_limits<double>::infinity();
};

class ParallelRows {
public:
    // False when the row meets earlier rows of its form in no value.
    bool add(const ElementCoef* first, const ElementCoef* last, const std::vector<int>& blocks, double lo,
             double hi) {
        // Merged sums of 0 say nothing of the row.
        while (first != last && first->value == 0.0) ++first;
        if (first == last) return true;
        const double s = 1.0 / first->value;
        if (!std::isfinite(s) || s == 0.0) return true;
        RowPattern pattern;
        pattern.reserve(static_cast<std::size_t>(last - first));
        for (const ElementCoef* e = first; e != last; ++e) {
            if (e->value == 0.0) continue;
            const double a = e == first ? 1.0 : e->value * s;
            if (!std::isfinite(a)) return true;
            pattern.emplace_back(blocks[e->block], e->index, a);
        }
        // Scaled by s < 0, the upper side becomes the lower one.
        const double inf = std::numeric_limits<double>::infinity();
        const double l = lo > -kNoSide ? lo * s : (s > 0 ? -inf : inf);
        const double h = hi < kNoSide ? hi * s : (s > 0 ? inf : -inf);
        Sides& sides = seen_[std::move(pattern)];
        sides.lo = std::max(sides.lo, s > 0 ? l : h);
        sides.hi = std::min(sides.hi, s > 0 ? h : l);
        return !exceedsBeyondRounding(sides.lo, sides.hi);
    }

    // The model-wide numbers of a table's blocks.
    std::vector<int> blocksOf(const ElementCoefTable& table) {
        std::vector<int> out;
        out.reserve(table.memories.size());
        for (const Memory& m : table.memories)
            out.push_back(blocks_.emplace(m, static_cast<int>(blocks_.size())).first->second);
        return out;
    }

private:
    std::unordered_map<Memory, int> blocks_;
    std::unordered_map<RowPattern, Sides, RowPatternHash> seen_;
};

double sideAt(const ValuePtr& v, int r, int c, double none) {
    if (v == nullptr || v->rows == 0 || v->cols == 0) return none;
    const double x = readOperand(*v, r, c);
    return std::isnan(x) ? none : x;
}

}  // namespace

bool parallelRowsContradict(const std::vector<Constraint>& constraints) {
    const double inf = std::numeric_limits<double>::infinity();
    ParallelRows rows;
    for (const Constraint& c : constraints) {
        pollPresolveDeadline();
        if (c.form.terms.empty()) continue;
        const ElementCoefTable table = elementCoefTable(c.form);
        const std::vector<int> blocks = rows.blocksOf(table);
        for (std::size_t j = 0; j < table.size(); ++j) {
            if (table.begin(j) == table.end(j) || !std::isfinite(table.constant[j])) continue;
            const int r = static_cast<int>(j % static_cast<std::size_t>(table.rows));
            const int col = static_cast<int>(j / static_cast<std::size_t>(table.rows));
            const double lo = sideAt(c.lo, r, col, -inf) - table.constant[j];
            const double hi = sideAt(c.hi, r, col, inf) - table.constant[j];
            if (!rows.add(table.begin(j), table.end(j), blocks, lo, hi)) return true;
        }
    }
    return false;
}

// Rows that bound one form without a common value are found before the
// presolve steps, once the raw model is normalised (parallelRowsContradict):
// here the inequalities have their slacks and no two rows look alike.
int ConstrUnSatCheck::apply(Model& model, SolverParams&) {
    const RawModel& m = dynamic_cast<RawModel&>(model);
    const EqMultiRowConstrChecker proportional;
    const OneElementRowsChecker oneElement;
    for (const Constraint& c : m.constraints) {
        pollPresolveDeadline();
        if (proportional.accepts(c) && proportional.isUnsat(c)) return SOLVE_INFEASIBLE;
        if (oneElement.accepts(c) && oneElement.isUnsat(c)) return SOLVE_INFEASIBLE;
    }
    return 0;
}

std::shared_ptr<ModelTransfer> makeConstrUnSatCheck() { return std::make_shared<ConstrUnSatCheck>(); }

}  // namespace kp
