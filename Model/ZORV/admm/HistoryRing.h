// HistoryRing: the newest L values of one solver quantity (residuals,
// objectives, the penalty), pushed at every bookkeeping step and read by
// the stop rules and the parameter strategies through window queries.
//
// It keeps L + 1 slots so that a full ring and an empty one differ; the
// storage is sized once and never grows.  With L = 0 it never holds a value.
#pragma once

#include <cstdint>
#include <vector>

class HistoryRing {
public:
    explicit HistoryRing(std::int32_t length = 30);

    // Stores v; when L values are held the oldest is dropped.
    void push(double v);
    std::int32_t count() const;
    std::int32_t capacity() const { return slotCount - 1; }

    // The k-th newest value, k = 0 the newest; 0 <= k < count().
    double newest(std::int32_t k = 0) const;
    // Largest / smallest of the newest n values; 1 <= n <= count() is the
    // caller's duty (every caller checks the count first).
    double maxOfLast(std::int32_t n) const;
    double minOfLast(std::int32_t n) const;
    // Mean of the newest min(n, count()) values; NaN when that is none, so
    // that every comparison with it fails.
    double meanOfLast(std::int32_t n) const;

    std::int32_t slotCount;
    std::vector<double> slots;
    std::int32_t writeIndex = 0;
    std::int32_t startIndex = 0;
};
