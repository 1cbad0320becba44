// Evaluating a raw model at a point, for tests that compare a model before
// and after a change: the objective through the pieces' own value
// operators, the constraint violations through Constraint::violation.
#pragma once

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CAS/IndexRange.h"
#include "CAS/ScalarValue.h"
#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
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

// ---- round trips through a presolve step ----

// Two objective values agree: both the same infinity, or within tol.
inline bool sameObjective(double a, double b, double tol = 1e-9) {
    if (std::isinf(a) || std::isinf(b)) return a == b;
    return std::abs(a - b) <= tol * (1.0 + std::abs(a));
}

// A usable solution holding the point (one-element blocks as scalars).
inline kp::KPSolution solutionAt(const Point& p) {
    kp::KPSolution s;
    s.status = kp::SOLVE_OPT_SUCCESS;
    for (const auto& [m, v] : p) {
        if (m.size == 1)
            s.scalarValues[m] = v.at(0);
        else
            s.vectorValues[m] = v;
    }
    return s;
}

// The solution's values of the given blocks (0 where it holds none).
inline Point pointOf(const kp::KPSolution& s, const std::set<kp::Memory>& blocks) {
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
