// The stored entries of sparse matrices read row by row: the order and the
// positions of trelm::readEntries, whichever way the matrix lists them.
#include "matrices/StoredEntries.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "matrices/COO.h"
#include "matrices/MatrixBuild.h"

namespace stored_entries_test {

struct Position {
    int row, col;
    double value;
    bool operator==(const Position& o) const { return row == o.row && col == o.col && value == o.value; }
};

std::vector<Position> positionsOf(const trelm::Matrix& m) {
    std::vector<Position> out;
    for (const trelm::ReadEntry& e : trelm::readEntries(m)) out.push_back({e.row, e.col, e.value});
    return out;
}

// Compressed-column pointers of `cols` columns holding the given counts.
std::vector<int> columnStarts(int cols, const std::vector<std::pair<int, int>>& counts) {
    std::vector<int> per(static_cast<std::size_t>(cols), 0), starts(1, 0);
    for (const auto& [col, count] : counts) per[static_cast<std::size_t>(col)] = count;
    for (int n : per) starts.push_back(starts.back() + n);
    return starts;
}

struct Case {
    std::string name;
    trelm::MatrixPtr matrix;
    std::vector<Position> expected;
};

TEST(StoredEntries, AreReadInRowThenColumnOrderHoweverTheMatrixListsThem) {
    const std::vector<Case> cases = {
        // Compressed columns, the rows of a column out of order: listed
        // column by column, read row by row.
        {"columns with unsorted rows",
         trelm::buildMatrixFromCSCArrays(40, 30, columnStarts(30, {{0, 2}, {3, 1}, {7, 2}}), std::vector<int>{5, 1, 1, 0, 5},
                                         std::vector<double>{1, 2, 3, 4, 5}),
         // (its listing marks the last corner of an empty last column with a
         // stored zero)
         {{0, 7, 4}, {1, 0, 2}, {1, 3, 3}, {5, 0, 1}, {5, 7, 5}, {39, 29, 0}}},
        // Coordinates listed row by row: no column order to start from.
        {"coordinates",
         std::make_shared<trelm::sparse::COO<double>>(std::vector<int>{3, 0, 3, 1}, std::vector<int>{0, 2, 4, 1},
                                                      std::vector<double>{1, 2, 3, 4}),
         {{0, 2, 2}, {1, 1, 4}, {3, 0, 1}, {3, 4, 3}}},
        // Far more rows than entries, listed column by column.
        {"tall and nearly empty",
         trelm::buildMatrixFromCSCArrays(1000, 2, columnStarts(2, {{0, 2}, {1, 1}}), std::vector<int>{999, 4, 4},
                                         std::vector<double>{7, 9, 8}),
         {{4, 0, 9}, {4, 1, 8}, {999, 0, 7}}},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.matrix, nullptr) << c.name;
        ASSERT_TRUE(trelm::readsFirstTriplet(*c.matrix)) << c.name;
        EXPECT_EQ(positionsOf(*c.matrix), c.expected) << c.name;
    }
}

}  // namespace stored_entries_test
