// The sort record of sparse building.
//
// Ordered by major, then minor, then value, all ascending.  The
// compressed-column builder fills it as (value, row, col), so its order is
// column-major; the coordinate matrix and the triplet builder fill it as
// (value, col, row), so theirs is row-major.  Either way, equal positions
// end up adjacent with their values ascending.
#pragma once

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

}  // namespace trelm
