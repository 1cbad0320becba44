// Where the solve writes its messages: the standard output and error
// streams and, while a log file is attached to the calling thread, that
// file as well, line for line and in the order they were written.
//
// An optimize call attaches its log file (when it was given a path) once the
// file is open; the messages of the solve go through logOut(), logErr(),
// logPrintf() and logErrorPrintf() instead of std::cout, std::cerr, printf
// and fprintf(stderr, ...), whose output they leave exactly as it was.
// Tasks that the solve hands to the worker pool carry the file with them.
#pragma once

#include <cstdio>
#include <ostream>

namespace kp {

// std::cout, and the attached log file.  Without a file this is std::cout
// itself; with one, a stream that takes std::cout's format settings at each
// call and writes through std::cout.
std::ostream& logOut();
// std::cerr, and the attached log file (as logOut).
std::ostream& logErr();

// printf to the standard output, and to the attached log file.
void logPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// fprintf to the standard error stream, and to the attached log file.
void logErrorPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The log file attached to the calling thread, or null.
std::FILE* attachedLogFile();

// Attaches `file` (may be null: nothing attached) to the calling thread for
// the scope's life; the earlier attachment comes back at its end.
class LogFileScope {
  public:
    explicit LogFileScope(std::FILE* file);
    ~LogFileScope();
    LogFileScope(const LogFileScope&) = delete;
    LogFileScope& operator=(const LogFileScope&) = delete;

  private:
    std::FILE* previous_;
};

// The log of one exported call.  A log file opened inside the call
// (openCallLog) stays attached and open until the call has written its last
// line, the closing summary included, and is closed when this ends.
class CallLog {
  public:
    CallLog();
    ~CallLog();
    CallLog(const CallLog&) = delete;
    CallLog& operator=(const CallLog&) = delete;

  private:
    friend void openCallLog(std::FILE* file);
    friend void closeCallLog(std::FILE* file);
    CallLog* outer_;
    std::FILE* file_ = nullptr;
    std::FILE* previous_ = nullptr;
};

// Attaches a newly opened log file to the calling thread.  Inside a CallLog
// the call keeps it; outside one it stays attached until closeCallLog.
void openCallLog(std::FILE* file);
// Done with the file handed to openCallLog: outside a CallLog it is
// detached and closed now; inside one, when the call ends.
void closeCallLog(std::FILE* file);

}  // namespace kp
