#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Sdk/TableStore.h"

namespace {

using Vaskel::DB;
using Vaskel::StringHashTable;
using Column = DB::Column;

int32_t appendInt(DB::Table* t, int32_t v) {
    uint8_t* row;
    int32_t r = t->append(&row);
    DB::writeField<int32_t>(row, t->column(0).offset, v);
    t->commit(0);
    return r;
}

int32_t appendNamed(DB::Table* t, const char* name) {
    uint8_t* row;
    int32_t r = t->append(&row);
    DB::writeField<int32_t>(row, t->column(0).offset, r);
    DB::writeField<const char*>(row, t->column(1).offset, name);
    t->commit(DB::CommitCopyText | DB::CommitIndex);
    return r;
}

TEST(TableStore, RowLayoutIsPackedInDeclarationOrder) {
    DB db;
    auto* t = db.createTable({Column(DB::Int32), Column(DB::Text), Column(DB::Int32)}, "t");
    EXPECT_EQ(t->rowWidth(), 16u);
    EXPECT_EQ(t->column(1).offset, 4u);
    EXPECT_EQ(t->column(2).offset, 12u);
    EXPECT_STREQ(t->name(), "t");
    EXPECT_EQ(db.tableCount(), 1u);
    EXPECT_EQ(db.table(0), t);
}

TEST(TableStore, AppendCommitGrowthAndDefaults) {
    DB db;
    auto* t = db.createTable({Column::intWithDefault(-1), Column(DB::Double)}, "t");
    EXPECT_EQ(t->rowCount(), 0);
    EXPECT_EQ(t->capacity(), 8);
    uint8_t* row;
    // Two appends without commit hand out the same slot; the second write wins.
    EXPECT_EQ(t->append(&row), 0);
    EXPECT_EQ(DB::readField<int32_t>(row, 0), -1);
    DB::writeField<int32_t>(row, 0, 5);
    uint8_t* again;
    EXPECT_EQ(t->append(&again), 0);
    EXPECT_EQ(again, row);
    EXPECT_EQ(DB::readField<int32_t>(again, 0), -1) << "a fresh append starts from the default row";
    DB::writeField<int32_t>(again, 0, 6);
    t->commit(0);
    EXPECT_EQ(t->rowCount(), 1);
    for (int i = 1; i < 8; ++i) appendInt(t, i * 10);
    EXPECT_EQ(t->capacity(), 8);
    appendInt(t, 80);  // the ninth row doubles the capacity
    EXPECT_EQ(t->capacity(), 16);
    EXPECT_EQ(t->rowCount(), 9);
    EXPECT_EQ(DB::readField<int32_t>(t->row(0), 0), 6);
    for (int i = 1; i < 9; ++i) EXPECT_EQ(DB::readField<int32_t>(t->row(i), 0), i * 10);
}

TEST(TableStore, HashIndexFindsNamesAndNewerRowsTakeKeysOver) {
    DB db;
    auto* t = db.createTable({Column(DB::Int32), Column(DB::Text)}, "names");
    auto* index = t->addIndex(1);
    EXPECT_EQ(index->find("x"), -1) << "empty table";
    EXPECT_EQ(index->find(nullptr), -1);
    std::string names[40];
    for (int i = 0; i < 40; ++i) {
        names[i] = "name" + std::to_string(i);
        EXPECT_EQ(appendNamed(t, names[i].c_str()), i);
    }
    for (int i = 0; i < 40; ++i) EXPECT_EQ(index->find(names[i].c_str()), i);
    EXPECT_EQ(index->find("name40"), -1);
    // The table holds its own copies of the texts.
    names[3] = "changed";
    EXPECT_EQ(index->find("name3"), 3);
    appendNamed(t, "name7");
    EXPECT_EQ(index->find("name7"), 40);
    EXPECT_EQ(index->hashTable().count(), 40u);
    // An index added later is filled from the committed rows.
    auto* late = t->addIndex(1);
    EXPECT_EQ(late->find("name39"), 39);
    EXPECT_EQ(late->find("name7"), 40);
    EXPECT_EQ(t->indexCount(), 2u);
    EXPECT_FALSE(t->index(0)->isOrdered());
}

TEST(TableStore, StringHashTableRehashesWhenOverflowRunsOut) {
    StringHashTable h;
    EXPECT_EQ(h.capacity(), 8u);
    EXPECT_EQ(h.bucketCount(), 5u);
    EXPECT_EQ(h.freeHead(), 5);
    // Buckets are chosen by a keyed hash, so which keys collide differs
    // from run to run: insert until the three overflow slots are taken.
    // The table borrows the texts: room for all keys up front, so none moves.
    std::vector<std::string> keys;
    keys.reserve(16);
    while (h.freeHead() != -1) {
        keys.push_back("k" + std::to_string(keys.size()));
        h.insert(keys.back().c_str(), static_cast<int32_t>(keys.size() - 1));
        ASSERT_EQ(h.capacity(), 8u);
    }
    // Only collisions use overflow slots: at most 5 heads + 3 of them.
    EXPECT_GE(keys.size(), 4u);
    EXPECT_LE(keys.size(), 8u);
    keys.push_back("one more");
    h.insert(keys.back().c_str(), static_cast<int32_t>(keys.size() - 1));  // free list empty: doubles first
    EXPECT_EQ(h.capacity(), 16u);
    EXPECT_EQ(h.bucketCount(), 9u);
    EXPECT_EQ(h.count(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(h.find(keys[i].c_str()), static_cast<int32_t>(i));
    // The hash is stable within the process and tells apart keys that a
    // 31 h + c hash would not ("Aa" and "BB").
    EXPECT_EQ(StringHashTable::hash("ab"), StringHashTable::hash("ab"));
    EXPECT_NE(StringHashTable::hash("Aa"), StringHashTable::hash("BB"));
}

TEST(TableStore, CopyIsDeepAndReferencesArePointedIntoTheCopy) {
    int cloned = 0;
    auto source = std::make_unique<DB>();
    auto* shapes = source->createTable({Column(DB::Int32)}, "shape");
    Column blob(DB::Blob);
    blob.clone = [&cloned](void* v, const Column&) {
        ++cloned;
        return v;
    };
    auto* vars = source->createTable({Column::reference(shapes), Column(DB::Text), blob}, "var");
    vars->addIndex(1);
    appendInt(shapes, 2);
    int payload = 0;
    for (const char* n : {"a", "b"}) {
        uint8_t* row;
        vars->append(&row);
        DB::writeField<int32_t>(row, 0, 0);
        DB::writeField<const char*>(row, vars->column(1).offset, n);
        DB::writeField<void*>(row, vars->column(2).offset, &payload);
        vars->commit(DB::CommitCopyText | DB::CommitIndex);
    }
    DB copy(*source);
    EXPECT_EQ(cloned, 2);
    auto* cvars = copy.table(1);
    EXPECT_EQ(cvars->column(0).referencedTable, copy.table(0));
    auto* cindex = static_cast<DB::HashS*>(cvars->index(0));
    EXPECT_EQ(cindex->find("a"), 0);
    EXPECT_EQ(cindex->find("b"), 1);
    const char* srcText = DB::readField<const char*>(vars->row(0), 4);
    const char* cpyText = DB::readField<const char*>(cvars->row(0), 4);
    EXPECT_NE(srcText, cpyText);
    EXPECT_EQ(DB::readField<void*>(cvars->row(1), 12), &payload) << "blob values are shared";
    source.reset();
    EXPECT_STREQ(DB::readField<const char*>(cvars->row(1), 4), "b");
    EXPECT_EQ(cindex->find("b"), 1);
    appendNamed(cvars, "c");
    EXPECT_EQ(cindex->find("c"), 2);
}

TEST(TableStore, CopiesShareNumericRowsUntilOneSideWrites) {
    auto source = std::make_unique<DB>();
    auto* numbers = source->createTable({Column(DB::Int32), Column(DB::Double)}, "numbers");
    auto* named = source->createTable({Column(DB::Int32), Column(DB::Text)}, "named");
    for (int i = 0; i < 8; ++i) appendInt(numbers, i);  // full: the next append grows the rows
    appendNamed(named, "a");
    auto copy = std::make_unique<DB>(*source);
    DB::Table* cnumbers = copy->table(0);
    EXPECT_TRUE(numbers->sharesRows());
    EXPECT_EQ(static_cast<const DB::Table*>(cnumbers)->row(3), static_cast<const DB::Table*>(numbers)->row(3));
    EXPECT_FALSE(copy->table(1)->sharesRows()) << "rows holding owned text are copied at once";
    EXPECT_FALSE(named->sharesRows());

    // Reading through a const table keeps the rows shared.
    const DB::Table& reader = *cnumbers;
    EXPECT_EQ(DB::readField<int32_t>(reader.row(5), 0), 5);
    EXPECT_TRUE(cnumbers->sharesRows());

    // A write through the copy leaves the source as it was, and the other
    // way round; each side then has rows of its own.
    DB::writeField<int32_t>(cnumbers->row(2), 0, 20);
    EXPECT_FALSE(cnumbers->sharesRows());
    EXPECT_FALSE(numbers->sharesRows());
    EXPECT_EQ(DB::readField<int32_t>(numbers->row(2), 0), 2);
    EXPECT_EQ(DB::readField<int32_t>(cnumbers->row(2), 0), 20);
    EXPECT_EQ(DB::readField<int32_t>(cnumbers->row(7), 0), 7);

    // An append on a shared table (here the source, full) takes its own
    // grown rows; the copy keeps the old ones.
    DB again(*source);
    ASSERT_TRUE(numbers->sharesRows());
    EXPECT_EQ(appendInt(numbers, 80), 8);
    EXPECT_EQ(numbers->capacity(), 16);
    EXPECT_FALSE(numbers->sharesRows());
    EXPECT_EQ(again.table(0)->rowCount(), 8);
    EXPECT_EQ(again.table(0)->capacity(), 8);
    EXPECT_EQ(DB::readField<int32_t>(static_cast<const DB::Table*>(again.table(0))->row(7), 0), 7);
    EXPECT_EQ(DB::readField<int32_t>(numbers->row(8), 0), 80);
    // An append below capacity on a shared table does the same.
    DB third(*source);
    ASSERT_TRUE(numbers->sharesRows());
    EXPECT_EQ(appendInt(third.table(0), 90), 9);
    EXPECT_EQ(third.table(0)->capacity(), 16);
    EXPECT_EQ(numbers->rowCount(), 9);
    EXPECT_FALSE(numbers->sharesRows());

    // Once the other holder is gone the rows are written in place.
    auto last = std::make_unique<DB>(third);
    ASSERT_TRUE(third.table(0)->sharesRows());
    const uint8_t* shared = static_cast<const DB::Table*>(third.table(0))->row(0);
    last.reset();
    EXPECT_FALSE(third.table(0)->sharesRows());
    EXPECT_EQ(third.table(0)->row(0), shared);
}

TEST(TableStore, FormatRowShowsEveryColumnType) {
    DB db;
    auto* other = db.createTable({Column(DB::Int32)}, "o");
    auto* t = db.createTable({Column(DB::Int32), Column(DB::Double), Column(DB::Text)}, "t");
    uint8_t* row;
    t->append(&row);
    DB::writeField<int32_t>(row, 0, 3);
    DB::writeField<double>(row, 4, 0.5);
    DB::writeField<const char*>(row, 12, "x");
    t->commit(DB::CommitCopyText);
    EXPECT_STREQ(t->formatRow(t->row(0)).get(), "| 3 | 0.500000 | x |");

    auto* r = db.createTable({Column::reference(other), Column(DB::Int32), Column(DB::Text)}, "r");
    r->append(&row);
    DB::writeField<int32_t>(row, 0, -7);
    DB::writeField<int32_t>(row, 4, -7);
    DB::writeField<const char*>(row, 8, nullptr);
    r->commit(0);
    EXPECT_STREQ(r->formatRow(r->row(0)).get(), "| -1 | -7 | (null) |");
}

// Many Int64 and Blob columns with their widest values: every field must fit
// the buffer (the run under AddressSanitizer catches any overflow).
TEST(TableStore, FormatRowSizesTheBufferForWideFields) {
    DB db;
    std::vector<Column> cols;
    for (int i = 0; i < 100; ++i) cols.push_back(Column(i % 2 ? DB::Blob : DB::Int64));
    auto* t = db.createTable(cols, "wide");
    uint8_t* row;
    t->append(&row);
    std::string expected = "|";
    char piece[64];
    for (int i = 0; i < 100; ++i) {
        if (i % 2) {
            void* p = reinterpret_cast<void*>(~uintptr_t{0} - static_cast<uintptr_t>(i));
            DB::writeField<void*>(row, t->column(i).offset, p);
            std::snprintf(piece, sizeof piece, " %p |", p);
        } else {
            DB::writeField<int64_t>(row, t->column(i).offset, std::numeric_limits<int64_t>::min());
            std::snprintf(piece, sizeof piece, " %lld |", static_cast<long long>(std::numeric_limits<int64_t>::min()));
        }
        expected += piece;
    }
    t->commit(0);
    auto text = t->formatRow(t->row(0));
    EXPECT_EQ(std::string(text.get()), expected);
    EXPECT_GT(expected.size(), 1024u);
}

TEST(TableStore, FormatRowWithLongTextsAndExtremeDoubles) {
    DB db;
    auto* t = db.createTable({Column(DB::Double), Column(DB::Text), Column(DB::Double)}, "t");
    std::string longText(3000, 'q');
    uint8_t* row;
    t->append(&row);
    DB::writeField<double>(row, 0, -std::numeric_limits<double>::max());
    DB::writeField<const char*>(row, 8, longText.c_str());
    DB::writeField<double>(row, 16, std::numeric_limits<double>::max());
    t->commit(DB::CommitCopyText);
    char a[400], b[400];
    std::snprintf(a, sizeof a, " %lf |", -std::numeric_limits<double>::max());
    std::snprintf(b, sizeof b, " %lf |", std::numeric_limits<double>::max());
    EXPECT_EQ(std::string(t->formatRow(t->row(0)).get()), "|" + std::string(a) + " " + longText + " |" + b);
}

TEST(TableStoreDeathTest, SchemaErrorsAbort) {
    EXPECT_DEATH(Column(static_cast<DB::ColumnType>(7)), "unknown column type 7");
    EXPECT_DEATH(
        {
            Column c(DB::Text);
            c.hasDefault = true;
            DB db;
            db.createTable({c}, "t");
        },
        "String column should not have default value");
}

}  // namespace
