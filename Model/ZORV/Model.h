// kp::Model: what every solver-side model answers, whatever its storage.
//
// The raw model, the linear-algebra model and the dense models of the
// graph-form solver all derive from it; the solver base holds its model
// through this interface only.  The operations come in a fixed order after
// the destructor: the text form (DumpAble::dump, the print options passed on
// unchanged to pieces and constraints), then the objective's sense, scale and
// offset, the sizes, whether a run keeps a copy for its summary, and whether
// the model can be solved as it stands.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "CAS/DumpAble.h"

namespace kp {

class Model : public DumpAble {
public:
    ~Model() override;

    std::ostream& dump(std::ostream& os, const DumpOptions* mode) const override = 0;
    // Non-zero when the objective is to be maximised.
    virtual int isMaximize() const = 0;
    // Factor applied to reported objective values; 1.0 for a model without a
    // scale of its own.
    virtual double objectiveScale() const;
    // The constant part of the objective.
    virtual double objectiveOffset() const = 0;
    // Number of variables as the model counts them.
    virtual std::int64_t numVariables() const = 0;
    virtual std::int64_t numConstraints() const = 0;
    // Whether the run wrapper keeps a copy of the model to report the
    // constraint residual in its summary.
    virtual bool keepForReport() const = 0;
    // Whether the model can be solved in its present form.
    virtual bool isComputable() const = 0;

protected:
    Model() = default;
    Model(const Model&) = default;
    Model& operator=(const Model&) = default;
};

}  // namespace kp
