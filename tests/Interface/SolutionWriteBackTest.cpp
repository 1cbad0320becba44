// From the solver's storage layout to the caller's per-variable arrays: the
// row-major copy, the layout of the record's arrays and the slot of each
// storage block.
#include "Interface/SolutionWriteBack.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <memory>
#include <optional>
#include <utility>
#include <stdexcept>
#include <string>
#include <vector>

#include "Sdk/ApiModel.h"
#include "Sdk/Optimize.h"
#include "tests/Sdk/ModelFixture.h"

namespace {

// Labels a shape in assertion messages: {2, 3} gives (2,3) and a scalar's empty dims give ().
std::string dimsText(const std::vector<int>& dims) {
    std::string s = "(";
    for (size_t i = 0; i < dims.size(); ++i) s += (i ? "," : "") + std::to_string(dims[i]);
    return s + ")";
}

// Where element `index` (one position per dim) sits in storage layout: the
// leading dims row-major over blocks, each trailing matrix column by column.
size_t storageOffset(const std::vector<int>& dims, const std::vector<int>& index) {
    // Worked example: in dims {2, 3}, index (0, 1) has rows = 2, so it sits at 0 + 0 + 1 * 2 = 2.
    // In dims {2, 3, 4}, index (1, 2, 3) sits at 1 * 12 + 2 + 3 * 3 = 23, the last of the 24
    // elements.
    const size_t n = dims.size();
    // Below two dims there is no trailing matrix, and dims[n - 2] further down would be out of
    // range. A scalar sits at 0 and a vector element at its own index.
    if (n < 2) return n == 0 ? 0 : static_cast<size_t>(index[0]);
    size_t block = 0;
    // Folds the leading indices into one block number, the last leading dim fastest. With exactly
    // two dims the loop does not run and block stays 0.
    for (size_t k = 0; k + 2 < n; ++k) block = block * static_cast<size_t>(dims[k]) + static_cast<size_t>(index[k]);
    const size_t rows = static_cast<size_t>(dims[n - 2]), cols = static_cast<size_t>(dims[n - 1]);
    return block * rows * cols + static_cast<size_t>(index[n - 2]) + static_cast<size_t>(index[n - 1]) * rows;
}

// Every element index of the dims in row-major order (last dim fastest).
std::vector<std::vector<int>> rowMajorIndices(const std::vector<int>& dims) {
    std::vector<std::vector<int>> all;
    std::vector<int> at(dims.size(), 0);
    // An extent of 0 or less means no elements. This must return before the counting loop, which
    // wraps a digit only when it equals its extent after an increment and so would not stop at
    // extent 0.
    for (int d : dims)
        if (d <= 0) return all;
    // Counts like an odometer: the last digit goes up, and a digit that reaches its extent returns
    // to 0 and carries to the left. For {2, 3}, (0, 2) is followed by (1, 0).
    for (;;) {
        all.push_back(at);
        int k = static_cast<int>(dims.size()) - 1;
        while (k >= 0 && ++at[static_cast<size_t>(k)] == dims[static_cast<size_t>(k)]) at[static_cast<size_t>(k--)] = 0;
        // A carry past the first digit means all indices have been listed. Empty dims start with k
        // = -1, so they end here after one empty index, which is right for a scalar's single
        // element.
        if (k < 0) return all;
    }
}

// Fills in only the kind and the dims. A caller that needs the variable's index sets it
// afterwards, as Snapshot::add does.
kp::CEntity entryOf(std::vector<int> dims) {
    kp::CEntity e;
    e.kind = 6;
    e.dims = std::move(dims);
    return e;
}

TEST(CopyToRowMajor, TheWorkedTwoByThreeExample) {
    std::vector<double> out(6, 0.0);
    // The source holds the columns (1, 2), (3, 4) and (5, 6), so the rows to be written are 1 3 5
    // and 2 4 6.
    copyToRowMajor(out, {1, 2, 3, 4, 5, 6}, entryOf({2, 3}));
    EXPECT_EQ(out, (std::vector<double>{1, 3, 5, 2, 4, 6}));
}

TEST(CopyToRowMajor, EveryElementLandsAtItsRowMajorPosition) {
    // Covers a scalar, vectors, matrices with an extent of 1, square and oblong matrices, and one
    // or two leading block dims.
    const std::vector<std::vector<int>> shapes = {
        {}, {1}, {5}, {1, 4}, {4, 1}, {2, 3}, {3, 2}, {3, 3}, {2, 2, 2}, {3, 2, 4}, {2, 1, 2, 3}, {2, 3, 1, 1},
    };
    for (const std::vector<int>& dims : shapes) {
        const std::vector<std::vector<int>> indices = rowMajorIndices(dims);
        std::vector<double> source(indices.size());
        // Distinct values from 1 upwards make a misplaced element visible, and the -1 that fills
        // the target cannot be mistaken for a copied value.
        std::iota(source.begin(), source.end(), 1.0);
        std::vector<double> out(indices.size(), -1.0);
        copyToRowMajor(out, source, entryOf(dims));
        for (size_t flat = 0; flat < indices.size(); ++flat)
            ASSERT_EQ(out[flat], source[storageOffset(dims, indices[flat])]) << dimsText(dims) << " at " << flat;
    }
}

TEST(CopyToRowMajor, TwoByTwoByTwoTransposesEachBlockAndKeepsTheirOrder) {
    std::vector<double> out(8, 0.0);
    // The blocks 1..4 and 5..8 are each transposed on their own. Reversing all three dims instead
    // would give 1, 5, 3, 7, 2, 6, 4, 8.
    copyToRowMajor(out, {1, 2, 3, 4, 5, 6, 7, 8}, entryOf({2, 2, 2}));
    EXPECT_EQ(out, (std::vector<double>{1, 3, 2, 4, 5, 7, 6, 8}));
}

TEST(CopyToRowMajor, OnlyTheVariablesElementsAreWritten) {
    std::vector<double> out(5, -1.0);
    // Target and source are both longer than the three elements of the dims, so the dims alone set
    // how much is copied, and the tail of the target keeps its -1.
    copyToRowMajor(out, {1, 2, 3, 4, 5, 6, 7}, entryOf({3}));
    EXPECT_EQ(out, (std::vector<double>{1, 2, 3, -1, -1}));
    // A dimension of extent 0 holds nothing.
    std::vector<double> none(2, -1.0);
    // The dims {0, 3} hold 0 * 3 = 0 elements, so an empty source is long enough and nothing is
    // written.
    copyToRowMajor(none, {}, entryOf({0, 3}));
    EXPECT_EQ(none, (std::vector<double>{-1, -1}));
}

TEST(CopyToRowMajor, FewerValuesThanTheDimsHoldAreRefused) {
    std::vector<double> shortOut(5, 0.0);
    // Here the target is one element short while the source has all six; the next call has the
    // full target and a source one short. Either shortage must throw.
    EXPECT_THROW(copyToRowMajor(shortOut, std::vector<double>(6, 1.0), entryOf({2, 3})), std::length_error);
    std::vector<double> out(6, 0.0);
    EXPECT_THROW(copyToRowMajor(out, std::vector<double>(5, 1.0), entryOf({2, 3})), std::length_error);
    // The source was all ones, so zeros here show that the lengths are checked before the first
    // element is written.
    EXPECT_EQ(out, std::vector<double>(6, 0.0));
}

// A snapshot of variables with the given dims, indices as given.
class Snapshot : public testing::Test {
protected:
    void add(int index, std::vector<int> dims) {
        // The product starts from 1, so empty dims count as one element. It has to be taken before
        // dims is moved into the entry on the next line.
        const int count = static_cast<int>(std::accumulate(dims.begin(), dims.end(), 1, std::multiplies<int>()));
        snapshot.vars[index] = entryOf(std::move(dims));
        snapshot.vars[index].index = index;
        // The entry and the storage share the same index as map key; SlotMap and variableEntry are
        // tested against that pairing.
        snapshot.varMemories.insert_or_assign(index, kp::Memory("v" + std::to_string(index), count));
    }
    kp::CModelSnapshot snapshot;
};

TEST_F(Snapshot, MatchingArraysAreKeptWithTheirValues) {
    add(2, {2});
    add(7, {3});
    ApiSolution solution;
    solution.slots = std::vector<std::vector<double>>{{1, 2}, {3, 4, 5}};
    // Slot 0 belongs to variable 2 with two elements and slot 1 to variable 7 with three, so the
    // lengths fit and the values must survive.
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
    // The nines mark old contents. In the second and third cases the first array already has the
    // right length, yet it must come back as zeros too: one mismatch renews the whole layout. An
    // index with no entry in the snapshot, 4 here, gets a single element.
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
    // The variables are added out of order on purpose, since slots follow ascending index.
    // Variables 9 and 5 have equal sizes, so their storages can be told apart only by key.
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
    // The inverse direction: slot 1 leads back to variable 5.
    EXPECT_EQ(slots.indexOfSlot(1), 5);
}

TEST_F(Snapshot, AStorageWithoutVariableEntryFailsWithTheMapWording) {
    add(1, {2});
    // Removes only the entry; the storage of variable 1 stays in varMemories.
    snapshot.vars.erase(1);
    try {
        variableEntry(snapshot, 1);
        ADD_FAILURE() << "no entry for variable 1";
    } catch (const std::out_of_range& e) {
        // The comparison is exact, so the message text is part of what callers of variableEntry
        // get.
        EXPECT_STREQ(e.what(), "invalid map<K, T> key");
    }
}

// A model of variables in one to three dims and a scalar, each reached by
// the objective, with the slots the optimize export lays out for it.
class WriteSolution : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        // One test calls SetUp again on the same fixture object, so the ids of the previous model
        // must be dropped here.
        vars.clear();
        objective = -1;
        for (const std::vector<int>& d : shapes) {
            vars.push_back(var(std::vector<int32_t>(d.begin(), d.end())));
            // The scalar enters as it is, the others through their sums.
            const bool scalar = d.empty();
            const int32_t term = scalar ? vars.back() : sum(vars.back(), ZORV_KIND_V);
            if (objective < 0) {
                objective = term;
            } else {
                // The running objective is passed as an expression. That holds because the first
                // shape is not a scalar and so contributes a sum; with the scalar first, objective
                // would be a plain variable id.
                int32_t add = -1;
                ASSERT_EQ(zorv_add_expr_add(m, objective, ZORV_KIND_E, term, scalar ? ZORV_KIND_V : ZORV_KIND_E,
                                            &add),
                          0);
                objective = add;
            }
        }
        ASSERT_EQ(zorv_set_objective(m, objective), 0);
        prepareSolutionSlots(m);
        // Taken last, so that the snapshot is built from the model with its variables and
        // objective in place.
        snapshot = std::make_unique<kp::CModelSnapshot>(m);
    }

    // The solver's values of variable k in storage layout: element `index`
    // holds 100 k + its row-major position.
    std::vector<double> storageValues(size_t k) const {
        // For variable 1 with dims {2, 3} this yields 100, 103, 101, 104, 102, 105, whose
        // row-major reading is 100 to 105.
        const std::vector<std::vector<int>> indices = rowMajorIndices(shapes[k]);
        std::vector<double> v(indices.size());
        for (size_t flat = 0; flat < indices.size(); ++flat)
            v[storageOffset(shapes[k], indices[flat])] = 100.0 * static_cast<double>(k) + static_cast<double>(flat);
        return v;
    }
    std::vector<double> rowMajorValues(size_t k) const {
        std::vector<double> v(rowMajorIndices(shapes[k]).size());
        for (size_t flat = 0; flat < v.size(); ++flat)
            v[flat] = 100.0 * static_cast<double>(k) + static_cast<double>(flat);
        return v;
    }
    std::vector<double> read(size_t k) {
        // The -1 fill occurs in none of the expected values, so an element the export leaves
        // unwritten shows up in the comparison.
        std::vector<double> v(rowMajorIndices(shapes[k]).size(), -1.0);
        EXPECT_EQ(zorv_get_var_solution(m, vars[k], v.data()), 0);
        return v;
    }
    const kp::Memory& storageOf(size_t k) const { return snapshot->varMemories.at(vars[k]); }

    // A result of the given status with every variable's values; the
    // scalar variable (the last) comes as a single value.
    kp::KPSolution result(int32_t status) const {
        kp::KPSolution r;
        r.status = status;
        r.iterations = 31;
        r.seconds = 0.75;
        r.primalObjective = 12.5;
        r.dualObjective = 12.0;
        r.primalGap = 1e-5;
        r.dualGap = 2e-5;
        // Values are attached whatever the status, so it is the writer, not this result, that
        // decides whether they are used.
        for (size_t k = 0; k + 1 < shapes.size(); ++k) r.vectorValues[storageOf(k)] = storageValues(k);
        r.scalarValues[storageOf(shapes.size() - 1)] = -3.5;
        r.vectorValues[kp::Memory("aux", 6)] = std::vector<double>(6, 9.0);  // a block of the solver's own
        return r;
    }

    // The scalar must stay last: result() and the loops of the tests treat the final shape as the
    // one with a single value.
    const std::vector<std::vector<int>> shapes = {{4}, {2, 3}, {3, 2}, {2, 3, 4}, {}};
    std::vector<int32_t> vars;
    int32_t objective = -1;
    std::unique_ptr<kp::CModelSnapshot> snapshot;
};

