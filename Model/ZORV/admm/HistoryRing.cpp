/*
 * A circular buffer whose write index names the next slot to fill and whose start index names the
 * oldest value held. The count is their distance modulo the slot count, and the window queries
 * step backwards from the write index. Only the mean limits its window to the values held.
 */
#include "Model/ZORV/admm/HistoryRing.h"

#include <algorithm>
#include <limits>

HistoryRing::HistoryRing(std::int32_t length)
    : slotCount(std::max<std::int32_t>(length, 0) + 1), slots(static_cast<std::size_t>(slotCount), 0.0) {}

void HistoryRing::push(double v) {
    const std::int32_t next = (writeIndex + 1) % slotCount;
    // The write index has caught up with the oldest value, which is given up; otherwise equal
    // indices would make a full ring count as empty.
    if (next == startIndex) startIndex = (startIndex + 1) % slotCount;
    // With a single slot nothing can be held: the value is never visible.
    slots[static_cast<std::size_t>(writeIndex)] = v;
    writeIndex = next;
}

std::int32_t HistoryRing::count() const { return (writeIndex + slotCount - startIndex) % slotCount; }

double HistoryRing::newest(std::int32_t k) const {
    // The slot count is added because % keeps the sign: with 4 slots, write index 0 and k = 0, -1
    // becomes slot 3.
    const std::int32_t at = ((writeIndex - 1 - k) % slotCount + slotCount) % slotCount;
    return slots[static_cast<std::size_t>(at)];
}

// The windows walk back from the write index without a division per step.
double HistoryRing::maxOfLast(std::int32_t n) const {
    std::int32_t at = writeIndex;
    double best = -std::numeric_limits<double>::infinity();
    for (std::int32_t k = 0; k < n; ++k) {
        at = (at == 0 ? slotCount : at) - 1;
        best = k == 0 ? slots[static_cast<std::size_t>(at)] : std::max(best, slots[static_cast<std::size_t>(at)]);
    }
    return best;
}

double HistoryRing::minOfLast(std::int32_t n) const {
    std::int32_t at = writeIndex;
    double best = std::numeric_limits<double>::infinity();
    for (std::int32_t k = 0; k < n; ++k) {
        at = (at == 0 ? slotCount : at) - 1;
        best = k == 0 ? slots[static_cast<std::size_t>(at)] : std::min(best, slots[static_cast<std::size_t>(at)]);
    }
    return best;
}

double HistoryRing::meanOfLast(std::int32_t n) const {
    const std::int32_t m = std::min(n, count());
    if (m <= 0) return std::numeric_limits<double>::quiet_NaN();
    double sum = 0.0;
    std::int32_t at = writeIndex;
    for (std::int32_t k = 0; k < m; ++k) {
        at = (at == 0 ? slotCount : at) - 1;
        sum += slots[static_cast<std::size_t>(at)];
    }
    return sum / m;
}
