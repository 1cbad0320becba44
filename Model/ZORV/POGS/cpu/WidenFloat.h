// Conversion of single-precision runs to double, used where a float operator
// hands its point to a routine that works in double.
#pragma once

namespace kp {

// Stores each float of [first, last) as a double, one after another from
// `dest`; returns the end of the written range.
double* widenFloatToDouble(const float* first, const float* last, double* dest);

}  // namespace kp
