// Evaluating a raw model at a point, for tests that compare a model before
// and after a change: the objective through the pieces' own value
// operators, the constraint violations through Constraint::violation.
//
// For the presolve round trips: a point of the original model is completed
// to the rewritten model (new storages solved from the equalities that tie
// them), handed over as a solution, post-solved, and read back.
#pragma once

#include <algorithm>
#include <limits>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CAS/Linear.h"
#include "CAS/ScalarValue.h"
#include "CAS/linear/LinTerm.h"
#include "CAS/storage/IndexRange.h"
#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/ProximalLib/QuadPFun.h"
#include "Model/ZORV/ProximalLib/indicators/HyperPlaneIndicator.h"
#include "Model/ZORV/ProximalLib/indicators/VarBoundIndicator.h"
#include "Model/ZORV/ProximalLib/norms/L2Norm.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "matrices/Dense.h"
#include "runtime/SolveStatus.h"

namespace rawmodel_test {

// Element values per storage, in storage order.
using Point = std::map<kp::Memory, std::vector<double>>;

inline std::string text(const kp::DumpAble& d) {
    std::ostringstream os;
    d.dump(os, nullptr);
    return os.str();
}

// Random values in [-2, 2] for every storage of the list.
inline Point randomPoint(const std::set<kp::Memory>& blocks, std::mt19937& gen) {
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    Point p;
    for (const kp::Memory& m : blocks) {
        std::vector<double>& v = p[m];
        v.resize(static_cast<std::size_t>(m.size));
        for (double& e : v) e = u(gen);
    }
    return p;
}

inline double pieceValue(kp::ProximalFunction& f, const Point& p) {
    std::vector<double> x;
    for (const kp::Var& v : f.vars) {
        if (v.isEmpty()) continue;
        const std::vector<double> part = v.gatherValues(p.at(v.memory()));
        x.insert(x.end(), part.begin(), part.end());
    }
    // The value operator of an identity piece leaves its constant -c.b out
    // (the solver never needs it); the model's meaning includes it.
    const auto* basic = dynamic_cast<const kp::BasicPFun*>(&f);
    // So does it for a piece whose a is zero: its value is then its kind's
    // value at a x = 0 whatever x is, read here through the kind's own
    // form (a = 1 at the point 0).
    if (basic != nullptr && basic->kind != kp::kIdentityKind && basic->kind != kp::kZeroKind && basic->scale &&
        basic->scale->isZero()) {
        kp::BasicPFun probe(*basic);
        probe.setScaleValue(1.0);
        const std::vector<double> zero(x.size(), 0.0);
        return probe.valueOp()(zero.data());
    }
    const double affine = basic != nullptr ? basic->affineConstant() : 0.0;
    return f.valueOp()(x.data()) + affine;
}

inline double objectiveAt(const kp::RawModel& m, const Point& p) {
    double sum = m.constant;
    for (const kp::ProximalFunctionPtr& f : m.pieces) sum += pieceValue(*f->clone(), p);
    return sum;
}

struct PointMaps {
    kp::ScalarValueMap scalars;
    kp::VectorValueMap vectors;
};

inline PointMaps mapsOf(const Point& p) {
    PointMaps out;
    for (const auto& [m, v] : p) {
        out.vectors[m] = v;
        if (v.size() == 1) out.scalars[m] = v[0];
    }
    return out;
}

inline double violationOf(const kp::Constraint& c, const Point& p) {
    const PointMaps maps = mapsOf(p);
    const kp::ScalarValueMap& scalars = maps.scalars;
    const kp::VectorValueMap& vectors = maps.vectors;
    double sum = 0.0;
    for (double e : c.violation(scalars, vectors)) sum += e;
    return sum;
}

inline double violationAt(const kp::RawModel& m, const Point& p) {
    double sum = 0.0;
    for (const kp::Constraint& c : m.constraints) sum += violationOf(c, p);
    return sum;
}

// ---- round trips ----

// The term of c on a storage the point has no value for, when it is the
// only such term and a plain scalar multiple of a variable over the whole
// storage or one run of it (the slacks of several rows share a storage);
// -1 otherwise.
inline int solvableTerm(const kp::Constraint& c, const Point& p) {
    int found = -1;
    for (std::size_t k = 0; k < c.form.terms.size(); ++k) {
        const kp::LinTerm& t = c.form.terms[k];
        if (!t.hasVar() || p.count(t.var.memory()) != 0) continue;
        if (found >= 0) return -1;
        found = static_cast<int>(k);
    }
    if (found < 0) return -1;
    const kp::LinTerm& t = c.form.terms[static_cast<std::size_t>(found)];
    const bool plainScalar = t.isPlainProduct() && t.coefficientValue()->rows == 1 &&
                             t.coefficientValue()->cols == 1 && t.scalarCoef() != 0.0;
    const bool whole = t.var.view != nullptr && (t.var.view->isWhole() || t.var.ranges().size() == 1);
    return plainScalar && whole && c.isEquality() ? found : -1;
}

// Solves t = (lo - rest) / coefficient element by element.
inline std::vector<double> solveTerm(const kp::Constraint& c, std::size_t k, const Point& p) {
    const kp::LinTerm& t = c.form.terms[k];
    kp::Linear rest = c.form;
    rest.terms.erase(rest.terms.begin() + static_cast<std::ptrdiff_t>(k));
    const PointMaps maps = mapsOf(p);
    const std::vector<double> r = rest.evaluate(maps.scalars, maps.vectors);
    const int rows = t.var.rows(), cols = t.var.cols();
    std::vector<double> out(static_cast<std::size_t>(rows * cols));
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i) {
            const std::size_t e = static_cast<std::size_t>(i + j * rows);
            const double restAt = r.size() == 1 ? r[0] : r.at(e);
            out[e] = (kp::readOperand(*c.lo, i, j) - restAt) / t.scalarCoef();
        }
    return out;
}

