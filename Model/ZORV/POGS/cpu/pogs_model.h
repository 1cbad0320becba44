// pogs::POGSModel: the model of the graph-form solver
//
//     minimize sum_i f_i(y_i) + sum_j g_j(x_j)  subject to  y = A x,
//
// with A dense (MatrixDense), its direct projector, and one scalar
// kp::BasicPFun per row (f) and per column (g) of A.  The model owns its
// matrix (which copies A at Init) and its function lists, so nothing it
// reads can go away while a solver works on it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "Matrix/matrix/matrix_dense.h"
#include "Model/ZORV/Model.h"
#include "Model/ZORV/POGS/cpu/projector/projector_direct_dense.h"

namespace kp {
class BasicPFun;
}

namespace pogs {

template <class M, class P>
struct POGSModel : public kp::Model {
    explicit POGSModel(const M& a);
    // Destroys the projector, then the matrix.
    ~POGSModel() override;

    std::ostream& dump(std::ostream& os, const kp::DumpOptions* mode) const override;
    int isMaximize() const override;
    double objectiveScale() const override;
    double objectiveOffset() const override;
    // Columns of A.
    std::int64_t numVariables() const override;
    // Rows of A.
    std::int64_t numConstraints() const override;
    bool keepForReport() const override;
    bool isComputable() const override;

    M matrix;
    P projector;
    std::vector<std::shared_ptr<kp::BasicPFun>> rowFunctions;
    std::vector<std::shared_ptr<kp::BasicPFun>> colFunctions;
};

template <class T>
using DenseModel = POGSModel<MatrixDense<T>, ProjectorDirect<T, MatrixDense<T>>>;

extern template struct POGSModel<MatrixDense<float>, ProjectorDirect<float, MatrixDense<float>>>;
extern template struct POGSModel<MatrixDense<double>, ProjectorDirect<double, MatrixDense<double>>>;

}  // namespace pogs
