// Convolution and correlation of linear forms through the coefficient
// table: each entry of X is multiplied by the kernel weights that reach an
// output position, and the products land on that position.
#include "CAS/linear/LinearConv2D.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <memory>
#include <utility>

#include "CAS/linear/ElementCoefTable.h"
#include "CAS/linear/LinearCoefTable.h"
#include "matrices/Dense.h"
#include "matrices/Matrix.h"
#include "matrices/MatrixBuild.h"
#include "matrices/MatrixSizes.h"
#include "matrices/SparseEntry.h"
#include "runtime/Exception.h"
#include "runtime/SolveLog.h"

namespace kp {

namespace {

enum class ConvOp { ConvFull, ConvValid, ConvSame, CorrFull, CorrValid, CorrSame };

bool isValidMode(ConvOp op) { return op == ConvOp::ConvValid || op == ConvOp::CorrValid; }

// The kernel positions that carry input index r to an output inside [0, n)
// along one axis, with the output index and the kernel index they use.
// X has extent len there, the kernel k, and half = (k - 1) / 2.
struct Axis {
    int len, n, k, half;

    int first(ConvOp op, int r) const {
        switch (op) {
            case ConvOp::ConvValid:
            case ConvOp::CorrValid:
                return std::max(r - n + 1, 0);
            case ConvOp::ConvSame:
                return std::max(half - r, 0);
            case ConvOp::CorrSame:
                return std::max(r + half - len + 1, 0);
            default:
                return 0;
        }
    }
    // One past the last kernel position.
    int last(ConvOp op, int r) const {
        switch (op) {
            case ConvOp::ConvValid:
            case ConvOp::CorrValid:
                return std::min(r, k - 1) + 1;
            case ConvOp::ConvSame:
                return std::min(len + half - r, k);
            case ConvOp::CorrSame:
                return std::min(r + half, k - 1) + 1;
            default:
                return k;
        }
    }
    int target(ConvOp op, int r, int i) const {
        switch (op) {
            case ConvOp::ConvFull:
                return r + i;
            case ConvOp::ConvSame:
                return r + i - half;
            case ConvOp::CorrFull:
                return r + k - 1 - i;
            case ConvOp::CorrSame:
                return r + half - i;
            default:
                return r - i;
        }
    }
    // The valid convolution walks the kernel turned by 180 degrees.
    int weightIndex(ConvOp op, int i) const { return op == ConvOp::ConvValid ? k - 1 - i : i; }
};

std::vector<double> denseKernel(const trelm::Matrix& K) {
    std::vector<int> starts, rowIdx;
    std::vector<double> vals;
    K.toCSC(starts, rowIdx, vals, 0);
    std::vector<double> kd(static_cast<std::size_t>(K.rows) * static_cast<std::size_t>(K.cols), 0.0);
    for (std::size_t c = 0; c + 1 < starts.size(); ++c)
        for (int p = starts[c]; p < starts[c + 1]; ++p)
            kd[static_cast<std::size_t>(rowIdx[p]) + c * static_cast<std::size_t>(K.rows)] = vals[p];
    return kd;
}

void traceValid(ConvOp op, int R, int C, int kr, int kc) {
    if (std::getenv("WEXLAN_CONV2D_DEBUG") == nullptr) return;
    kp::logOut() << (op == ConvOp::ConvValid ? "[conv2DValid] X=" : "[corr2DValid] X=") << R << "x" << C << " K=" << kr
                 << "x" << kc << std::endl;
}

// Output extent along one axis; the valid and full extents come from the
// 4-D shape rule so that both agree.
void outputShape(ConvOp op, int R, int C, int kr, int kc, int& P, int& Q) {
    const bool valid = isValidMode(op);
    if (op == ConvOp::ConvSame || op == ConvOp::CorrSame) {
        P = R;
        Q = C;
        return;
    }
    P = valid ? R - kr + 1 : R + kr - 1;
    Q = valid ? C - kc + 1 : C + kc - 1;
    const std::vector<int> s = conv2DOutputShape({1, 1, R, C}, {1, 1, kr, kc}, valid ? "valid" : "full", {1, 1});
    if (s.size() == 4) {
        P = s[2];
        Q = s[3];
    }
}

// The inputs that reach each output index along one axis, in ascending
// input order, compressed: output o reads items[start[o]] up to
// items[start[o + 1]].  An item holds the input index times `stride` and the
// kernel's weight index times `weightStride`, so that a position of X and a
// weight of the kernel are both one addition away.
struct Reach {
    struct Item {
        std::size_t offset;
        std::size_t weight;
    };
    std::vector<std::size_t> start;
    std::vector<Item> items;
};

Reach reachingInputs(ConvOp op, const Axis& a, std::size_t stride, std::size_t weightStride) {
    Reach out;
    out.start.assign(static_cast<std::size_t>(a.n) + 1, 0);
    for (int r = 0; r < a.len; ++r)
        for (int i = a.first(op, r); i < a.last(op, r); ++i)
            ++out.start[static_cast<std::size_t>(a.target(op, r, i)) + 1];
    for (std::size_t o = 0; o < static_cast<std::size_t>(a.n); ++o) out.start[o + 1] += out.start[o];
    out.items.resize(out.start.back());
    std::vector<std::size_t> next(out.start.begin(), out.start.end() - 1);
    for (int r = 0; r < a.len; ++r)
        for (int i = a.first(op, r); i < a.last(op, r); ++i)
            out.items[next[static_cast<std::size_t>(a.target(op, r, i))]++] = Reach::Item{
                static_cast<std::size_t>(r) * stride, static_cast<std::size_t>(a.weightIndex(op, i)) * weightStride};
    return out;
}

// One layer of a variable block under construction: its index map and its
// coefficients, dense or as records, by the matrix builder's rule.
struct Layer {
    std::vector<int> map;
    std::vector<double> dense;
    std::vector<trelm::SparseEntry> records;
    int maxRow = 0, maxCol = 0;
    std::size_t count = 0;
    bool isDense = false;
};

// Where every storage element appears at most once in X's table (X a
// variable, a slice or a reshape of one, or any form whose elements read
// distinct storage) and X has no constant, no two products of the
// convolution land on the same element and storage element, so nothing is
// ever summed: the form's blocks and layers are laid out straight from the
// kernel, output element by output element, gathering the inputs that reach
// it, without a table of the whole product.  The layers, their order and
// their terms are those the table would rebuild.  Returns false, having
// built nothing, where some storage element repeats or X has a constant.
bool convolveByLayers(ConvOp op, const ElementCoefTable& in, const std::vector<double>& kd, const Axis& ar,
                      const Axis& ac, Linear& out) {
    if (std::any_of(in.constant.begin(), in.constant.end(), [](double c) { return c != 0.0; })) return false;
    const std::size_t blockCount = in.memories.size();
    std::vector<int> top(blockCount, -1);
    for (const ElementCoef& c : in.coefs) {
        if (c.index < 0) return false;
        top[c.block] = std::max(top[c.block], c.index);
    }
    {
        std::vector<std::size_t> seenAt(blockCount + 1, 0);
        for (std::size_t b = 0; b < blockCount; ++b) seenAt[b + 1] = seenAt[b] + static_cast<std::size_t>(top[b] + 1);
        std::vector<char> seen(seenAt.back(), 0);
        for (const ElementCoef& c : in.coefs) {
            char& s = seen[seenAt[c.block] + static_cast<std::size_t>(c.index)];
            if (s != 0) return false;
            s = 1;
        }
    }
    // The blocks that hold entries, in the order the table's split takes
    // them.
    std::vector<std::uint32_t> order;
    for (std::uint32_t b = 0; b < blockCount; ++b)
        if (top[b] >= 0) order.push_back(b);
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return in.memories[a] < in.memories[b]; });

