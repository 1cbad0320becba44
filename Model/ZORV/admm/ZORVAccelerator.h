// Iterate extrapolators of kp::ZORV, consulted at every bookkeeping step
// after the residuals are computed.
//
// kp::PrimalContinueOK, carried by every kp::ZORV: while the primal
// objective keeps falling and both residuals stay small it pushes the
// iterate further along its last change, with a growing factor (1.8, 4.5,
// 11.25, then 20).  Any failing test starts it over.  It never acts on a
// model holding a piece of implicit domain other than variable bounds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kp {

class ZORV;

class ZORVAccelerator {
public:
    virtual ~ZORVAccelerator() = default;
    virtual std::string name() const = 0;
    virtual bool shouldApply(ZORV& solver) = 0;
    virtual void apply(ZORV& solver) = 0;
};

class PrimalContinueOK : public ZORVAccelerator {
public:
    std::string name() const override { return "PrimalContinueOK"; }
    bool shouldApply(ZORV& solver) override;
    void apply(ZORV& solver) override;
    // okCount 0, factor 1.8, okLimit 7, saved iterate dropped.
    void reset();

    std::int32_t okCount = 0;
    std::int32_t okLimit = 7;
    double lastObjective = 0.0;
    double factor = 1.8;
    std::vector<double> prevX;
    std::vector<double> prevZ;
    std::int32_t modelState = -1;  // -1 undecided, 0 allowed, 1 disabled

private:
    bool modelAllowed(const ZORV& solver);
    bool iterateIsSteady(const ZORV& solver);
};

}  // namespace kp
