#include "runtime/BlasThreads.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>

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

}  // namespace

bool callerChoseThreads() {
    static const bool chose = isSet("OPENBLAS_NUM_THREADS") || isSet("OMP_NUM_THREADS");
    return chose;
}

int threadsFor(double flops) {
    if (callerChoseThreads()) return 0;
    if (flops < kThreadedFlops) return 1;
    return std::max(1, cores() - threadpool::busyPoolWorkers());
}

BlasScope::BlasScope(double flops) : engaged_(threadpool::isPoolWorkerThread()) {
    std::lock_guard<std::mutex> lock(scopeMutex);
    if (!engaged_) {
        // Pool tasks holding the count at one win over a call from outside.
        const int wanted = threadsFor(flops);
        if (wanted > 0 && poolScopes == 0 && openblas_get_num_threads() != wanted) openblas_set_num_threads(wanted);
        return;
    }
    if (poolScopes++ > 0) return;
    savedThreads = openblas_get_num_threads();
    if (savedThreads != 1) openblas_set_num_threads(1);
}

BlasScope::~BlasScope() {
    if (!engaged_) return;
    std::lock_guard<std::mutex> lock(scopeMutex);
    if (--poolScopes > 0) return;
    if (savedThreads != 1) openblas_set_num_threads(savedThreads);
}

}  // namespace blas
