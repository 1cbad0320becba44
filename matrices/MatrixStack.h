// Placing matrices side by side and one above the other.
//
// Operands are read only through toCSC / appendTriplets; the result class is
// chosen by the builders (MatrixBuild.h).  An empty list gives an empty
// pointer; operands without a stored element give a zero matrix.
#pragma once

#include <vector>

#include "matrices/Matrix.h"

namespace trelm {

// [M1 M2 ...]: every matrix must have the first one's row count.
MatrixPtr hstackMatrices(const std::vector<MatrixPtr>& list);
// [M1; M2; ...]: every matrix must have the first one's column count.
MatrixPtr vstackMatrices(const std::vector<MatrixPtr>& list);

}  // namespace trelm
