// Coefficient tables: normalisation, the table of a form, the split by
// storage block and the rebuilding of forms from tables.
#include "CAS/linear/LinearCoefTable.h"

#include <algorithm>
#include <map>
#include <memory>
#include <numeric>
#include <tuple>

#include "matrices/Dense.h"
#include "matrices/MatrixBuild.h"
#include "matrices/ZeroMat.h"
#include "runtime/Exception.h"

namespace kp {

namespace {

bool samePosition(const LinearCoefEntry& a, const LinearCoefEntry& b) {
    return a.row == b.row && a.col == b.col && a.memory == b.memory && a.index == b.index;
}

bool isConstantBlock(const Memory& m) { return sameKey(m.key, 0); }

}  // namespace

const Memory& constantMemory() {
    static const Memory* const m = new Memory(valueKey{0}, 1);
    return *m;
}

void LinearCoefTable::addEntry(int row, int col, const Memory& memory, int index, double value) {
    if (value == 0.0) return;
    entries.push_back(LinearCoefEntry{row, col, memory, index, value});
}

namespace {

// The sort key of an entry packed for a cheap comparison; the memory key is
// reordered as keyLess orders it (type code first, then id part).
struct EntryKey {
    int row, col;
    std::uint64_t memory;
    int index;
    std::uint32_t position;
    bool operator<(const EntryKey& o) const {
        return std::tie(row, col, memory, index, position) < std::tie(o.row, o.col, o.memory, o.index, o.position);
    }
};

std::uint64_t memoryOrder(valueKey k) { return (static_cast<std::uint64_t>(keyTypeCode(k)) << 54) | keyIdPart(k); }

// Reorders the entries so that entry k becomes the one at keys[k].position,
// following each cycle of the permutation with one spare entry (a second
// vector of entries would cost as much as the table itself).
void permuteInPlace(std::vector<LinearCoefEntry>& es, const std::vector<EntryKey>& keys) {
    std::vector<bool> done(es.size(), false);
    for (std::size_t start = 0; start < es.size(); ++start) {
        if (done[start] || keys[start].position == start) continue;
        LinearCoefEntry spare = es[start];
        std::size_t k = start;
        while (true) {
            done[k] = true;
            const std::size_t from = keys[k].position;
            if (from == start) break;
            es[k] = es[from];
            k = from;
        }
        es[k] = std::move(spare);
    }
}

// Sums runs of equal position, in table order.  A run whose entries all
// lie before `settled` and sum to zero is dropped: those entries were
// already merged by an earlier normalisation, whose zero the next one
// erases (see normalizeSettled).  keys[k].position is the place entry k
// held before sorting.
void mergeSortedInPlace(std::vector<LinearCoefEntry>& es, const std::vector<EntryKey>& keys, std::size_t settled) {
    std::size_t last = 0;
    bool lastSettled = keys[0].position < settled;
    auto keepLast = [&] { return !(lastSettled && es[last].value == 0.0); };
    for (std::size_t k = 1; k < es.size(); ++k) {
        if (samePosition(es[last], es[k])) {
            es[last].value += es[k].value;
            lastSettled = lastSettled && keys[k].position < settled;
            continue;
        }
        if (keepLast()) ++last;
        if (last != k) es[last] = std::move(es[k]);
        lastSettled = keys[k].position < settled;
    }
    es.resize(keepLast() ? last + 1 : last);
}

// Normalises a table whose first `settled` entries were already normalised
// once and whose later entries were appended since: the result is that of
// normalising again, without sorting the settled part twice.
void normalizeSettled(std::vector<LinearCoefEntry>& entries, std::size_t settled) {
    std::size_t zerosBefore = 0;
    for (std::size_t k = 0; k < std::min(settled, entries.size()); ++k)
        if (entries[k].value == 0.0) ++zerosBefore;
    settled = std::min(settled, entries.size()) - zerosBefore;
    std::erase_if(entries, [](const LinearCoefEntry& e) { return e.value == 0.0; });
    if (entries.size() < 2) return;
    // Sorting small keys and moving each entry once is far cheaper than
    // sorting the entries, which carry a whole Memory each.
    std::vector<EntryKey> keys(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const LinearCoefEntry& e = entries[k];
        keys[k] = EntryKey{e.row, e.col, memoryOrder(e.memory.key), e.index, static_cast<std::uint32_t>(k)};
    }
    if (!std::is_sorted(keys.begin(), keys.end())) {
        std::sort(keys.begin(), keys.end());
        permuteInPlace(entries, keys);
    }
    mergeSortedInPlace(entries, keys, settled);
}

}  // namespace

void LinearCoefTable::normalize() { normalizeSettled(entries, 0); }

LinearCoefTable Linear::toTriplets() const {
    LinearCoefTable table;
    table.rows = rows();
    table.cols = cols();
    const Memory& cm = constantMemory();
    if (constant != 0.0)
        for (int i = 0; i < table.rows; ++i)
            for (int j = 0; j < table.cols; ++j) table.entries.push_back(LinearCoefEntry{i, j, cm, 0, constant});
    const MatrixShape s(table.rows, table.cols);
    // The table is normalised once at the end.  A term that normalises its
    // own table (LinTerm::toTriplets) marks the entries before it as
    // settled: sums are taken in the same order either way, and only a
    // settled run summing to zero is dropped, as a normalisation after
    // every such term would drop it.
    std::size_t settled = 0;
    for (const LinTerm& t : terms) {
        if (t.shape() == s) {
            t.appendCoefEntries(table);
            if (t.kind() != 0) settled = table.entries.size();
            continue;
        }
        // A 1 x 1 term stands for its broadcast over the whole form.
        const LinearCoefTable own = t.toTriplets();
        for (int i = 0; i < table.rows; ++i)
            for (int j = 0; j < table.cols; ++j)
                for (const LinearCoefEntry& e : own.entries)
                    if (e.value != 0.0) table.entries.push_back(LinearCoefEntry{i, j, e.memory, e.index, e.value});
    }
    normalizeSettled(table.entries, settled);
    return table;
}

std::vector<MemoryCoefBlock> splitByMemory(const LinearCoefTable& table) {
    std::map<Memory, std::vector<const LinearCoefEntry*>> groups;
    for (const LinearCoefEntry& e : table.entries) groups[e.memory].push_back(&e);
    std::vector<MemoryCoefBlock> blocks;
    blocks.reserve(groups.size());
    for (const auto& [memory, group] : groups) {
        MemoryCoefBlock b;
        b.memory = memory;
        b.rows = table.rows;
        b.cols = table.cols;
        b.items.reserve(group.size());
        for (const LinearCoefEntry* e : group) b.items.push_back(MemoryCoefItem{e->row, e->col, e->index, e->value});
        b.normalize();
        blocks.push_back(std::move(b));
    }
    return blocks;
}

void MemoryCoefBlock::normalize() {
    if (scale == 0.0) {
        items.clear();
        return;
    }
    std::erase_if(items, [](const MemoryCoefItem& it) { return it.value == 0.0; });
    if (items.size() < 2) return;
    std::stable_sort(items.begin(), items.end(), [](const MemoryCoefItem& a, const MemoryCoefItem& b) {
        return std::tie(a.row, a.col, a.index) < std::tie(b.row, b.col, b.index);
    });
    std::size_t last = 0;
    for (std::size_t k = 1; k < items.size(); ++k) {
        const MemoryCoefItem& it = items[k];
        if (it.row == items[last].row && it.col == items[last].col && it.index == items[last].index)
            items[last].value += it.value;
        else
            items[++last] = it;
    }
    items.resize(last + 1);
}

bool MemoryCoefBlock::isOnVariable() const {
    const unsigned code = keyTypeCode(memory.key);
    return code >= 4 && code <= 7 && keyIdPart(memory.key) < kNoIdPart;
}

namespace {

// Items outside the block's shape would be written past the index map and
// the coefficient matrix.
void checkItemsInside(const MemoryCoefBlock& b) {
    for (const MemoryCoefItem& it : b.items)
        if (it.row < 0 || it.col < 0 || it.row >= b.rows || it.col >= b.cols)
            ZORV_RAISE(DimConsistentException, "CAS/Linear", 2448,
                       "a coefficient at (" + std::to_string(it.row) + ", " + std::to_string(it.col) +
                           ") is outside its " + std::to_string(b.rows) + " x " + std::to_string(b.cols) + " block");
}

// Layer number of every item: the k-th item of an element (in block order)
// goes to layer k.
std::vector<int> layerOfItems(const MemoryCoefBlock& b, int& layerCount) {
    const std::size_t n = b.items.size();
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    auto pos = [&](std::size_t k) { return static_cast<std::int64_t>(b.items[k].col) * b.rows + b.items[k].row; };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t c) { return pos(a) < pos(c); });
    std::vector<int> layer(n, 0);
    layerCount = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const bool sameElement = k > 0 && pos(order[k]) == pos(order[k - 1]);
        layer[order[k]] = sameElement ? layer[order[k - 1]] + 1 : 0;
        layerCount = std::max(layerCount, layer[order[k]] + 1);
    }
    return layer;
}

