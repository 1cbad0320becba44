// Evaluating a raw model at a point, for tests that compare a model before
// and after a change: the objective through the pieces' own value
// operators, the constraint violations through Constraint::violation.
#pragma once

#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/RawModel.h"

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

}  // namespace rawmodel_test

namespace rawmodel_test {

// The point as a solver would hand it back: one-element storages in the
// scalar map, the others in the vector map.
inline kp::KPSolution solutionAt(const Point& p, std::int32_t status) {
    kp::KPSolution s;
    s.status = status;
    for (const auto& [m, v] : p) {
        if (v.size() == 1) s.scalarValues[m] = v[0];
        else s.vectorValues[m] = v;
    }
    return s;
}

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
