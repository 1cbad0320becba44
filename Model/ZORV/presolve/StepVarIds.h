// Storage ids for presolve steps that add variables of their own (slacks,
// copies): the largest id the model already uses, and the post-solve that
// forgets the values of every storage numbered above it.
#pragma once

#include <cstdint>

namespace kp {

class KPSolution;
class RawModel;

// The largest id part among the storages of the model's variables (a
// variable without a view, whose default block has no id, is passed over).
// A model without variables raises std::invalid_argument
// "maxIDValue: empty set".
std::uint64_t largestVarId(const RawModel& model);

// Erases every entry of the three value maps whose storage id part is
// greater than maxId.  New storages draw larger ids than every storage
// present before them, so this drops exactly what a step added.
void eraseValuesAbove(KPSolution& solution, std::uint64_t maxId);

}  // namespace kp
