// Printing a value as a table of its elements.
#pragma once

#include <iosfwd>

#include "CAS/Value.h"

namespace kp {

// A value that is not constant writes "[rows*cols]".  A constant one writes
// "[\n", sets the stream precision to 3 (it stays set), then per row one
// " " and a width-7 right-aligned element per column and a newline, and
// finally "]".
std::ostream& printValue(std::ostream& os, const Value& v);
std::ostream& printValue(std::ostream& os, const ValuePtr& v);

}  // namespace kp
