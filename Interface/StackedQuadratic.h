// The quadratic function of an accumulator, assembled straight from the
// coefficient tables of its forms.
//
// Every product factor * (f g + h) is read element by element: element j of
// f and of g as lists of (storage element, coefficient) plus a constant.
// Each pair of entries gives one quadratic coefficient, each entry times the
// other side's constant one linear coefficient.  The used elements of every
// storage, storages in key order and elements increasing, are the stacked
// vector z; Q and q follow 0.5 z'Qz + q'z = the accumulator's value minus
// its constant, with Q symmetric (an off-diagonal product v z_a z_b puts v
// at (a, b) and at (b, a), a square v z_a^2 puts 2v on the diagonal), the
// convention of the quadratic terms' export.  No intermediate quadratic
// term or variable is made per element, so the cost is that of the entries.
#pragma once

#include "Interface/LinearQuadPieces.h"

namespace kp {

// scale * acc as one kp::QuadPFun over the stacked vector and a constant;
// identity pieces (linearToPieces) when no quadratic coefficient is left.
// Forms of a product whose element counts differ raise
// kp::DimConsistentException.
ConversionResult assembleStackedQuadratic(double scale, const ProductAccumulator& acc);

}  // namespace kp
