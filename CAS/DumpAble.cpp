#include "CAS/DumpAble.h"

namespace kp {

DumpAble::~DumpAble() = default;

}  // namespace kp
