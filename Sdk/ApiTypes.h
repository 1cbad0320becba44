// The name tables of the interface codes (runtime/ApiCodes.h), and the
// version text.
#pragma once

#include <cstdint>

#include "runtime/ApiCodes.h"

// Name tables indexed by value.
extern const char* const kErrorCodeNames[kErrorCodeCount];
extern const char* const kOperandKindNames[kOperandKindCount];
extern const char* const kOperatorCodeNames[kOperatorCodeCount];
extern const char* const kConstrSenseNames[kConstrSenseCount];

// The library's version text, "major.minor.patch" (ZORV_VERSION_TEXT).
const char* versionText();
