// The walk of an objective tree into proximal functions, a constant and the
// linear and quadratic parts gathered in an accumulator.
#pragma once

#include "CAS/AST/ENodeConverter.h"
#include "Interface/LinearQuadPieces.h"

namespace kp {

class ENode;
class RawModel;

// scale * node: scales pass down through parentheses, negations, sums,
// differences and constant factors to the nodes convertNode takes.
ConversionResult convertObjective(double scale, const ENode* node, RawModel& model, ProductAccumulator& acc,
                                  int& nextVarId);

// scale * the element sum of sumNode's argument, window by window.
ConversionResult convertElementSum(double scale, const ENode* sumNode, RawModel& model, ProductAccumulator& acc,
                                   int& nextVarId);

}  // namespace kp