    const std::size_t R = static_cast<std::size_t>(ar.len), inputs = R * static_cast<std::size_t>(ac.len);
    const int P = ar.n, Q = ac.n;
    const std::size_t elements = static_cast<std::size_t>(P) * static_cast<std::size_t>(Q);
    const Reach rowsIn = reachingInputs(op, ar, 1, 1),
                colsIn = reachingInputs(op, ac, R, static_cast<std::size_t>(ar.k));
    struct Item {
        int index;
        double weight;
    };
    std::vector<Item> gathered;
    const bool fullKernel = std::none_of(kd.begin(), kd.end(), [](double w) { return w == 0.0; });
    std::vector<std::uint32_t> itemCount(elements);
    std::size_t blocks = 0;
    for (const std::uint32_t block : order) {
        // Within a position the entries ascend by storage element, as the
        // table holds them; where the walk over positions, column by column,
        // meets them in storage order too (a plain variable), nothing is
        // sorted, else each element's few items are.
        bool inStorageOrder = true;
        {
            int last = -1;
            for (std::size_t pos = 0; pos < inputs && inStorageOrder; ++pos)
                for (const ElementCoef* e = in.begin(pos); e != in.end(pos); ++e) {
                    if (e->block != block) continue;
                    if (e->index <= last) {
                        inStorageOrder = false;
                        break;
                    }
                    last = e->index;
                }
        }
        // A block that is all of X with one non-zero entry per position (a
        // plain variable, a slice or a reshape of one) reads its entry
        // straight from the position; where no product of a non-zero weight
        // can round to zero, the first walk reads the kernel alone.
        const bool onePerPosition =
            blockCount == 1 && in.coefs.size() == inputs &&
            std::all_of(in.coefs.begin(), in.coefs.end(), [](const ElementCoef& e) { return e.value != 0.0; }) && [&] {
                for (std::size_t pos = 0; pos <= inputs; ++pos)
                    if (in.start[pos] != pos) return false;
                return true;
            }();
        bool noRoundingToZero = false;
        if (onePerPosition) {
            double smallX = std::numeric_limits<double>::infinity(), smallK = smallX;
            for (const ElementCoef& e : in.coefs) smallX = std::min(smallX, std::abs(e.value));
            for (const double w : kd)
                if (w != 0.0) smallK = std::min(smallK, std::abs(w));
            noRoundingToZero = smallX * smallK > 0.0;
        }
        // Calls f(storage element, weight) for every non-zero product that
        // reaches output element (p, q), inputs in ascending order.
        auto forEachProduct = [&](int p, int q, auto&& f) {
            const Reach::Item* r0 = rowsIn.items.data() + rowsIn.start[static_cast<std::size_t>(p)];
            const Reach::Item* r1 = rowsIn.items.data() + rowsIn.start[static_cast<std::size_t>(p) + 1];
            const Reach::Item* c1 = colsIn.items.data() + colsIn.start[static_cast<std::size_t>(q) + 1];
            for (const Reach::Item* c = colsIn.items.data() + colsIn.start[static_cast<std::size_t>(q)]; c != c1; ++c)
                for (const Reach::Item* r = r0; r != r1; ++r) {
                    const std::size_t pos = c->offset + r->offset;
                    const double w0 = kd[c->weight + r->weight];
                    if (onePerPosition) {
                        const ElementCoef& e = in.coefs[pos];
                        const double w = e.value * w0;
                        if (w != 0.0) f(e.index, w);
                        continue;
                    }
                    for (const ElementCoef* e = in.begin(pos); e != in.end(pos); ++e) {
                        if (e->block != block) continue;
                        const double w = e->value * w0;
                        if (w != 0.0) f(e->index, w);
                    }
                }
        };
        auto countProducts = [&](int p, int q) {
            std::uint32_t n = 0;
            if (!noRoundingToZero) {
                forEachProduct(p, q, [&](int, double) { ++n; });
                return n;
            }
            const std::size_t pr = static_cast<std::size_t>(p), qc = static_cast<std::size_t>(q);
            if (fullKernel)
                return static_cast<std::uint32_t>((rowsIn.start[pr + 1] - rowsIn.start[pr]) *
                                                  (colsIn.start[qc + 1] - colsIn.start[qc]));
            const Reach::Item* r0 = rowsIn.items.data() + rowsIn.start[pr];
            const Reach::Item* r1 = rowsIn.items.data() + rowsIn.start[pr + 1];
            const Reach::Item* c1 = colsIn.items.data() + colsIn.start[qc + 1];
            for (const Reach::Item* c = colsIn.items.data() + colsIn.start[qc]; c != c1; ++c)
                for (const Reach::Item* r = r0; r != r1; ++r) n += kd[c->weight + r->weight] != 0.0 ? 1U : 0U;
            return n;
        };
        auto gather = [&](int p, int q) {
            gathered.clear();
            forEachProduct(p, q, [&](int index, double w) { gathered.push_back(Item{index, w}); });
            if (!inStorageOrder)
                std::sort(gathered.begin(), gathered.end(),
                          [](const Item& a, const Item& b) { return a.index < b.index; });
        };
        // First walk: the item count of every element, so that each layer's
        // class and storage are known before it is written.
        std::size_t total = 0, layerCount = 0;
        for (int q = 0; q < Q; ++q)
            for (int p = 0; p < P; ++p) {
                const std::uint32_t n = countProducts(p, q);
                itemCount[static_cast<std::size_t>(q) * static_cast<std::size_t>(P) + static_cast<std::size_t>(p)] = n;
                total += n;
                layerCount = std::max(layerCount, static_cast<std::size_t>(n));
            }
        if (total == 0) continue;
        ++blocks;
        const Memory& memory = in.memories[block];
        MemoryCoefBlock b;
        b.memory = memory;
        b.rows = P;
        b.cols = Q;
        if (!b.isOnVariable()) {
            b.items.reserve(total);
            for (int p = 0; p < P; ++p)
                for (int q = 0; q < Q; ++q) {
                    gather(p, q);
                    for (const Item& it : gathered) b.items.push_back({p, q, it.index, it.weight});
                }
            b.normalize();
            out.addLinear(b.toLinear());
            continue;
        }
        // Layer k holds the k-th item of every element that has one: its
        // count and bounding box follow from how many elements have more
        // than k items, and where they lie.
        std::vector<std::size_t> withCount(layerCount + 1, 0);
        std::vector<int> lastRow(layerCount + 1, 0), lastCol(layerCount + 1, 0);
        for (int q = 0; q < Q; ++q)
            for (int p = 0; p < P; ++p) {
                const std::uint32_t n =
                    itemCount[static_cast<std::size_t>(q) * static_cast<std::size_t>(P) + static_cast<std::size_t>(p)];
                ++withCount[n];
                lastRow[n] = std::max(lastRow[n], p);
                lastCol[n] = std::max(lastCol[n], q);
            }
        std::vector<Layer> layers(layerCount);
        for (std::size_t k = layerCount; k-- > 0;) {
            Layer& l = layers[k];
            l.count = withCount[k + 1] + (k + 1 < layerCount ? layers[k + 1].count : 0);
            l.maxRow = std::max(lastRow[k + 1], k + 1 < layerCount ? layers[k + 1].maxRow : 0);
            l.maxCol = std::max(lastCol[k + 1], k + 1 < layerCount ? layers[k + 1].maxCol : 0);
        }
        bool anySparse = false;
        std::vector<int*> maps(layerCount);
        std::vector<double*> denses(layerCount, nullptr);
        for (std::size_t k = 0; k < layerCount; ++k) {
            Layer& l = layers[k];
            l.map.assign(elements, 0);
            maps[k] = l.map.data();
            l.isDense = !trelm::elementsStaySparse(l.maxRow, l.maxCol, l.count);
            anySparse = anySparse || !l.isDense;
            if (l.isDense) {
                l.dense.assign(trelm::denseBufferSize(P, Q, sizeof(double)), 0.0);
                denses[k] = l.dense.data();
            } else {
                l.records.reserve(l.count);
            }
        }
        // Second walk: the items into their layers, column by column as the
        // layers are stored.  Where every product is an item and the items
        // need no sort, the k-th item of an element is the product of its
        // k-th pair of (column, row) inputs, and each layer is written by
        // itself, front to back.
        if (inStorageOrder && noRoundingToZero && fullKernel) {
            // The (column, row) pair of item k of an element of row p:
            // column input k / nr and row input k % nr, nr the row inputs of p.
            std::vector<std::size_t> colOf(static_cast<std::size_t>(P));
            std::vector<const Reach::Item*> rowOf(static_cast<std::size_t>(P));
            for (std::size_t k = 0; k < layerCount; ++k) {
                int* const map = maps[k];
                double* const dense = denses[k];
                for (std::size_t p = 0; p < static_cast<std::size_t>(P); ++p) {
                    const std::size_t nr = rowsIn.start[p + 1] - rowsIn.start[p];
                    colOf[p] = nr == 0 ? std::numeric_limits<std::size_t>::max() : k / nr;
                    rowOf[p] = nr == 0 ? nullptr : rowsIn.items.data() + rowsIn.start[p] + k % nr;
                }
                for (int q = 0; q < Q; ++q) {
                    const Reach::Item* const cq = colsIn.items.data() + colsIn.start[static_cast<std::size_t>(q)];
                    const std::size_t nc =
                        colsIn.start[static_cast<std::size_t>(q) + 1] - colsIn.start[static_cast<std::size_t>(q)];
                    for (int p = 0; p < P; ++p) {
                        const std::size_t ci = colOf[static_cast<std::size_t>(p)];
                        if (ci >= nc) continue;
                        const Reach::Item& c = cq[ci];
                        const Reach::Item& r = *rowOf[static_cast<std::size_t>(p)];
                        const ElementCoef& e = in.coefs[c.offset + r.offset];
                        const double w = e.value * kd[c.weight + r.weight];
                        const std::size_t cm =
                            static_cast<std::size_t>(q) * static_cast<std::size_t>(P) + static_cast<std::size_t>(p);
                        map[cm] = e.index;
                        if (dense != nullptr)
                            dense[cm] = w;
                        else
                            layers[k].records.push_back(trelm::SparseEntry{w, q, p});
                    }
                }
            }
        } else {
            for (int q = 0; q < Q; ++q)
                for (int p = 0; p < P; ++p) {
                    const std::size_t cm =
                        static_cast<std::size_t>(q) * static_cast<std::size_t>(P) + static_cast<std::size_t>(p);
                    std::size_t k = 0;
                    auto place = [&](int index, double w) {
                        maps[k][cm] = index;
                        if (denses[k] != nullptr)
                            denses[k][cm] = w;
                        else
                            layers[k].records.push_back(trelm::SparseEntry{w, q, p});
                        ++k;
                    };
                    if (inStorageOrder) {
                        forEachProduct(p, q, place);
                        continue;
                    }
                    gather(p, q);
                    for (const Item& it : gathered) place(it.index, it.weight);
                }
        }
        // The matrix builder takes its records row-major.
        if (anySparse)
            for (Layer& l : layers)
                if (!l.isDense) trelm::sortSparseEntries(l.records);
        Linear form;
        for (Layer& l : layers) {
            const ValuePtr coefficients =
                l.isDense ? ValuePtr(std::make_shared<trelm::DenseMat<double>>(P, Q, std::move(l.dense)))
                          : trelm::buildMatrixFromRowMajorRecords(std::move(l.records), P, Q);
            appendElementLayer(memory, 1.0, P, Q, l.map, coefficients, form);
            l.map = std::vector<int>();
        }
        out.addLinear(form);
    }
    finishFromBlocks(out, blocks, P, Q);
    return true;
}

