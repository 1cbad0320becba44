// The BLAS thread rule of the linear-system solvers: see runtime/BlasThreads.h.
#pragma once

#include "runtime/BlasThreads.h"

namespace QP {

using BlasCallScope = blas::BlasScope;

}  // namespace QP