// p extended by the storages of `rewritten` it has no value for: each is
// solved from an equality in which it is the only unknown (slacks from
// form - s == 0, copies from copy - x == 0), until none is left.
inline Point completePoint(const kp::RawModel& rewritten, Point p) {
    // A storage solved run by run joins the point once every element is.
    std::map<kp::Memory, std::pair<std::vector<double>, std::size_t>> runs;
    std::set<std::size_t> solved;
    for (bool progress = true; progress;) {
        progress = false;
        for (std::size_t i = 0; i < rewritten.constraints.size(); ++i) {
            const kp::Constraint& c = rewritten.constraints[i];
            const int k = solved.count(i) != 0 ? -1 : solvableTerm(c, p);
            if (k < 0) continue;
            const kp::Var& s = c.form.terms[static_cast<std::size_t>(k)].var;
            std::vector<double> values = solveTerm(c, static_cast<std::size_t>(k), p);
            solved.insert(i);
            progress = true;
            if (s.view->isWhole()) {
                p[s.memory()] = std::move(values);
                continue;
            }
            auto& [block, known] = runs[s.memory()];
            block.resize(static_cast<std::size_t>(s.memory().size), 0.0);
            kp::IndexRangeList ranges = s.ranges();
            kp::normalizeRanges(ranges);
            kp::scatterToRanges(block.data(), ranges, values.data());
            known += values.size();
            if (known == block.size()) p[s.memory()] = block;
        }
    }
    return p;
}

// The values of a solution as a point (one-element blocks as vectors of one).
inline Point pointOf(const kp::KPSolution& s) {
    Point p;
    for (const auto& [m, v] : s.scalarValues) p[m] = {v};
    for (const auto& [m, v] : s.vectorValues) p[m] = v;
    return p;
}

// A solution holding the point (usable unless another status is given):
// one-element storages as scalar values.
inline kp::KPSolution solutionOf(const Point& p, int status = kp::SOLVE_OPT_SUCCESS) {
    kp::KPSolution s;
    s.status = status;
    for (const auto& [m, v] : p) {
        if (m.size == 1 && v.size() == 1)
            s.scalarValues[m] = v[0];
        else
            s.vectorValues[m] = v;
    }
    return s;
}

