// Raw models in the form presolve leaves for the bipartite-block solver:
// equality constraints only, every storage in one objective piece, and the
// colours 0/1 set directly in the variable index.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CAS/linear/Constraint.h"
#include "CAS/storage/Var.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "runtime/SolverParams.h"

namespace bgtest {

// A variable on a storage of its own (rows x 1), coloured in the model.
kp::Var addVar(kp::RawModel& m, const std::string& name, int rows, int colour);
// weight-1 BasicPFun pieces: 0.5 (x - b)^2 per element, c x, the indicator
// of x >= 0, and 0.5 c (x - b)^2 with element coefficients.
std::shared_ptr<kp::BasicPFun> squarePiece(const kp::Var& x, std::vector<double> b, std::vector<double> c = {});
std::shared_ptr<kp::BasicPFun> linearPiece(const kp::Var& x, double c);
std::shared_ptr<kp::BasicPFun> nonNegativePiece(const kp::Var& x);
// sum_k coef_k * var_k == rhs on scalars.
void addScalarEquality(kp::RawModel& m, const std::vector<std::pair<double, kp::Var>>& terms, double rhs);
// row * x + b * y == rhs with a 1 x n coefficient row on x.
void addRowEquality(kp::RawModel& m, const std::vector<double>& row, const kp::Var& x, double b, const kp::Var& y,
                    double rhs);
// x - y == 0 element by element (x and y of one shape).
void addCopyEquality(kp::RawModel& m, const kp::Var& x, const kp::Var& y);

// Quiet run parameters with the default tolerances.
SolverParams quiet(int iterLimit = 100000);

}  // namespace bgtest
