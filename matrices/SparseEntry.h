// The sort record of sparse building.
//
// Ordered by major, then minor, then value, all ascending.  The
// compressed-column builder fills it as (value, row, col), so its order is
// column-major; the coordinate matrix and the triplet builder fill it as
// (value, col, row), so theirs is row-major.  Either way, equal positions
// end up adjacent with their values ascending.
#pragma once

#include <vector>

namespace trelm {

struct SparseEntry {
    double value;
    int minor;
    int major;

    bool operator<(const SparseEntry& o) const {
        if (major != o.major) return major < o.major;
        if (minor != o.minor) return minor < o.minor;
        return value < o.value;
    }
};

// Sorts into the order above: a counting pass over the major index, then a
// comparison sort of each (short) run of one major index -- or, where those
// runs are long (the products of a Gram matrix), counting passes over the
// minor and then the major index and a comparison sort of each run of one
// position by value; the same result as one comparison sort of the whole
// list, in linear time for the lists of matrix building.  Indices must be
// non-negative.
void sortSparseEntries(std::vector<SparseEntry>& entries);

}  // namespace trelm
