// kp::ProjectionToSM: the indicator of the positive semi-definite cone
// (psd true) or of the negative semi-definite cone (psd false) of square
// symmetric matrices.  The weight is 1 and no operator reads it.
//
// Value: 0 when every eigenvalue of the matrix whose lower triangle is that
// of x is >= -1e-10 (psd) or <= 1e-10 (nsd), +infinity otherwise (also when
// an eigenvalue is not a number).
//
// Proximal operator (the step is not used): x is made symmetric first, by
// mirroring its lower triangle when the variable's storage is symmetric
// (Var::isSymmetric when the operator is handed out) and by averaging each
// pair otherwise; then the eigenvalues of the wrong sign are set to zero.
//
// The variable must be square: on any other shape the value is +infinity and
// the proximal operator throws std::invalid_argument without touching x.
#pragma once

#include "Model/ZORV/ProximalLib/ProximalFunction.h"

namespace kp {

class ProjectionToSM : public ProximalFunction, public ProximalFunctionHelperMixin<ProjectionToSM> {
public:
    ProjectionToSM(bool psd, Var x);
    ProjectionToSM(const ProjectionToSM& other) = default;
    ~ProjectionToSM() override;

    std::shared_ptr<ProximalFunction> clone() const override;
    // "ProjectionToPD" or "ProjectionToND".
    std::string name() const override;
    void collectParams(std::set<ValuePtr>& params) const override;
    ProxOp proxOp() override;
    ValueOp valueOp() override;
    ProxOpF proxOpF() override;
    ValueOpF valueOpF() override;
    // "PSD(<variable>)" or "NSD(<variable>)".
    std::ostream& print(std::ostream& os, const DumpOptions* mode) const override;

    bool psd = true;
};

}  // namespace kp
