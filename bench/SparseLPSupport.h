// The random sparse LP several presolve benchmarks run on: n one-element
// variables and rows of five distinct variables with coefficients drawn
// uniformly from [-1, 1], each row ranged lo <= row <= hi.  Header only:
// every bench/*.cpp is a program of its own.
#pragma once

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Model/ZORV/rawmodel/RawModel.h"

namespace bench_support {

// n one-element variables named prefix0, prefix1, ...
inline std::vector<kp::Var> scalarVars(const std::string& prefix, int n) {
    std::vector<kp::Var> x;
    x.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) x.emplace_back(kp::Memory(prefix + std::to_string(i), 1));
    return x;
}

// `rows` ranged rows of five distinct variables of x (x holds at least five).
inline void addSparseRows(kp::RawModel& m, const std::vector<kp::Var>& x, int rows, double lo, double hi,
                          std::mt19937& g) {
    std::uniform_real_distribution<double> coef(-1.0, 1.0);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(x.size()) - 1);
    for (int k = 0; k < rows; ++k) {
        std::vector<int> cols;
        while (cols.size() < 5) {
            const int c = pick(g);
            if (std::find(cols.begin(), cols.end(), c) == cols.end()) cols.push_back(c);
        }
        kp::Linear f;
        for (const int c : cols) f.addVarTerm(coef(g), x[static_cast<std::size_t>(c)]);
        m.addConstraint(kp::Constraint(lo, std::move(f), hi));
    }
}

}  // namespace bench_support
