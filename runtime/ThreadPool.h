// The process-wide worker pool on which the decomposition solver runs its
// independent sub-problems.
//
// A task is a function object without arguments or result.  schedule hands
// it straight to a waiting worker (the most recently registered one) or, when
// every worker is busy, queues it.  spinWaitIdle / waitIdle return once every
// task whose schedule returned before the wait began has finished; they spin
// with yields (or short sleeps) and look under the lock only once per 101
// rounds.  A task that throws is reported on standard error ("The task
// execute occur error") and the worker carries on.
//
// The pool size comes from KP_THREADPOOL_THREADS, else ZORV_THREADPOOL_THREADS
// (atoi; 0, negative or no number gives 1), else 4.  processThreadPool()
// creates the one pool of the process on first use.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace threadpool {

class ThreadPoolInterface {
public:
    using Task = std::function<void()>;

    virtual ~ThreadPoolInterface() = default;
    virtual void enlargeThreadNum(int n) = 0;
    virtual void schedule(Task task, bool mayGrow) = 0;
    virtual void reserved3() {}
    virtual int queuedTasks() const = 0;
    virtual int waitingWorkers() const = 0;
    virtual int numThreads() const = 0;
    // The calling thread's worker index in this pool, else -1.
    virtual int currentThreadId() const = 0;
    virtual bool noPendingTasks() const = 0;
    // Under the lock: every worker waiting and nothing queued.
    virtual bool checkIdle() = 0;
    virtual bool hasBusyWorker() const = 0;
    // Sleeps ms milliseconds per round (yields when ms <= 0); 1 when the
    // idle check succeeded, else the last pending count read (0 or less).
    virtual int waitIdle(int ms) = 0;
    virtual void spinWaitIdle() = 0;
    virtual void reserved13() {}
};

// Standard threads, one mutex, condition variables.
struct StlThreadEnvironment {
    using Mutex = std::mutex;
    using CondVar = std::condition_variable;
    using Thread = std::thread;
    using Task = std::function<void()>;
};

template <class Env>
class SimpleThreadPoolTempl : public ThreadPoolInterface {
public:
    // Starts no workers; enlargeThreadNum starts them.
    SimpleThreadPoolTempl();
    ~SimpleThreadPoolTempl() override;

    SimpleThreadPoolTempl(const SimpleThreadPoolTempl&) = delete;
    SimpleThreadPoolTempl& operator=(const SimpleThreadPoolTempl&) = delete;

    void enlargeThreadNum(int n) override;
    void schedule(Task task, bool mayGrow = false) override;
    int queuedTasks() const override;
    int waitingWorkers() const override;
    int numThreads() const override;
    int currentThreadId() const override;
    bool noPendingTasks() const override;
    bool checkIdle() override;
    bool hasBusyWorker() const override;
    int waitIdle(int ms) override;
    void spinWaitIdle() override;

    // Lets the queue drain, stops and joins every worker; runs once.
    void shutdown();

private:
    struct Waiter {
        typename Env::CondVar cv;
        Task task;
        bool ready = false;
    };

    void enlargeThreadNumImpl(int n);  // mutex held
    void workerLoop(int index);
    bool idleLocked();                 // mutex held

    mutable typename Env::Mutex mutex_;
    std::vector<std::unique_ptr<typename Env::Thread>> threads_;
    std::vector<Waiter*> waiters_;
    std::deque<Task> tasks_;
    typename Env::CondVar drained_;
    bool stopping_ = false;
    std::atomic<bool> shutdownStarted_{false};
    std::atomic<int32_t> pending_{0};
    // Momentary sizes for the lock-free queries, updated under mutex_.
    std::atomic<int> queuedCount_{0};
    std::atomic<int> waiterCount_{0};
    std::atomic<int> threadCount_{0};
};

extern template class SimpleThreadPoolTempl<StlThreadEnvironment>;

using SimpleThreadPool = SimpleThreadPoolTempl<StlThreadEnvironment>;

// Runs the task; an exception it throws is reported on standard error.
void runTaskGuarded(const std::function<void()>& task);

// Tasks running at this moment on the workers of every pool.
int busyPoolWorkers();

// The worker count the environment asks for.
int threadCountFromEnvironment();

// A new pool with threadCountFromEnvironment() workers started.
std::unique_ptr<SimpleThreadPool> createThreadPool();

// The one pool of the process, created on first use.
SimpleThreadPool& processThreadPool();

// True on a worker thread of any pool (never creates one).
bool isPoolWorkerThread();

}  // namespace threadpool