Linear convolve(ConvOp op, const Linear& X, const std::shared_ptr<trelm::Matrix>& K) {
    const int R = X.rows(), C = X.cols(), kr = K->rows, kc = K->cols;
    if (isValidMode(op)) traceValid(op, R, C, kr, kc);
    const std::vector<double> kd = denseKernel(*K);
    int P = 0, Q = 0;
    outputShape(op, R, C, kr, kc, P, Q);
    // Without a complete overlap there is no valid output at all; an empty
    // result would pass for a 1 x 1 form.
    if (P < 1 || Q < 1)
        ZORV_RAISE(DimConsistentException, "CAS/LinearConv2D", 118,
                   "a valid convolution of a " + std::to_string(R) + " x " + std::to_string(C) +
                       " matrix with a larger " + std::to_string(kr) + " x " + std::to_string(kc) +
                       " kernel has no output");
    const Axis ar{R, P, kr, (kr - 1) / 2}, ac{C, Q, kc, (kc - 1) / 2};
    // A 1 x 1 result is rebuilt as a row times a column.
    if (P > 1 || Q > 1) {
        Linear direct;
        if (convolveByLayers(op, elementCoefTable(X), kd, ar, ac, direct)) return direct;
    }
    const LinearCoefTable in = X.toTriplets();
    LinearCoefTable out;
    out.rows = P;
    out.cols = Q;
    // Room for every entry of X spread over the whole kernel, or for the
    // whole kernel at every output position when that is less.
    const std::size_t window = static_cast<std::size_t>(kr) * static_cast<std::size_t>(kc);
    out.entries.reserve(std::min(in.entries.size(), static_cast<std::size_t>(P) * static_cast<std::size_t>(Q)) *
                        window);
    for (const LinearCoefEntry& e : in.entries) {
        const int i1 = ar.last(op, e.row), j0 = ac.first(op, e.col), j1 = ac.last(op, e.col);
        for (int i = ar.first(op, e.row); i < i1; ++i)
            for (int j = j0; j < j1; ++j) {
                const double w =
                    e.value * kd[static_cast<std::size_t>(ar.weightIndex(op, i) + ac.weightIndex(op, j) * kr)];
                if (w == 0.0) continue;
                out.entries.push_back({ar.target(op, e.row, i), ac.target(op, e.col, j), e.memory, e.index, w});
            }
    }
    return linearFromTriplets(out);
}

