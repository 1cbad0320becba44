// Text form of kp::BasicPFun: for now the kind's name applied to the
// variable, "abs(x@[3*1])".
#include <ostream>

#include "Model/ZORV/ProximalLib/BasicPFun.h"

namespace kp {

std::ostream& BasicPFun::print(std::ostream& os, const DumpOptions* mode) const {
    os << name() << "(";
    if (!vars.empty()) vars.front().dump(os, mode);
    return os << ")";
}

}  // namespace kp
