// The neutral form of a suite instance, for any other solver: one folder per
// instance holding P, q, A, l and u as Matrix Market coordinate files and a
// README of the convention; and the reference optima read back from CSV.
#pragma once

#include <map>
#include <string>

#include "bench/solve_suite/SuiteInstance.h"

namespace suite {

// Writes <dir>/<instance name>/{P,q,A,l,u}.mtx, blocks.txt and README.md
// (directories are created).  Throws std::runtime_error when a file cannot
// be written.
void writeNeutral(const Instance& instance, const std::string& dir);

// The text of the README written beside every instance.
std::string neutralReadme(const Instance& instance);

// One reference optimum.
struct Reference {
    double objective = 0.0;
    std::string status;
};

// The rows of a reference CSV (header "instance,objective,status,..."),
// keyed by instance name; rows whose status is not "optimal" are kept with
// their status.  An absent file gives an empty map.
std::map<std::string, Reference> readReference(const std::string& path);

}  // namespace suite
