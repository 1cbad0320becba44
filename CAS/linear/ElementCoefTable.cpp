// The element-wise table: the entries of the form in the order of
// Linear::toTriplets, counted and then placed element by element, then each
// element's entries ordered and summed as the table's normalisation does.
#include "CAS/linear/ElementCoefTable.h"

#include <algorithm>
#include <cstdint>
#include <tuple>

#include "CAS/linear/LinearCoefTable.h"
#include "runtime/Exception.h"
#include "runtime/FreshArrays.h"

namespace kp {

namespace {

const char* const kSource = "CAS/ElementCoefTable";

// The order of a key as keyLess orders keys: type code first, then id part.
std::uint64_t keyOrder(valueKey k) { return (static_cast<std::uint64_t>(keyTypeCode(k)) << 54) | keyIdPart(k); }

// The number of the constant block among the entries being placed (it is
// not listed: its entries end in the constants).
constexpr std::uint32_t kConstantBlock = 0xFFFFFFFFu;

// The number of a block in the list, added when first met.
std::uint32_t blockOf(std::vector<Memory>& memories, const Memory& m) {
    if (m == constantMemory()) return kConstantBlock;
    for (std::size_t k = 0; k < memories.size(); ++k)
        if (memories[k] == m) return static_cast<std::uint32_t>(k);
    memories.push_back(m);
    return static_cast<std::uint32_t>(memories.size() - 1);
}

// Receives the entries of Linear::toTriplets before normalisation, in
// table order, each with its block and whether it lies in the table's
// settled part (see Linear::toTriplets).
class EntryPass {
  public:
    virtual ~EntryPass() = default;
    virtual void add(std::size_t element, std::uint32_t block, int index, double value, bool settled) = 0;
};

// Reads the form's entries into the pass.  Nothing is stored: the form is
// read once to count the entries of each element and once to place them.
class FormReader {
  public:
    explicit FormReader(const Linear& form) : form_(form), rows_(form.rows()), cols_(form.cols()) {
        const MatrixShape s(rows_, cols_);
        for (std::size_t k = 0; k < form.terms.size(); ++k)
            if (form.terms[k].shape() == s && form.terms[k].kind() != 0) lastSettling_ = static_cast<long>(k);
    }

    // Both passes number the blocks alike: in order of first appearance.
    void read(EntryPass& pass, std::vector<Memory>& memories) const {
        // The constant comes first, so it is settled when any term settles.
        if (form_.constant != 0.0)
            for (int i = 0; i < rows_; ++i)
                for (int j = 0; j < cols_; ++j)
                    pass.add(elementOf(i, j), kConstantBlock, 0, form_.constant, lastSettling_ >= 0);
        const MatrixShape s(rows_, cols_);
        for (std::size_t k = 0; k < form_.terms.size(); ++k) {
            const LinTerm& t = form_.terms[k];
            const bool settled = static_cast<long>(k) <= lastSettling_;
            if (t.shape() == s) {
                TermSink sink(*this, pass, t.kind() == 0 ? kConstantBlock : blockOf(memories, t.var.memory()), settled);
                visitCoefEntries(t, sink);
                continue;
            }
            // A 1 x 1 term stands for its broadcast over the whole form.
            const LinearCoefTable own = t.toTriplets();
            std::vector<std::uint32_t> blocks;
            for (const LinearCoefEntry& e : own.entries) blocks.push_back(blockOf(memories, e.memory));
            for (int i = 0; i < rows_; ++i)
                for (int j = 0; j < cols_; ++j)
                    for (std::size_t e = 0; e < own.entries.size(); ++e)
                        if (own.entries[e].value != 0.0)
                            pass.add(elementOf(i, j), blocks[e], own.entries[e].index, own.entries[e].value, settled);
        }
    }

  private:
    class TermSink : public CoefEntrySink {
      public:
        TermSink(const FormReader& reader, EntryPass& pass, std::uint32_t block, bool settled)
            : reader_(reader), pass_(pass), block_(block), settled_(settled) {}
        void add(int row, int col, int index, double value) override {
            if (value != 0.0) pass_.add(reader_.elementOf(row, col), block_, index, value, settled_);
        }

      private:
        const FormReader& reader_;
        EntryPass& pass_;
        std::uint32_t block_;
        bool settled_;
    };

    std::size_t elementOf(int row, int col) const {
        if (row < 0 || col < 0 || row >= rows_ || col >= cols_)
            ZORV_RAISE(DimConsistentException, kSource, 1,
                       "a coefficient at (" + std::to_string(row) + ", " + std::to_string(col) + ") is outside its " +
                           std::to_string(rows_) + " x " + std::to_string(cols_) + " form");
        return static_cast<std::size_t>(row) + static_cast<std::size_t>(col) * static_cast<std::size_t>(rows_);
    }

    const Linear& form_;
    int rows_;
    int cols_;
    long lastSettling_ = -1;
};

// The first pass: entries per element (in start[j + 1]) and settled ones.
class CountPass : public EntryPass {
  public:
    CountPass(std::vector<std::size_t>& start, std::vector<std::uint32_t>& settled) : start_(start), settled_(settled) {}
    void add(std::size_t element, std::uint32_t, int, double, bool settled) override {
        ++start_[element + 1];
        if (settled) ++settled_[element];
    }

