#include "tensor/kernels/KernelEpsilon.h"

namespace kernels {
// Stand-in until the tensor arithmetic with its tensorEpsilon is in place.
double kernelEpsilon() { return 2.220446049250313e-16; }
}