TEST_F(WriteSolution, EveryVariableReadsBackRowMajorThroughTheExports) {
    writeSolution(result(1), *snapshot, &m->solution);
    for (size_t k = 0; k + 1 < shapes.size(); ++k) EXPECT_EQ(read(k), rowMajorValues(k)) << dimsText(shapes[k]);
    EXPECT_EQ(read(shapes.size() - 1), (std::vector<double>{-3.5}));
    int32_t status = -1, iterations = -1;
    ASSERT_EQ(zorv_get_int_attr(m, "status", &status), 0);
    ASSERT_EQ(zorv_get_int_attr(m, "numiters", &iterations), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(iterations, 31);
    // objval is the objective at the values read back (the sums of the
    // arrays, 9312, and the scalar -3.5), and the dual figure moves with it
    // from the solver's 12.5 and 12.0.
    const double atValues = 9312.0 - 3.5;
    // The sums are 6, 615, 1215 and 7476, so objval is 9308.5. The dual figure becomes 12 + 9296 =
    // 9308, which keeps the solver's distance of 0.5. These numbers are exact in binary, so the
    // test can compare without a tolerance.
    const std::pair<const char*, double> figures[] = {{"solvertime", 0.75},
                                                      {"objval", atValues},
                                                      {"dualobjval", 12.0 + (atValues - 12.5)},
                                                      {"primalgap", 1e-5},
                                                      {"dualgap", 2e-5}};
    for (const auto& [name, expected] : figures) {
        double v = -1.0;
        ASSERT_EQ(zorv_get_double_attr(m, name, &v), 0) << name;
        EXPECT_EQ(v, expected) << name;
    }
    // The record still holds the solver's own figure after the reads; the shifted objective
    // appears only through the attribute.
    EXPECT_EQ(m->solution.objectiveValue, 12.5);
}

TEST_F(WriteSolution, OnlyAStatusWithASolutionBringsValues) {
    for (int32_t status = 0; status <= 10; ++status) {
        TearDown();  // a fresh model and record per status
        SetUp();
        // Sevens occur in none of the values the result brings, so an untouched slot can be told
        // from a written one.
        for (auto& slot : *m->solution.slots) std::fill(slot.begin(), slot.end(), 7.0);
        writeSolution(result(status), *snapshot, &m->solution);
        // Status, iterations and gaps are recorded for each status; only the values depend on it.
        EXPECT_EQ(m->solution.status, status);
        EXPECT_EQ(m->solution.iterations, 31) << status;
        EXPECT_EQ(m->solution.dualGap, 2e-5) << status;
        const bool usable = status == 1 || status == 3 || status == 4 || status == 5;
        for (size_t k = 0; k + 1 < shapes.size(); ++k) {
            const std::vector<double> expected =
                usable ? rowMajorValues(k) : std::vector<double>(rowMajorValues(k).size(), 7.0);
            EXPECT_EQ((*m->solution.slots)[k], expected) << "status " << status << " " << dimsText(shapes[k]);
        }
    }
}

TEST_F(WriteSolution, ValuesTheResultDoesNotNameKeepTheirContents) {
    (*m->solution.slots)[0] = {5, 6, 7, 8};
    // Without its entry in the result, variable 0 must keep the 5, 6, 7, 8 set above.
    kp::KPSolution r = result(1);
    r.vectorValues.erase(storageOf(0));
    // A single value for a larger block sets its first element only.
    r.vectorValues.erase(storageOf(1));
    r.scalarValues[storageOf(1)] = 4.25;
    writeSolution(r, *snapshot, &m->solution);
    EXPECT_EQ(read(0), (std::vector<double>{5, 6, 7, 8}));
    // The single value is not spread over the block; the other five elements keep the zeros from
    // SetUp.
    EXPECT_EQ(read(1), (std::vector<double>{4.25, 0, 0, 0, 0, 0}));
    EXPECT_EQ(read(2), rowMajorValues(2));
}

TEST_F(WriteSolution, ArraysThatDoNotMatchTheSnapshotAreLaidOutAnew) {
    // Drops the scalar's array, leaving four arrays for five variables. The write must restore the
    // fifth and still deliver the values, which the reads of slot 3 and of the scalar confirm.
    m->solution.slots->pop_back();
    writeSolution(result(1), *snapshot, &m->solution);
    ASSERT_EQ(m->solution.slotCount(), static_cast<int32_t>(shapes.size()));
    EXPECT_EQ(read(3), rowMajorValues(3));
    EXPECT_EQ(read(shapes.size() - 1), (std::vector<double>{-3.5}));
}

}  // namespace
