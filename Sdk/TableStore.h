// Vaskel::DB: the small in-memory relational store under every model.
//
// A store is an ordered list of tables.  A table has a fixed schema of typed,
// unnamed columns (addressed by position) and fixed-width rows packed without
// padding: column k starts at the sum of the widths of columns 0..k-1.  Rows
// are only ever added; a row's number is its position, from 0, for the life
// of the table.  Text columns may carry string hash indexes.
//
// Typical use:
//
//   Vaskel::DB db;
//   auto* t = db.createTable({Column(Int32), Column(Text)}, "names");
//   t->addIndex(1);
//   uint8_t* row;
//   int32_t r = t->append(&row);          // a copy of the default row
//   DB::writeField<int32_t>(row, t->column(0).offset, 7);
//   DB::writeField<const char*>(row, t->column(1).offset, "x");
//   t->commit(DB::CommitCopyText | DB::CommitIndex);  // owned copy, indexed
//   t->index(0)->find("x") == r;
//
// Fields are read and written through the row address with readField /
// writeField (memcpy: fields are not aligned).  A row address stays valid
// until the next append on the same table.
//
// Ownership: a table owns its rows, its default row, its indexes and the
// Text values of its rows (commit with CommitCopyText to hand it a copy);
// it never owns Blob values, which a column's clone/release hooks manage
// when tables are copied or destroyed.  Table names are borrowed.
//
// Copies of a table without Text or Blob columns share its row storage
// until one side writes: append, commit and the non-const row() first give
// the writing table rows of its own.  Readers that only look should go
// through a const table, so that a copy made to be read costs no row copy.
//
// Fatal schema errors (unknown column type, a default on a Text or Blob
// column) are programming errors: they print one line to stderr and abort.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Sdk/StringHashTable.h"

namespace Vaskel {

class DB {
public:
    enum ColumnType : int32_t { Int32 = 0, Int64 = 1, Double = 2, Text = 3, Blob = 4 };
    enum CommitFlags : int32_t { CommitCopyText = 2, CommitIndex = 4 };

    class Table;

    struct Column {
        using CloneFn = std::function<void*(void* value, const Column& column)>;
        using ReleaseFn = std::function<void(void* value, const Column& column)>;

        // A column of the type, without default or referenced table.  Blob
        // columns get an identity clone and a release that does nothing.
        // Aborts on a type outside 0..4.
        explicit Column(ColumnType type);
        // An Int32 column whose rows start with `value`.
        static Column intWithDefault(int32_t value);
        // An Int32 column holding row numbers of `table`.
        static Column reference(Table* table);

        ColumnType type;
        bool hasDefault = false;
        int32_t defaultInt32 = 0;
        int64_t defaultInt64 = 0;
        double defaultDouble = 0.0;
        CloneFn clone;
        ReleaseFn release;
        uint64_t offset = 0;  // set by the table
        uint64_t width = 0;
        Table* referencedTable = nullptr;
    };

    // Abstract row index over one column of one table.
    class Index {
    public:
        virtual ~Index() = default;
        // A new index of the same kind over the same column of `table`,
        // filled from its rows when `fill` is set.  The base gives null.
        virtual std::unique_ptr<Index> cloneFor(Table* table, bool fill) const;
        virtual void release();
        // Takes the newly committed row `row`.
        virtual void onRowCommit(int32_t row);
        // Whether the index answers ordered range queries: no kind does.
        virtual bool isOrdered() const;
        virtual void clear();
    };

    // String-keyed hash index over one Text column.
    class HashS : public Index {
    public:
        HashS(Table* table, int32_t column, bool fill);
        std::unique_ptr<Index> cloneFor(Table* table, bool fill) const override;
        void release() override;
        void onRowCommit(int32_t row) override;
        void clear() override;
        // The row whose key equals the text byte for byte, or -1 (also for
        // a null text).
        int32_t find(const char* text) const;
        int32_t column() const { return column_; }
        const StringHashTable& hashTable() const { return hash_; }

