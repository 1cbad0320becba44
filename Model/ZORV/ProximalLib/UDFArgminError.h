// kp::UDFArgminError: a user-defined function could not be used: one of its
// callbacks reported a failure, handed back a non-finite proximal point or
// gradient, or the function has no value callback.  Like every error of the
// library it carries no message (what() is "Unknown exception") and its
// location() names the raise site.
#pragma once

#include <string>

#include "runtime/Exception.h"

namespace kp {

class UDFArgminError : public util::MyException {
public:
    UDFArgminError(std::string file, int line) : util::MyException(std::move(file), line, 1) {}
    UDFArgminError(const UDFArgminError&) = default;
};

}  // namespace kp
