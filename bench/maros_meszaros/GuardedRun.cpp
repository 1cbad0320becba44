/*
 * Forks one child per job, collects the job's text over a pipe and sorts each ending into an
 * outcome. One parent thread does it all by polling: runAll starts children up to the limit, then
 * for each one drains its pipe, asks waitpid whether it has ended, and kills it once it is past
 * the allowance. Running carries a child's state between these rounds, and finish turns it into an
 * Outcome once the child is reaped.
 */
#include "bench/maros_meszaros/GuardedRun.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <thread>

namespace guarded {

namespace {

using Clock = std::chrono::steady_clock;

struct Running {
    size_t job = 0;
    pid_t pid = -1;
    int fd = -1;  // read end of the child's pipe
    Clock::time_point start;
    bool killed = false;
    std::string output;
};

// The child: runs the job, writes its text to the pipe, leaves without
// running the parent's exit handlers.
[[noreturn]] void childMain(const Job& job, int fd) {
    int code = 0;
    std::string text;
    try {
        text = job();
    } catch (const std::exception& e) {
        text = std::string("job threw: ") + e.what();
        // A job that throws still ends as Exited, with code 3 and the exception's text as output,
        // which keeps it apart from a crash.
        code = 3;
    } catch (...) {
        text = "job threw a non-standard exception";
        code = 3;
    }
    for (size_t done = 0; done < text.size();) {
        const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w <= 0) break;
        done += static_cast<size_t>(w);
    }
    ::close(fd);
    ::_exit(code);
}

// The parent closes its copy of the write end before it returns; were it left open, read would
// never report the end of the pipe.
Running start(const std::vector<Job>& jobs, size_t i) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error(std::string("pipe failed: ") + std::strerror(errno));
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
    if (pid == 0) {
        ::close(fds[0]);
        childMain(jobs[i], fds[1]);
    }
    ::close(fds[1]);
    Running r;
    r.job = i;
    r.pid = pid;
    r.fd = fds[0];
    r.start = Clock::now();
    return r;
}

// Reads what the pipe holds now; false once the child has closed it.
bool drain(Running& r) {
    char buffer[4096];
    for (;;) {
        pollfd p{r.fd, POLLIN, 0};
        // The zero timeout keeps a quiet child from blocking the parent; a closed pipe counts as
        // ready, and read then returns 0.
        if (::poll(&p, 1, 0) <= 0) return true;
        const ssize_t got = ::read(r.fd, buffer, sizeof buffer);
        if (got <= 0) return false;
        r.output.append(buffer, static_cast<size_t>(got));
    }
}

// The outcome once waitpid reported the child's end.
Outcome finish(Running& r, int status) {
    while (drain(r)) {
        pollfd p{r.fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) break;
    }
    ::close(r.fd);
    Outcome o;
    o.wallSeconds = std::chrono::duration<double>(Clock::now() - r.start).count();
    // Tested before the status, since the SIGKILL sent by runAll would otherwise be reported as a
    // crash.
    if (r.killed) o.end = Outcome::End::Killed;
    else if (WIFSIGNALED(status)) {
        o.end = Outcome::End::Crashed;
        o.signal = WTERMSIG(status);
    } else {
        o.exitCode = WEXITSTATUS(status);
        o.output = std::move(r.output);
    }
    return o;
}

}  // namespace

std::string Outcome::describe() const {
    switch (end) {
    case End::Exited: return exitCode == 0 ? "exited" : "exited with code " + std::to_string(exitCode);
    case End::Killed: return "killed after " + std::to_string(static_cast<int>(wallSeconds)) + " s";
    case End::Crashed: {
        const char* name = ::sigabbrev_np(signal);
        return std::string("crashed (SIG") + (name != nullptr ? name : std::to_string(signal).c_str()) + ")";
    }
    }
    return "?";
}

std::vector<Outcome> runAll(const std::vector<Job>& jobs, int parallel, double killAfterSeconds,
                            const std::function<void(size_t, const Outcome&)>& progress) {
    std::vector<Outcome> outcomes(jobs.size());
    std::vector<Running> running;
    size_t next = 0;
    const auto allowance = std::chrono::duration<double>(killAfterSeconds);
    while (next < jobs.size() || !running.empty()) {
        // A parallel of zero or less counts as 1; otherwise no child would start and the outer
        // loop would never end.
        while (next < jobs.size() && static_cast<int>(running.size()) < std::max(1, parallel))
            running.push_back(start(jobs, next++));
        for (size_t k = 0; k < running.size();) {
            Running& r = running[k];
            // Emptied in every round because a pipe holds a limited amount: a child with more text
            // to write would block and never exit.
            drain(r);
            int status = 0;
            const pid_t done = ::waitpid(r.pid, &status, WNOHANG);
            if (done == r.pid) {
                outcomes[r.job] = finish(r, status);
                if (progress) progress(r.job, outcomes[r.job]);
                // The next child moves into slot k, so k stays as it is; r must not be used after
                // this.
                running.erase(running.begin() + static_cast<long>(k));
                continue;
            }
            if (!r.killed && Clock::now() - r.start > allowance) {
                ::kill(r.pid, SIGKILL);
                r.killed = true;
            }
            ++k;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return outcomes;
}

}  // namespace guarded
