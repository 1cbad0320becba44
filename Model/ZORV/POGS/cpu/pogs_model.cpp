/*
 * Ties a dense matrix to its projector and answers the model interface with constants, except for
 * the sizes, which are read from the matrix.
 */
#include "Model/ZORV/POGS/cpu/pogs_model.h"

#include <ostream>

#include "Model/ZORV/ProximalLib/BasicPFun.h"

namespace pogs {

// The projector receives the member, not the argument, so matrix must stay declared before
// projector to be constructed first.
template <class M, class P>
POGSModel<M, P>::POGSModel(const M& a) : matrix(a), projector(matrix) {}

template <class M, class P>
POGSModel<M, P>::~POGSModel() = default;

template <class M, class P>
std::ostream& POGSModel<M, P>::dump(std::ostream& os, const kp::DumpOptions*) const {
    return os;
}

template <class M, class P>
int POGSModel<M, P>::isMaximize() const {
    return 0;
}
template <class M, class P>
double POGSModel<M, P>::objectiveScale() const {
    return 1.0;
}
template <class M, class P>
double POGSModel<M, P>::objectiveOffset() const {
    return 0.0;
}
template <class M, class P>
std::int64_t POGSModel<M, P>::numVariables() const {
    return static_cast<std::int64_t>(matrix.Cols());
}
template <class M, class P>
std::int64_t POGSModel<M, P>::numConstraints() const {
    return static_cast<std::int64_t>(matrix.Rows());
}
template <class M, class P>
bool POGSModel<M, P>::keepForReport() const {
    // Agrees with copyModelForReport, which returns null for this type.
    return false;
}
template <class M, class P>
bool POGSModel<M, P>::isComputable() const {
    return true;
}

// The member definitions are visible in this file alone, so another scalar type needs its own
// instantiation here.
template struct POGSModel<MatrixDense<float>, ProjectorDirect<float, MatrixDense<float>>>;
template struct POGSModel<MatrixDense<double>, ProjectorDirect<double, MatrixDense<double>>>;

}  // namespace pogs