// The values of the solution for the given storages (missing ones are
// left out, so a comparison of sizes shows them).
inline Point pointOf(const kp::KPSolution& s, const std::set<kp::Memory>& blocks) {
    Point p;
    for (const kp::Memory& m : blocks) {
        if (m.size == 1 && s.scalarValues.count(m) != 0) p[m] = {s.scalarValues.at(m)};
        if (m.size != 1 && s.vectorValues.count(m) != 0) p[m] = s.vectorValues.at(m);
    }
    return p;
}

// Every storage the solution holds a value for.
inline std::set<kp::Memory> storagesOf(const kp::KPSolution& s) {
    std::set<kp::Memory> out;
    for (const auto& entry : s.scalarValues) out.insert(entry.first);
    for (const auto& entry : s.vectorValues) out.insert(entry.first);
    return out;
}

inline kp::ValuePtr denseOf(int rows, int cols, std::vector<double> columnMajor) {
    return std::make_shared<trelm::DenseMat<double>>(rows, cols, std::move(columnMajor));
}

// A small model around a known feasible point: scalars s and t, vectors v
// (3) and w (2); square, absolute-value, linear and quadratic pieces, two
// of them sharing elements of v; equalities, ranged and one-sided
// inequalities on one and on several variables, element-wise and mixing
// coefficients, and an objective constant.  The structure varies with the
// draws, the point is feasible for every constraint.
struct RoundTripModel {
    kp::Memory s{"s", 1}, t{"t", 1}, v{"v", 3}, w{"w", 2};
    kp::RawModel model;
    Point point;

    explicit RoundTripModel(std::mt19937& gen) {
        point = randomPoint({s, t, v, w}, gen);
        addPieces(gen);
        addConstraints(gen);
        model.constant = std::uniform_real_distribution<double>(-3, 3)(gen);
    }

    double draw(std::mt19937& gen, double lo = -2.0, double hi = 2.0) {
        return std::uniform_real_distribution<double>(lo, hi)(gen);
    }
    bool coin(std::mt19937& gen) { return std::bernoulli_distribution(0.6)(gen); }

    void addPieces(std::mt19937& gen) {
        auto square = std::make_shared<kp::BasicPFun>(kp::kSquareKind, kp::Var(v));
        square->setOffsetValue(draw(gen));
        model.addObjective(square);
        // w under a general function or an element-wise one.
        if (coin(gen))
            model.addObjective(std::make_shared<kp::L2Norm>(1.0, kp::Var(w)));
        else
            model.addObjective(std::make_shared<kp::BasicPFun>(kp::kAbsKind, kp::Var(w)));
        if (coin(gen))  // shares v[0..2) with the square piece
            model.addObjective(
                std::make_shared<kp::BasicPFun>(kp::kAbsKind, kp::Var(v, kp::IndexRangeList{{0, 2}})));
        auto linear = std::make_shared<kp::BasicPFun>(kp::kIdentityKind, kp::Var(t));
        linear->setCoefValue(draw(gen));
        model.addObjective(linear);
        const double d = draw(gen, 0.5, 2.0), e = draw(gen, -0.4, 0.4);
        model.addObjective(std::make_shared<kp::QuadPFun>(1.0, denseOf(2, 2, {d, e, e, d}), denseOf(1, 2, {draw(gen), draw(gen)}),
                                                          std::vector<kp::Var>{kp::Var(s), kp::Var(t)}));
    }

    double valueOf(const kp::Linear& form) const {
        const PointMaps maps = mapsOf(point);
        return form.evaluate(maps.scalars, maps.vectors).at(0);
    }

    void addConstraint(kp::Linear form, double below, double above) {
        const double at = valueOf(form);
        model.addConstraint(kp::Constraint(kp::makeScalarValue(at - below), std::move(form), kp::makeScalarValue(at + above)));
    }