void appendLayerTerm(const MemoryCoefBlock& b, const std::vector<int>& layer, int which, Linear& out) {
    std::vector<int> map(static_cast<std::size_t>(b.rows) * b.cols, 0);
    std::vector<int> r, c;
    std::vector<double> v;
    for (std::size_t k = 0; k < b.items.size(); ++k) {
        if (layer[k] != which) continue;
        const MemoryCoefItem& it = b.items[k];
        map[static_cast<std::size_t>(it.col) * b.rows + it.row] = it.index;
        r.push_back(it.row);
        c.push_back(it.col);
        v.push_back(it.value);
    }
    appendElementLayer(b.memory, b.scale, b.rows, b.cols, map, r, c, v, out);
}

}  // namespace

void appendElementLayer(const Memory& memory, double scale, int rows, int cols, const std::vector<int>& map,
                        const std::vector<int>& r, const std::vector<int>& c, const std::vector<double>& v,
                        Linear& out) {
    appendElementLayer(memory, scale, rows, cols, map, trelm::buildMatrixFromTriplets(r, c, v, rows, cols), out);
}

void appendElementLayer(const Memory& memory, double scale, int rows, int cols, const std::vector<int>& map,
                        const ValuePtr& C, Linear& out) {
    if (C->isZero()) return;
    LinTerm t(scale, Var(memory, rangesFromIndices(map), rows, cols));
    t.multiplyByValue(C, kTermDotProduct);
    t.canonicalize();
    out.terms.push_back(std::move(t));
}

