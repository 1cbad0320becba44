// The optimize export and the steps that prepare a solve.
//
// zorv_optimize checks every binding of the problem context against its
// parameter (nothing changes when one fails), makes a private copy of the
// model, lays out the solution slots of the caller's model, binds the
// parameters on the copy (their values become constants) and folds the
// constant parts of the objective and the constraint sides, then hands the
// copy to the solve path (runOptimize).  Constants made by binding and
// folding go into the copy, so the caller's tables do not grow.
//
// A call that fails leaves no variable values behind: when binding or
// folding fails nothing was solved and no solution is cached; when the solve
// path reports an error its record (status, iterations, times) stays
// readable, but no variable keeps a slot, so the variable values and the
// objective value read 25 NO_SOLUTION instead of zeros that look solved.
#pragma once

#include <cstdint>
#include <string>

#include "Sdk/ApiModel.h"
#include "Sdk/ProblemCtx.h"

// Checks each binding in order: 11 PARAM_NOT_FOUND for an unknown name; 18
// SHAPE_MISMATCHED for a dense binding whose count is not the parameter's
// element count, or a sparse one with more entries than elements or an index
// outside 0 .. numel-1; 19 ATTR_NOT_MET when the values lack an attribute
// the parameter declares.  Changes nothing.  On a refusal `reason`, when
// given, receives a text naming the parameter and what is wrong with it.
ApiErrorCode checkBindings(const ApiModel* model, const ProblemCtx& context, std::string* reason = nullptr);

// Clears the cached solution and lays out one zero-filled slot per variable
// the objective and the constraints reach (increasing index), recording
// each variable's slot (or -1) in varSlot.  Without such a variable no slot
// is made (and no solution is cached).
void prepareSolutionSlots(ApiModel* model);

// Takes every variable off its slot and empties the slots, keeping the rest
// of the cached record (status, iterations, times).
void dropSolutionValues(ApiModel* model);

// On the working copy: stores each binding's values as a constant of its
// parameter's shape (the first binding of a parameter is the one used),
// replaces bound parameters in every operand row and constraint side (29
// UNBOUNDED_PARAM for a constraint side naming an unbound parameter), folds
// the objective (1 when it folds away to a constant) and then each
// constraint side, writing the folded sides back.  The first failing code
// stops it, with a text naming the parameter, constraint or objective in
// `reason` when given.
ApiErrorCode bindParameters(ApiModel* copy, const ProblemCtx& context, std::string* reason = nullptr);
