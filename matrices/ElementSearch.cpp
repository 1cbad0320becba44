/*
 * Keeps one process-wide counter; relaxed atomics suffice because no other data is ordered by it.
 */
#include "matrices/ElementSearch.h"

#include <atomic>

namespace trelm::sparse {

namespace {
std::atomic<std::uint64_t> searches{0};
}  // namespace

std::uint64_t elementSearchCount() { return searches.load(std::memory_order_relaxed); }

void countElementSearch() { searches.fetch_add(1, std::memory_order_relaxed); }

}  // namespace trelm::sparse
