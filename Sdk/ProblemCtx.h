// Problem contexts: the parameter bindings handed to one solve.
//
// A binding gives a parameter (by name) its values for one solve, densely
// (count values, row-major) or sparsely (count entries of row-major linear
// index and value).  Bindings are not checked when they are added; the
// optimize export checks each against its parameter's shape and declared
// attributes.  The model's entities never change: the values become
// constants of the solve's private copy of the model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ParamBinding {
    std::string name;
    int32_t dense = 1;             // 1 dense, 0 sparse
    int32_t count = 0;             // values (dense) or entries (sparse)
    std::vector<int64_t> indices;  // sparse only
    std::vector<double> values;    // empty when count is 0
};

// The bindings in the order of the calls that added them.
struct ProblemCtx {
    std::vector<ParamBinding> bindings;
};
