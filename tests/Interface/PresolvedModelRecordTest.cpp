// The model the solver receives after presolve, and the solve's result, on
// every quick-set instance of the solver suite, against a record kept in
// tests/data/presolved: the passes, the conversion and the presolve steps
// may get faster, but what they hand the solver must stay the same model,
// and the solve the same optimum and status.  The record keeps the dump of
// every model as a 64-bit hash and length, and the whole dump of the
// smallest instances, so that a difference there can be read.  Auxiliary
// storages are numbered by order of appearance (see below).
//
// The record was written by the code before the road was made to scale
// (ZORV_RECORD_PRESOLVED=1 rewrites it; only do that for a change meant to
// alter the presolved model, and say why in the commit).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Model/ZORV/Model.h"
#include "Model/ZORV/presolve/PresolveEndHook.h"
#include "PresolvedDumpSupport.h"
#include "bench/solve_suite/SuiteFamilies.h"
#include "bench/solve_suite/SuiteSolve.h"
#include "zorv.h"

namespace {

const std::string& recordDir() {
    static const std::string dir = std::string(ZORV_TEST_DATA_DIR) + "/presolved";
    return dir;
}

using presolved_dump::ModelDeleter;
using presolved_dump::presolvedDump;
using presolved_dump::readFile;
using presolved_dump::recording;

// FNV-1a over the text.
std::uint64_t textHash(const std::string& text) {
    std::uint64_t h = 14695981039346656037ULL;
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ULL;
    return h;
}

// One line of outcomes.txt: name, status, objective, iterations, and the
// presolved dump's hash and length.
struct Outcome {
    std::string status;
    double objective = NAN;
    int iterations = -1;
    std::uint64_t dumpHash = 0;
    std::size_t dumpLength = 0;
};

std::map<std::string, Outcome> readOutcomes() {
    std::map<std::string, Outcome> out;
    std::ifstream in(recordDir() + "/outcomes.txt");
    std::string name, objective;
    Outcome o;
    // strtod, not the stream, reads a "nan" back.
    while (in >> name >> o.status >> objective >> o.iterations >> o.dumpHash >> o.dumpLength) {
        o.objective = std::strtod(objective.c_str(), nullptr);
        out[name] = o;
    }
    return out;
}

std::vector<suite::Instance> quickInstances() {
    std::vector<suite::Instance> all;
    for (const suite::Family& f : suite::families())
        for (std::int32_t size : suite::quickSizes()) all.push_back(suite::makeInstance(f, size));
    return all;
}

TEST(PresolvedModelRecord, EveryQuickInstanceReachesTheSolverAsRecorded) {
    std::ofstream outcomes;
    if (recording()) outcomes.open(recordDir() + "/outcomes.txt");
    const std::map<std::string, Outcome> recorded = recording() ? std::map<std::string, Outcome>{} : readOutcomes();
    for (const suite::Instance& in : quickInstances()) {
        const std::string dump = presolvedDump(in);
        ASSERT_FALSE(dump.empty()) << in.name() << ": the solve stopped before presolve ended";
        const std::string path = recordDir() + "/" + in.name() + ".txt";
        const bool smallest = in.size == suite::quickSizes().front();
        const suite::SolveResult r = suite::solve(in, suite::standardSettings().front());
        if (recording()) {
            if (smallest) std::ofstream(path) << dump;
            char line[200];
            std::snprintf(line, sizeof line, "%s %s %.17g %d %llu %zu\n", in.name().c_str(), r.statusName.c_str(),
                          r.objective, r.iterations, static_cast<unsigned long long>(textHash(dump)), dump.size());
            outcomes << line;
            continue;
        }
        if (smallest) {
            EXPECT_EQ(dump, readFile(path)) << in.name() << ": the presolved model differs from " << path;
        }
        const auto it = recorded.find(in.name());
        ASSERT_NE(it, recorded.end()) << in.name() << " has no recorded outcome";
        EXPECT_EQ(dump.size(), it->second.dumpLength) << in.name() << ": the presolved model differs";
        EXPECT_EQ(textHash(dump), it->second.dumpHash) << in.name() << ": the presolved model differs";
        EXPECT_EQ(r.statusName, it->second.status) << in.name();
        if (std::isnan(it->second.objective)) {
            EXPECT_TRUE(std::isnan(r.objective)) << in.name();
            continue;
        }
        // The model handed over is the same to the letter; the solve after it
        // has its own rounding (the factorisation and the success check have
        // changed since the record was made), so the optimum is held to the
        // default termination tolerances.
        EXPECT_LE(suite::relativeError(r.objective, it->second.objective), 1e-4)
            << in.name() << ": " << r.objective << " against " << it->second.objective;
    }
}

}  // namespace
