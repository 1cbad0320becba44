// kp::UDFArgminError: a user-defined function could not be used: one of its
// callbacks reported a failure, handed back a non-finite proximal point or
// gradient, or the function has no value callback.  The message names the
// function and the callback; location() names the raise site.
#pragma once

#include <string>

#include "runtime/Exception.h"

namespace kp {

class UDFArgminError : public util::MyException {
public:
    UDFArgminError(std::string file, int line) : util::MyException(std::move(file), line, 1) {}
    UDFArgminError(std::string file, int line, std::string message)
        : util::MyException(std::move(file), line, 1), message_(std::move(message)) {}
    const char* what() const noexcept override {
        return message_.empty() ? util::MyException::what() : message_.c_str();
    }

private:
    std::string message_;
    UDFArgminError(const UDFArgminError&) = default;
};

}  // namespace kp
