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
// [f1 M1 f2 M2 ...], as vstackMatrices with factors below.
MatrixPtr hstackMatrices(const std::vector<MatrixPtr>& list, const std::vector<double>& factors);
// [M1; M2; ...]: every matrix must have the first one's column count.
MatrixPtr vstackMatrices(const std::vector<MatrixPtr>& list);
// [f1 M1; f2 M2; ...]: the stack of the blocks scaled by their factors, the
// matrix vstackMatrices gives for scaled copies (clone, then scale), without
// copying coordinate or compressed-column blocks.  One factor per matrix,
// else kp::DimConsistentException.
MatrixPtr vstackMatrices(const std::vector<MatrixPtr>& list, const std::vector<double>& factors);

}  // namespace trelm