    void addConstraints(std::mt19937& gen) {
        // An equality over s and v.
        kp::Linear eq;
        eq.addVarTerm(draw(gen), kp::Var(s));
        eq.addTerm(kp::LinTerm(1.0, denseOf(1, 3, {draw(gen), draw(gen), draw(gen)}), kp::Var(v)));
        addConstraint(std::move(eq), 0.0, 0.0);
        // A ranged inequality over w[0] and t.
        kp::Linear ranged;
        ranged.addVarTerm(draw(gen), kp::Var(w, kp::IndexRangeList{{0, 1}}));
        ranged.addVarTerm(draw(gen), kp::Var(t));
        addConstraint(std::move(ranged), draw(gen, 0.1, 1.0), draw(gen, 0.1, 1.0));
        // One-variable bounds: scalar, one-sided, element-wise, mixing.
        if (coin(gen)) model.addConstraint(kp::Constraint(-3.0, kp::Var(v), 3.0));
        if (coin(gen)) model.addConstraint(kp::Constraint(point.at(s)[0] - 1.0, kp::Var(s), 1e30));
        if (coin(gen)) addElementwise(gen);
        if (coin(gen)) addMixing(gen);
    }

    // lo <= a .* v <= hi with a per-element factor column.
    void addElementwise(std::mt19937& gen) {
        const std::vector<double> a{draw(gen, 0.5, 2.0), -draw(gen, 0.5, 2.0), draw(gen, 0.5, 2.0)};
        std::vector<double> lo(3), hi(3);
        for (std::size_t i = 0; i < 3; ++i) {
            const double at = a[i] * point.at(v)[i];
            lo[i] = at - 0.5;
            hi[i] = at + 0.5;
        }
        kp::Linear form;
        form.addTerm(kp::LinTerm(1.0, kp::makeOneColMatrixValue(a), kp::kTermDotProduct, kp::Var(v), 0, nullptr));
        model.addConstraint(kp::Constraint(kp::makeOneColMatrixValue(lo), std::move(form), kp::makeOneColMatrixValue(hi)));
    }

    // A * w <= A * w0 + 1 with a full 2 x 2 A.
    void addMixing(std::mt19937& gen) {
        const std::vector<double> a{draw(gen), draw(gen), draw(gen), draw(gen)};
        const std::vector<double>& w0 = point.at(w);
        const std::vector<double> hi{a[0] * w0[0] + a[2] * w0[1] + 1.0, a[1] * w0[0] + a[3] * w0[1] + 1.0};
        kp::Linear form;
        form.addTerm(kp::LinTerm(1.0, denseOf(2, 2, a), kp::Var(w)));
        model.addConstraint(
            kp::Constraint(kp::makeScalarValue(-std::numeric_limits<double>::infinity()), std::move(form), kp::makeOneColMatrixValue(hi)));
    }
};

// Extends p by the blocks that two-term equalities a * y + t = rhs define
// through a plain term a * y on the whole of a block y that has no value
// yet, until no equality defines anything more (the way presolve steps
// define their new blocks).  True when every block of the model then has a
// value.
inline bool completeFromPairs(const kp::RawModel& m, Point& p) {
    for (bool progress = true; progress;) {
        progress = false;
        for (const kp::Constraint& c : m.constraints) {
            if (!c.isEquality() || c.form.terms.size() != 2) continue;
            for (std::size_t k = 0; k < 2; ++k) {
                const kp::LinTerm& y = c.form.terms[k];
                const kp::LinTerm& other = c.form.terms[1 - k];
                if (y.var.isEmpty() || !y.var.view->isWhole() || y.left || y.right || y.coef == 0.0) continue;
                if (p.count(y.var.memory()) != 0 || (other.hasVar() && p.count(other.memory()) == 0)) continue;
                const PointMaps maps = mapsOf(p);
                std::vector<double> t(static_cast<std::size_t>(other.rows() * other.cols()));
                other.evaluate(maps.scalars, maps.vectors, t.data());
                std::vector<double>& v = p[y.var.memory()];
                v.resize(t.size());
                for (std::size_t i = 0; i < t.size(); ++i)
                    v[i] = (kp::readOperand(*c.lo, static_cast<int>(i), 0) - t[i]) / y.coef;
                progress = true;
            }
        }
    }
    for (const kp::Memory& block : m.memorySet())
        if (p.count(block) == 0) return false;
    return true;
}

// ---- random models with a known feasible point ----

struct FeasibleModel {
    kp::RawModel model;
    Point point;  // satisfies every constraint, every indicator piece is 0
};

// A bound or parameter value: a scalar for one element, else a column.
inline kp::ValuePtr scalarOrColumn(const std::vector<double>& v) {
    return v.size() == 1 ? kp::makeScalarValue(v[0]) : kp::makeOneColMatrixValue(v);
}

