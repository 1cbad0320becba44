// The tolerance the kernels compare against (the process-wide tensorEpsilon).
#pragma once

namespace kernels {
double kernelEpsilon();
}
