// The neutral form of a suite instance, for any other solver: one folder per
// instance holding P, q, A, l and u as Matrix Market coordinate files and a
// README of the convention; those files read back; and the reference optima
// read from CSV.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "bench/solve_suite/SuiteInstance.h"

namespace suite {

// Writes <dir>/<instance name>/{P,q,A,l,u}.mtx, blocks.txt and README.md
// (directories are created).  Throws std::runtime_error when a file cannot
// be written.
void writeNeutral(const Instance& instance, const std::string& dir);

// The text of the README written beside every instance.
std::string neutralReadme(const Instance& instance);

// Reads a Matrix Market coordinate file (real or integer, general or
// symmetric, 1-based) as written above; a symmetric file gives both
// triangles.  Throws std::runtime_error naming the file, and the line where
// an entry is refused.
Triplets readMatrix(const std::string& path);

// A vector from an n x 1 or 1 x n coordinate file; elements not listed
// are 0.
std::vector<double> readVector(const std::string& path);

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