bool knownMode(const std::string& mode) { return mode == "valid" || mode == "same" || mode == "full"; }

}  // namespace

Linear conv2DSame(const Linear& X, const std::shared_ptr<trelm::Matrix>& K) { return convolve(ConvOp::ConvSame, X, K); }
Linear conv2DValid(const Linear& X, const std::shared_ptr<trelm::Matrix>& K) {
    return convolve(ConvOp::ConvValid, X, K);
}
Linear conv2DFull(const Linear& X, const std::shared_ptr<trelm::Matrix>& K) { return convolve(ConvOp::ConvFull, X, K); }
Linear corr2DSame(const Linear& X, const std::shared_ptr<trelm::Matrix>& K) { return convolve(ConvOp::CorrSame, X, K); }
Linear corr2DValid(const Linear& X, const std::shared_ptr<trelm::Matrix>& K) {
    return convolve(ConvOp::CorrValid, X, K);
}
Linear corr2DFull(const Linear& X, const std::shared_ptr<trelm::Matrix>& K) { return convolve(ConvOp::CorrFull, X, K); }

std::vector<int> conv2DOutputShape(const std::vector<int>& input, const std::vector<int>& kernel,
                                   const std::string& mode, const std::vector<int>& strides) {
    if (input.size() < 4 || kernel.size() < 4 || !knownMode(mode)) return {};
    int h = input[2], w = input[3];
    if (mode != "same") {
        if (strides.size() < 2 || strides[0] == 0 || strides[1] == 0) return {};
        if (mode == "valid") {
            h = (input[2] - kernel[2]) / strides[0] + 1;
            w = (input[3] - kernel[3]) / strides[1] + 1;
        } else {
            h = (input[2] + kernel[2] - 1) / strides[0];
            w = (input[3] + kernel[3] - 1) / strides[1];
        }
    }
    if (h <= 0 || w <= 0) return {};
    return {input[0], kernel[0], h, w};
}

