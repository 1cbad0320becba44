// The coefficient table of a form, read element by element.
//
// elementCoefTable lists, for every element of a form (column-major:
// element (r, c) is number r + c * rows), the entries Linear::toTriplets
// gives it, in the same order and with the same sums, except that the
// entries on the constant block are added into the element's constant.
// Entries name their block by its number in the table's list of blocks.  The
// form's terms are read twice, once to count each element's entries and
// once to place them, so that a form of millions of coefficients needs no
// memory beyond the result (no Memory per entry, no unsorted copy).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CAS/IdAble.h"
#include "CAS/Linear.h"
#include "CAS/Memory.h"

namespace kp {

struct ElementCoef {
    std::uint32_t block = 0;  // memories[block]
    int index = 0;
    double value = 0.0;
};

struct ElementCoefTable {
    // Element j holds coefs[start[j]] up to coefs[start[j + 1]].
    std::size_t size() const { return constant.size(); }
    const ElementCoef* begin(std::size_t j) const { return coefs.data() + start[j]; }
    const ElementCoef* end(std::size_t j) const { return coefs.data() + start[j + 1]; }
    valueKey keyOf(const ElementCoef& c) const { return memories[c.block].key; }

    int rows = 1;
    int cols = 1;
    std::vector<std::size_t> start;  // rows * cols + 1
    std::vector<ElementCoef> coefs;
    std::vector<double> constant;    // rows * cols
    std::vector<Memory> memories;    // every block of a term, first met first
};

// The table of the form, which is expected in canonical form as for
// Linear::toTriplets.  An entry outside the form's shape raises
// kp::DimConsistentException.
ElementCoefTable elementCoefTable(const Linear& form);

}  // namespace kp
