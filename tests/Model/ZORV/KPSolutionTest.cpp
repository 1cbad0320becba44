// The solution record: a fresh record, reset of a filled one, and copies.
#include "Model/ZORV/KPSolution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using kp::KPSolution;
using kp::Memory;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Gives each field a value different from its fresh state, so a field that reset or a copy forgets
// shows up in a comparison. A field added to KPSolution needs a line here, in expectPristine and
// in the copy test, or nothing here checks it.
KPSolution filledRecord(const Memory& a, const Memory& b) {
    KPSolution s;
    s.status = 3;
    s.iterations = 75;
    s.seconds = 1.25;
    s.scalarValues[a] = 2.0;
    s.vectorValues[b] = {1.0, 2.0, 3.0};
    s.auxValues[a] = -4.0;
    s.xValues = {0.5};
    s.yValues = {0.25, 0.75};
    s.primalObjective = -1e30;
    s.dualObjective = 9.0;
    s.primalGap = 1e-7;
    s.dualGap = 2e-7;
    s.extraValue = 5.0;
    return s;
}

// Every field of a record as it is before any solver touched it.
void expectPristine(const KPSolution& s) {
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.iterations, 0);
    EXPECT_EQ(s.seconds, 0.0);
    EXPECT_TRUE(s.scalarValues.empty());
    EXPECT_TRUE(s.vectorValues.empty());
    EXPECT_TRUE(s.auxValues.empty());
    EXPECT_TRUE(s.xValues.empty());
    EXPECT_TRUE(s.yValues.empty());
    // For a minimisation these are the trivial bounds: no objective found yet above, nothing
    // proven below.
    EXPECT_EQ(s.primalObjective, kInf);
    EXPECT_EQ(s.dualObjective, -kInf);
    EXPECT_EQ(s.primalGap, kInf);
    EXPECT_EQ(s.dualGap, kInf);
    EXPECT_EQ(s.extraValue, kInf);
}

TEST(KPSolution, ANewRecordHasNoResultAndInfiniteObjectives) { expectPristine(KPSolution()); }

TEST(KPSolution, ResetOfAFilledRecordGivesTheStateOfANewOne) {
    const Memory a("a", 1), b("b", 3);
    KPSolution s = filledRecord(a, b);
    s.reset();
    expectPristine(s);
}

TEST(KPSolution, CopiesCarryEveryFieldAndStayIndependent) {
    const Memory a("a", 1), b("b", 3);
    const KPSolution original = filledRecord(a, b);
    // Copy construction and assignment are separate operations, so each gets its own object and
    // both go through the same checks.
    KPSolution copy(original);
    KPSolution assigned;
    assigned = original;
    for (const KPSolution* s : {&copy, &assigned}) {
        EXPECT_EQ(s->status, 3);
        EXPECT_EQ(s->iterations, 75);
        EXPECT_EQ(s->seconds, 1.25);
        EXPECT_EQ(s->scalarValues.at(a), 2.0);
        EXPECT_EQ(s->vectorValues.at(b), (std::vector<double>{1.0, 2.0, 3.0}));
        EXPECT_EQ(s->auxValues.at(a), -4.0);
        EXPECT_EQ(s->xValues, (std::vector<double>{0.5}));
        EXPECT_EQ(s->yValues, (std::vector<double>{0.25, 0.75}));
        EXPECT_EQ(s->primalObjective, -1e30);
        EXPECT_EQ(s->dualObjective, 9.0);
        EXPECT_EQ(s->primalGap, 1e-7);
        EXPECT_EQ(s->dualGap, 2e-7);
        EXPECT_EQ(s->extraValue, 5.0);
    }
    // After the reset, the copy's entry for b is created anew with one element. The original must
    // still hold three, which fails if the two records share their maps or vectors.
    copy.reset();
    copy.vectorValues[b].push_back(1.0);
    EXPECT_EQ(original.vectorValues.at(b).size(), 3u);
    EXPECT_EQ(original.auxValues.size(), 1u);
}

TEST(KPSolution, ValuesAreFoundByStorageKeyNotByObjectIdentity) {
    const Memory a("a", 1);
    KPSolution s;
    s.scalarValues[a] = 7.0;
    const Memory sameKey(a.key, 1);  // another object with the same key
    // The ids differ while the keys agree, so the lookup below could not succeed if the id took
    // part in the comparison.
    EXPECT_NE(sameKey.id, a.id);
    EXPECT_EQ(s.scalarValues.at(sameKey), 7.0);
}

}  // namespace
