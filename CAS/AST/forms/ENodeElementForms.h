// Single elements of a linear node as 1 x 1 forms.
//
// Elements are addressed by row-major flat index over the node's shape.  A
// run of consecutive indices steps the element window forward instead of
// unravelling every index afresh.
#pragma once

#include <vector>

#include "CAS/AST/ENode.h"
#include "CAS/BroadcastSlice.h"
#include "CAS/Linear.h"

namespace kp {

// One single-element window (every dimension dropped) per listed flat
// index, in order.  A scalar shape gives empty windows.
std::vector<SliceRange> elementWindows(const std::vector<int>& shape, const std::vector<int>& flatIndices);

// The 1 x 1 form of each listed element of a linear node, in order.
std::vector<Linear> perElementForms(const ENode* node, const std::vector<int>& flatIndices);

}  // namespace kp
