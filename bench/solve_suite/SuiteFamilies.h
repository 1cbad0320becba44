// The problem families of the solver suite.  Each generator takes a size
// (the number of features, assets or variables of the family) and a seed,
// and gives the same instance for the same pair on every platform: the
// random numbers come from a fixed 64-bit generator, not from the standard
// library's distributions, whose output may differ between libraries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/solve_suite/SuiteInstance.h"

namespace suite {

struct Family {
    const char* name;
    const char* what;  // one line for the table's legend
    Instance (*make)(int32_t size, uint64_t seed);
};

// Random QP, equality-constrained QP, portfolio, lasso, Huber fitting, SVM
// and random LP, in that order.
const std::vector<Family>& families();

// The family named so; null when there is none.
const Family* findFamily(const std::string& name);

// The instance of a family at a size, with the suite's fixed seed for it.
Instance makeInstance(const Family& family, int32_t size);

// The size sets: the quick one (seconds) and the full one (10 to 10^4).
const std::vector<int32_t>& quickSizes();
const std::vector<int32_t>& fullSizes();

// The family's size whose instance has about `vars` variables (the large
// set asks for 10^5 of every family).
int32_t sizeForVariables(const Family& family, int64_t vars);
constexpr int64_t kLargeVariables = 100000;

}  // namespace suite
