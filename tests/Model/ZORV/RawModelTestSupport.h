// Evaluating a raw model at a point, for tests that compare a model before
// and after a change: the objective through the pieces' own value
// operators, the constraint violations through Constraint::violation.
#pragma once

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CAS/LinTerm.h"
#include "CAS/Linear.h"
#include "CAS/ScalarValue.h"
#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/ProximalLib/HyperPlaneIndicator.h"
#include "Model/ZORV/ProximalLib/VarBoundIndicator.h"
#include "Model/ZORV/RawModel.h"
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
    const double affine = basic != nullptr ? basic->affineConstant() : 0.0;
    return f.valueOp()(x.data()) + affine;
}

inline double objectiveAt(const kp::RawModel& m, const Point& p) {
    double sum = m.constant;
    for (const kp::ProximalFunctionPtr& f : m.pieces) sum += pieceValue(*f->clone(), p);
    return sum;
}

inline double violationOf(const kp::Constraint& c, const Point& p) {
    kp::ScalarValueMap scalars;
    kp::VectorValueMap vectors;
    for (const auto& [m, v] : p) {
        vectors[m] = v;
        if (v.size() == 1) scalars[m] = v[0];
    }
    double sum = 0.0;
    for (double e : c.violation(scalars, vectors)) sum += e;
    return sum;
}

inline double violationAt(const kp::RawModel& m, const Point& p) {
    double sum = 0.0;
    for (const kp::Constraint& c : m.constraints) sum += violationOf(c, p);
    return sum;
}

// ---- solutions and points, for post-solve round trips ----

// The point as the value maps that forms and terms evaluate on.
struct ValueMaps {
    kp::ScalarValueMap scalars;
    kp::VectorValueMap vectors;
};

inline ValueMaps valueMaps(const Point& p) {
    ValueMaps maps;
    for (const auto& [m, v] : p) {
        maps.vectors[m] = v;
        if (v.size() == 1) maps.scalars[m] = v[0];
    }
    return maps;
}

// The values of a solution as a point (one-element blocks as vectors of one).
inline Point pointOf(const kp::KPSolution& s) {
    Point p;
    for (const auto& [m, v] : s.scalarValues) p[m] = {v};
    for (const auto& [m, v] : s.vectorValues) p[m] = v;
    return p;
}

// A solution holding the point: one-element blocks as scalar values.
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

// Extends p by the blocks that two-term equalities a * y + t = rhs define
// through a plain term a * y on the whole of a block y that has no value
// yet, until no equality defines anything more (the way presolve steps
// define their new blocks).  True when every block of the model then has a
// value.
inline bool completePoint(const kp::RawModel& m, Point& p) {
    for (bool progress = true; progress;) {
        progress = false;
        for (const kp::Constraint& c : m.constraints) {
            if (!c.isEquality() || c.form.terms.size() != 2) continue;
            for (std::size_t k = 0; k < 2; ++k) {
                const kp::LinTerm& y = c.form.terms[k];
                const kp::LinTerm& other = c.form.terms[1 - k];
                if (y.var.isEmpty() || !y.var.view->isWhole() || y.left || y.right || y.coef == 0.0) continue;
                if (p.count(y.var.memory()) != 0 || (other.hasVar() && p.count(other.memory()) == 0)) continue;
                const ValueMaps maps = valueMaps(p);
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

inline kp::ValuePtr columnValue(const std::vector<double>& v) {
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
            f->setOffset(columnValue(b));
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
    const ValueMaps maps = valueMaps(p);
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
    return kp::Constraint(columnValue(lo), std::move(form), columnValue(hi));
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
            columnValue(lo), std::vector<kp::HyperPlaneTerm>{{1.0, x}, {-2.0, y}}, columnValue(hi)));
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
