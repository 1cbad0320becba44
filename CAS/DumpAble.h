// The printing interface of values, storage views, variables, linear forms,
// constraints, proximal functions and models.
#pragma once

#include <iosfwd>

namespace kp {

// Print options owned by the caller and passed down unchanged to the dumps of
// operands.  The first byte selects the short form where a class has one.
struct DumpOptions {
    bool shortForm = false;
};

class DumpAble {
public:
    virtual ~DumpAble();
    // Writes the object in a mathematical notation; `mode` may be null.
    virtual std::ostream& dump(std::ostream& os, const DumpOptions* mode) const = 0;
};

}  // namespace kp
