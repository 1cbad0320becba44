// Simplification of value trees and their structural equality.
//
// simplifyValue folds constant scalars, nested constant factors, double
// transposes, tilings to the same shape, additions of zero, products with
// zero or one, and transposes of structured constant matrices.  It works in
// place: the operands of every operator node it passes are replaced by their
// simplified forms (UnitaryOp::setChild, BinaryOp::setLeft / setRight), also
// inside trees other owners share.  A replacement must keep the operand's
// shape; the rules that turn a product of zero into a 1 x 1 zero change it,
// so such a product below another node makes the parent's replacement raise
// kp::DimConsistentException (operands replaced before stay replaced).
#pragma once

#include "CAS/Value.h"

namespace kp {

// An equivalent, smaller value: v itself, an operand found inside it, or a
// new value.  An empty pointer comes back empty.
ValuePtr simplifyValue(ValuePtr v);

// Structural equality: same object or same key; else equal depth, leaf count
// and shape, then leaves by leafEquals, 1 x 1 constants and values of fewer
// than 10 elements element by element, larger nodes operand by operand.  An
// empty pointer on either side is never equal.
bool valueEquals(const ValuePtr& a, const ValuePtr& b);

}  // namespace kp
