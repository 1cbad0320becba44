/*
 * Finds the largest storage id a model uses and removes from a solution the values stored under
 * larger ids, which lets a caller take the limit first and trim later results to it.
 */
#include "Model/ZORV/StepVarIds.h"

#include <set>
#include <unordered_map>

#include "CAS/Memory.h"
#include "CAS/Var.h"
#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/RawModel.h"

namespace kp {

namespace {

template <class Map>
void eraseAbove(Map& values, std::uint64_t maxId) {
    for (auto it = values.begin(); it != values.end();) {
        // An id equal to the limit stays. Erasing invalidates the iterator, so the walk goes on
        // from the one erase() returns.
        if (it->first.idPart() > maxId)
            it = values.erase(it);
        else
            ++it;
    }
}

}  // namespace

std::uint64_t largestVarId(const RawModel& model) {
    std::set<Memory> blocks = model.memorySet();
    // The default block stands for "no storage"; its key holds no real id.
    blocks.erase(defaultMemory());
    return maxIDValue(blocks);
}

void eraseValuesAbove(KPSolution& solution, std::uint64_t maxId) {
    eraseAbove(solution.scalarValues, maxId);
    eraseAbove(solution.vectorValues, maxId);
    eraseAbove(solution.auxValues, maxId);
}

}  // namespace kp
