/*
 * Checks how a ModelStore reads back a dense constant: its shape, its element count and a pointer
 * to its values. Tests append a shape row and a run of data, join the two by index with
 * appendDense, and read the resulting row. They pin down a complete row, rows that cannot be read
 * and their codes, and a row without elements.
 */
#include "Sdk/ModelStore.h"

#include <gtest/gtest.h>

namespace {

TEST(ModelStoreDenseConstant, ReadsShapeCountAndValues) {
    ModelStore store;
    const int32_t dims[] = {2, 3};
    const int32_t shape = store.appendShape(2, dims);
    // The index of the first value marks where the run starts, so the other five must follow it
    // directly: 2 * 3 = 6 values, 1.5 to 6.5.
    const int32_t first = store.appendData(1.5);
    for (int i = 1; i < 6; ++i) store.appendData(1.5 + i);
    const int32_t row = store.appendDense(shape, first);

    DenseConstant c;
    ASSERT_EQ(store.readDenseConstant(row, c), OKAY);
    EXPECT_EQ(c.shape.ndim(), 2);
    EXPECT_EQ(c.count, 6u);
    ASSERT_NE(c.values, nullptr);
    EXPECT_EQ(c.values[0], 1.5);
    EXPECT_EQ(c.values[5], 6.5);
}

TEST(ModelStoreDenseConstant, MissingRowsGiveTheirCodes) {
    ModelStore store;
    const int32_t dims[] = {4};
    const int32_t shape = store.appendShape(1, dims);
    const int32_t first = store.appendData(1.0);
    store.appendData(2.0);
    const int32_t shortRun = store.appendDense(shape, first);  // four values, two stored
    // The row itself is stored despite its bad shape index; the fault shows only on reading, as
    // INTERNAL_ERROR and not DENSE_NOT_FOUND.
    const int32_t noShape = store.appendDense(shape + 40, first);

    DenseConstant c;
    EXPECT_EQ(store.readDenseConstant(7, c), DENSE_NOT_FOUND);
    EXPECT_EQ(store.readDenseConstant(-1, c), DENSE_NOT_FOUND);
    EXPECT_EQ(store.readDenseConstant(shortRun, c), INTERNAL_ERROR);
    EXPECT_EQ(store.readDenseConstant(noShape, c), INTERNAL_ERROR);
}

TEST(ModelStoreDenseConstant, NoElementsMeansNoValues) {
    ModelStore store;
    const int32_t dims[] = {0, 3};
    // 0 * 3 gives no elements, so a data start of 0 is accepted although no data was appended.
    const int32_t row = store.appendDense(store.appendShape(2, dims), 0);
    DenseConstant c;
    ASSERT_EQ(store.readDenseConstant(row, c), OKAY);
    EXPECT_EQ(c.count, 0u);
    EXPECT_EQ(c.values, nullptr);
}

}  // namespace
