// Internal helpers shared by the total-variation and Lp routines: the
// one-line failure report, the info triple, and work arrays that come from a
// caller's scratch record or from the heap.
#pragma once


struct TVScratch;

// Prints "routine: text" and a newline on the standard output stream.
void tvReport(const char* routine, const char* text);

// info = {iterations, gap, status} when info is given.
void tvSetInfo(double* info, double iterations, double gap, double status);
void tvSetStatus(double* info, double status);

inline constexpr double kTVStatusConverged = 0;
inline constexpr double kTVStatusIterLimit = 1;
inline constexpr double kTVStatusNoImprovement = 2;
inline constexpr double kTVStatusError = 3;

// Hands out work arrays: from the record's pools when a record long enough
// for the request is given (they then stay in the record), otherwise from
// the heap (freed when this object goes).  A null result means exhaustion or
// a failed allocation; the caller reports it.
class TVWork {
public:
    TVWork(TVScratch* ws, int length);
    ~TVWork();
    TVWork(const TVWork&) = delete;
    TVWork& operator=(const TVWork&) = delete;

    double* doubles(int count);
    int* ints(int count);

private:
    static constexpr int kMaxOwn = 8;  // more than any routine needs
    TVScratch* pool_;
    double* ownDoubles_[kMaxOwn] = {};
    int* ownInts_[kMaxOwn] = {};
    int doubleCount_ = 0;
    int intCount_ = 0;
};
