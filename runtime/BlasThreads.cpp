#include "runtime/BlasThreads.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "runtime/CallDeadline.h"
#include "runtime/ThreadPool.h"

extern "C" {
void openblas_set_num_threads(int num_threads);
int openblas_get_num_threads(void);
}

namespace blas {

namespace {

std::mutex scopeMutex;
int poolScopes = 0;
int savedThreads = 1;

bool isSet(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
}

int cores() {
    static const int count = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    return count;
}

// The threads of a threaded call: one per core.  Never fewer because the
// machine is busy at the moment: the count decides the order in which a
// threaded sum adds its parts, so a count that followed the load would
// make the same solve end in other last bits.
int threadedCount() { return cores(); }

// Whether a threaded call of `flops` operations ends before the call's
// deadline even on a machine whose every core is taken (at
// kBusyThreadedFlopsPerSecond); always without a deadline.
bool threadsFitTheDeadline(double flops) { return flops / kBusyThreadedFlopsPerSecond <= kp::callSecondsLeft(); }

// The OpenMP runtime's calls, found in the process (CHOLMOD brought the
// runtime in): the library takes whichever runtime CHOLMOD was built with
// and does nothing where there is none.
struct OpenMpCalls {
    void (*setMaxActiveLevels)(int) = nullptr;
    int (*getMaxActiveLevels)() = nullptr;
    void (*setNumThreads)(int) = nullptr;
    int (*getMaxThreads)() = nullptr;
    void (*setDynamic)(int) = nullptr;
    int (*getDynamic)() = nullptr;
    bool complete() const {
        return setMaxActiveLevels && getMaxActiveLevels && setNumThreads && getMaxThreads && setDynamic && getDynamic;
    }
};

template <class F>
void find(F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

const OpenMpCalls& openMp() {
    static const OpenMpCalls calls = [] {
        OpenMpCalls c;
        find(c.setMaxActiveLevels, "omp_set_max_active_levels");
        find(c.getMaxActiveLevels, "omp_get_max_active_levels");
        find(c.setNumThreads, "omp_set_num_threads");
        find(c.getMaxThreads, "omp_get_max_threads");
        find(c.setDynamic, "omp_set_dynamic");
        find(c.getDynamic, "omp_get_dynamic");
        return c;
    }();
    return calls;
}

}  // namespace

bool callerChoseOpenMpThreads() {
    static const bool chose = isSet("OMP_NUM_THREADS");
    return chose;
}

int openMpThreadsFor(double flops) {
    if (callerChoseOpenMpThreads()) return 0;
    if (threadpool::isPoolWorkerThread() || flops < kThreadedFlops || !threadsFitTheDeadline(flops)) return 1;
    return threadedCount();
}

bool callerChoseThreads() {
    static const bool chose = isSet("OPENBLAS_NUM_THREADS") || isSet("OMP_NUM_THREADS");
    return chose;
}

int threadsFor(double flops) {
    if (callerChoseThreads()) return 0;
    if (flops < kThreadedFlops || !threadsFitTheDeadline(flops)) return 1;
    return threadedCount();
}

BlasScope::BlasScope(double flops) : engaged_(threadpool::isPoolWorkerThread()) {
    const OpenMpCalls& omp = openMp();
    if (const int teams = openMpThreadsFor(flops); teams > 0 && omp.complete()) {
        ompSet_ = true;
        ompTeam_ = teams;
        ompLevels_ = omp.getMaxActiveLevels();
        ompThreads_ = omp.getMaxThreads();
        ompDynamic_ = omp.getDynamic();
        // No active level allowed: every region runs on this thread alone.
        if (teams == 1) {
            omp.setMaxActiveLevels(0);
        } else {
            // A team of exactly that many: the runtime's dynamic adjustment
            // would size it by the machine's load.
            omp.setNumThreads(teams);
            omp.setDynamic(0);
            if (ompLevels_ < 1) omp.setMaxActiveLevels(1);
        }
    }
    std::lock_guard<std::mutex> lock(scopeMutex);
    if (!engaged_) {
        // Pool tasks holding the count at one win over a call from outside.
        const int wanted = threadsFor(flops);
        if (wanted > 0 && poolScopes == 0) {
            countSet_ = true;
            previousCount_ = openblas_get_num_threads();
            if (previousCount_ != wanted) openblas_set_num_threads(wanted);
        }
        return;
    }
    if (poolScopes++ > 0) return;
    savedThreads = openblas_get_num_threads();
    if (savedThreads != 1) openblas_set_num_threads(1);
}

BlasScope::~BlasScope() {
    if (ompSet_) {
        const OpenMpCalls& omp = openMp();
        omp.setMaxActiveLevels(ompLevels_);
        omp.setNumThreads(ompThreads_);
        omp.setDynamic(ompDynamic_);
    }
    if (!engaged_) {
        std::lock_guard<std::mutex> lock(scopeMutex);
        if (countSet_ && poolScopes == 0 && openblas_get_num_threads() != previousCount_)
            openblas_set_num_threads(previousCount_);
        return;
    }
    std::lock_guard<std::mutex> lock(scopeMutex);
    if (--poolScopes > 0) return;
    if (savedThreads != 1) openblas_set_num_threads(savedThreads);
}

OpenMpOnCallingThread::OpenMpOnCallingThread() {
    const OpenMpCalls& omp = openMp();
    if (!omp.complete()) return;
    if (callerChoseOpenMpThreads() && omp.getMaxThreads() > 1) return;
    engaged_ = true;
    levels_ = omp.getMaxActiveLevels();
    omp.setMaxActiveLevels(0);
}

OpenMpOnCallingThread::~OpenMpOnCallingThread() {
    if (engaged_) openMp().setMaxActiveLevels(levels_);
}

}  // namespace blas
