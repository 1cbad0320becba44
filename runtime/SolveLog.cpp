/*
 * Sends messages to the standard streams and, while the thread has a log file attached, to that
 * file as well. The stream functions return the plain stream or a per-thread tee over it, and the
 * printf forms print twice. Inside a CallLog, a file passed to openCallLog belongs to that call:
 * closeCallLog leaves it open, and the CallLog destructor closes it.
 */
#include "runtime/SolveLog.h"

#include <cstdarg>
#include <iostream>
#include <streambuf>

namespace kp {

namespace {

thread_local std::FILE* tlsLogFile = nullptr;
thread_local CallLog* tlsCallLog = nullptr;

// Writes through the owner stream (so its tie, its unit buffering and its
// error state act as on a direct write) and copies every byte to the
// attached log file.  Unbuffered: each output operation is passed on at once.
class TeeBuffer : public std::streambuf {
  public:
    explicit TeeBuffer(std::ostream& owner) : owner_(owner) {}

  protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        xsputn(&ch, 1);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        // A failed write marks the owner stream, while the returned n keeps the tee itself in a
        // good state.
        owner_.write(s, n);
        if (std::FILE* file = tlsLogFile) std::fwrite(s, 1, static_cast<size_t>(n), file);
        return n;
    }
    int sync() override {
        owner_.flush();
        if (std::FILE* file = tlsLogFile) std::fflush(file);
        return 0;
    }

  private:
    std::ostream& owner_;
};

struct TeeStream {
    explicit TeeStream(std::ostream& owner) : buffer(owner), stream(&buffer) {}
    TeeBuffer buffer;
    std::ostream stream;
};

std::ostream& teeOf(std::ostream& owner, TeeStream& tee) {
    // Refreshed on every call, so a precision set on the owner applies here too, and formatting
    // set on the tee lasts only until the next call.
    tee.stream.copyfmt(owner);
    tee.stream.clear();
    return tee.stream;
}

void printBoth(std::FILE* standard, const char* format, va_list args) {
    va_list copy;
    // The first vfprintf uses up args, so the file needs its own copy, taken beforehand.
    va_copy(copy, args);
    std::vfprintf(standard, format, args);
    if (std::FILE* file = tlsLogFile) std::vfprintf(file, format, copy);
    va_end(copy);
}

}  // namespace

std::ostream& logOut() {
    if (tlsLogFile == nullptr) return std::cout;
    thread_local TeeStream tee(std::cout);
    return teeOf(std::cout, tee);
}

std::ostream& logErr() {
    if (tlsLogFile == nullptr) return std::cerr;
    thread_local TeeStream tee(std::cerr);
    return teeOf(std::cerr, tee);
}

void logPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    printBoth(stdout, format, args);
    va_end(args);
}

void logErrorPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    printBoth(stderr, format, args);
    va_end(args);
}

std::FILE* attachedLogFile() { return tlsLogFile; }

// Borrows the file without closing it; a null file turns file output off for the scope.
LogFileScope::LogFileScope(std::FILE* file) : previous_(tlsLogFile) { tlsLogFile = file; }

LogFileScope::~LogFileScope() { tlsLogFile = previous_; }

CallLog::CallLog() : outer_(tlsCallLog), previous_(tlsLogFile) { tlsCallLog = this; }

CallLog::~CallLog() {
    // Both thread pointers are restored before the close, so neither leads to this call's state
    // afterwards. Nested calls must end in reverse order.
    tlsCallLog = outer_;
    tlsLogFile = previous_;
    if (file_ != nullptr) std::fclose(file_);
}

void openCallLog(std::FILE* file) {
    if (file == nullptr) return;
    if (CallLog* call = tlsCallLog; call != nullptr) {
        // A second run inside the same call ends the first one's file.
        if (call->file_ != nullptr && call->file_ != file) std::fclose(call->file_);
        // The call now owns the file. Without a CallLog the file is only attached, and
        // closeCallLog has to close it.
        call->file_ = file;
    }
    tlsLogFile = file;
}

void closeCallLog(std::FILE* file) {
    if (file == nullptr) return;
    // The call's own file stays attached, so messages later in the call still reach it; any other
    // file is detached if current, then closed.
    if (CallLog* call = tlsCallLog; call != nullptr && call->file_ == file) return;
    if (tlsLogFile == file) tlsLogFile = nullptr;
    std::fclose(file);
}

}  // namespace kp
