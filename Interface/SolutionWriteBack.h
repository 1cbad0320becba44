// Writing a solver result into the caller's solution record.
//
// The solver keeps the values of a variable by its storage block, each
// trailing 2-d matrix column by column; the exported interface hands them
// out per variable, row-major (the last dimension fastest).  A variable's
// slot in the record is its position among the snapshot's variables in
// increasing index, the same slots the optimize export lays out.
#pragma once

#include <unordered_map>
#include <vector>

#include "CAS/AST/reading/CModelSnapshot.h"

struct ApiSolution;

namespace kp {
class ASTProblem;
}

#include "Model/ZORV/KPSolution.h"

// The variables of a snapshot by storage key: the variable index of every
// storage block, and the indices in increasing order (position = slot).
struct SlotMap {
    explicit SlotMap(const kp::CModelSnapshot& snapshot);

    // The slot of the variable that owns the storage key, or -1 when no
    // variable of the snapshot does (an auxiliary block of the solver).
    int slotOfKey(kp::valueKey key) const;
    // The variable index of a slot.
    int indexOfSlot(int slot) const { return indices[static_cast<size_t>(slot)]; }

    std::unordered_map<kp::valueKey, int> indexOfKey;
    std::vector<int> indices;
};

// The snapshot's entry of variable `index`; raises std::out_of_range
// "invalid map<K, T> key" when there is none.
const kp::CEntity& variableEntry(const kp::CModelSnapshot& snapshot, int index);

// Keeps the record's arrays when there are as many as indices and none is
// empty; otherwise replaces them by one zero-filled array per index, of the
// element count of that variable's dims (1 for no dims or no entry).
void prepareSolutionArrays(ApiSolution* solution, const kp::CModelSnapshot& snapshot,
                           const std::vector<int>& indices);

// Copies the values of one variable from storage layout to row-major:
// fewer than two dims unchanged; otherwise every trailing d[n-2] x d[n-1]
// block is transposed from column-major, blocks kept in order.  Raises
// std::length_error when either side holds fewer doubles than the dims ask.
void copyToRowMajor(std::vector<double>& destination, const std::vector<double>& source, const kp::CEntity& entry);

// The run's held closing summary (KPSolution::heldSummary) into the record,
// as the printer optimize calls once the values are back; none clears it.
void holdSummary(const kp::KPSolution& result, ApiSolution* solution);

// The solver's result into the record: status, solver time, iterations,
// objective, primal gap, dual objective and dual gap always, the held
// summary (holdSummary); the values only
// for a status that comes with a solution (isSolutionUsable), each block of
// the solution going to its variable's array (arrays laid out anew when
// they do not match), a one-element block to element 0.  Blocks of no
// snapshot variable are skipped; arrays the solution does not name keep
// their contents.
void writeSolution(const kp::KPSolution& result, const kp::CModelSnapshot& snapshot, ApiSolution* solution);

// Moves every value of the record into the bounds the problem holds for
// its element (the attributes, and the constraints and single-entry rows
// the passes took as bounds of the variable): a side at or beyond 1e30 is
// no bound, a NaN stays.  The solver's two split copies of a variable meet
// only at convergence, and the copy handed out need not be the one that
// carries the bounds; the caller reads a point that keeps them, and
// "objval", evaluated at the values read back, is its objective.
void keepDeclaredBounds(const kp::ASTProblem& problem, const kp::CModelSnapshot& snapshot, ApiSolution* solution);
