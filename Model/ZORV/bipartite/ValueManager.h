// kp::ValueManager: how the block proximal operators of the bipartite-block
// solver reach the solver's vectors x, z, dz (the last change of z) and the
// scaled duals y, and its penalties.
//
// Blocks are numbered per side; block i of x starts at its offset in x (the
// same for z and dz), coupling c's rows start at its first row in y.  An
// operator writes only the entries of its own blocks.  Callers pass valid
// block and coupling numbers; only xMemory and zMemory accept numbers out of
// range (and answer the process-wide default memory).
#pragma once

#include <cstdint>

#include "CAS/Memory.h"

namespace kp {

class ValueManager {
  public:
    virtual ~ValueManager() = default;

    virtual int32_t xBlockSize(int32_t i) const = 0;
    virtual int32_t zBlockSize(int32_t i) const = 0;
    virtual double* xBlockData(int32_t i) = 0;
    virtual const double* xBlockData(int32_t i) const = 0;
    virtual double* zBlockData(int32_t i) = 0;
    virtual const double* zBlockData(int32_t i) const = 0;
    virtual double* zStepData(int32_t i) = 0;
    virtual const double* zStepData(int32_t i) const = 0;
    virtual double* dualData(int32_t c) = 0;
    virtual const double* dualData(int32_t c) const = 0;
    // The renumbered memory of a block (its id is the block number).
    virtual Memory xMemory(int32_t i) const = 0;
    virtual Memory zMemory(int32_t i) const = 0;
    virtual int32_t iteration() const = 0;
    virtual double penalty() const = 0;
    // 2 rho for a coupling of kind 1, rho for kind 2 (a coupling to a block
    // whose function is identically zero).
    virtual double constraintPenalty(int32_t c) const = 0;
    virtual double relaxationAlpha() const = 0;
};

}  // namespace kp
