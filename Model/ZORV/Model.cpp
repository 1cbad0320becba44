/*
 * Gives derived models a neutral objective scale of 1.0 unless they override it.
 */
#include "Model/ZORV/Model.h"

namespace kp {

Model::~Model() = default;

double Model::objectiveScale() const { return 1.0; }

}  // namespace kp
