// The option and metric information that the exported interface's two
// information tables are built from.
//
// Group 0 is the solver options, read from the option set of the default
// solver parameters: type 0 lists the int options then the bool options,
// type 1 the double options.  Group 1 is the tunable hyper-parameters
// followed by the read-only metrics: type 0 their integer entries, type 1
// their floating entries.  Any other group or type raises
// kp::CPythonGetError.
#pragma once

#include <cstdint>

// The number of entries of the group and type.  Defines the options, the
// hyper-parameters and the solver metrics first (each only once).
int getOptionCount(int group, int type);

// The fields of entry `index`.  For type 0, lo, hi and def point at int32_t
// (a bool option gives 0, 1 and its value as 0 or 1; hyper-parameter and
// metric numbers are truncated); for type 1 at double.  The texts belong to
// the option or the registry and live as long as the process.  settable is
// 1 for options and hyper-parameters, 0 for metrics.  Any output may be
// null.  An index outside 0 .. count-1 raises kp::CPythonGetError.
void getOptionInfo(int group, int type, int index, void* lo, void* hi, void* def, const char** name,
                   const char** zhText, const char** enText, int32_t* settable);
