// What the two-block solver needs of a partitioned raw model, checked from
// the model's own data (never from the step's bookkeeping): every storage
// in block 0 or 1, the storages of one piece in one block, at most two
// terms per constraint, and the two terms of a constraint on two storages
// of different blocks.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Model/ZORV/rawmodel/RawModel.h"

namespace bipartite_test {

inline ::testing::AssertionResult isTwoBlockForm(const kp::RawModel& m) {
    for (const kp::Memory& block : m.memorySet()) {
        const int b = m.memoryIndex(block);
        if (b != 0 && b != 1) return ::testing::AssertionFailure() << block.name() << " has block " << b;
    }
    for (std::size_t k = 0; k < m.pieces.size(); ++k) {
        std::set<int> blocks;
        for (const kp::Var& v : m.pieces[k]->vars) blocks.insert(m.varIndex(v));
        if (blocks.size() > 1) return ::testing::AssertionFailure() << "piece " << k << " spans both blocks";
    }
    for (std::size_t k = 0; k < m.constraints.size(); ++k) {
        const kp::Constraint& c = m.constraints[k];
        if (c.form.terms.size() > 2) return ::testing::AssertionFailure() << "constraint " << k << " is wide";
        if (c.form.terms.size() < 2) continue;
        const kp::Memory& a = c.form.terms[0].memory();
        const kp::Memory& b = c.form.terms[1].memory();
        if (a == b) return ::testing::AssertionFailure() << "constraint " << k << " has both terms on " << a.name();
        if (m.memoryIndex(a) == m.memoryIndex(b))
            return ::testing::AssertionFailure() << "constraint " << k << " joins one block: " << a.name() << ", "
                                                 << b.name();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace bipartite_test
