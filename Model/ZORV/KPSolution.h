// kp::KPSolution: what a solve hands back to the model store.
//
// A plain value record: the solver base fills one, the run copies it into
// its report and the driver returns a copy.  The values of the variables
// are keyed by their storage (kp::Memory): one-element blocks in
// scalarValues, larger blocks in vectorValues in storage order.  The store
// reads the values only when isSolutionUsable(status) holds.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "CAS/Memory.h"

namespace kp {

struct SolveSummary;

class KPSolution {
public:
    KPSolution() = default;
    KPSolution(const KPSolution& other) = default;
    KPSolution& operator=(const KPSolution& other) = default;
    virtual ~KPSolution();

    // Back to the state of a new record: counters 0, maps and vectors
    // empty, the objective +inf, the second objective -inf, the rest +inf.
    virtual void reset();

    std::int32_t status = 0;
    std::int32_t iterations = 0;
    double seconds = 0.0;
    std::unordered_map<Memory, double> scalarValues;
    std::unordered_map<Memory, std::vector<double>> vectorValues;
    // A third map of the same form; copied and cleared with the record.
    std::unordered_map<Memory, double> auxValues;
    // The flat vectors of the scalar proximal (graph-form) solver.
    std::vector<double> xValues;
    std::vector<double> yValues;
    double primalObjective = std::numeric_limits<double>::infinity();
    // The decomposition solver keeps its augmented Lagrangian objective
    // here, its primal residual in primalGap and its dual residual in dualGap.
    double dualObjective = -std::numeric_limits<double>::infinity();
    double primalGap = std::numeric_limits<double>::infinity();
    double dualGap = std::numeric_limits<double>::infinity();
    double extraValue = std::numeric_limits<double>::infinity();
    // Why a run stopped without a point (SOLVE_EXCEPT_ERROR, SOLVE_NAN_FOUND):
    // the text of the failure; empty otherwise.
    std::string failure;
    // The closing summary of a run whose caller prints it once the values
    // are back (SolverParams::hold_summary); null when the run printed its
    // own or printed none.
    std::shared_ptr<const SolveSummary> heldSummary;
};

}  // namespace kp
