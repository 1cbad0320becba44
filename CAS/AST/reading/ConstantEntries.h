// The values of a constant node without the zeros a sparse constant does
// not store.
//
// ENode::constantValues lays out every element of a constant's shape, which
// for a large sparse matrix is far more than its data.  The passes that only
// need the elements a constant holds (comparing two constants, bounding a
// product with one) read these entries instead and stay linear in them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kp {

struct ENode;

// (row-major element number, value) pairs sorted by number, one per
// element, each the value constantValues gives there; every element not
// listed is 0.  A sparse constant lists what it stores inside its shape (of
// several entries on one element the last stored wins, as constantValues
// reads them); a dense or scalar constant lists every element.
struct ConstantEntries {
    std::uint64_t size = 0;  // the element count constantValues gives
    std::vector<std::int64_t> index;
    std::vector<double> value;
};

// Raises kp::OpMisMatchException for a node that is not a constant, as
// constantValues does.
ConstantEntries constantEntries(const ENode* node);

// The stored entries of a sparse constant, read in place, when they are
// already what constantEntries would list (one entry per element, in
// ascending order, inside the shape): a large factor is then read without
// a copy.  `inPlace` is false for any other node or layout (and for a
// constant that stores nothing); constantEntries reads those.  The arrays
// belong to the constant's tensor and stay valid while it does.
struct StoredEntries {
    bool inPlace = false;
    const std::uint64_t* index = nullptr;
    const double* value = nullptr;
    std::size_t count = 0;
};
StoredEntries storedEntriesInOrder(const ENode* node);

// Whether an element of the constant, as constantValues gives it, is NaN;
// a sparse constant is read in its stored entries only.
bool constantHasNaN(const ENode* node);
// The same for an infinite element.
bool constantHasInfinity(const ENode* node);

}  // namespace kp
