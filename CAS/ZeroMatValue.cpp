/*
 * Allocates a zero matrix node and returns it as a ValuePtr.
 */
#include "CAS/ScalarValue.h"
#include "matrices/ZeroMat.h"

namespace kp {

ValuePtr makeZeroMat(int rows, int cols) { return std::make_shared<trelm::ZeroMat>(rows, cols); }

}  // namespace kp