  private:
    std::vector<std::size_t>& start_;
    std::vector<std::uint32_t>& settled_;
};

// The second pass: each entry at the next place of its element, so that
// every element keeps table order.
class PlacePass : public EntryPass {
  public:
    PlacePass(const std::vector<std::size_t>& start, std::vector<ElementCoef>& coefs)
        : next_(start.begin(), start.end() - 1), coefs_(coefs) {}
    void add(std::size_t element, std::uint32_t block, int index, double value, bool) override {
        coefs_[next_[element]++] = ElementCoef{block, index, value};
    }

  private:
    std::vector<std::size_t> next_;
    std::vector<ElementCoef>& coefs_;
};

// One entry of an element while its entries are ordered: `place` is its
// rank among them in table order.
struct Item {
    std::uint64_t order;
    int index;
    std::uint32_t place;
    double value;
    bool operator<(const Item& o) const { return std::tie(order, index, place) < std::tie(o.order, o.index, o.place); }
};

class ElementMerger {
  public:
    explicit ElementMerger(ElementCoefTable& out) : out_(out) {
        for (const Memory& m : out.memories) orders_.push_back(keyOrder(m.key));
    }

    // Orders the entries [from, to) of element j by (block, index), sums
    // equal ones in table order and writes the kept entries at `write`; the
    // first `settled` of them lie in the table's settled part.  A sum of
    // settled entries only that is zero is dropped, as the normalisation of
    // the table drops it.  Returns the new write place.
    std::size_t merge(std::size_t j, std::size_t from, std::size_t to, std::size_t settled, std::size_t write) {
        std::vector<ElementCoef>& cs = out_.coefs;
        if (isStrictlyOrdered(from, to)) {
            for (std::size_t k = from; k < to; ++k) {
                if (cs[k].block == kConstantBlock) {
                    out_.constant[j] += cs[k].value;
                    continue;
                }
                cs[write++] = cs[k];
            }
            return write;
        }
        items_.clear();
        for (std::size_t k = from; k < to; ++k)
            items_.push_back({order(cs[k].block), cs[k].index, static_cast<std::uint32_t>(k - from), cs[k].value});
        std::sort(items_.begin(), items_.end());
        blocks_.clear();
        for (std::size_t k = from; k < to; ++k) blocks_.push_back(cs[k].block);
        for (std::size_t a = 0; a < items_.size();) {
            const Item& first = items_[a];
            double sum = first.value;
            bool allSettled = first.place < settled;
            std::size_t b = a + 1;
            for (; b < items_.size() && items_[b].order == first.order && items_[b].index == first.index; ++b) {
                sum += items_[b].value;
                allSettled = allSettled && items_[b].place < settled;
            }
            const std::uint32_t block = blocks_[first.place];
            a = b;
            if (allSettled && sum == 0.0) continue;
            if (block == kConstantBlock) {
                out_.constant[j] += sum;
                continue;
            }
            cs[write++] = ElementCoef{block, first.index, sum};
        }
        return write;
    }

  private:
    // The order of the block's key (the constant block's key 0 first).
    std::uint64_t order(std::uint32_t block) const {
        return block == kConstantBlock ? keyOrder(constantMemory().key) : orders_[block];
    }

    // Entries ascending by (block, index) with none repeated need no sort
    // and no sums.
    bool isStrictlyOrdered(std::size_t from, std::size_t to) const {
        const std::vector<ElementCoef>& cs = out_.coefs;
        for (std::size_t k = from + 1; k < to; ++k) {
            const std::uint64_t a = order(cs[k - 1].block), b = order(cs[k].block);
            if (a > b || (a == b && cs[k - 1].index >= cs[k].index)) return false;
        }
        return true;
    }

    ElementCoefTable& out_;
    std::vector<std::uint64_t> orders_;
    std::vector<Item> items_;
    std::vector<std::uint32_t> blocks_;
};

}  // namespace

ElementCoefTable elementCoefTable(const Linear& form) {
    ElementCoefTable out;
    out.rows = form.rows();
    out.cols = form.cols();
    const std::size_t rows = static_cast<std::size_t>(out.rows);
    const std::size_t count = rows * static_cast<std::size_t>(out.cols);
    out.start.assign(count + 1, 0);
    out.constant.assign(count, 0.0);
    // The settled entries of each element come first among its entries,
    // which keep table order when placed.
    std::vector<std::uint32_t> settledCount(count, 0);
    const FormReader reader(form);
    {
        CountPass counting(out.start, settledCount);
        reader.read(counting, out.memories);
    }
    for (std::size_t j = 0; j < count; ++j) out.start[j + 1] += out.start[j];
    resizeFresh(out.coefs, out.start[count]);
    {
        PlacePass placing(out.start, out.coefs);
        reader.read(placing, out.memories);
    }
    ElementMerger merger(out);
    std::size_t write = 0;
    for (std::size_t j = 0; j < count; ++j) {
        const std::size_t from = out.start[j], to = out.start[j + 1];
        out.start[j] = write;
        write = merger.merge(j, from, to, settledCount[j], write);
    }
    out.start[count] = write;
    out.coefs.resize(write);
    return out;
}

}  // namespace kp
