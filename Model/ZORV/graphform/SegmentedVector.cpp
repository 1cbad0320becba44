/*
 * Describes a vector as a list of runs and answers questions about its size and elements by
 * walking that list. The factories make one segment each, and concatenation appends segment lists,
 * so stacking copies descriptors and not array data. Borrowed arrays are read through their
 * pointers at each access, so later changes to the data show through; values() gives an
 * independent copy.
 */
#include "Model/ZORV/graphform/SegmentedVector.h"

#include <ostream>

namespace kp {

SegmentedVector SegmentedVector::zeros(std::int32_t n) {
    SegmentedVector v;
    v.segments.push_back(VectorSegment{VectorSegment::ZeroRun, n, nullptr, 1.0});
    return v;
}

SegmentedVector SegmentedVector::fromArray(std::int32_t length, const double* data) {
    SegmentedVector v;
    v.segments.push_back(VectorSegment{VectorSegment::Array, length, data, 1.0});
    return v;
}

SegmentedVector SegmentedVector::constant(std::int32_t n, double value) {
    SegmentedVector v;
    v.segments.push_back(VectorSegment{VectorSegment::ConstantRun, n, nullptr, value});
    return v;
}

SegmentedVector SegmentedVector::concat(const SegmentedVector& a, const SegmentedVector& b) {
    SegmentedVector v = a;
    v.segments.insert(v.segments.end(), b.segments.begin(), b.segments.end());
    return v;
}

SegmentedVector SegmentedVector::concat(const SegmentedVector& a, const SegmentedVector& b,
                                        const SegmentedVector& c) {
    return concat(concat(a, b), c);
}

std::int32_t SegmentedVector::size() const {
    std::int32_t n = 0;
    for (const VectorSegment& s : segments) n += s.length;
    return n;
}

// The index is reduced by each segment passed until it is local to one. For zeros(2) followed by
// an array of 3, at(3) skips the zeros, leaves 1 and reads data[1]. The index must not be
// negative, since a negative one passes the length test at once.
double SegmentedVector::at(std::int32_t i) const {
    for (const VectorSegment& s : segments) {
        if (i < s.length) {
            if (s.kind == VectorSegment::Array) return s.data[i];
            return s.kind == VectorSegment::ConstantRun ? s.value : 0.0;
        }
        i -= s.length;
    }
    return 0.0;
}

bool SegmentedVector::isZero() const {
    for (const VectorSegment& s : segments) {
        if (s.kind == VectorSegment::ZeroRun) continue;
        if (s.kind == VectorSegment::ConstantRun) {
            // A run of length 0 has no elements, so its constant does not count, whatever its
            // value.
            if (!(s.value == 0.0) && s.length > 0) return false;
            continue;
        }
        if (s.kind != VectorSegment::Array) return false;
        for (std::int32_t k = 0; k < s.length; ++k)
            if (!(s.data[k] == 0.0)) return false;
    }
    return true;
}

std::vector<double> SegmentedVector::values() const {
    std::vector<double> out;
    out.reserve(size());
    for (const VectorSegment& s : segments)
        for (std::int32_t k = 0; k < s.length; ++k)
            out.push_back(s.kind == VectorSegment::Array ? s.data[k]
                          : s.kind == VectorSegment::ConstantRun ? s.value : 0.0);
    return out;
}

std::ostream& operator<<(std::ostream& os, const SegmentedVector& v) {
    os << "[";
    const std::int32_t n = v.size();
    for (std::int32_t i = 0; i < n; ++i) {
        if (i > 0) os << " ";
        os << v.at(i) << "\n";
    }
    return os << "]";
}

}  // namespace kp
