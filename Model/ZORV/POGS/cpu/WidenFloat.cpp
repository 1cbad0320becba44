/*
 * Widens floats front to back; an empty range returns dest unchanged.
 */
#include "Model/ZORV/POGS/cpu/WidenFloat.h"

namespace kp {

double* widenFloatToDouble(const float* first, const float* last, double* dest) {
    for (; first != last; ++first, ++dest) *dest = static_cast<double>(*first);
    return dest;
}

}  // namespace kp