// One objective piece over x that is finite at the point: a square with a
// random offset, an absolute value, a linear term, or bounds around the
// point.
inline kp::ProximalFunctionPtr randomPiece(const kp::Var& x, const std::vector<double>& at, std::mt19937& gen) {
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    std::vector<double> b(at.size());
    for (double& e : b) e = u(gen);
    switch (std::uniform_int_distribution<int>(0, 3)(gen)) {
        case 0: {
            auto f = std::make_shared<kp::BasicPFun>(kp::kSquareKind, x);
            f->setOffset(scalarOrColumn(b));
            return f;
        }
        case 1:
            return std::make_shared<kp::BasicPFun>(kp::kAbsKind, x);
        case 2: {
            auto f = std::make_shared<kp::BasicPFun>(kp::kIdentityKind, x);
            f->setCoefValue(b[0]);
            return f;
        }
        default: {
            std::vector<kp::ElementBound> bounds;
            for (std::size_t i = 0; i < at.size(); ++i)
                bounds.push_back({static_cast<int>(i), at[i] - 1.0, i % 2 == 0 ? at[i] + 0.5 : 1e30});
            return std::make_shared<kp::VarBoundIndicator>(x, bounds);
        }
    }
}

// rows x cols random coefficients (1 x 1 as a plain scalar term).
inline kp::LinTerm randomTerm(const kp::Var& x, int rows, std::mt19937& gen) {
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    if (rows == 1 && x.rows() == 1) return kp::LinTerm(u(gen), x);
    std::vector<double> a(static_cast<std::size_t>(rows * x.rows()));
    for (double& e : a) e = u(gen);
    return kp::LinTerm(1.0, std::make_shared<trelm::DenseMat<double>>(rows, x.rows(), std::move(a)), x);
}

// A random constraint over the given storages that the point satisfies:
// an equality, a lower bound, an upper bound or a range, over one or two
// rows.
inline kp::Constraint randomConstraint(const std::vector<kp::Var>& over, const Point& p, std::mt19937& gen) {
    const int rows = std::uniform_int_distribution<int>(1, 2)(gen);
    kp::Linear form;
    for (const kp::Var& x : over) form.addTerm(randomTerm(x, rows, gen));
    const PointMaps maps = mapsOf(p);
    const std::vector<double> at = form.evaluate(maps.scalars, maps.vectors);
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> lo = at, hi = at;
    const int sense = std::uniform_int_distribution<int>(0, 3)(gen);
    for (std::size_t i = 0; i < at.size(); ++i) {
        if (sense == 1 || sense == 3) lo[i] -= 1.0 + static_cast<double>(i);
        if (sense == 2 || sense == 3) hi[i] += 0.5;
        if (sense == 1) hi[i] = inf;
        if (sense == 2) lo[i] = -inf;
    }
    if (sense == 1) hi.assign(1, inf);
    if (sense == 2) lo.assign(1, -inf);
    return kp::Constraint(scalarOrColumn(lo), std::move(form), scalarOrColumn(hi));
}

