#include "Interface/StackedQuadratic.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "CAS/IdAble.h"
#include "CAS/linear/ElementCoefTable.h"
#include "CAS/linear/LinearCoefTable.h"
#include "CAS/storage/IndexRange.h"
#include "Model/ZORV/ProximalLib/QuadPFun.h"
#include "matrices/CSC.h"
#include "matrices/MatrixBuild.h"
#include "matrices/SparseEntry.h"
#include "runtime/Exception.h"
#include "runtime/FreshArrays.h"

namespace kp {

namespace {

const char* const kSource = "Interface/StackedQuadratic";

// One linear coefficient of the stacked vector, by storage element.
struct Coefficient {
    valueKey key;
    int index;
    double value;
};

// The elements of a form: element j holds coefs[start[j]] up to
// coefs[start[j + 1]] (in the order of the form's table) and constant[j].
using FormElements = ElementCoefTable;

// factor * sum_j f_j g_j, kept as the two forms' elements: its quadratic
// coefficients are the products of the entries of f_j and g_j, read when
// the matrix is built.
struct ElementProduct {
    double factor;
    FormElements f;
    FormElements g;
};

struct KeyOrder {
    bool operator()(valueKey a, valueKey b) const { return keyLess(a, b); }
};

// The used elements of one storage and where they start in z; rank[i] is
// the place of element i among them when the storage is not much longer
// than the list of uses (empty otherwise).
struct Block {
    Memory memory;
    std::vector<std::int32_t> indices;
    int offset = 0;
    std::vector<std::int32_t> rank;
    std::size_t uses = 0;     // entries that use an element of the block
    bool inRange = true;      // every used index lies in the storage

    // The uses are marked in a table of the storage's size when that is
    // not much longer than their list, else listed and sorted.
    bool marks() const { return inRange && memory.size <= 4 * static_cast<std::int64_t>(uses) + 64; }
    void count(std::int32_t i) {
        ++uses;
        inRange = inRange && i >= 0 && i < memory.size;
    }
    void prepare() {
        indices.clear();
        rank.clear();
        if (marks())
            rank.assign(static_cast<std::size_t>(memory.size), -1);
        else
            indices.reserve(uses);
    }
    void use(std::int32_t i) {
        if (!rank.empty())
            rank[static_cast<std::size_t>(i)] = 0;
        else
            indices.push_back(i);
    }
    // The used indices ascending, each once, and their ranks.
    void finish() {
        if (rank.empty()) {
            std::sort(indices.begin(), indices.end());
            indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
            return;
        }
        for (std::size_t i = 0; i < rank.size(); ++i) {
            if (rank[i] < 0) continue;
            rank[i] = static_cast<std::int32_t>(indices.size());
            indices.push_back(static_cast<std::int32_t>(i));
        }
    }
};

class Assembly {
  public:
    void addProduct(double factor, const LinearProduct& p) {
        if (factor == 0.0 || (p.left.isZero() && p.linear.isZero())) return;
        if (!p.linear.isZero()) addLinear(factor, p.linear);
        if (p.left.isZero()) return;
        FormElements f = elementsOf(p.left);
        FormElements g = elementsOf(p.right);
        if (f.size() != g.size())
            ZORV_RAISE(DimConsistentException, kSource, 64,
                       "a quadratic part of the objective multiplies " + std::to_string(f.size()) + " elements by " +
                           std::to_string(g.size()) + " elements; the two factors of a product need as many elements");
        std::size_t pairs = 0;
        for (std::size_t j = 0; j < f.size(); ++j) {
            pairs += static_cast<std::size_t>(f.end(j) - f.begin(j)) * static_cast<std::size_t>(g.end(j) - g.begin(j));
            addElementLinear(factor, f, g, j);
        }
        if (pairs == 0) return;
        pairs_ += pairs;
        products_.push_back(ElementProduct{factor, std::move(f), std::move(g)});
    }

    // factor * the sum of the form's elements.
    void addLinear(double factor, const Linear& form) {
        const FormElements e = elementsOf(form);
        for (std::size_t j = 0; j < e.size(); ++j) {
            for (const ElementCoef* c = e.begin(j); c != e.end(j); ++c)
                linear_.push_back({e.keyOf(*c), c->index, factor * c->value});
            constant_ += factor * e.constant[j];
        }
    }

