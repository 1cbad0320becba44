// Small random raw models for round-trip tests of presolve steps: a model
// with bounds, equalities, one-sided and ranged constraints and square,
// identity, absolute-value and quadratic pieces, built around a known
// point that satisfies every constraint.  A test presolves it, post-solves
// a point of the reduced model and compares objective and feasibility in
// the original through RawModelTestSupport.h.
#pragma once

#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "CAS/Linear.h"
#include "CAS/ScalarValue.h"
#include "CAS/linear/Constraint.h"
#include "CAS/linear/LinTerm.h"
#include "CAS/storage/IndexRange.h"
#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/ProximalLib/QuadPFun.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "matrices/Dense.h"
#include "tests/Model/ZORV/RawModelTestSupport.h"

namespace rawmodel_test {

inline constexpr double kInf = std::numeric_limits<double>::infinity();

inline kp::ValuePtr denseValue(int rows, int cols, std::vector<double> colMajor) {
    return std::make_shared<trelm::DenseMat<double>>(rows, cols, std::move(colMajor));
}

inline kp::ValuePtr columnValue(std::vector<double> v) {
    const int n = static_cast<int>(v.size());
    return denseValue(n, 1, std::move(v));
}

inline kp::Var viewOf(const kp::Memory& m, std::uint64_t begin, std::uint64_t end) {
    return kp::Var(m, kp::IndexRangeList{{begin, end}});
}

inline std::vector<double> uniformValues(std::size_t n, double lo, double hi, std::mt19937& gen) {
    std::uniform_real_distribution<double> u(lo, hi);
    std::vector<double> v(n);
    for (double& e : v) e = u(gen);
    return v;
}

// w * sum c_i * h(a_i x_i - b_i) with column parameters (null: the default).
inline std::shared_ptr<kp::BasicPFun> basicPiece(int kind, const kp::Var& x, kp::ValuePtr a, kp::ValuePtr b,
                                                 kp::ValuePtr c, double weight = 1.0) {
    auto f = std::make_shared<kp::BasicPFun>(kind, x);
    if (a) f->setScale(std::move(a));
    if (b) f->setOffset(std::move(b));
    if (c) f->setCoef(std::move(c));
    f->weight = weight;
    return f;
}

// A basic piece with random a, b and c > 0 on x.
inline std::shared_ptr<kp::BasicPFun> randomBasicPiece(int kind, const kp::Var& x, std::mt19937& gen) {
    const std::size_t n = static_cast<std::size_t>(x.rows() * x.cols());
    return basicPiece(kind, x, columnValue(uniformValues(n, -2.0, 2.0, gen)),
                      columnValue(uniformValues(n, -1.0, 1.0, gen)), columnValue(uniformValues(n, 0.5, 2.0, gen)),
                      std::uniform_real_distribution<double>(0.5, 2.0)(gen));
}

// Value of the first constraint rows at a point: A * (values of x).
inline std::vector<double> productAt(const std::vector<double>& A, int rows, const std::vector<double>& x) {
    std::vector<double> out(static_cast<std::size_t>(rows), 0.0);
    for (std::size_t j = 0; j < x.size(); ++j)
        for (int i = 0; i < rows; ++i) out[static_cast<std::size_t>(i)] += A[i + j * rows] * x[j];
    return out;
}

// Bounds of kind (0 equality, 1 upper only, 2 lower only, 3 ranged) around
// the form's value at the known point, so that the point satisfies them.
inline kp::Constraint constraintAround(kp::Linear&& form, const std::vector<double>& value, int kind,
                                       std::mt19937& gen) {
    const std::vector<double> slack = uniformValues(value.size(), 0.1, 1.0, gen);
    std::vector<double> lo(value.size(), -kInf), hi(value.size(), kInf);
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (kind == 0) lo[i] = hi[i] = value[i];
        if (kind == 1 || kind == 3) hi[i] = value[i] + slack[i];
        if (kind == 2 || kind == 3) lo[i] = value[i] - slack[i];
    }
    return kp::Constraint(columnValue(lo), std::move(form), columnValue(hi));
}

// A random model over the blocks x, y, z (3 elements each) satisfied at
// `known`.  Constraints draw their variables from a few fixed sets (so
// that bound kind and variable set repeat) and some split a block into two
// views; pieces are square (several per block), identity, absolute value
// and one quadratic function, some on parts of a block.  The constraints
// are put in as they are, without the auxiliary split of addConstraint.
struct RandomRawModel {
    kp::Memory x{"x", 3}, y{"y", 3}, z{"z", 3};
    kp::RawModel model;
    Point known;

    explicit RandomRawModel(unsigned seed, int constraintCount = 8) {
        std::mt19937 gen(seed);
        for (const kp::Memory& m : {x, y, z}) known[m] = uniformValues(3, -1.0, 1.0, gen);
        for (int k = 0; k < constraintCount; ++k) addRandomConstraint(gen);
        addRandomPieces(gen);
        model.constant = 0.25;
    }

    std::vector<kp::Var> randomVarSet(std::mt19937& gen) const {
        switch (std::uniform_int_distribution<int>(0, 3)(gen)) {
            case 0:
                return {kp::Var(x)};
            case 1:
                return {kp::Var(x), kp::Var(y)};
            case 2:
                return {kp::Var(y), kp::Var(z)};
            default:
                return {viewOf(z, 0, 1), viewOf(z, 1, 3), kp::Var(x)};
        }
    }

    void addRandomConstraint(std::mt19937& gen) {
        const int rows = std::uniform_int_distribution<int>(1, 2)(gen);
        const int kind = std::uniform_int_distribution<int>(0, 3)(gen);
        std::vector<double> value(static_cast<std::size_t>(rows), 0.0);
        kp::Linear form;
        for (const kp::Var& v : randomVarSet(gen)) {
            const int n = v.rows();
            const std::vector<double> A = uniformValues(static_cast<std::size_t>(rows * n), -2.0, 2.0, gen);
            const std::vector<double> part = productAt(A, rows, v.gatherValues(known.at(v.memory())));
            for (int i = 0; i < rows; ++i) value[static_cast<std::size_t>(i)] += part[static_cast<std::size_t>(i)];
            form.addTerm(kp::LinTerm(1.0, denseValue(rows, n, A), v));
        }
        model.constraints.push_back(constraintAround(std::move(form), value, kind, gen));
    }

    void addRandomPieces(std::mt19937& gen) {
        model.addObjective(randomBasicPiece(kp::kSquareKind, viewOf(x, 0, 2), gen));
        model.addObjective(randomBasicPiece(kp::kAbsKind, kp::Var(y), gen));
        model.addObjective(randomBasicPiece(kp::kSquareKind, viewOf(x, 1, 3), gen));
        model.addObjective(randomBasicPiece(kp::kIdentityKind, kp::Var(z), gen));
        model.addObjective(randomBasicPiece(kp::kSquareKind, kp::Var(y), gen));
        model.addObjective(randomBasicPiece(kp::kSquareKind, viewOf(x, 2, 3), gen));
        model.addObjective(std::make_shared<kp::QuadPFun>(1.5, denseValue(2, 2, {2.0, 0.5, 0.5, 1.0}),
                                                          denseValue(1, 2, {0.3, -0.7}),
                                                          std::vector<kp::Var>{viewOf(z, 0, 2)}));
    }
};

}  // namespace rawmodel_test

