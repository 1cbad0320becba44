#include "Model/ZORV/QP/CouplingEntries.h"

namespace QP {

bool readsDenseInPlace(const trelm::Matrix& E) { return dynamic_cast<const trelm::DenseData*>(&E) != nullptr; }

}  // namespace QP