    ConversionResult result() {
        if (pairs_ == 0) return linearToPieces(linearForm());
        layOut();
        const trelm::MatrixPtr Q = quadraticMatrix();
        dropProducts();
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
    FormElements elementsOf(const Linear& form) {
        FormElements out = elementCoefTable(Linear(form).simplify());
        std::vector<bool> used(out.memories.size(), false);
        for (const ElementCoef& c : out.coefs) used[c.block] = true;
        for (std::size_t k = 0; k < used.size(); ++k)
            if (used[k] && blocks_.find(out.memories[k].key) == blocks_.end())
                blocks_.emplace(out.memories[k].key, Block{out.memories[k], {}, 0, {}, 0, true});
        return out;
    }

    // The linear and constant parts of factor * (sum f_k z_k + b)(sum g_l z_l + d)
    // for element j; its quadratic part is read from the product later.
    void addElementLinear(double factor, const FormElements& fs, const FormElements& gs, std::size_t j) {
        const double fc = fs.constant[j], gc = gs.constant[j];
        if (gc != 0.0)
            for (const ElementCoef* a = fs.begin(j); a != fs.end(j); ++a)
                linear_.push_back({fs.keyOf(*a), a->index, factor * gc * a->value});
        if (fc != 0.0)
            for (const ElementCoef* b = gs.begin(j); b != gs.end(j); ++b)
                linear_.push_back({gs.keyOf(*b), b->index, factor * fc * b->value});
        constant_ += factor * fc * gc;
    }

    // Blocks in key order, each over its used elements, one after another:
    // the entries of every element pair that has a quadratic coefficient,
    // and the linear entries.  The uses are counted first, so that each
    // block is marked or listed in one go.
    void layOut() {
        for (auto& [key, b] : blocks_) b.uses = 0, b.inRange = true;
        forEachUse([](Block& b, std::int32_t i) { b.count(i); });
        for (auto& [key, b] : blocks_) b.prepare();
        forEachUse([](Block& b, std::int32_t i) { b.use(i); });
        n_ = 0;
        for (auto& [key, b] : blocks_) {
            b.finish();
            b.offset = n_;
            n_ += static_cast<int>(b.indices.size());
        }
    }

    // The block of every listed block of a table, for the blocks its
    // entries use (null for the others).
    std::vector<Block*> blocksOf(const FormElements& t) const {
        std::vector<Block*> out(t.memories.size(), nullptr);
        for (std::size_t k = 0; k < out.size(); ++k) {
            const auto it = blocks_.find(t.memories[k].key);
            if (it != blocks_.end()) out[k] = const_cast<Block*>(&it->second);
        }
        return out;
    }

    template <class Visit>
    void forEachUse(Visit&& visit) {
        for (const ElementProduct& p : products_) {
            const std::vector<Block*> fb = blocksOf(p.f), gb = blocksOf(p.g);
            for (std::size_t j = 0; j < p.f.size(); ++j) {
                if (p.f.begin(j) == p.f.end(j) || p.g.begin(j) == p.g.end(j)) continue;
                for (const ElementCoef* a = p.f.begin(j); a != p.f.end(j); ++a) visit(*fb[a->block], a->index);
                for (const ElementCoef* b = p.g.begin(j); b != p.g.end(j); ++b) visit(*gb[b->block], b->index);
            }
        }
        Block* block = nullptr;
        valueKey last = 0;
        for (const Coefficient& c : linear_) {
            if (block == nullptr || last != c.key) {
                block = &blocks_.at(c.key);
                last = c.key;
            }
            visit(*block, static_cast<std::int32_t>(c.index));
        }
    }

    static int position(const Block& b, int index) {
        if (!b.rank.empty()) return b.offset + b.rank[static_cast<std::size_t>(index)];
        return b.offset +
               static_cast<int>(std::lower_bound(b.indices.begin(), b.indices.end(), index) - b.indices.begin());
    }

    int position(valueKey key, int index) const {
        // Runs of entries on one storage look its block up once.
        if (lastBlock_ == nullptr || lastKey_ != key) {
            lastBlock_ = &blocks_.at(key);
            lastKey_ = key;
        }
        return position(*lastBlock_, index);
    }

    // Calls visit(a, b, v) for every quadratic coefficient v z_a z_b of the
    // products, with a and b the places in z.
    template <class Visit>
    void forEachPair(Visit&& visit) const {
        std::vector<int> pf, pg;
        for (const ElementProduct& p : products_) {
            const std::vector<Block*> fb = blocksOf(p.f), gb = blocksOf(p.g);
            for (std::size_t j = 0; j < p.f.size(); ++j) {
                if (p.f.begin(j) == p.f.end(j) || p.g.begin(j) == p.g.end(j)) continue;
                pf.clear();
                pg.clear();
                for (const ElementCoef* a = p.f.begin(j); a != p.f.end(j); ++a) pf.push_back(position(*fb[a->block], a->index));
                for (const ElementCoef* b = p.g.begin(j); b != p.g.end(j); ++b) pg.push_back(position(*gb[b->block], b->index));
                const ElementCoef* a = p.f.begin(j);
                for (std::size_t s = 0; s < pf.size(); ++s, ++a) {
                    const ElementCoef* b = p.g.begin(j);
                    for (std::size_t t = 0; t < pg.size(); ++t, ++b)
                        visit(pf[s], pg[t], p.factor * a->value * b->value);
                }
            }
        }
    }

    // Q, symmetric: an off-diagonal v z_a z_b puts v at (a, b) and (b, a), a
    // square 2v at (a, a); a repeated position adds up its values in
    // ascending order.  The class is the one buildMatrixFromTriplets picks
    // for these elements; the compressed columns are laid out by counting
    // and built once in their final arrays.
    trelm::MatrixPtr quadraticMatrix() const {
        const std::size_t n = static_cast<std::size_t>(n_);
        std::vector<int> colPtr(n + 1, 0);
        forEachPair([&](int a, int b, double) {
            ++colPtr[static_cast<std::size_t>(b) + 1];
            if (a != b) ++colPtr[static_cast<std::size_t>(a) + 1];
        });
        for (std::size_t c = 0; c < n; ++c) colPtr[c + 1] += colPtr[c];
        std::vector<int> rowIdx;
        std::vector<double> values;
        resizeFresh(rowIdx, static_cast<std::size_t>(colPtr[n]));
        resizeFresh(values, rowIdx.size());
        {
            std::vector<int> next(colPtr.begin(), colPtr.end() - 1);
            auto place = [&](int row, int col, double v) {
                const int k = next[static_cast<std::size_t>(col)]++;
                rowIdx[static_cast<std::size_t>(k)] = row;
                values[static_cast<std::size_t>(k)] = v;
            };
            forEachPair([&](int a, int b, double v) {
                if (a == b) {
                    place(a, a, 2.0 * v);
                } else {
                    place(a, b, v);
                    place(b, a, v);
                }
            });
        }
        mergeColumns(colPtr, rowIdx, values);
        return matrixOfColumns(std::move(colPtr), std::move(rowIdx), std::move(values));
    }

    // The products' elements, once their coefficients are in Q.
    void dropProducts() { std::vector<ElementProduct>().swap(products_); }

    // Each column's rows ascending, a repeated row summed over its values
    // in ascending order, the columns packed to the front.
    static void mergeColumns(std::vector<int>& colPtr, std::vector<int>& rowIdx, std::vector<double>& values) {
        std::vector<std::pair<int, double>> cells;
        std::size_t write = 0;
        for (std::size_t c = 0; c + 1 < colPtr.size(); ++c) {
            const std::size_t from = static_cast<std::size_t>(colPtr[c]), to = static_cast<std::size_t>(colPtr[c + 1]);
            colPtr[c] = static_cast<int>(write);
            bool ordered = true;
            for (std::size_t k = from + 1; k < to && ordered; ++k) ordered = rowIdx[k - 1] < rowIdx[k];
            if (ordered) {
                for (std::size_t k = from; k < to; ++k, ++write) {
                    rowIdx[write] = rowIdx[k];
                    values[write] = values[k];
                }
                continue;
            }
            cells.clear();
            for (std::size_t k = from; k < to; ++k) cells.emplace_back(rowIdx[k], values[k]);
            std::sort(cells.begin(), cells.end());
            for (std::size_t k = 0; k < cells.size(); ++write) {
                const int row = cells[k].first;
                double sum = cells[k].second;
                for (++k; k < cells.size() && cells[k].first == row; ++k) sum = cells[k].second + sum;
                rowIdx[write] = row;
                values[write] = sum;
            }
        }
        colPtr.back() = static_cast<int>(write);
        rowIdx.resize(write);
        values.resize(write);
    }

    // The n x n matrix of merged columns, of the class the triplet builder
    // chooses: by the elements' own bounding box, sparse below 5 % of it
    // (compressed columns from 30 elements on), else dense.
    trelm::MatrixPtr matrixOfColumns(std::vector<int> colPtr, std::vector<int> rowIdx, std::vector<double> values) const {
        const std::size_t stored = rowIdx.size();
        int lastRow = 0, lastCol = 0;
        for (const int r : rowIdx) lastRow = std::max(lastRow, r);
        for (std::size_t c = 0; c + 1 < colPtr.size(); ++c)
            if (colPtr[c + 1] > colPtr[c]) lastCol = static_cast<int>(c);
        const bool sparse = (static_cast<double>(lastRow) + 1) * 0.05 * (static_cast<double>(lastCol) + 1) >
                            static_cast<double>(stored);
        if (!sparse || stored < 30) {
            std::vector<trelm::SparseEntry> recs;
            recs.reserve(stored);
            for (std::size_t c = 0; c + 1 < colPtr.size(); ++c)
                for (int k = colPtr[c]; k < colPtr[c + 1]; ++k)
                    recs.push_back({values[static_cast<std::size_t>(k)], static_cast<int>(c), rowIdx[static_cast<std::size_t>(k)]});
            trelm::sortSparseEntries(recs);
            return trelm::buildMatrixFromRowMajorRecords(std::move(recs), n_, n_);
        }
        colPtr.resize(static_cast<std::size_t>(lastCol) + 2);
        auto m = std::make_shared<trelm::sparse::VecCSC<double>>();
        m->colPtrVec = std::move(colPtr);
        m->rowIdxVec = std::move(rowIdx);
        m->valueVec = std::move(values);
        m->syncArrays();
        m->growRows(n_);
        m->growCols(n_);
        return m;
    }

    // The 1 x n row of linear coefficients; none when they all cancel.
    trelm::MatrixPtr linearRow() const {
        if (linear_.empty()) return nullptr;
        std::vector<int> cols;
        std::vector<double> values;
        cols.reserve(linear_.size());
        values.reserve(linear_.size());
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
    std::vector<ElementProduct> products_;
    std::size_t pairs_ = 0;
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
