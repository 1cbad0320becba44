/*
 * Writes the outcome of a solve into the caller's solution record and then pulls the written
 * values back inside the variables' bounds. The snapshot's storage keys lead to variable indices,
 * and the rank of an index in ascending order is the slot of its array. Solver values lie
 * column-major in storage and are transposed on the way into the row-major slots.
 * keepDeclaredBounds works on slots that are already filled, so it has to come after
 * writeSolution.
 */
#include "Interface/SolutionWriteBack.h"

#include <algorithm>
#include <iostream>
#include <numeric>
#include <stdexcept>

#include "CAS/AST/ASTProblem.h"
#include "CAS/AST/CModelHelper.h"
#include "CAS/storage/SliceIndices.h"
#include "Model/ZORV/SolveSummary.h"
#include "Sdk/ApiModel.h"
#include "runtime/SolveLog.h"
#include "runtime/SolveStatus.h"

namespace {

// Column-major d0 x d1 block at `from` into row-major at `to`.
void transposeBlock(double* to, const double* from, size_t d0, size_t d1) {
    for (size_t i = 0; i < d0; ++i)
        for (size_t j = 0; j < d1; ++j) to[i * d1 + j] = from[i + j * d0];
}

size_t elementCount(const std::vector<int>& dims) { return static_cast<size_t>(kp::shapeSize(dims)); }

}  // namespace

// Sorting makes the slot order independent of the order in which the snapshot's map is walked, so
// two maps built from one snapshot agree on every slot.
SlotMap::SlotMap(const kp::CModelSnapshot& snapshot) {
    for (const auto& [index, storage] : snapshot.varMemories) {
        indexOfKey[storage.key] = index;
        indices.push_back(index);
    }
    std::sort(indices.begin(), indices.end());
}

// Returns -1 for a storage the snapshot doesn't know; callers skip such values. With indices {2,
// 5, 9}, a key of variable 5 gives slot 1.
int SlotMap::slotOfKey(kp::valueKey key) const {
    auto it = indexOfKey.find(key);
    if (it == indexOfKey.end()) return -1;
    auto pos = std::lower_bound(indices.begin(), indices.end(), it->second);
    return static_cast<int>(pos - indices.begin());
}

const kp::CEntity& variableEntry(const kp::CModelSnapshot& snapshot, int index) {
    auto it = snapshot.vars.find(index);
    // The wording callers have always seen for a missing key.
    if (it == snapshot.vars.end()) throw std::out_of_range("invalid map<K, T> key");
    return it->second;
}

void prepareSolutionArrays(ApiSolution* solution, const kp::CModelSnapshot& snapshot,
                           const std::vector<int>& indices) {
    const size_t n = indices.size();
    // Arrays of the right number, none of them empty, are reused with their contents. Their
    // lengths aren't compared with the dims here; copyToRowMajor throws if one is too short.
    if (solution->slots && solution->slots->size() == n &&
        std::none_of(solution->slots->begin(), solution->slots->end(),
                     [](const std::vector<double>& a) { return a.empty(); }))
        return;
    std::vector<std::vector<double>> arrays;
    arrays.reserve(n);
    for (int index : indices) {
        auto it = snapshot.vars.find(index);
        // An index without a variable entry still gets one element, so the later slots keep their
        // positions.
        const size_t count = it == snapshot.vars.end() ? 1 : elementCount(it->second.dims);
        arrays.emplace_back(count, 0.0);
    }
    solution->slots = std::move(arrays);
}

void copyToRowMajor(std::vector<double>& destination, const std::vector<double>& source, const kp::CEntity& entry) {
    const std::vector<int>& dims = entry.dims;
    const size_t total = elementCount(dims);
    if (destination.size() < total || source.size() < total)
        throw std::length_error("copyToRowMajor: fewer values than the variable's dims hold");
    if (dims.size() < 2) {
        std::copy_n(source.begin(), total, destination.begin());
        return;
    }
    // The last two dims form a matrix and the leading ones count blocks, which keep their order.
    // For dims {4, 2, 3} that is four blocks of 6; within each, element (0, 1) moves from offset 2
    // to offset 1.
    const size_t d0 = static_cast<size_t>(dims[dims.size() - 2]);
    const size_t d1 = static_cast<size_t>(dims[dims.size() - 1]);
    const size_t block = d0 * d1;
    for (size_t offset = 0; offset < total; offset += block)
        transposeBlock(destination.data() + offset, source.data() + offset, d0, d1);
}

