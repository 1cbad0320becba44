// How many threads OpenBLAS may use for one call.
//
// OpenBLAS keeps one process-wide thread count.  Left at its default (every
// core) it spreads even tiny products over all cores, and on a busy machine
// the threads' hand-overs cost far more than the arithmetic.  So the library
// decides per call: a BlasScope names the call's size in floating-point
// operations, and while it lives OpenBLAS runs
//
//  - with one thread below kThreadedFlops, where threads do not pay;
//  - above it with one thread per core, unless the call might then end
//    past the call's deadline (runtime/CallDeadline.h): threads that share
//    their cores with other work wait for one another at every step, and
//    a threaded factorisation on a machine whose every core was taken ran
//    sixteen times slower than its single-thread forecast.  A call is
//    threaded only where it ends in the time left even at
//    kBusyThreadedFlopsPerSecond (under the default limit of 1000 s, any
//    call below 1e11 operations);
//  - with one thread inside a worker-pool task whatever the size: the pool's
//    tasks already run side by side, and nested threads would fight over the
//    same cores.
//
// The count follows the call's size and the core count only, never the
// load of the moment: a threaded sum adds its parts in an order that
// depends on the count, and the same solve must end in the same bits on a
// quiet machine and a busy one.  (The time left is the option's limit less
// the time spent, the same from one solve to the next but for a call that
// only just fits.)  The count that was set before
// comes back when the scope ends, so that a BLAS call outside every scope
// runs with the count of the enclosing one, whatever ran before it; the
// optimize road opens one scope for the whole call, which holds such calls
// at one thread.
//
// A caller who set OPENBLAS_NUM_THREADS or OMP_NUM_THREADS keeps that count:
// then only the pool rule applies.
//
// The same scope decides the OpenMP threads of the calling thread (CHOLMOD's
// supernodal factorisation runs its updates in OpenMP regions): where the
// rule gives one thread the regions run on the calling thread alone, so no
// team is started whose members spin-wait at every region's end for
// threads a busy machine has taken off their cores; where it gives more,
// the regions take exactly that many (no dynamic adjustment, which would
// size the team by the machine's load).  A caller who set OMP_NUM_THREADS
// keeps OpenMP as it is.  What was set before is restored when the scope
// ends.
#pragma once

namespace blas {

// Calls below this many floating-point operations run on one thread
// (bench/linsys_forms_bench.cpp BlasThreads: on a loaded 8-core machine a
// dense Cholesky of order 500, 4e7 operations, ran slower on every core than
// on one, and the solver suite's quick set doubled its time).
inline constexpr double kThreadedFlops = 5e8;

// The rate a threaded call is counted at against the time left: a
// factorisation of order 1300 (7.3e8 operations) on sixteen threads beside
// sixteen spinning ones ran at 1.2e8 per second.
inline constexpr double kBusyThreadedFlopsPerSecond = 1e8;

// True when OPENBLAS_NUM_THREADS or OMP_NUM_THREADS is set (read once).
bool callerChoseThreads();

// The count the rule gives outside the pool, or 0 when the caller chose.
// Reads the calling thread's deadline.
int threadsFor(double flops);

// True when OMP_NUM_THREADS is set (read once).
bool callerChoseOpenMpThreads();

// The OpenMP threads the rule gives a call of `flops` operations: 1 inside
// a pool task and below kThreadedFlops, else one per core; 0 when the
// caller chose (OMP_NUM_THREADS).
int openMpThreadsFor(double flops);

class BlasScope {
  public:
    explicit BlasScope(double flops = 0.0);
    ~BlasScope();
    BlasScope(const BlasScope&) = delete;
    BlasScope& operator=(const BlasScope&) = delete;

    // The OpenMP threads this scope allows its regions (1: the calling
    // thread alone), or 0 when it left OpenMP as it was.
    int openMpThreads() const { return ompSet_ ? ompTeam_ : 0; }

  private:
    bool engaged_;
    // Outside the pool: the BLAS count before the scope, restored when it set one.
    bool countSet_ = false;
    int previousCount_ = 0;
    // The calling thread's OpenMP settings before the scope (restored).
    bool ompSet_ = false;
    int ompTeam_ = 0;
    int ompLevels_ = 0;
    int ompThreads_ = 0;
    int ompDynamic_ = 0;
};

// While it lives the calling thread's OpenMP regions run on that thread
// alone (no active level allowed), whatever size a BlasScope gave them.
// For CHOLMOD's supernodal factorisation: its regions are the assembly
// loops of one supernode each, tens of thousands per factorisation, and
// they ask for a fixed team (four threads) whatever OMP_NUM_THREADS says;
// the team's members spin-wait between one region and the next while the
// calling thread runs the supernode's BLAS, so on the Maros-Meszaros set
// a threaded factorisation cost several times the CPU (and the wall time)
// of the same factorisation on one thread.  The BLAS calls inside keep the
// BlasScope's count.  A caller who set OMP_NUM_THREADS above one keeps
// OpenMP as it is; one who set it to one gets the calling thread alone.
class OpenMpOnCallingThread {
  public:
    OpenMpOnCallingThread();
    ~OpenMpOnCallingThread();
    OpenMpOnCallingThread(const OpenMpOnCallingThread&) = delete;
    OpenMpOnCallingThread& operator=(const OpenMpOnCallingThread&) = delete;

    // True while the scope holds the regions on the calling thread.
    bool engaged() const { return engaged_; }

  private:
    bool engaged_ = false;
    int levels_ = 0;  // the calling thread's active levels before the scope
};

}  // namespace blas