Linear MemoryCoefBlock::toLinear() const {
    const bool anyValue =
        std::any_of(items.begin(), items.end(), [](const MemoryCoefItem& it) { return it.value != 0.0; });
    if (scale == 0.0 || !anyValue) return Linear();
    checkItemsInside(*this);
    Linear out;
    if (isOnVariable()) {
        int layers = 0;
        const std::vector<int> layer = layerOfItems(*this, layers);
        for (int k = 0; k < layers; ++k) appendLayerTerm(*this, layer, k, out);
        return out;
    }
    std::vector<int> r, c;
    std::vector<double> v;
    for (const MemoryCoefItem& it : items) {
        r.push_back(it.row);
        c.push_back(it.col);
        v.push_back(it.value);
    }
    LinTerm t(ValuePtr(trelm::buildMatrixFromTriplets(r, c, v, rows, cols)));
    t.scale(scale);
    out.terms.push_back(std::move(t));
    return out;
}

namespace {

// One memory run of a 1 x 1 table: the summed coefficient of each index,
// as a dense row times a column variable over the indices kept.
void appendScalarRun(const std::vector<LinearCoefEntry>& es, std::size_t a, std::size_t b, Linear& out) {
    if (isConstantBlock(es[a].memory)) {
        double sum = 0.0;
        for (std::size_t k = a; k < b; ++k) sum += es[k].value;
        if (sum != 0.0) out.constant += sum;
        return;
    }
    std::vector<int> indices;
    std::vector<double> sums;
    for (std::size_t k = a; k < b;) {
        double sum = 0.0;
        const int index = es[k].index;
        for (; k < b && es[k].index == index; ++k) sum += es[k].value;
        if (sum != 0.0) {
            indices.push_back(index);
            sums.push_back(sum);
        }
    }
    if (indices.empty()) return;
    const int n = static_cast<int>(indices.size());
    ValuePtr row = std::make_shared<trelm::DenseMat<double>>(1, n, std::move(sums));
    out.terms.emplace_back(1.0, row, Var(es[a].memory, rangesFromIndices(indices)));
}

Linear scalarTableToLinear(const LinearCoefTable& table) {
    std::vector<LinearCoefEntry> es = table.entries;
    std::sort(es.begin(), es.end(), [](const LinearCoefEntry& a, const LinearCoefEntry& b) {
        if (a.memory != b.memory) return a.memory < b.memory;
        return a.index < b.index;
    });
    Linear out;
    for (std::size_t a = 0; a < es.size();) {
        std::size_t b = a + 1;
        while (b < es.size() && es[b].memory == es[a].memory) ++b;
        appendScalarRun(es, a, b, out);
        a = b;
    }
    return out;
}

}  // namespace

Linear linearFromTriplets(const LinearCoefTable& table) {
    if (table.rows == 1 && table.cols == 1) return scalarTableToLinear(table);
    const std::vector<MemoryCoefBlock> blocks = splitByMemory(table);
    Linear out;
    for (const MemoryCoefBlock& b : blocks) out.addLinear(b.toLinear());
    finishFromBlocks(out, blocks.size(), table.rows, table.cols);
    return out;
}

void finishFromBlocks(Linear& out, std::size_t blocks, int rows, int cols) {
    if (blocks > 1) out.simplify();
    // A table without a non-zero entry still describes a form of its shape.
    if (out.rows() != rows || out.cols() != cols)
        out.terms.emplace_back(1.0, std::make_shared<trelm::ZeroMat>(rows, cols));
}

}  // namespace kp
