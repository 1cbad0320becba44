// Reading the cached solution of the last solve: solve attributes, the
// objective value and the values of variables.
//
// The objective value is recomputed from the model where it can be: the
// objective is folded with every variable replaced by its solution values,
// and that value, the objective of the point the caller reads, is the
// answer whenever it is finite (the solver's own figure may be of its split
// copies of the variables, which differ until the run converges).  The
// dual objective is moved by the same amount, so the gap between the two is
// the solver's.  The folds work on a scratch copy of the store: reading the
// value changes nothing in the model, however often it is read.  After a
// solve that ended in an error (no variable keeps a slot) the objective
// value is 25 NO_SOLUTION.
#pragma once

#include <cstdint>
#include <vector>

#include "Sdk/ApiModel.h"

// The single value of a constant operand: kind D of one element (no
// dimensions, or extents multiplying to 1; else 18), kind S likewise (the
// sum of its stored values, 0 without entries); 1 for any other kind.
ApiErrorCode constantValue(const ApiModel* model, int32_t ref, int32_t kind, double& value);

// The "objval" attribute of a model with a cached solution.
double objectiveValue(const ApiModel* model);

// The names the attribute exports accept (compared without regard to
// case): zorv_get_int_attr takes the first list, zorv_get_double_attr the
// second, and any other name gives 26 INVALID_ATTR.
const std::vector<const char*>& intAttributeNames();
const std::vector<const char*>& doubleAttributeNames();
