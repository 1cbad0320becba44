#include "Interface/ObjectiveConversion.h"

#include <stdexcept>

namespace kp {

// Placeholders until the objective walk lands.
ConversionResult convertObjective(double scale, const ENode* node, RawModel& model, ProductAccumulator& acc,
                                  int& nextVarId) {
    throw std::logic_error("convertObjective: not available");
}

ConversionResult convertElementSum(double scale, const ENode* sumNode, RawModel& model, ProductAccumulator& acc,
                                   int& nextVarId) {
    throw std::logic_error("convertElementSum: not available");
}

}  // namespace kp
