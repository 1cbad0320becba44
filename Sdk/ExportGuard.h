// Helpers shared by the export functions: the guard that keeps exceptions
// from crossing the C interface, and the check of a caller's shape.
#pragma once

#include <cstdint>

#include "Sdk/ApiTypes.h"

// Runs body and returns its code; any exception escaping it (an allocation
// failure, an internal error) becomes INTERNAL_ERROR.
template <class F>
int32_t guarded(F&& body) {
    try {
        return body();
    } catch (...) {
        return INTERNAL_ERROR;
    }
}

// A shape handed in by a caller as (ndim, dims): NEGATIVE_SIZE for a
// negative ndim or extent, INTERNAL_ERROR for a missing extent array or an
// element count beyond int64, OKAY otherwise.
ApiErrorCode checkCallerShape(int32_t ndim, const int32_t* dims);