// Storages of 1 to 3 elements with random values; pairs of storages of one
// size may share a two-storage slab piece, every other storage has a piece
// of its own; constraints over 1 to 4 distinct storages.
inline FeasibleModel randomFeasibleModel(std::mt19937& gen, int storages = 6, int constraints = 5) {
    FeasibleModel out;
    std::vector<kp::Var> vars;
    std::uniform_int_distribution<int> size(1, 3);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    for (int k = 0; k < storages; ++k) {
        const int n = size(gen);
        const kp::Memory m("v" + std::to_string(k), n);
        vars.emplace_back(m, n, 1);
        std::vector<double>& v = out.point[m];
        for (int i = 0; i < n; ++i) v.push_back(u(gen));
    }
    for (std::size_t k = 0; k < vars.size(); ++k) {
        const kp::Var& x = vars[k];
        const std::vector<double>& at = out.point.at(x.memory());
        const bool pair = k + 1 < vars.size() && vars[k + 1].rows() == x.rows() && gen() % 3 == 0;
        if (!pair) {
            out.model.addObjective(randomPiece(x, at, gen));
            continue;
        }
        const kp::Var& y = vars[++k];
        const std::vector<double>& aty = out.point.at(y.memory());
        std::vector<double> lo(at.size()), hi(at.size());
        for (std::size_t i = 0; i < at.size(); ++i) {
            lo[i] = at[i] - 2.0 * aty[i] - 1.0;
            hi[i] = at[i] - 2.0 * aty[i] + 1.0;
        }
        out.model.addObjective(std::make_shared<kp::HyperPlaneIndicator>(
            scalarOrColumn(lo), std::vector<kp::HyperPlaneTerm>{{1.0, x}, {-2.0, y}}, scalarOrColumn(hi)));
    }
    for (int c = 0; c < constraints; ++c) {
        std::vector<kp::Var> pool = vars;
        std::shuffle(pool.begin(), pool.end(), gen);
        pool.resize(static_cast<std::size_t>(std::uniform_int_distribution<int>(1, 4)(gen)));
        out.model.addConstraint(randomConstraint(pool, out.point, gen));
    }
    return out;
}

}  // namespace rawmodel_test

namespace rawmodel_test {

// The values of the given storages read back from a solution; a storage the
// solution does not hold raises std::out_of_range.
inline Point pointIn(const kp::KPSolution& s, const std::set<kp::Memory>& blocks) {
    Point p;
    for (const kp::Memory& m : blocks) {
        if (m.size == 1) p[m] = {s.scalarValues.at(m)};
        else p[m] = s.vectorValues.at(m);
    }
    return p;
}

// The part of a point on the given storages.
inline Point restrictedTo(const Point& p, const std::set<kp::Memory>& blocks) {
    Point out;
    for (const kp::Memory& m : blocks) out[m] = p.at(m);
    return out;
}

}  // namespace rawmodel_test

namespace rawmodel_test {

// ---- round trips through a presolve step ----

// Two objective values agree: both the same infinity, or within tol.
inline bool sameObjective(double a, double b, double tol = 1e-9) {
    if (std::isinf(a) || std::isinf(b)) return a == b;
    return std::abs(a - b) <= tol * (1.0 + std::abs(a));
}

// The solution's values of the given blocks (0 where it holds none).
inline Point pointOrZeros(const kp::KPSolution& s, const std::set<kp::Memory>& blocks) {
    Point p;
    for (const kp::Memory& m : blocks) {
        std::vector<double>& v = p[m];
        v.assign(static_cast<std::size_t>(m.size), 0.0);
        if (const auto sc = s.scalarValues.find(m); sc != s.scalarValues.end() && m.size == 1) v[0] = sc->second;
        if (const auto vec = s.vectorValues.find(m); vec != s.vectorValues.end())
            for (std::size_t i = 0; i < v.size() && i < vec->second.size(); ++i) v[i] = vec->second[i];
    }
    return p;
}

// A small random model whose constraints hold at a known point.  Blocks x
// (6 elements), y (4) and a scalar s; two overlapping bound indicators on x
// and one on y; equalities and two-sided and one-sided inequalities over
// dense rows of x, y and s, their bounds taken at the point; a quadratic
// piece on y, an absolute value on part of x and on s, and affine pieces
// with offsets, one constant piece and an objective constant, several of
// them sharing x.
struct KnownPointModel {
    kp::Memory x{"x", 6};
    kp::Memory y{"y", 4};
    kp::Memory s{"s", 1};
    kp::RawModel model;
    Point point;
};

inline kp::Var partOf(const kp::Memory& m, std::uint64_t b, std::uint64_t e) {
    return kp::Var(m, kp::IndexRangeList{{b, e}});
}

inline std::shared_ptr<kp::BasicPFun> affinePiece(const kp::Var& v, std::vector<double> a, double b, double c) {
    auto f = std::make_shared<kp::BasicPFun>(kp::kIdentityKind, kp::makeOneColMatrixValue(std::move(a)), v);
    f->setOffsetValue(b);
    f->setCoefValue(c);
    return f;
}

inline double rowTimes(const std::vector<double>& row, const std::vector<double>& v) {
    double sum = 0.0;
    for (std::size_t i = 0; i < row.size(); ++i) sum += row[i] * v[i];
    return sum;
}

// lo <= r_x'x + r_y'y + r_s s <= hi with random rows; value is the form at
// the point.
inline void addRowConstraint(KnownPointModel& k, std::mt19937& gen, int sense) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    auto row = [&](int n) {
        std::vector<double> r(static_cast<std::size_t>(n));
        for (double& e : r) e = u(gen);
        return r;
    };
    const std::vector<double> rx = row(6), ry = row(4), rs = row(1);
    const double value =
        rowTimes(rx, k.point.at(k.x)) + rowTimes(ry, k.point.at(k.y)) + rowTimes(rs, k.point.at(k.s));
    kp::Linear form;
    form.addTerm(kp::LinTerm(1.0, std::make_shared<trelm::DenseMat<double>>(1, 6, rx), kp::Var(k.x)));
    form.addTerm(kp::LinTerm(1.0, std::make_shared<trelm::DenseMat<double>>(1, 4, ry), kp::Var(k.y)));
    form.addVarTerm(rs[0], kp::Var(k.s));
    const double lo = sense == 0 ? value : sense == 1 ? -1e30 : value - 0.5;
    const double hi = sense == 0 ? value : value + 0.5;
    k.model.addConstraint(kp::Constraint(lo, std::move(form), hi));
}

