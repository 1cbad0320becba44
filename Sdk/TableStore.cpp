/*
 * Keeps tables as packed rows of bytes, with columns described by offset and width. A row is added
 * in two steps: append hands out a slot filled with defaults, the caller writes its fields, and
 * commit counts the row, copies its texts and feeds the indexes as the flags ask. Copying a DB
 * copies its tables, and a table without Text or Blob columns shares its row block with the copy
 * until one of them needs to write.
 */
#include "Sdk/TableStore.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/CallDeadline.h"

namespace Vaskel {

namespace {

// The copy is made with new[] and has to be given back through freeText, not std::free.
char* copyText(const char* text) {
    const size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

void freeText(const char* text) { delete[] text; }

uint8_t* allocateBytes(uint64_t n) {
    // At least one byte, so a table without columns still has storage.
    return static_cast<uint8_t*>(std::calloc(n == 0 ? 1 : n, 1));
}

}  // namespace

// The bytes of a table's rows; copies of a table may hold the same block.
struct DB::Table::RowBlock {
    // The block is held through shared_ptr, so the bytes are freed when the last table using them
    // lets go. Copying the struct is forbidden because two owners would free the same pointer.
    explicit RowBlock(uint64_t n) : bytes(allocateBytes(n)) {}
    ~RowBlock() { std::free(bytes); }
    RowBlock(const RowBlock&) = delete;
    RowBlock& operator=(const RowBlock&) = delete;
    uint8_t* bytes;
};

// ----------------------------------------------------------------- Column --

DB::Column::Column(ColumnType t) : type(t) {
    switch (t) {
        case Int32: width = 4; break;
        case Int64:
        case Double:
        case Text: width = 8; break;
        case Blob:
            width = 8;
            // By default a Blob is only a borrowed pointer: a copied table holds the same pointer
            // and nothing is freed. A column that owns its blobs has to replace both callbacks,
            // since the table copy calls clone and the destructor calls release.
            clone = [](void* value, const Column&) { return value; };
            release = [](void*, const Column&) {};
            break;
        default:
            std::fprintf(stderr, "unknown column type %d\n", static_cast<int>(t));
            std::abort();
    }
}

DB::Column DB::Column::intWithDefault(int32_t value) {
    Column c(Int32);
    c.hasDefault = true;
    c.defaultInt32 = value;
    return c;
}

// A reference is stored as a plain Int32 field; the table pointer only marks what it refers to.
// The DB copy constructor has to redirect that pointer to the new table.
DB::Column DB::Column::reference(Table* table) {
    Column c(Int32);
    c.referencedTable = table;
    return c;
}

// ------------------------------------------------------------------ Index --

std::unique_ptr<DB::Index> DB::Index::cloneFor(Table*, bool) const { return nullptr; }
void DB::Index::release() {}
void DB::Index::onRowCommit(int32_t) {}
bool DB::Index::isOrdered() const { return false; }
void DB::Index::clear() {}

// Filling replays the committed rows through onRowCommit, so an index added late ends up the same
// as one that saw each row arrive.
DB::HashS::HashS(Table* table, int32_t column, bool fill) : table_(table), column_(column) {
    if (!fill) return;
    for (int64_t r = 0; r < table_->rowCount(); ++r) onRowCommit(static_cast<int32_t>(r));
}

std::unique_ptr<DB::Index> DB::HashS::cloneFor(Table* table, bool fill) const {
    return std::make_unique<HashS>(table, column_, fill);
}

void DB::HashS::release() { hash_ = StringHashTable(); }

void DB::HashS::onRowCommit(int32_t row) {
    const Table& table = *table_;  // read only: no row copy for a shared table
    const uint64_t offset = table.column(static_cast<size_t>(column_)).offset;
    const char* key = readField<const char*>(table.row(row), offset);
    // Rows with a null text are left out of the index. For a repeated text the later row wins,
    // because insert overwrites the row it finds.
    if (key == nullptr) return;
    hash_.insert(key, row);
}

void DB::HashS::clear() { hash_ = StringHashTable(); }

int32_t DB::HashS::find(const char* text) const { return hash_.find(text); }

// Overridden so that the copy of a table gets a HashSD again and not the base HashS.
std::unique_ptr<DB::Index> DB::HashSD::cloneFor(Table* table, bool fill) const {
    return std::make_unique<HashSD>(table, column(), fill);
}

// ------------------------------------------------------------------ Table --

DB::Table::Table(std::vector<Column> columns, const char* name) : name_(name) {
    // Fields are packed in order without padding: Int32, Double, Int32 get offsets 0, 4 and 12,
    // and the row is 16 bytes wide.
    columns_.reserve(columns.size());
    for (Column& c : columns) {
        c.offset = rowWidth_;
        rowWidth_ += c.width;
        columns_.push_back(std::move(c));
    }
    block_ = std::make_shared<RowBlock>(static_cast<uint64_t>(capacity_) * rowWidth_);
    // rows_ repeats block_->bytes for quick access, so whatever replaces or moves the block must
    // update both.
    rows_ = block_->bytes;
    // The template row starts as zero bytes, so a column without a default begins as 0 or a null
    // pointer.
    defaultRow_ = allocateBytes(rowWidth_);
    for (size_t k = 0; k < columns_.size(); ++k) {
        const Column& c = columns_[k];
        if (c.referencedTable != nullptr) referenceColumns_.push_back(static_cast<int32_t>(k));
        if (c.hasDefault) {
            switch (c.type) {
                case Int32: writeField<int32_t>(defaultRow_, c.offset, c.defaultInt32); break;
                case Int64: writeField<int64_t>(defaultRow_, c.offset, c.defaultInt64); break;
                case Double: writeField<double>(defaultRow_, c.offset, c.defaultDouble); break;
                case Text:
                    std::fprintf(stderr, "String column should not have default value\n");
                    std::abort();
                case Blob:
                    std::fprintf(stderr, "Blob column should not have default value\n");
                    std::abort();
            }
        }
        if (c.type == Text) textColumns_.push_back(static_cast<int32_t>(k));
        if (c.type == Blob) blobColumns_.push_back(static_cast<int32_t>(k));
    }
}

// The unused int parameter sets this constructor apart from an ordinary copy constructor.
// Referenced tables still point into the source afterwards; the DB copy constructor redirects
// them.
DB::Table::Table(const Table& source, int)
    : name_(source.name_),
      columns_(source.columns_),
      rowWidth_(source.rowWidth_),
      rowCount_(source.rowCount_),
      capacity_(source.capacity_),
      textColumns_(source.textColumns_),
      blobColumns_(source.blobColumns_),
      referenceColumns_(source.referenceColumns_) {
    defaultRow_ = allocateBytes(rowWidth_);
    std::memcpy(defaultRow_, source.defaultRow_, rowWidth_);
    const bool plain = textColumns_.empty() && blobColumns_.empty();
    if (plain) {
        // Nothing in the rows is owned per row: both tables read the same
        // bytes until one of them writes.
        block_ = source.block_;
        rows_ = source.rows_;
    } else {
        block_ = std::make_shared<RowBlock>(static_cast<uint64_t>(capacity_) * rowWidth_);
        rows_ = block_->bytes;
        // At this point the Text and Blob pointers still belong to the source. The loop below
        // replaces each with a copy; otherwise both tables would free the same text.
        std::memcpy(rows_, source.rows_, static_cast<uint64_t>(rowCount_) * rowWidth_);
    }
    // The indexes are created empty, because filling them now would make them borrow the source's
    // texts. An index whose cloneFor returns null is not carried over.
    for (const auto& index : source.indexes_) {
        auto copy = index->cloneFor(this, false);
        if (copy) indexes_.push_back(std::move(copy));
    }
    for (int64_t r = 0; r < rowCount_; ++r) {
        if (!plain) {
            uint8_t* p = rows_ + static_cast<uint64_t>(r) * rowWidth_;
            for (int32_t k : textColumns_) {
                const uint64_t off = columns_[static_cast<size_t>(k)].offset;
                const char* text = readField<const char*>(p, off);
                if (text != nullptr) writeField<const char*>(p, off, copyText(text));
            }
            for (int32_t k : blobColumns_) {
                const Column& c = columns_[static_cast<size_t>(k)];
                void* blob = readField<void*>(p, c.offset);
                if (blob != nullptr) writeField<void*>(p, c.offset, c.clone(blob, c));
            }
        }
        // Runs after the texts of the row are copied, so the index keeps a pointer into this
        // table's own text.
        for (auto& index : indexes_) index->onRowCommit(static_cast<int32_t>(r));
    }
}

// Only committed rows are walked, so texts written into a row that was appended but not committed
// are not freed here. The row bytes themselves go with the shared block.
DB::Table::~Table() {
    // Tables with Text or Blob columns never share their rows.
    for (int64_t r = 0; r < rowCount_; ++r) {
        const uint8_t* p = rows_ + static_cast<uint64_t>(r) * rowWidth_;
        for (int32_t k : textColumns_)
            freeText(readField<const char*>(p, columns_[static_cast<size_t>(k)].offset));
        for (int32_t k : blobColumns_) {
            const Column& c = columns_[static_cast<size_t>(k)];
            void* blob = readField<void*>(p, c.offset);
            if (blob != nullptr) c.release(blob, c);
        }
    }
    std::free(defaultRow_);
    for (auto& index : indexes_) index->release();
}

// Makes this table the only holder of a block with room for at least the given rows; the capacity
// never shrinks. A block of its own is grown in place with realloc, a shared one is copied.
void DB::Table::ownRows(int64_t rows) {
    const int64_t capacity = std::max(rows, capacity_);
    const uint64_t bytes = static_cast<uint64_t>(capacity) * rowWidth_;
    if (!sharesRows()) {
        if (capacity == capacity_) return;
        auto* moved = static_cast<uint8_t*>(std::realloc(block_->bytes, bytes == 0 ? 1 : bytes));
        // A failed realloc leaves the old block valid and nothing has been assigned yet, so the
        // table is still usable after the throw.
        if (moved == nullptr) throw std::bad_alloc();
        // The block must learn the new address too, as its destructor frees that pointer.
        block_->bytes = rows_ = moved;
        capacity_ = capacity;
        return;
    }
    auto own = std::make_shared<RowBlock>(bytes);
    if (own->bytes == nullptr) throw std::bad_alloc();
    // The rows a copied model shares can be many millions (a large dense
    // constant, one row per value): copied in bands, between which a stage
    // of the optimize call looks at its deadline.  A stop leaves the table
    // as it was.
    constexpr uint64_t kBandBytes = uint64_t{1} << 16;
    const uint64_t used = static_cast<uint64_t>(rowCount_) * rowWidth_;
    for (uint64_t first = 0; first < used; first += kBandBytes) {
        kp::pollDeadlineStage();
        std::memcpy(own->bytes + first, rows_ + first, std::min(kBandBytes, used - first));
    }
    // The switch happens only after the last band is copied. Until then the members still describe
    // the shared block, which other holders keep using.
    block_ = std::move(own);
    rows_ = block_->bytes;
    capacity_ = capacity;
}

// The row is not counted until commit, so a second append without a commit returns the same number
// and resets the same slot. The pointer handed out lasts only until the rows move, which a later
// append can cause.
int32_t DB::Table::append(uint8_t** rowOut) {
    // A full table doubles; one with room still needs its own block first, or the new row would be
    // written into bytes another table reads.
    if (rowCount_ >= capacity_) ownRows(capacity_ * 2);
    else if (sharesRows()) ownRows(capacity_);
    uint8_t* p = rows_ + static_cast<uint64_t>(rowCount_) * rowWidth_;
    // Memory gained from realloc is not cleared, so the template row is what gives each field a
    // known value.
    std::memcpy(p, defaultRow_, rowWidth_);
    if (rowOut != nullptr) *rowOut = p;
    return static_cast<int32_t>(rowCount_);
}

// Without CommitCopyText the table takes over the text pointers as they are. The destructor still
// releases them with delete[], so they must come from new[].
void DB::Table::commit(int32_t flags) {
    const int64_t r = rowCount_++;
    uint8_t* p = row(r);  // the row append handed out: already the table's own
    // Copying comes before indexing because the index borrows the key: it must point at the
    // table's copy, not at the caller's buffer.
    if (flags & CommitCopyText) {
        for (int32_t k : textColumns_) {
            const uint64_t off = columns_[static_cast<size_t>(k)].offset;
            const char* text = readField<const char*>(p, off);
            writeField<const char*>(p, off, text != nullptr ? copyText(text) : nullptr);
        }
    }
    if (flags & CommitIndex)
        for (auto& index : indexes_) index->onRowCommit(static_cast<int32_t>(r));
}

// The table owns the index and the returned pointer is borrowed. It stays valid when more indexes
// are added, since only the unique_ptr moves inside the vector.
DB::HashSD* DB::Table::addIndex(int32_t column) {
    auto index = std::make_unique<HashSD>(this, column, true);
    HashSD* raw = index.get();
    indexes_.push_back(std::move(index));
    return raw;
}

std::unique_ptr<char[]> DB::Table::formatRow(const uint8_t* p) const {
    // Room needed per field, terminating zero included.  An Int64 field
    // " %lld |" takes up to 23 characters and a Blob " %p |" up to 21, so
    // both reserve 32; a Double " %lf |" takes at most 320 (1.8e308 with six
    // decimals); a Text takes its length plus " " and " |".
    uint64_t size = 1024;
    auto buffer = std::make_unique<char[]>(size);
    buffer[0] = '|';
    buffer[1] = '\0';
    uint64_t length = 1;
    for (const Column& c : columns_) {
        const char* text = nullptr;
        uint64_t need = 32;
        if (c.type == Double) {
            need = 512;
        } else if (c.type == Text) {
            text = readField<const char*>(p, c.offset);
            // The 6 is the length of "(null)", and the 10 covers the separators and the
            // terminating zero.
            need = (text != nullptr ? std::strlen(text) : 6) + 10;
        }
        // length leaves out the terminating zero. A text of 2000 characters as the first field
        // needs 2010, and 2010 + 1 does not fit in 1024, so the buffer grows to 2048.
        if (need + length >= size) {
            uint64_t grown = size;
            while (grown <= need + length) grown *= 2;
            auto larger = std::make_unique<char[]>(grown);
            std::memcpy(larger.get(), buffer.get(), length + 1);
            buffer = std::move(larger);
            size = grown;
        }
        char* out = buffer.get() + length;
        const size_t room = static_cast<size_t>(size - length);
        int written = 0;
        switch (c.type) {
            case Int32: {
                int32_t v = readField<int32_t>(p, c.offset);
                // Any negative reference is shown as -1, whatever value the field holds.
                if (c.referencedTable != nullptr && v < 0) v = -1;
                written = std::snprintf(out, room, " %d |", static_cast<int>(v));
                break;
            }
            case Int64:
                written = std::snprintf(out, room, " %lld |",
                                        static_cast<long long>(readField<int64_t>(p, c.offset)));
                break;
            case Double: written = std::snprintf(out, room, " %lf |", readField<double>(p, c.offset)); break;
            case Text: written = std::snprintf(out, room, " %s |", text != nullptr ? text : "(null)"); break;
            case Blob: written = std::snprintf(out, room, " %p |", readField<void*>(p, c.offset)); break;
        }
        // snprintf returns the length the full text would have had, so the step is capped at what
        // fits before the zero.
        if (written > 0) length += std::min<uint64_t>(static_cast<uint64_t>(written), room - 1);
    }
    return buffer;
}

// --------------------------------------------------------------------- DB --

DB::DB(const DB& other) {
    // Two passes are needed because a column may refer to a table that comes later in the list and
    // has no copy yet.
    tables_.reserve(other.tables_.size());
    for (const auto& t : other.tables_) tables_.push_back(std::unique_ptr<Table>(new Table(*t, 0)));
    for (auto& t : tables_) {
        for (Column& c : t->columns_) {
            if (c.referencedTable == nullptr) continue;
            // Tables are copied in order, so the position of the old table is also the position of
            // its copy.
            for (size_t i = 0; i < other.tables_.size(); ++i)
                if (other.tables_[i].get() == c.referencedTable) {
                    c.referencedTable = tables_[i].get();
                    break;
                }
        }
    }
}

DB::~DB() {
    for (auto& t : tables_) t.reset();
}

DB::Table* DB::createTable(std::vector<Column> columns, const char* name) {
    // The vector holds unique_ptrs, so the returned pointer stays valid when later tables make it
    // grow.
    tables_.push_back(std::make_unique<Table>(std::move(columns), name));
    return tables_.back().get();
}

}  // namespace Vaskel
