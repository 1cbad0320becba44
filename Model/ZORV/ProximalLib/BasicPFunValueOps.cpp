// Value and per-element-step operators of kp::BasicPFun.  Not provided yet:
// the factories hand out empty callables, which the interface allows for a
// configuration a class does not support (calling one raises
// std::bad_function_call).
#include "Model/ZORV/ProximalLib/BasicPFun.h"

namespace kp {

ValueOp BasicPFun::valueOp() { return {}; }
ValueOpF BasicPFun::valueOpF() { return {}; }
BatchProxOp BasicPFun::batchProxOp() { return {}; }
BatchProxOpF BasicPFun::batchProxOpF() { return {}; }

}  // namespace kp
