// Large arrays that are written once right after they are made.
//
// The first write to a fresh page of memory is a page fault, and on some
// machines (virtual ones above all) a fault per small 4 KB page costs far
// more than the write itself: reading a sparse constant of millions of
// entries into new index and value arrays then costs mostly faults.  Asking
// the kernel for huge pages over the untouched array takes one fault per
// 2 MB instead.  On Linux only; elsewhere, for small arrays, or where the
// kernel declines, nothing changes.  The contents of an array never depend
// on any of this.
#pragma once

#include <cstddef>
#include <vector>

namespace kp {

// Arrays from this size on ask for huge pages before their first write.
constexpr std::size_t kHugePageArrayBytes = std::size_t{4} << 20;

// Asks for huge pages over the whole 2 MB pages inside [data, data + bytes)
// when bytes is at least kHugePageArrayBytes.  Call it before the first
// write: pages already written keep their size.  Only the addresses are
// used, never the bytes (GCC's access attribute says so: GCC 12 would take
// the unwritten block of a fresh malloc passed here as read, a false
// -Wmaybe-uninitialized).
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((access(none, 1)))
#endif
void preferHugePages(const void* data, std::size_t bytes);

// Room for n elements; new room (capacity below n) asks for huge pages
// before anything is written to it.  Elements already held are moved to the
// new room first, so call it on an empty vector where it matters.
template <class T, class A>
void reserveFresh(std::vector<T, A>& v, std::size_t n) {
    if (v.capacity() >= n) return;
    v.reserve(n);
    preferHugePages(v.data(), v.capacity() * sizeof(T));
}

// v holds n copies of value, written into room made as reserveFresh makes it.
template <class T, class A>
void assignFresh(std::vector<T, A>& v, std::size_t n, const T& value) {
    v.clear();
    reserveFresh(v, n);
    v.assign(n, value);
}

// v grows to n elements (new ones value-initialised) in room made as
// reserveFresh makes it.
template <class T, class A>
void resizeFresh(std::vector<T, A>& v, std::size_t n) {
    reserveFresh(v, n);
    v.resize(n);
}

}  // namespace kp
