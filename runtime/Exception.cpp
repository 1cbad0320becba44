/*
 * Implements the base exception: copies carry every field along, what() picks the text to show,
 * and location() joins the stored file text with the line.
 */
#include "runtime/Exception.h"

#include <cstring>

namespace util {

MyException::MyException(std::string file, int line, int flag)
    : file_(std::move(file)), line_(line), flag_(flag), second_(0) {}

MyException::MyException(const MyException& other)
    : std::exception(other),
      stdText_(other.stdText_),
      file_(other.file_),
      line_(other.line_),
      flag_(other.flag_),
      second_(other.second_),
      message_(other.message_) {}

MyException& MyException::operator=(const MyException& other) {
    if (this != &other) {
        std::exception::operator=(other);
        stdText_ = other.stdText_;
        file_ = other.file_;
        line_ = other.line_;
        flag_ = other.flag_;
        second_ = other.second_;
        message_ = other.message_;
    }
    return *this;
}

MyException::~MyException() = default;

// The pointer refers to a string held by this object, so it is valid only until the message is
// replaced or the exception is destroyed.
const char* MyException::what() const noexcept {
    if (!message_.empty()) return message_.c_str();
    if (!stdText_.empty()) return stdText_.c_str();
    return "Unknown exception";
}

std::string MyException::location() const {
    std::string number = std::to_string(line_);
    if (!file_.empty()) return file_ + ":" + number;
    return "string :" + number;
}

std::string sourceFileText(const char* path) {
    if (path == nullptr) return std::string();
    const char* slash = std::strrchr(path, '/');
    return std::string(slash ? slash + 1 : path);
}

}  // namespace util
