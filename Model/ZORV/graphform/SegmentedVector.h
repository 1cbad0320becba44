// SegmentedVector: a vector made of segments, so that the right-hand sides
// and bounds of the linear-algebra model can be stacked without copying.
//
// A segment is a run of zeros, a borrowed array (not owned: whoever built
// the vector keeps the data alive for as long as the vector is used), or a
// run of one constant.  Element i is found by walking the segments; an
// index past the end reads as 0.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace kp {

struct VectorSegment {
    enum Kind : std::int32_t { ZeroRun = 0, Array = 1, ConstantRun = 2 };
    std::int32_t kind = ZeroRun;
    std::int32_t length = 0;
    const double* data = nullptr;
    double value = 1.0;
};

class SegmentedVector {
public:
    SegmentedVector() = default;

    static SegmentedVector zeros(std::int32_t n);
    static SegmentedVector fromArray(std::int32_t length, const double* data);
    static SegmentedVector constant(std::int32_t n, double value);
    static SegmentedVector concat(const SegmentedVector& a, const SegmentedVector& b);
    static SegmentedVector concat(const SegmentedVector& a, const SegmentedVector& b, const SegmentedVector& c);

    std::int32_t size() const;
    bool empty() const { return size() == 0; }
    double at(std::int32_t i) const;
    // Every array element and every constant equals 0 (a NaN does not).
    bool isZero() const;
    // The elements in order, as one owned vector.
    std::vector<double> values() const;

    std::vector<VectorSegment> segments;
};

// "[" then each element followed by a newline, a blank before every element
// but the first, then "]".
std::ostream& operator<<(std::ostream& os, const SegmentedVector& v);

}  // namespace kp
