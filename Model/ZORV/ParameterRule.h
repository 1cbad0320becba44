// kp::ParameterRule: one adaptive rule for a solver parameter ("rho" or
// "alpha").  The solver keeps its strategies per parameter in descending
// priority and asks them, in order, for a new value between iterations.
#pragma once

#include <cstdint>
#include <string>

namespace kp {

class ZORV;

class ParameterRule {
public:
    ParameterRule(ZORV* solver, std::int32_t priority) : solver(solver), priority(priority) {}
    virtual ~ParameterRule() = default;

    // Also the key of the strategy's "ParameterStrategy" bool option.
    virtual std::string name() const = 0;
    // Whether the rule applies now (its switch and its condition).
    virtual bool isActive() = 0;
    // The value to use when active: the proposal, clamped by the family.
    virtual double newValue() = 0;
    virtual bool condition() = 0;
    virtual double proposedValue() = 0;

    ZORV* solver;  // not owned
    std::int32_t priority;
};

}  // namespace kp
