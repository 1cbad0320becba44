// The solver's 51 options (17 int, 22 double, 12 bool), in registration
// order.  The exported interface addresses options by their position within
// each class, so the order is part of the interface.
#pragma once

namespace op {

// Defines the options on its first call (each registers itself in the
// option list); later calls do nothing.
void defineOptions();

// Whether defineOptions has run.
bool optionsDefined();

}  // namespace op
