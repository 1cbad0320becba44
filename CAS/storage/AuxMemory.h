// The auxiliary storage block that covers a list of variables.
#pragma once

#include <vector>

#include "CAS/Memory.h"
#include "CAS/storage/Var.h"

namespace kp {

// A new block of as many elements as the variables hold together (logical
// rows x cols of each view; an empty variable counts 0), named "aux_x"
// followed by the id counter plus 1 as read before the block takes its id,
// so the number in the name is one above the block's id part.  Type code 5
// for one element, 6 otherwise.
Memory makeAuxMemory(const std::vector<Var>& vars);

}  // namespace kp
