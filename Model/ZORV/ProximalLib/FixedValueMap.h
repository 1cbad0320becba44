// Known values of fixed variable elements: per storage block (in block key
// order), storage index -> value.
#pragma once

#include <map>
#include <unordered_map>

#include "CAS/Memory.h"

namespace kp {

using FixedValueMap = std::map<Memory, std::unordered_map<int, double>>;

}  // namespace kp
