// One BLAS thread inside worker-pool tasks.
//
// OpenBLAS keeps a single process-wide thread count.  Block operators of one
// side may run as tasks on several pool workers at once; were each LAPACK
// call to spread over all OpenBLAS threads as well, the calls would fight
// over the same server threads.  While any BlasCallScope is alive on a pool
// worker, the process runs OpenBLAS with one thread (each call then stays on
// its caller's thread); the count that was set before is restored when the
// last such scope ends.  On any other thread the scope does nothing.
#pragma once

namespace QP {

class BlasCallScope {
  public:
    BlasCallScope();
    ~BlasCallScope();
    BlasCallScope(const BlasCallScope&) = delete;
    BlasCallScope& operator=(const BlasCallScope&) = delete;

  private:
    bool engaged_;
};

}  // namespace QP
