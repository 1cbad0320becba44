/*
 * Reports failures, fills the info triple and supplies work arrays. A TVWork object settles at
 * construction whether it draws on the scratch record or the heap, and all its later requests
 * follow that choice.
 */
#include "Model/ZORV/ProximalLib/tv/TVSupport.h"

#include <cstdio>
#include <new>

#include "Model/ZORV/ProximalLib/tv/TVScratch.h"
#include "runtime/SolveLog.h"

void tvReport(const char* routine, const char* text) {
    kp::logPrintf("%s: %s\n", routine, text);
    kp::logOut().flush();
}

void tvSetInfo(double* info, double iterations, double gap, double status) {
    if (!info) return;
    info[0] = iterations;
    info[1] = gap;
    info[2] = status;
}

void tvSetStatus(double* info, double status) {
    if (info) info[2] = status;
}

// A record shorter than the request would be overrun, so it is passed over
// and the arrays come from the heap instead.
TVWork::TVWork(TVScratch* ws, int length)
    : pool_(ws && ws->arrayLength >= length ? ws : nullptr) {}

// Pooled arrays are never entered in these lists, so the record keeps them and only heap arrays
// are deleted.
TVWork::~TVWork() {
    for (int i = 0; i < doubleCount_; ++i) delete[] ownDoubles_[i];
    for (int i = 0; i < intCount_; ++i) delete[] ownInts_[i];
}

// With a pool, count is ignored and the array has the record's arrayLength, so count must not
// exceed that. Heap arrays start at zero while reused pooled ones hold old values, so callers must
// not rely on zeros.
double* TVWork::doubles(int count) {
    if (pool_) return takeDoubleBuffer(pool_);
    if (doubleCount_ == kMaxOwn) return nullptr;
    double* p = new (std::nothrow) double[count > 0 ? count : 1]();
    if (p) ownDoubles_[doubleCount_++] = p;
    return p;
}

int* TVWork::ints(int count) {
    if (pool_) return takeIntBuffer(pool_);
    if (intCount_ == kMaxOwn) return nullptr;
    int* p = new (std::nothrow) int[count > 0 ? count : 1]();
    if (p) ownInts_[intCount_++] = p;
    return p;
}
