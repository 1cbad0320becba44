// The precision and scratch plumbing shared by the total-variation proximal
// functions: a line solver `solve(y, lambda, out) -> bool` becomes a double
// and a float proximal operator that own their work vectors.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "Model/ZORV/POGS/cpu/WidenFloat.h"
#include "Model/ZORV/ProximalLib/ProximalFunction.h"

namespace kp::tvop {

// out starts as a copy of y so that a routine refusing its input leaves the
// point where it was; a solver reporting failure writes nothing back.
template <class Solve>
ProxOp makeProx(std::size_t n, double w, Solve solve) {
    return [n, w, solve = std::move(solve), work = std::vector<double>(n)](double t, double* x) mutable {
        if (n == 0) return;
        std::copy(x, x + n, work.begin());
        if (solve(x, t * w, work.data())) std::copy(work.begin(), work.end(), x);
    };
}

template <class Solve>
ProxOpF makeProxF(std::size_t n, double w, Solve solve) {
    return [n, w, solve = std::move(solve), work = std::vector<double>(n),
            workIn = std::vector<double>(n)](float t, float* x) mutable {
        if (n == 0) return;
        widenFloatToDouble(x, x + n, workIn.data());
        std::copy(workIn.begin(), workIn.end(), work.begin());
        if (!solve(workIn.data(), static_cast<double>(t) * w, work.data())) return;
        for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<float>(work[i]);
    };
}

}  // namespace kp::tvop
