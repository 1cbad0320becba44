#include "Interface/StackedQuadratic.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "CAS/IdAble.h"
#include "CAS/IndexRange.h"
#include "CAS/LinearCoefTable.h"
#include "Model/ZORV/ProximalLib/QuadPFun.h"
#include "matrices/MatrixBuild.h"
#include "runtime/Exception.h"

namespace kp {

namespace {

const char* const kSource = "Interface/StackedQuadratic";

struct Coefficient {
    valueKey key;
    int index;
    double value;
};

// The elements of a form, packed: element j holds coefs[start[j]] up to
// coefs[start[j + 1]] (in the order of the form's table) and constant[j].
struct FormElements {
    std::vector<std::size_t> start;
    std::vector<Coefficient> coefs;
    std::vector<double> constant;

    std::size_t size() const { return constant.size(); }
    const Coefficient* begin(std::size_t j) const { return coefs.data() + start[j]; }
    const Coefficient* end(std::size_t j) const { return coefs.data() + start[j + 1]; }
};

struct QuadEntry {
    Coefficient a;
    Coefficient b;  // value: the product's coefficient of z_a z_b
};

struct KeyOrder {
    bool operator()(valueKey a, valueKey b) const { return keyLess(a, b); }
};

// The used elements of one storage and where they start in z; rank[i] is
// the place of element i among them when the storage is not much longer
// than the list (empty otherwise).
struct Block {
    Memory memory;
    std::vector<std::int32_t> indices;
    int offset = 0;
    std::vector<std::int32_t> rank;
};

// The indices sorted, each once: marked in a table of the storage's size
// when that is not much longer than the list, else sorted.
// Sorts the block's indices, each once, and fills its rank table: marked in
// a table of the storage's size when that is not much longer than the
// list, else sorted (and no table).
void sortUnique(Block& b) {
    std::vector<std::int32_t>& indices = b.indices;
    const std::int64_t size = b.memory.size;
    const bool inRange = std::all_of(indices.begin(), indices.end(),
                                     [size](std::int32_t i) { return i >= 0 && i < size; });
    b.rank.clear();
    if (!inRange || size > 4 * static_cast<std::int64_t>(indices.size()) + 64) {
        std::sort(indices.begin(), indices.end());
        indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
        return;
    }
    b.rank.assign(static_cast<std::size_t>(size), -1);
    for (const std::int32_t i : indices) b.rank[static_cast<std::size_t>(i)] = 0;
    indices.clear();
    for (std::int64_t i = 0; i < size; ++i) {
        if (b.rank[static_cast<std::size_t>(i)] < 0) continue;
        b.rank[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(indices.size());
        indices.push_back(static_cast<std::int32_t>(i));
    }
}

class Assembly {
  public:
    void addProduct(double factor, const LinearProduct& p) {
        if (factor == 0.0 || (p.left.isZero() && p.linear.isZero())) return;
        if (!p.linear.isZero()) addLinear(factor, p.linear);
        if (p.left.isZero()) return;
        const FormElements f = elementsOf(p.left);
        const FormElements g = elementsOf(p.right);
        if (f.size() != g.size()) ZORV_RAISE(DimConsistentException, kSource, 64);
        // Room for every pair at once: the list would otherwise be copied
        // each time it doubles.
        std::size_t pairs = 0;
        for (std::size_t j = 0; j < f.size(); ++j)
            pairs += static_cast<std::size_t>(f.end(j) - f.begin(j)) * static_cast<std::size_t>(g.end(j) - g.begin(j));
        quad_.reserve(quad_.size() + pairs);
        for (std::size_t j = 0; j < f.size(); ++j) addElementProduct(factor, f, g, j);
    }

    // factor * the sum of the form's elements.
    void addLinear(double factor, const Linear& form) {
        const FormElements e = elementsOf(form);
        for (std::size_t j = 0; j < e.size(); ++j) {
            for (const Coefficient* c = e.begin(j); c != e.end(j); ++c)
                linear_.push_back({c->key, c->index, factor * c->value});
            constant_ += factor * e.constant[j];
        }
    }

    ConversionResult result() {
        if (quad_.empty()) return linearToPieces(linearForm());
        layOut();
        const trelm::MatrixPtr Q = quadraticMatrix();
        // Products whose quadratic parts cancel leave a linear objective.
        if (Q->isZero()) return linearToPieces(linearForm());
        ConversionResult out;
        out.constant = constant_;
        std::vector<Var> stacked = stackedVars();
        const trelm::MatrixPtr q = linearRow();
        if (q)
            out.functions.push_back(std::make_shared<QuadPFun>(1.0, Q, q, std::move(stacked)));
        else
            out.functions.push_back(std::make_shared<QuadPFun>(1.0, Q, std::move(stacked)));
        return out;
    }

  private:
    // The elements of a form in column-major order, read from its table of
    // canonical terms (the table reads an element-wise operand only on the
    // left of the variable, where a transposed term has it only once
    // canonicalised).
    // Packed by counting: one pass counts each element's coefficients, a
    // second places them, so every element keeps its table order.
    FormElements elementsOf(const Linear& form) {
        const LinearCoefTable table = Linear(form).simplify().toTriplets();
        const std::size_t rows = static_cast<std::size_t>(table.rows);
        const std::size_t count = rows * static_cast<std::size_t>(table.cols);
        const Memory& cm = constantMemory();
        FormElements out;
        out.constant.assign(count, 0.0);
        out.start.assign(count + 1, 0);
        for (const LinearCoefEntry& e : table.entries)
            if (!(e.memory == cm)) ++out.start[static_cast<std::size_t>(e.row) + static_cast<std::size_t>(e.col) * rows + 1];
        for (std::size_t j = 0; j < count; ++j) out.start[j + 1] += out.start[j];
        out.coefs.resize(out.start[count]);
        std::vector<std::size_t> next(out.start.begin(), out.start.end() - 1);
        valueKey lastKey = 0;
        bool seen = false;
        for (const LinearCoefEntry& e : table.entries) {
            const std::size_t at = static_cast<std::size_t>(e.row) + static_cast<std::size_t>(e.col) * rows;
            if (e.memory == cm) {
                out.constant[at] += e.value;
                continue;
            }
            out.coefs[next[at]++] = {e.memory.key, e.index, e.value};
            if (seen && lastKey == e.memory.key) continue;
            if (blocks_.find(e.memory.key) == blocks_.end()) blocks_.emplace(e.memory.key, Block{e.memory, {}, 0});
            lastKey = e.memory.key;
            seen = true;
        }
        return out;
    }

    // factor * (sum f_k z_k + b)(sum g_l z_l + d) for element j.
    void addElementProduct(double factor, const FormElements& fs, const FormElements& gs, std::size_t j) {
        const double fc = fs.constant[j], gc = gs.constant[j];
        for (const Coefficient* a = fs.begin(j); a != fs.end(j); ++a)
            for (const Coefficient* b = gs.begin(j); b != gs.end(j); ++b)
                quad_.push_back({*a, {b->key, b->index, factor * a->value * b->value}});
        if (gc != 0.0)
            for (const Coefficient* a = fs.begin(j); a != fs.end(j); ++a)
                linear_.push_back({a->key, a->index, factor * gc * a->value});
        if (fc != 0.0)
            for (const Coefficient* b = gs.begin(j); b != gs.end(j); ++b)
                linear_.push_back({b->key, b->index, factor * fc * b->value});
        constant_ += factor * fc * gc;
    }

    // Blocks in key order, each over its used elements, one after another.
    void layOut() {
        for (const QuadEntry& e : quad_) {
            blocks_.at(e.a.key).indices.push_back(e.a.index);
            blocks_.at(e.b.key).indices.push_back(e.b.index);
        }
        for (const Coefficient& c : linear_) blocks_.at(c.key).indices.push_back(c.index);
        n_ = 0;
        for (auto& [key, b] : blocks_) {
            sortUnique(b);
            b.offset = n_;
            n_ += static_cast<int>(b.indices.size());
        }
    }

    int position(valueKey key, int index) const {
        // Runs of entries on one storage look its block up once.
        if (lastBlock_ == nullptr || lastKey_ != key) {
            lastBlock_ = &blocks_.at(key);
            lastKey_ = key;
        }
        const Block& b = *lastBlock_;
        if (!b.rank.empty()) return b.offset + b.rank[static_cast<std::size_t>(index)];
        return b.offset +
               static_cast<int>(std::lower_bound(b.indices.begin(), b.indices.end(), index) - b.indices.begin());
    }

    trelm::MatrixPtr quadraticMatrix() const {
        std::vector<int> rows, cols;
        std::vector<double> values;
        rows.reserve(2 * quad_.size());
        cols.reserve(2 * quad_.size());
        values.reserve(2 * quad_.size());
        for (const QuadEntry& e : quad_) {
            const int a = position(e.a.key, e.a.index), b = position(e.b.key, e.b.index);
            const double v = e.b.value;
            if (a == b) {
                rows.push_back(a), cols.push_back(a), values.push_back(2.0 * v);
            } else {
                rows.push_back(a), cols.push_back(b), values.push_back(v);
                rows.push_back(b), cols.push_back(a), values.push_back(v);
            }
        }
        return trelm::buildMatrixFromTriplets(rows, cols, values, n_, n_);
    }

    // The 1 x n row of linear coefficients; none when they all cancel.
    trelm::MatrixPtr linearRow() const {
        if (linear_.empty()) return nullptr;
        std::vector<int> cols;
        std::vector<double> values;
        for (const Coefficient& c : linear_) {
            cols.push_back(position(c.key, c.index));
            values.push_back(c.value);
        }
        trelm::MatrixPtr q = trelm::buildMatrixFromTriplets(std::vector<int>(cols.size(), 0), cols, values, 1, n_);
        return q->isZero() ? nullptr : q;
    }

    std::vector<Var> stackedVars() const {
        std::vector<Var> out;
        out.reserve(blocks_.size());
        for (const auto& [key, b] : blocks_)
            if (!b.indices.empty()) out.emplace_back(b.memory, rangesFromIndices(b.indices));
        return out;
    }

    // The linear part and the constant as one 1 x 1 form.
    Linear linearForm() const {
        LinearCoefTable table;
        for (const Coefficient& c : linear_) table.addEntry(0, 0, blocks_.at(c.key).memory, c.index, c.value);
        table.normalize();
        Linear form = linearFromTriplets(table);
        form.constant += constant_;
        return form;
    }

    std::map<valueKey, Block, KeyOrder> blocks_;
    mutable const Block* lastBlock_ = nullptr;
    mutable valueKey lastKey_ = 0;
    std::vector<QuadEntry> quad_;
    std::vector<Coefficient> linear_;
    double constant_ = 0.0;
    int n_ = 0;
};

}  // namespace

ConversionResult assembleStackedQuadratic(double scale, const ProductAccumulator& acc) {
    Assembly a;
    for (const LinearProduct& p : acc.products) a.addProduct(scale * p.factor, p);
    a.addLinear(scale, acc.linear);
    return a.result();
}

}  // namespace kp
