#include "CAS/AST/ENodeConverter.h"

#include "runtime/Exception.h"

namespace kp {

// Placeholder until the converters of the function kinds are built: no kind
// converts yet.
std::shared_ptr<ENodeConverterAble> makeENodeConverter(int kind) {
    (void)kind;
    ZORV_RAISE(CPythonGetError, "CAS/AST/ENodeConverter", 2086);
}

}  // namespace kp
