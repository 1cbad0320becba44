#include "CAS/Linear.h"

namespace kp {

bool Linear::isSingleBareVariable() const {
    // A NaN constant is not 0 and fails here.
    if (!(constant == 0.0) || terms.size() != 1) return false;
    const LinTerm& t = terms.front();
    return t.hasVar() && t.isPlainProduct() && t.left == nullptr;
}

}  // namespace kp
