/*
 * Tests the runtime type, not the shape; null gives false.
 */
#include "CAS/Value.h"
#include "matrices/Matrix.h"

namespace kp {

bool isMatrixValue(const ValuePtr& v) {
    return v != nullptr && dynamic_cast<const trelm::Matrix*>(v.get()) != nullptr;
}

}  // namespace kp