std::vector<int> corr2DOutputShape(const std::vector<int>& input, const std::vector<int>& kernel,
                                   const std::string& mode, const std::vector<int>& strides) {
    return conv2DOutputShape(input, kernel, mode, strides);
}

bool conv2DShapeValid(const std::vector<int>& input, const std::vector<int>& kernel, const std::string& mode,
                      const std::vector<int>& strides) {
    return input.size() >= 4 && kernel.size() >= 4 && knownMode(mode) && input[1] == kernel[1] && strides.size() >= 2 &&
           strides[0] > 0 && strides[1] > 0;
}

std::vector<int> concatShape(const std::vector<std::vector<int>>& shapes, int axis) {
    if (shapes.empty()) return {};
    const std::vector<int>& first = shapes.front();
    const int dims = static_cast<int>(first.size());
    if (axis < 0) axis += dims;
    if (axis < 0 || axis >= dims) return {};
    std::vector<int> out = first;
    out[static_cast<std::size_t>(axis)] = 0;
    for (const std::vector<int>& s : shapes) {
        if (static_cast<int>(s.size()) != dims) return {};
        for (int d = 0; d < dims; ++d)
            if (d != axis && s[static_cast<std::size_t>(d)] != first[static_cast<std::size_t>(d)]) return {};
        out[static_cast<std::size_t>(axis)] += s[static_cast<std::size_t>(axis)];
    }
    return out;
}

}  // namespace kp
