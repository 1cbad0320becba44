// The one allocation scheme of tensor arrays: std::malloc / std::realloc /
// std::free, with counts checked so a size never wraps.  Throws
// std::bad_alloc when a block cannot be had.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>

#include "runtime/FreshArrays.h"

namespace tensor_alloc {

template <class T>
T* allocArray(uint64_t count) {
    // A block of at least one element, so "present" never means a null pointer.
    const uint64_t n = count ? count : 1;
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void* p = std::malloc(static_cast<size_t>(n) * sizeof(T));
    if (!p) throw std::bad_alloc();
    // The block is not written yet: a large one can still take huge pages.
    kp::preferHugePages(p, static_cast<size_t>(n) * sizeof(T));
    return static_cast<T*>(p);
}

template <class T>
T* reallocArray(T* old, uint64_t count) {
    const uint64_t n = count ? count : 1;
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void* p = std::realloc(old, static_cast<size_t>(n) * sizeof(T));
    if (!p) throw std::bad_alloc();  // the old block stays valid
    return static_cast<T*>(p);
}

inline void freeArray(void* p) { std::free(p); }

}  // namespace tensor_alloc
