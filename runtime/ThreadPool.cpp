/*
 * Runs function objects on worker threads that share one mutex. schedule raises pending_, then
 * gives the task to a registered waiter or appends it to the queue; workerLoop takes it, runs it
 * outside the lock and lowers pending_ again. The wait methods spin on that count and every 101
 * rounds fall back on idleLocked, which judges by the waiters and the queue instead. shutdown lets
 * the queue drain before it sets stopping_ and joins the workers.
 */
#include "runtime/ThreadPool.h"

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "runtime/SolveLog.h"

namespace threadpool {

namespace {

// The pool a worker thread works for, and its index there.
thread_local const void* tlsPool = nullptr;
thread_local int tlsWorkerIndex = -1;

constexpr int kRoundsPerIdleCheck = 101;

}  // namespace

namespace {
std::atomic<int> runningTasks{0};

void reportTaskFailure() { kp::logErr() << "The task execute occur error" << std::endl; }
}  // namespace

void runTaskGuarded(const std::function<void()>& task) {
    runningTasks.fetch_add(1, std::memory_order_relaxed);
    try {
        task();
    } catch (...) {
        reportTaskFailure();
    }
    // Reached after a throwing task too, since the handler above swallows the exception.
    runningTasks.fetch_sub(1, std::memory_order_relaxed);
}

int busyPoolWorkers() { return runningTasks.load(std::memory_order_relaxed); }

template <class Env>
SimpleThreadPoolTempl<Env>::SimpleThreadPoolTempl() = default;

template <class Env>
SimpleThreadPoolTempl<Env>::~SimpleThreadPoolTempl() {
    shutdown();
}

template <class Env>
void SimpleThreadPoolTempl<Env>::enlargeThreadNum(int n) {
    std::lock_guard<typename Env::Mutex> lock(mutex_);
    enlargeThreadNumImpl(n);
}

template <class Env>
void SimpleThreadPoolTempl<Env>::enlargeThreadNumImpl(int n) {
    if (n <= static_cast<int>(threads_.size())) return;
    for (int index = static_cast<int>(threads_.size()); index < n; ++index) {
        threads_.push_back(std::make_unique<typename Env::Thread>([this, index] { workerLoop(index); }));
        threadCount_.store(static_cast<int>(threads_.size()));
    }
}

template <class Env>
void SimpleThreadPoolTempl<Env>::schedule(Task task, bool mayGrow) {
    // A task writes its messages where the thread that scheduled it does.
    if (std::FILE* log = kp::attachedLogFile())
        task = [log, inner = std::move(task)] {
            const kp::LogFileScope scope(log);
            // Caught here rather than in runTaskGuarded so that the report is written while the
            // log file is still attached.
            try {
                inner();
            } catch (...) {
                reportTaskFailure();
            }
        };
    std::unique_lock<typename Env::Mutex> lock(mutex_);
    // Counted under the lock, so that an idle state seen under the lock never
    // has a task that is counted but not yet queued.
    pending_.fetch_add(1);
    // With four busy workers a fifth starts; it can take the task from the queue once this call
    // releases the lock.
    if (mayGrow && waiters_.empty()) enlargeThreadNumImpl(static_cast<int>(threads_.size()) + 1);
    if (waiters_.empty()) {
        tasks_.push_back(std::move(task));
        queuedCount_.store(static_cast<int>(tasks_.size()));
        return;
    }
    Waiter* waiter = waiters_.back();
    // Taken off the list at once, so no second task can go to the same waiter and the worker need
    // not remove itself.
    waiters_.pop_back();
    waiterCount_.store(static_cast<int>(waiters_.size()));
    waiter->ready = true;
    waiter->task = std::move(task);
    // Notified while the lock is held: the waiter cannot run ahead and end
    // its thread before the notification is delivered.
    waiter->cv.notify_one();
}

template <class Env>
void SimpleThreadPoolTempl<Env>::workerLoop(int index) {
    tlsPool = this;
    tlsWorkerIndex = index;
    Waiter self;
    std::unique_lock<typename Env::Mutex> lock(mutex_);
    while (!stopping_) {
        Task task;
        if (!tasks_.empty()) {
            task = std::move(tasks_.front());
            tasks_.pop_front();
            queuedCount_.store(static_cast<int>(tasks_.size()));
            if (tasks_.empty()) {
                // shutdown is what waits on drained_. The task already taken is still run, even if
                // stopping_ gets set in this gap.
                lock.unlock();
                drained_.notify_all();
                lock.lock();
            }
        } else {
            self.ready = false;
            waiters_.push_back(&self);
            waiterCount_.store(static_cast<int>(waiters_.size()));
            // ready filters out spurious wake-ups; schedule sets it along with a task, shutdown
            // with none.
            self.cv.wait(lock, [&self] { return self.ready; });
            task = std::move(self.task);
            self.task = nullptr;
        }
        // After a wake-up by shutdown there is no task, and the loop test then sees stopping_ and
        // ends.
        if (!task) continue;
        lock.unlock();
        runTaskGuarded(task);
        // Destroys the function and its captures before the count drops, so they are gone when a
        // wait sees zero.
        task = nullptr;
        pending_.fetch_sub(1);
        lock.lock();
    }
    lock.unlock();
}

template <class Env>
int SimpleThreadPoolTempl<Env>::queuedTasks() const {
    return queuedCount_.load(std::memory_order_relaxed);
}

template <class Env>
int SimpleThreadPoolTempl<Env>::waitingWorkers() const {
    return waiterCount_.load(std::memory_order_relaxed);
}

template <class Env>
int SimpleThreadPoolTempl<Env>::numThreads() const {
    return threadCount_.load(std::memory_order_relaxed);
}

template <class Env>
int SimpleThreadPoolTempl<Env>::currentThreadId() const {
    return tlsPool == this ? tlsWorkerIndex : -1;
}

template <class Env>
bool SimpleThreadPoolTempl<Env>::noPendingTasks() const {
    return pending_.load() < 1;
}

template <class Env>
bool SimpleThreadPoolTempl<Env>::idleLocked() {
    // A worker registers only after it has lowered pending_ for its last task, so with all
    // registered and an empty queue no work is left. A started thread that has not registered yet
    // makes this false.
    if (waiters_.size() >= threads_.size() && tasks_.empty()) {
        pending_.store(0);
        return true;
    }
    return false;
}

template <class Env>
bool SimpleThreadPoolTempl<Env>::checkIdle() {
    std::lock_guard<typename Env::Mutex> lock(mutex_);
    return idleLocked();
}

template <class Env>
bool SimpleThreadPoolTempl<Env>::hasBusyWorker() const {
    return waiterCount_.load(std::memory_order_relaxed) < threadCount_.load(std::memory_order_relaxed);
}

// Not for use inside a task of the same pool: that task stays counted in pending_ until it
// returns, and its worker is not among the waiters, so neither way out would open.
template <class Env>
int SimpleThreadPoolTempl<Env>::waitIdle(int ms) {
    int32_t seen = pending_.load();
    if (seen <= 0) return seen;
    int rounds = 0;
    do {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        else std::this_thread::yield();
        if (++rounds >= kRoundsPerIdleCheck) {
            rounds = 0;
            if (checkIdle()) return 1;
        }
        seen = pending_.load();
    } while (seen > 0);
    return seen;
}

template <class Env>
void SimpleThreadPoolTempl<Env>::spinWaitIdle() {
    int rounds = 0;
    while (pending_.load() > 0) {
        std::this_thread::yield();
        if (++rounds >= kRoundsPerIdleCheck) {
            rounds = 0;
            std::lock_guard<typename Env::Mutex> lock(mutex_);
            if (idleLocked()) return;
        }
    }
}

template <class Env>
void SimpleThreadPoolTempl<Env>::shutdown() {
    bool expected = false;
    // Only the first call goes on; the destructor's call after an explicit shutdown returns at
    // once.
    if (!shutdownStarted_.compare_exchange_strong(expected, true)) return;
    {
        std::unique_lock<typename Env::Mutex> lock(mutex_);
        drained_.wait(lock, [this] { return tasks_.empty(); });
        stopping_ = true;
        for (Waiter* waiter : waiters_) {
            waiter->ready = true;
            waiter->task = nullptr;
            // Notified under the lock: a worker that sees `stopping_` ends
            // its thread and its Waiter with it.
            waiter->cv.notify_one();
        }
    }
    // Releases threads that spin in a wait. A task still running subtracts afterwards, which can
    // take the count to -1, so the tests on it use < and > instead of equality with 0.
    pending_.store(0);
    const std::thread::id self = std::this_thread::get_id();
    // Joined without the lock, because a worker has to take it again to leave its loop.
    for (auto& thread : threads_) {
        // A thread cannot join itself, so a worker that runs shutdown detaches its own thread.
        if (thread->get_id() == self) thread->detach();
        else if (thread->joinable()) thread->join();
        thread.reset();
    }
    std::lock_guard<typename Env::Mutex> lock(mutex_);
    threads_.clear();
    // The pointers left here refer to Waiter objects that ended with their workers' loops.
    waiters_.clear();
    threadCount_.store(0);
    waiterCount_.store(0);
}

template class SimpleThreadPoolTempl<StlThreadEnvironment>;

int threadCountFromEnvironment() {
    const char* text = std::getenv("KP_THREADPOOL_THREADS");
    if (text == nullptr) text = std::getenv("ZORV_THREADPOOL_THREADS");
    if (text == nullptr) return 4;
    const int n = std::atoi(text);
    // A variable that is set but holds no number still counts as set: the second name is not
    // consulted, and the result is 1.
    return n <= 0 ? 1 : n;
}

std::unique_ptr<SimpleThreadPool> createThreadPool() {
    auto pool = std::make_unique<SimpleThreadPool>();
    pool->enlargeThreadNum(threadCountFromEnvironment());
    return pool;
}

bool isPoolWorkerThread() { return tlsPool != nullptr; }

SimpleThreadPool& processThreadPool() {
    // At normal process exit the pool's destructor runs shutdown and joins the workers.
    static std::unique_ptr<SimpleThreadPool> pool = createThreadPool();
    return *pool;
}

}  // namespace threadpool
