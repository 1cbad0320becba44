// kp::ZORVObjLAModel: the linear-algebra form of a model, for the
// graph-form (scalar proximal) solver.
//
//     minimize  sum_i f_i((Q^T x)_i) + sum_j g_j((P^T z)_j) + offset
//     subject to  A x + B z = w,   l <= C x + D z <= u
//
// over two variable vectors x and z; every f_i and g_j is a scalar
// proximal function.  A, C, Q act on x and B, D, P on z.  The pre-solvers
// (LAPresolvers.h) rewrite the model in place into the graph form y = A x
// with one function per row (f) and per column (g).
//
// A missing upper bound is +infinity and a missing lower bound -1e30;
// values at or beyond +-1e30 count as no bound.  w, l and u borrow their
// arrays from the LinearAlgebraInput the model was built from, which must
// outlive the model.
#pragma once

#include <iosfwd>
#include <vector>

#include "Model/ZORV/Model.h"
#include "Model/ZORV/ProximalLib/ProximalFunction.h"
#include "Model/ZORV/bipartite/BlockMatrix.h"
#include "Model/ZORV/graphform/SegmentedVector.h"

namespace kp {

struct LinearAlgebraInput;

struct ZORVObjLAModel : public Model {
    // Every grid a 1 x 1 grid of one empty matrix, no vectors or functions.
    ZORVObjLAModel();
    // Shares the input's matrices and functions and borrows its vectors.
    explicit ZORVObjLAModel(const LinearAlgebraInput& input);
    ZORVObjLAModel(ZORVObjLAModel&& other) noexcept = default;
    ZORVObjLAModel& operator=(ZORVObjLAModel&& other) noexcept = default;
    ~ZORVObjLAModel() override;
    void swap(ZORVObjLAModel& other) noexcept;

    // f_i=..., g_j=..., then the grids and vectors in the order A, B, w, l,
    // C, D, u, Q, P, each after its name and a colon.
    std::ostream& dump(std::ostream& os, const DumpOptions* mode) const override;
    int isMaximize() const override { return 0; }
    double objectiveScale() const override { return 1.0; }
    double objectiveOffset() const override { return offset; }
    // max(cols of B, D, P) + max(cols of A, C, Q).
    std::int64_t numVariables() const override;
    // max(rows A + rows C, rows B + rows D).
    std::int64_t numConstraints() const override;
    bool keepForReport() const override { return false; }
    bool isComputable() const override { return true; }

    BlockMatrix A, B, C, D, Q, P;
    SegmentedVector w, l, u;
    std::vector<ProximalFunctionPtr> f, g;
    double offset = 0.0;
};

}  // namespace kp
