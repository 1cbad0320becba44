/*
 * Builds small optimisation models piece by piece: a test creates its variables with addVar, wraps
 * them in objective pieces and ties them together with equality constraints. The piece helpers
 * only return their object, so the caller still has to hand it to the model, while the equality
 * helpers add their constraint themselves. Offsets and coefficients pass through one conversion
 * that keeps single elements scalar.
 */
#include "BipartiteModels.h"

#include "CAS/Linear.h"
#include "CAS/ScalarValue.h"
#include "CAS/linear/LinTerm.h"
#include "matrices/Dense.h"

namespace bgtest {

namespace {

// A vector of length one becomes a scalar value: {3.0} gives the scalar 3, {3.0, 4.0} a 2 x 1
// column.
kp::ValuePtr column(const std::vector<double>& v) {
    if (v.size() == 1) return kp::makeScalarValue(v[0]);
    return kp::makeOneColMatrixValue(v);
}

}  // namespace

kp::Var addVar(kp::RawModel& m, const std::string& name, int rows, int colour) {
    const kp::Memory storage(name, rows);
    m.setVarIndex(storage, colour);
    return kp::Var(storage, rows, 1);
}

std::shared_ptr<kp::BasicPFun> squarePiece(const kp::Var& x, std::vector<double> b, std::vector<double> c) {
    auto f = std::make_shared<kp::BasicPFun>(kp::kSquareKind, x);
    f->setOffset(column(b));
    // With c empty no coefficient is set, so the piece keeps weight 1.
    if (!c.empty()) f->setCoef(column(c));
    return f;
}

std::shared_ptr<kp::BasicPFun> linearPiece(const kp::Var& x, double c) {
    auto f = std::make_shared<kp::BasicPFun>(kp::kIdentityKind, x);
    f->setCoefValue(c);
    return f;
}

std::shared_ptr<kp::BasicPFun> nonNegativePiece(const kp::Var& x) {
    return std::make_shared<kp::BasicPFun>(kp::kIndGe0Kind, x);
}

void addScalarEquality(kp::RawModel& m, const std::vector<std::pair<double, kp::Var>>& terms, double rhs) {
    kp::Linear form;
    for (const auto& [c, v] : terms) form.addVarTerm(c, v);
    m.addConstraint(kp::Constraint(std::move(form), 0, rhs));
}

void addRowEquality(kp::RawModel& m, const std::vector<double>& row, const kp::Var& x, double b, const kp::Var& y,
                    double rhs) {
    auto A = std::make_shared<trelm::DenseMat<double>>(1, static_cast<int>(row.size()));
    // With a single row, element i sits at data[i] in row order and in column order alike.
    for (std::size_t i = 0; i < row.size(); ++i) A->data[i] = row[i];
    kp::Linear form;
    form.addTerm(kp::LinTerm(1.0, A, x));
    form.addVarTerm(b, y);
    m.addConstraint(kp::Constraint(std::move(form), 0, rhs));
}

void addCopyEquality(kp::RawModel& m, const kp::Var& x, const kp::Var& y) { m.addConstraint(kp::Constraint(x, y)); }

SolverParams quiet(int iterLimit) {
    SolverParams p;
    p.iter_num_limit = iterLimit;
    p.verbose_level = 3;
    return p;
}

}  // namespace bgtest
