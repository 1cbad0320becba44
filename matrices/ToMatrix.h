// Conversion of any constant value into a concrete matrix.
//
// toMatrix copies a matrix and converts everything else; evalAsMatrix
// simplifies first and shares a matrix it finds.  A conversion reads every
// element once and picks the cheapest class: scaled identity, diagonal,
// zero, sparse below 5 % density, dense otherwise.  Every caller of the
// library asks for double precision; the float variants exist for the
// single-precision solver path.
#pragma once

#include "matrices/Matrix.h"

namespace trelm {

// Null for null; a clone of a matrix; else the conversion in the precision
// asked, grown to v's shape.
MatrixPtr toMatrix(const kp::ValuePtr& v, bool wantDouble);
// The simplified v itself when it is a matrix (shared, not copied), else
// toMatrix of it.
MatrixPtr evalAsMatrix(const kp::ValuePtr& v, bool wantDouble);
// Conversions of a value that is not a matrix: a constant times a value is
// the operand's matrix scaled, a product the product of its operands'
// matrices, anything else the element-by-element conversion.
MatrixPtr valueToMatrixDouble(const kp::ValuePtr& v);
MatrixPtr valueToMatrixFloat(const kp::ValuePtr& v);
MatrixPtr constantToMatrixDouble(const kp::ValuePtr& v);
MatrixPtr constantToMatrixFloat(const kp::ValuePtr& v);
// No row of v holds two nonzeros (0 times anything is true at once).
bool valueAtMostOneNonzeroPerRow(const kp::ValuePtr& v);

}  // namespace trelm
