// The library's exception family.
//
// Every error raised inside the library is a util::MyException (or one of
// its kp:: subclasses) carrying the source position of the statement that
// raised it.  The class says what went wrong, location() says where, and a
// reason given at the raise site says why, after the class's own text.  The
// position is a fixed text and line given at the raise site, never
// __FILE__/__LINE__, so positions are stable across builds.
//
//   ZORV_RAISE(kp::DimConsistentException, "CAS/Value", 279, "why");
//
// raises a DimConsistentException whose location() is "Value:279" and whose
// what() is "Unknown exception: why" (plain "Unknown exception" without a
// reason).  A site the caller can reach gives the reason in the caller's
// terms: what was refused and why.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace util {

class MyException : public std::exception {
public:
    MyException(std::string file, int line, int flag);
    MyException(const MyException& other);
    MyException& operator=(const MyException& other);
    ~MyException() override;

    // The message when one is set, else the standard part's text, else
    // "Unknown exception".
    const char* what() const noexcept override;
    // "file:line", or "string :line" when the file text is empty.
    virtual std::string location() const;

    // Sets the text what() returns.
    void setMessage(std::string message) { message_ = std::move(message); }

    const std::string& file() const { return file_; }
    int line() const { return line_; }
    int flag() const { return flag_; }

private:
    std::string stdText_;  // text of the standard part, set only by copies
    std::string file_;
    int line_ = 0;
    int flag_ = 0;
    int second_ = 0;
    std::string message_;
};

// The text after the last '/' of a source path (the whole path when it has
// none).  This is the file text every raise site stores.
std::string sourceFileText(const char* path);

}  // namespace util

namespace kp {

#define ZORV_DECLARE_EXCEPTION(Name)                                          \
    class Name : public util::MyException {                                   \
    public:                                                                   \
        Name(std::string file, int line) : util::MyException(std::move(file), line, 1) {} \
        Name(const Name&) = default;                                          \
    }

ZORV_DECLARE_EXCEPTION(CPythonGetError);
ZORV_DECLARE_EXCEPTION(ObjNotScalarError);
ZORV_DECLARE_EXCEPTION(ObjNotProximable);
ZORV_DECLARE_EXCEPTION(AST_INVALID_Error);
ZORV_DECLARE_EXCEPTION(DimConsistentException);
ZORV_DECLARE_EXCEPTION(OpMisMatchException);
ZORV_DECLARE_EXCEPTION(OUT_BOUNDARY_Exception);
ZORV_DECLARE_EXCEPTION(BroadcastingDimException);
// Declared for the optimize entry's handlers; nothing raises them.
ZORV_DECLARE_EXCEPTION(ElemSymArgNOTSingleError);
ZORV_DECLARE_EXCEPTION(PSDNOTSQUARDError);

#undef ZORV_DECLARE_EXCEPTION

}  // namespace kp

namespace util {
// Builds an exception of class E for the fixed position (path, line) and
// throws it by value.
template <class E>
[[noreturn]] void raiseAt(const char* path, int line) {
    throw E(sourceFileText(path), line);
}

// As raiseAt, with the reason after the class's own text ("Unknown
// exception: <reason>") when one is given.
template <class E>
[[noreturn]] void raiseAt(const char* path, int line, const std::string& reason) {
    E error(sourceFileText(path), line);
    if (!reason.empty()) error.setMessage(std::string(error.what()) + ": " + reason);
    throw error;
}
}  // namespace util

// ZORV_RAISE(Class, path, line) or ZORV_RAISE(Class, path, line, reason):
// the reason, when given, follows "Unknown exception: " in what().
#define ZORV_RAISE(ExceptionClass, ...) ::util::raiseAt<ExceptionClass>(__VA_ARGS__)