void holdSummary(const kp::KPSolution& result, ApiSolution* solution) {
    // Cleared first, so a record used again can't print the summary of an earlier run.
    solution->printSummary = nullptr;
    if (!result.heldSummary) return;
    // The closure owns a copy of the summary and so outlives the result. An objective passed in
    // stays in that copy for later calls.
    solution->printSummary = [summary = *result.heldSummary](std::optional<double> objval) mutable {
        if (objval) summary.objective = *objval;
        kp::printSolveSummary(kp::logOut(), summary);
    };
}

void writeSolution(const kp::KPSolution& result, const kp::CModelSnapshot& snapshot, ApiSolution* solution) {
    solution->status = result.status;
    solution->solveSeconds = result.seconds;
    solution->iterations = result.iterations;
    solution->objectiveValue = result.primalObjective;
    solution->primalGap = result.primalGap;
    solution->dualObjectiveValue = result.dualObjective;
    solution->dualGap = result.dualGap;
    holdSummary(result, solution);
    // Status, times, objectives and gaps are reported for every outcome; without a usable point
    // the arrays stay untouched.
    if (!kp::isSolutionUsable(result.status)) return;

    const SlotMap slots(snapshot);
    prepareSolutionArrays(solution, snapshot, slots.indices);
    std::vector<std::vector<double>>& arrays = *solution->slots;
    for (const auto& [storage, values] : result.vectorValues) {
        const int slot = slots.slotOfKey(storage.key);
        if (slot < 0) continue;
        const kp::CEntity& entry = variableEntry(snapshot, slots.indexOfSlot(slot));
        copyToRowMajor(arrays[static_cast<size_t>(slot)], values, entry);
    }
    for (const auto& [storage, value] : result.scalarValues) {
        const int slot = slots.slotOfKey(storage.key);
        if (slot < 0) continue;
        std::vector<double>& array = arrays[static_cast<size_t>(slot)];
        // A scalar fills only the first element, and it is written after the vectors, so it wins
        // if a storage appears in both.
        if (!array.empty()) array[0] = value;
    }
}

namespace {

// The row-major position of every storage element of a variable of dims
// (the record's layout), by the conversion the problem's values take.
std::vector<size_t> rowMajorPositionsOf(const std::vector<int>& dims, size_t n) {
    // Sends the numbers 0 to n-1 through the conversion, so each storage element receives its own
    // row-major position. For dims {2, 3}, storage element 1 is (1, 0) and reads 3.
    std::vector<double> positions(n);
    std::iota(positions.begin(), positions.end(), 0.0);
    const std::vector<double> atStorage = kp::rowMajorToStorage(dims, positions);
    std::vector<size_t> out(n);
    for (size_t s = 0; s < n && s < atStorage.size(); ++s) out[s] = static_cast<size_t>(atStorage[s]);
    return out;
}

// A value moved onto a bound of 0 reads as +0, whatever the sign of the
// zero the bound was stored with.
double clampToBounds(double v, double lower, double upper) {
    // Adding 0.0 turns -0.0 into +0.0 and changes no other bound. The upper side is tested last,
    // so it decides if the two bounds cross.
    if (lower > -kp::kInfiniteBound && v < lower) v = lower + 0.0;
    if (upper < kp::kInfiniteBound && v > upper) v = upper + 0.0;
    return v;
}

}  // namespace

void keepDeclaredBounds(const kp::ASTProblem& problem, const kp::CModelSnapshot& snapshot, ApiSolution* solution) {
    if (solution == nullptr || !solution->slots) return;
    const SlotMap slots(snapshot);
    std::vector<std::vector<double>>& arrays = *solution->slots;
    // Stated bounds are applied after the variable bounds, to the same array, so they have the
    // last word where the two disagree.
    for (const auto* bounds : {&problem.varBounds, &problem.statedBounds})
        for (const auto& [storage, b] : *bounds) {
            const int slot = slots.slotOfKey(storage.key);
            if (slot < 0 || static_cast<size_t>(slot) >= arrays.size()) continue;
            std::vector<double>& array = arrays[static_cast<size_t>(slot)];
            const auto entry = snapshot.vars.find(slots.indexOfSlot(slot));
            const std::vector<int> dims = entry == snapshot.vars.end() ? std::vector<int>{} : entry->second.dims;
            // Bounds are indexed by storage element but the array is row-major, hence the
            // translation before clamping.
            const std::vector<size_t> at = rowMajorPositionsOf(dims, b.count());
            for (size_t i = 0; i < b.count(); ++i)
                if (at[i] < array.size()) array[at[i]] = clampToBounds(array[at[i]], b.lower[i], b.upper[i]);
        }
}
