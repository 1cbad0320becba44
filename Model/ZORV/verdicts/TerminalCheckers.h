// The stop rules of kp::ZORV and their debug output.
//
// A rule answers 0 to let the loop go on, else the status to stop with.
// The defaults, in the order they are consulted: "unboundedDetect" (100),
// "optCheck" (99), "infeasibleDetect" (95).
//
// When "infeasibleDetect" fires it writes "[DEBUG] " lines to standard
// output whatever the verbosity.  ZORV_DEBUG_INFEASIBLE_TRAP adds a line
// and nothing else (the library never raises a signal in its host);
// ZORV_EXIT_ON_INFEASIBLE makes the process exit with code 88 after the
// lines, for debugging sessions that want the run to end there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace kp {

class ZORV;

class TerminalChecker {
public:
    explicit TerminalChecker(std::int32_t priority) : priority(priority) {}
    virtual ~TerminalChecker() = default;
    virtual std::string name() const = 0;
    virtual std::int32_t check(const ZORV& solver) = 0;

    std::int32_t priority;
};

class TerminalCheckerFun : public TerminalChecker {
public:
    using Rule = std::function<std::int32_t(const ZORV&)>;
    TerminalCheckerFun(std::int32_t priority, std::string name, Rule rule);
    std::string name() const override;
    // Calls the rule; an empty rule raises std::bad_function_call.
    std::int32_t check(const ZORV& solver) override;

    std::string ruleName;
    Rule rule;
};

std::vector<std::unique_ptr<TerminalChecker>> defaultTerminalCheckers();

// The rules themselves.
std::int32_t optCheck(const ZORV& solver);
std::int32_t unboundedDetect(const ZORV& solver);
std::int32_t infeasibleDetect(const ZORV& solver);

// Debug lines of a firing rule, written to `out` (standard output in the
// rules).  dumpInfeasibleDebug adds the tolerances and the recent residual
// range, then exits with 88 when ZORV_EXIT_ON_INFEASIBLE is set.
void dumpTriggerDebug(const std::string& rule, const ZORV& solver, std::ostream& out);
void dumpInfeasibleDebug(const std::string& rule, const ZORV& solver, std::ostream& out);

}  // namespace kp
