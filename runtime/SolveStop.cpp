/*
 * Turns a caught exception into text by rethrowing it and letting the catch clauses, tried in
 * order, pick the wording.
 */
#include "runtime/SolveStop.h"

#include "runtime/Exception.h"

namespace kp {

std::string failureText(std::exception_ptr error) {
    if (!error) return "unknown error";
    try {
        std::rethrow_exception(error);
    } catch (const util::MyException& e) {
        return std::string(e.what()) + " at " + e.location();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace kp
