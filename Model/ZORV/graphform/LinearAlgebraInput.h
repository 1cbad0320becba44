// LinearAlgebraInput: the plain matrices, vectors and function lists that
// the graph-form road collects from a raw model before it builds its
// kp::ZORVObjLAModel, and the build itself.
//
// Every element of every variable storage is one column: storage k of the
// solver index (its solver-side id) starts at column offset[k], the sum of
// the element counts of the storages numbered before it.  Every element of
// a constraint is one row.  Each column gets one scalar function in f; an
// element that two pieces share gets an auxiliary column of its own, tied
// to it by an equality row aux - source = 0.
//
// What does not fit (a piece that is not an element-wise kp::BasicPFun, a
// constraint term that is not a plain linear term) makes the build refuse
// the model with a message saying why (GraphFormUnsupported).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Model/ZORV/ProximalLib/ProximalFunction.h"
#include "Model/ZORV/graphform/LAMatrix.h"

struct SolveInput;

namespace kp {

// The model cannot be written as the linear-algebra form; what() says why.
class GraphFormUnsupported : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct LinearAlgebraInput {
    MatrixPtr A = std::make_shared<Matrix>();
    MatrixPtr B = std::make_shared<Matrix>();
    MatrixPtr C = std::make_shared<Matrix>();
    MatrixPtr D = std::make_shared<Matrix>();
    MatrixPtr Q = std::make_shared<Matrix>();
    MatrixPtr P = std::make_shared<Matrix>();
    std::vector<double> w, l, u;
    std::vector<ProximalFunctionPtr> f, g;

    // First column of each solver-side storage (by id), and the column
    // count of the variables proper (auxiliary columns follow them).
    std::vector<std::int32_t> columnOffset;
    std::int32_t variableColumns = 0;
};

// Builds the input from the solve input's raw model and solver index;
// GraphFormUnsupported when the model has no such form.
LinearAlgebraInput buildLinearAlgebraInput(const SolveInput& input);

// The first part of the build: fills out.f (out.columnOffset laid out
// already) and returns the links (auxiliary column, source column) of the
// elements that more than one piece uses.
std::vector<std::pair<std::int32_t, std::int32_t>> collectObjectiveFunctions(const SolveInput& input,
                                                                             LinearAlgebraInput& out);

// Element (0, 0) of a value.
double scalarValue(const Value& v);

}  // namespace kp
