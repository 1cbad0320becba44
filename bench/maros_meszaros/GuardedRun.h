// Runs jobs each in a child process of its own, a few at a time, and kills
// a child that outlives its wall-clock allowance: a job that hangs or
// crashes costs its own row of a table, never the whole run.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace guarded {

// The work of one child: its return value is handed back to the parent
// (through a pipe; a few kilobytes at most).
using Job = std::function<std::string()>;

struct Outcome {
    enum class End { Exited, Killed, Crashed };
    End end = End::Exited;
    int signal = 0;          // the signal that ended a crashed child
    int exitCode = 0;        // of an exited child
    std::string output;      // what the job returned (empty unless it exited)
    double wallSeconds = 0;  // from fork to the child's end

    std::string describe() const;  // "exited", "killed after 90 s", "crashed (SIGSEGV)"
};

// Runs every job, at most `parallel` at once, killing (SIGKILL) any child
// still running after killAfterSeconds of wall time.  progress(i, outcome)
// is called in the parent as job i ends.  Outcomes come in job order.
std::vector<Outcome> runAll(const std::vector<Job>& jobs, int parallel, double killAfterSeconds,
                            const std::function<void(size_t, const Outcome&)>& progress);

}  // namespace guarded
