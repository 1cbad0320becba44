/*
 * Holds OpenBLAS at one thread while scopes opened on pool worker threads are alive, and puts the
 * earlier count back when the last one ends.
 */
#include "Model/ZORV/QP/BlasThreads.h"

#include <mutex>

#include "runtime/ThreadPool.h"

extern "C" {
void openblas_set_num_threads(int num_threads);
int openblas_get_num_threads(void);
}

namespace QP {

namespace {

std::mutex scopeMutex;
int scopeDepth = 0;
int savedThreads = 1;

}  // namespace

BlasCallScope::BlasCallScope() : engaged_(threadpool::isPoolWorkerThread()) {
    if (!engaged_) return;
    std::lock_guard<std::mutex> lock(scopeMutex);
    // A nested or concurrent scope must not save the count: it would read the 1 already set.
    if (scopeDepth++ > 0) return;
    savedThreads = openblas_get_num_threads();
    if (savedThreads != 1) openblas_set_num_threads(1);
}

BlasCallScope::~BlasCallScope() {
    if (!engaged_) return;
    std::lock_guard<std::mutex> lock(scopeMutex);
    if (--scopeDepth > 0) return;
    if (savedThreads != 1) openblas_set_num_threads(savedThreads);
}

}  // namespace QP
