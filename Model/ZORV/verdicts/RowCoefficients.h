// The coefficients of one constraint's form as the final check reads them:
// per storage block, parallel arrays of (value position, storage element,
// coefficient), and the constant part per value position.
//
// A plain product L·x (or x alone) and a constant are read straight from
// the matrix's stored entries; every other kind of term through its own
// table.  Positions are r + c·rows over the form's rows x cols; a 1 x 1
// term of a larger form counts at every position.  Entries are not merged:
// an element may appear more than once at a position, and its values add.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CAS/Memory.h"

namespace kp {

class KPSolution;
class Linear;

struct RowBlock {
    Memory memory;
    std::vector<std::int32_t> position;
    std::vector<std::int32_t> element;
    std::vector<double> value;
};

struct RowCoefficients {
    int rows = 0;
    int cols = 0;
    std::vector<double> constant;  // rows * cols
    std::vector<RowBlock> blocks;

    std::size_t positions() const { return static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols); }
};

// Raises what the term tables raise for a form they cannot expand.
RowCoefficients rowCoefficientsOf(const Linear& form);

// Per position of a form at a point: Σ a·x (plus the constant unless
// withConstant is false), Σ|a| and Σ|a·x| (variable terms only).
// std::out_of_range when the point has no value for one of the form's
// blocks.
struct FormAtPoint {
    std::vector<double> value, coefficients, terms;
};
FormAtPoint formAtPoint(const RowCoefficients& form, const KPSolution& point, bool withConstant = true);

// The point's values of one block: `count` values at the result (a block
// of one element is read into `scalar`); std::out_of_range without them.
const double* blockValuesAt(const KPSolution& point, const Memory& m, double& scalar, std::size_t& count);

}  // namespace kp