    private:
        Table* table_;
        int32_t column_;
        StringHashTable hash_;
    };

    // The index kind that Table::addIndex creates.
    class HashSD : public HashS {
    public:
        using HashS::HashS;
        std::unique_ptr<Index> cloneFor(Table* table, bool fill) const override;
    };

    class Table {
    public:
        Table(std::vector<Column> columns, const char* name);
        ~Table();
        Table(const Table&) = delete;
        Table& operator=(const Table&) = delete;

        // Places a copy of the default row after the last committed row and
        // returns its number and address; it counts only after commit().
        int32_t append(uint8_t** rowOut);
        // Counts the row handed out by the last append, then with
        // CommitCopyText replaces its Text fields by owned copies and with
        // CommitIndex passes it to every index.
        void commit(int32_t flags);
        // Address of row i (unchecked: callers keep 0 <= i < rowCount()).
        // The non-const form is for writing: rows shared with a copy are
        // made the table's own first, so earlier addresses go stale.
        uint8_t* row(int64_t i) {
            if (sharesRows()) ownRows(capacity_);
            return rows_ + static_cast<uint64_t>(i) * rowWidth_;
        }
        const uint8_t* row(int64_t i) const { return rows_ + static_cast<uint64_t>(i) * rowWidth_; }
        // True while the row storage is shared with a copy of the table
        // (or the table it was copied from).
        bool sharesRows() const { return block_.use_count() > 1; }
        int64_t rowCount() const { return rowCount_; }
        int64_t capacity() const { return capacity_; }
        const char* name() const { return name_; }
        uint64_t rowWidth() const { return rowWidth_; }
        const std::vector<Column>& columns() const { return columns_; }
        const Column& column(size_t k) const { return columns_[k]; }
        Column& column(size_t k) { return columns_[k]; }

        // A HashSD over the Text column at `column`, filled from the rows
        // committed so far; owned by the table.
        HashSD* addIndex(int32_t column);
        Index* index(size_t i) const { return indexes_[i].get(); }
        size_t indexCount() const { return indexes_.size(); }

        // The row as "|" followed by " value |" per column: Int32 "%d" (a
        // negative row reference shows as -1), Int64 "%lld", Double "%lf",
        // Text "%s" ("(null)" for none), Blob "%p".
        std::unique_ptr<char[]> formatRow(const uint8_t* row) const;

    private:
        friend class DB;
        struct RowBlock;
        Table(const Table& source, int);  // deep copy, see DB(const DB&)
        // Gives the table unshared storage for at least `rows` rows, the
        // committed rows kept.
        void ownRows(int64_t rows);

        const char* name_;
        std::vector<Column> columns_;
        uint64_t rowWidth_ = 0;
        int64_t rowCount_ = 0;
        int64_t capacity_ = 8;
        std::shared_ptr<RowBlock> block_;  // holds rows_
        uint8_t* rows_ = nullptr;
        uint8_t* defaultRow_ = nullptr;
        std::vector<int32_t> textColumns_, blobColumns_, referenceColumns_;
        std::vector<std::unique_ptr<Index>> indexes_;
    };

    DB() = default;
    // Deep copy: every table in order, Text values copied, Blob values
    // cloned, indexes rebuilt, and reference columns re-pointed to the
    // copied tables.  Rows of tables without Text or Blob columns are
    // shared until written (see above).
    DB(const DB& other);
    DB& operator=(const DB&) = delete;
    ~DB();

    Table* createTable(std::vector<Column> columns, const char* name);
    Table* table(size_t i) const { return tables_[i].get(); }
    size_t tableCount() const { return tables_.size(); }

    template <class T>
    static T readField(const uint8_t* row, uint64_t offset) {
        T v;
        std::memcpy(&v, row + offset, sizeof(T));
        return v;
    }
    template <class T>
    static void writeField(uint8_t* row, uint64_t offset, T v) {
        std::memcpy(row + offset, &v, sizeof(T));
    }

private:
    std::vector<std::unique_ptr<Table>> tables_;
};

}  // namespace Vaskel
