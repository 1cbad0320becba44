// From the solver's storage layout to the caller's per-variable arrays: the
// row-major copy, the layout of the record's arrays and the slot of each
// storage block.
#include "Interface/SolutionWriteBack.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Sdk/ApiModel.h"

namespace {

std::string dimsText(const std::vector<int>& dims) {
    std::string s = "(";
    for (size_t i = 0; i < dims.size(); ++i) s += (i ? "," : "") + std::to_string(dims[i]);
    return s + ")";
}

// Where element `index` (one position per dim) sits in storage layout: the
// leading dims row-major over blocks, each trailing matrix column by column.
size_t storageOffset(const std::vector<int>& dims, const std::vector<int>& index) {
    const size_t n = dims.size();
    if (n < 2) return n == 0 ? 0 : static_cast<size_t>(index[0]);
    size_t block = 0;
    for (size_t k = 0; k + 2 < n; ++k) block = block * static_cast<size_t>(dims[k]) + static_cast<size_t>(index[k]);
    const size_t rows = static_cast<size_t>(dims[n - 2]), cols = static_cast<size_t>(dims[n - 1]);
    return block * rows * cols + static_cast<size_t>(index[n - 2]) + static_cast<size_t>(index[n - 1]) * rows;
}

// Every element index of the dims in row-major order (last dim fastest).
std::vector<std::vector<int>> rowMajorIndices(const std::vector<int>& dims) {
    std::vector<std::vector<int>> all;
    std::vector<int> at(dims.size(), 0);
    for (int d : dims)
        if (d <= 0) return all;
    for (;;) {
        all.push_back(at);
        int k = static_cast<int>(dims.size()) - 1;
        while (k >= 0 && ++at[static_cast<size_t>(k)] == dims[static_cast<size_t>(k)]) at[static_cast<size_t>(k--)] = 0;
        if (k < 0) return all;
    }
}

kp::CEntity entryOf(std::vector<int> dims) {
    kp::CEntity e;
    e.kind = 6;
    e.dims = std::move(dims);
    return e;
}

TEST(CopyToRowMajor, TheWorkedTwoByThreeExample) {
    std::vector<double> out(6, 0.0);
    copyToRowMajor(out, {1, 2, 3, 4, 5, 6}, entryOf({2, 3}));
    EXPECT_EQ(out, (std::vector<double>{1, 3, 5, 2, 4, 6}));
}

TEST(CopyToRowMajor, EveryElementLandsAtItsRowMajorPosition) {
    const std::vector<std::vector<int>> shapes = {
        {}, {1}, {5}, {1, 4}, {4, 1}, {2, 3}, {3, 2}, {3, 3}, {2, 2, 2}, {3, 2, 4}, {2, 1, 2, 3}, {2, 3, 1, 1},
    };
    for (const std::vector<int>& dims : shapes) {
        const std::vector<std::vector<int>> indices = rowMajorIndices(dims);
        std::vector<double> source(indices.size());
        std::iota(source.begin(), source.end(), 1.0);
        std::vector<double> out(indices.size(), -1.0);
        copyToRowMajor(out, source, entryOf(dims));
        for (size_t flat = 0; flat < indices.size(); ++flat)
            ASSERT_EQ(out[flat], source[storageOffset(dims, indices[flat])]) << dimsText(dims) << " at " << flat;
    }
}

TEST(CopyToRowMajor, TwoByTwoByTwoTransposesEachBlockAndKeepsTheirOrder) {
    std::vector<double> out(8, 0.0);
    copyToRowMajor(out, {1, 2, 3, 4, 5, 6, 7, 8}, entryOf({2, 2, 2}));
    EXPECT_EQ(out, (std::vector<double>{1, 3, 2, 4, 5, 7, 6, 8}));
}

TEST(CopyToRowMajor, OnlyTheVariablesElementsAreWritten) {
    std::vector<double> out(5, -1.0);
    copyToRowMajor(out, {1, 2, 3, 4, 5, 6, 7}, entryOf({3}));
    EXPECT_EQ(out, (std::vector<double>{1, 2, 3, -1, -1}));
    // A dimension of extent 0 holds nothing.
    std::vector<double> none(2, -1.0);
    copyToRowMajor(none, {}, entryOf({0, 3}));
    EXPECT_EQ(none, (std::vector<double>{-1, -1}));
}

TEST(CopyToRowMajor, FewerValuesThanTheDimsHoldAreRefused) {
    std::vector<double> shortOut(5, 0.0);
    EXPECT_THROW(copyToRowMajor(shortOut, std::vector<double>(6, 1.0), entryOf({2, 3})), std::length_error);
    std::vector<double> out(6, 0.0);
    EXPECT_THROW(copyToRowMajor(out, std::vector<double>(5, 1.0), entryOf({2, 3})), std::length_error);
    EXPECT_EQ(out, std::vector<double>(6, 0.0));
}

// A snapshot of variables with the given dims, indices as given.
class Snapshot : public testing::Test {
protected:
    void add(int index, std::vector<int> dims) {
        const int count = static_cast<int>(std::accumulate(dims.begin(), dims.end(), 1, std::multiplies<int>()));
        snapshot.vars[index] = entryOf(std::move(dims));
        snapshot.vars[index].index = index;
        snapshot.varMemories.insert_or_assign(index, kp::Memory("v" + std::to_string(index), count));
    }
    kp::CModelSnapshot snapshot;
};

TEST_F(Snapshot, MatchingArraysAreKeptWithTheirValues) {
    add(2, {2});
    add(7, {3});
    ApiSolution solution;
    solution.slots = std::vector<std::vector<double>>{{1, 2}, {3, 4, 5}};
    prepareSolutionArrays(&solution, snapshot, {2, 7});
    EXPECT_EQ(*solution.slots, (std::vector<std::vector<double>>{{1, 2}, {3, 4, 5}}));
}

TEST_F(Snapshot, ArraysThatDoNotMatchAreLaidOutAnewWithZeros) {
    add(2, {2, 2});
    add(7, {});
    struct Case {
        const char* what;
        std::optional<std::vector<std::vector<double>>> before;
        std::vector<int> indices;
        std::vector<std::vector<double>> after;
    };
    const Case cases[] = {
        {"no arrays", std::nullopt, {2, 7}, {{0, 0, 0, 0}, {0}}},
        {"one array fewer", std::vector<std::vector<double>>{{9, 9, 9, 9}}, {2, 7}, {{0, 0, 0, 0}, {0}}},
        {"an emptied array", std::vector<std::vector<double>>{{9, 9, 9, 9}, {}}, {2, 7}, {{0, 0, 0, 0}, {0}}},
        {"an index without entry", std::nullopt, {2, 4, 7}, {{0, 0, 0, 0}, {0}, {0}}},
    };
    for (const Case& c : cases) {
        ApiSolution solution;
        solution.slots = c.before;
        prepareSolutionArrays(&solution, snapshot, c.indices);
        ASSERT_TRUE(solution.slots.has_value()) << c.what;
        EXPECT_EQ(*solution.slots, c.after) << c.what;
    }
}

TEST_F(Snapshot, EachStorageFindsTheSlotOfItsVariable) {
    add(9, {1});
    add(3, {2});
    add(5, {1});
    const SlotMap slots(snapshot);
    EXPECT_EQ(slots.indices, (std::vector<int>{3, 5, 9}));
    EXPECT_EQ(slots.slotOfKey(snapshot.varMemories.at(3).key), 0);
    EXPECT_EQ(slots.slotOfKey(snapshot.varMemories.at(5).key), 1);
    EXPECT_EQ(slots.slotOfKey(snapshot.varMemories.at(9).key), 2);
    // A block of the solver's own (an auxiliary variable) has no slot.
    EXPECT_EQ(slots.slotOfKey(kp::Memory("aux", 2).key), -1);
    EXPECT_EQ(slots.indexOfSlot(1), 5);
}

TEST_F(Snapshot, AStorageWithoutVariableEntryFailsWithTheMapWording) {
    add(1, {2});
    snapshot.vars.erase(1);
    try {
        variableEntry(snapshot, 1);
        ADD_FAILURE() << "no entry for variable 1";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid map<K, T> key");
    }
}

}  // namespace