inline KnownPointModel randomModelWithKnownPoint(std::mt19937& gen) {
    KnownPointModel k;
    k.point = randomPoint({k.x, k.y, k.s}, gen);
    const std::vector<double>& px = k.point.at(k.x);
    const std::vector<double>& py = k.point.at(k.y);
    kp::RawModel& m = k.model;
    m.constant = 1.5;
    // Bounds around the point; elements 2 and 3 of x carry both indicators.
    m.addObjective(std::make_shared<kp::VarBoundIndicator>(
        partOf(k.x, 0, 4), std::vector<kp::ElementBound>{{0, px[0] - 0.5, px[0] + 1.0}, {2, px[2] - 1.0, 1e30},
                                                         {3, -1e30, px[3] + 0.25}}));
    m.addObjective(std::make_shared<kp::VarBoundIndicator>(
        partOf(k.x, 2, 6), std::vector<kp::ElementBound>{{0, -1e30, px[2] + 0.5}, {1, px[3] - 0.5, 1e30},
                                                         {3, px[5] - 1.0, px[5] + 1.0}}));
    m.addObjective(std::make_shared<kp::VarBoundIndicator>(
        kp::Var(k.y), std::vector<kp::ElementBound>{{1, py[1] - 2.0, py[1] + 2.0}}));
    auto square = std::make_shared<kp::BasicPFun>(kp::kSquareKind, kp::Var(k.y));
    square->setOffset(kp::makeOneColMatrixValue({0.5, -1.0, 0.0, 2.0}));
    m.addObjective(square);
    m.addObjective(std::make_shared<kp::BasicPFun>(kp::kAbsKind, partOf(k.x, 1, 4)));
    m.addObjective(std::make_shared<kp::BasicPFun>(kp::kAbsKind, kp::Var(k.s)));
    m.addObjective(affinePiece(partOf(k.x, 0, 3), {1.0, -2.0, 0.5}, 0.75, 2.0));
    m.addObjective(affinePiece(partOf(k.x, 2, 6), {3.0, 1.0, -1.0, 0.25}, -0.5, 1.0));
    m.addObjective(affinePiece(kp::Var(k.y), {0.5, 0.5, -1.5, 1.0}, 1.0, 1.0));
    m.addObjective(affinePiece(kp::Var(k.s), {-2.0}, 0.0, 1.0));
    // A constant piece: a = 0 leaves 3 |0 - 1.25| whatever x is.
    auto constant = std::make_shared<kp::BasicPFun>(kp::kAbsKind, partOf(k.x, 4, 6));
    constant->setScaleValue(0.0);
    constant->setOffsetValue(1.25);
    constant->setCoefValue(3.0);
    m.addObjective(constant);
    for (int sense : {0, 0, 2, 1, 2}) addRowConstraint(k, gen, sense);
    return k;
}

}  // namespace rawmodel_test
