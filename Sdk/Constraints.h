// Constraints, objective and sense of a model, and the listing of the
// entities the problem reaches.
//
// A constraint relates two operands by a ConstrSense (0..4); a side whose
// shape has no dimensions fits any other side, otherwise both sides need the
// same extents.  The objective is an expression with one element.  Every
// change of the constraint list, the objective or the sense clears the
// model's cached solution, so the solve attributes always describe the
// current problem.
#pragma once

#include <cstdint>

#include "Sdk/ApiModel.h"

// Removes the constraints at the listed positions (repeats count once); the
// others keep their order.  Positions must be valid (checked by the caller).
void removeConstraintPositions(ApiModel* model, const int32_t* positions, int32_t count);
