// How a solve that cannot go on says so.
//
// kp::NaNFoundError: a value the solve cannot go on from was NaN (a
// user-defined function's value, for one); the message says which.  The
// solve driver ends such a run with SOLVE_NAN_FOUND instead of
// SOLVE_EXCEPT_ERROR.
//
// kp::SolveStopped: a solve ended without a point for a reason the caller
// must be told (the solver failed, or met a NaN): the status it ended with
// and why.  The optimize road raises it so that the export reports an error
// code with the text instead of a quiet status.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace kp {

class NaNFoundError : public std::runtime_error {
public:
    explicit NaNFoundError(const std::string& text) : std::runtime_error(text) {}
};

class SolveStopped : public std::runtime_error {
public:
    SolveStopped(int status, const std::string& text) : std::runtime_error(text), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

// What a caught failure says: what() of a standard exception, and for the
// library's own exceptions also where they were raised ("Unknown exception
// at Value:279" for one without a message).
std::string failureText(std::exception_ptr error);

}  // namespace kp
