// Convolution and correlation of linear forms through the coefficient
// table: each entry of X is multiplied by the kernel weights that reach an
// output position, and the products land on that position.
#include "CAS/LinearConv2D.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <utility>

#include "CAS/LinearCoefTable.h"
#include "matrices/Dense.h"
#include "matrices/Matrix.h"
#include "matrices/MatrixBuild.h"
#include "matrices/MatrixSizes.h"
#include "matrices/SparseEntry.h"
#include "runtime/Exception.h"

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
    std::cout << (op == ConvOp::ConvValid ? "[conv2DValid] X=" : "[corr2DValid] X=") << R << "x" << C << " K=" << kr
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

// The inputs that reach each output index along one axis, as (input
// index, kernel index) pairs in ascending input order.
std::vector<std::vector<std::pair<int, int>>> reachingInputs(ConvOp op, const Axis& a) {
    std::vector<std::vector<std::pair<int, int>>> at(static_cast<std::size_t>(a.n));
    for (int r = 0; r < a.len; ++r)
        for (int i = a.first(op, r); i < a.last(op, r); ++i)
            at[static_cast<std::size_t>(a.target(op, r, i))].push_back({r, i});
    return at;
}

// One layer of a variable block under construction: its index map and its
// coefficients, dense or as row-major records, by the matrix builder's rule.
struct Layer {
    std::vector<int> map;
    std::vector<double> dense;
    std::vector<trelm::SparseEntry> records;
    int maxRow = 0, maxCol = 0;
    std::size_t count = 0;
    bool isDense = false;
};

// Where no storage element appears twice in X's table (X a variable, a
// slice or a reshape of one, or any form whose elements read distinct
// storage), no two products of the convolution land on the same element and
// storage element, so nothing is ever summed: the form's blocks and layers
// are laid out straight from the kernel, output element by output element,
// gathering the inputs that reach it, without a table of the whole product.
// The layers, their order and their terms are those the table would
// rebuild.  Returns false, having built nothing, where some storage element
// repeats.
bool convolveByLayers(ConvOp op, const LinearCoefTable& in, const std::vector<double>& kd, const Axis& ar,
                      const Axis& ac, Linear& out) {
    // The entries of each block, blocks in the order the table's split
    // takes them.
    std::map<Memory, std::vector<std::uint32_t>> groups;
    for (std::size_t k = 0; k < in.entries.size(); ++k)
        groups[in.entries[k].memory].push_back(static_cast<std::uint32_t>(k));
    for (const auto& [memory, group] : groups) {
        int top = 0;
        for (const std::uint32_t k : group) top = std::max(top, in.entries[k].index);
        std::vector<char> seen(static_cast<std::size_t>(top) + 1, 0);
        for (const std::uint32_t k : group) {
            if (in.entries[k].index < 0) return false;
            char& s = seen[static_cast<std::size_t>(in.entries[k].index)];
            if (s != 0) return false;
            s = 1;
        }
    }
    const int R = ar.len, P = ar.n, Q = ac.n;
    const std::size_t elements = static_cast<std::size_t>(P) * static_cast<std::size_t>(Q);
    const auto rowsIn = reachingInputs(op, ar), colsIn = reachingInputs(op, ac);
    struct Item {
        int index;
        double weight;
    };
    std::vector<Item> gathered;
    std::vector<std::uint32_t> itemCount(elements);
    std::size_t blocks = 0;
    for (const auto& [memory, group] : groups) {
        // The block's entries by input position, column by column; within a
        // position they ascend by storage element, as the table holds them.
        std::vector<std::uint32_t> posStart(static_cast<std::size_t>(R) * static_cast<std::size_t>(ac.len) + 1, 0);
        for (const std::uint32_t k : group)
            ++posStart[static_cast<std::size_t>(in.entries[k].col) * static_cast<std::size_t>(R) +
                       static_cast<std::size_t>(in.entries[k].row) + 1];
        for (std::size_t p = 1; p < posStart.size(); ++p) posStart[p] += posStart[p - 1];
        std::vector<std::uint32_t> byPosition(group.size());
        {
            std::vector<std::uint32_t> next(posStart.begin(), posStart.end() - 1);
            for (const std::uint32_t k : group)
                byPosition[next[static_cast<std::size_t>(in.entries[k].col) * static_cast<std::size_t>(R) +
                                static_cast<std::size_t>(in.entries[k].row)]++] = k;
        }
        // Storage order equals that walk's order for a plain variable; any
        // other block sorts each element's few items.
        bool inStorageOrder = true;
        for (std::size_t p = 1; p < byPosition.size() && inStorageOrder; ++p)
            inStorageOrder = in.entries[byPosition[p - 1]].index < in.entries[byPosition[p]].index;
        // The non-zero products reaching output element (p, q), in storage
        // order.
        auto gather = [&](int p, int q) {
            gathered.clear();
            for (const auto& [c, j] : colsIn[static_cast<std::size_t>(q)])
                for (const auto& [r, i] : rowsIn[static_cast<std::size_t>(p)]) {
                    const std::size_t pos =
                        static_cast<std::size_t>(c) * static_cast<std::size_t>(R) + static_cast<std::size_t>(r);
                    const double w0 =
                        kd[static_cast<std::size_t>(ar.weightIndex(op, i) + ac.weightIndex(op, j) * ar.k)];
                    for (std::uint32_t e = posStart[pos]; e < posStart[pos + 1]; ++e) {
                        const LinearCoefEntry& x = in.entries[byPosition[e]];
                        const double w = x.value * w0;
                        if (w != 0.0) gathered.push_back(Item{x.index, w});
                    }
                }
            if (!inStorageOrder)
                std::sort(gathered.begin(), gathered.end(),
                          [](const Item& a, const Item& b) { return a.index < b.index; });
        };
        // First walk: the item count of every element, so that each layer's
        // class and storage are known before it is written.
        std::size_t total = 0, layerCount = 0;
        for (int p = 0; p < P; ++p)
            for (int q = 0; q < Q; ++q) {
                gather(p, q);
                itemCount[static_cast<std::size_t>(p) * static_cast<std::size_t>(Q) + static_cast<std::size_t>(q)] =
                    static_cast<std::uint32_t>(gathered.size());
                total += gathered.size();
                layerCount = std::max(layerCount, gathered.size());
            }
        if (total == 0) continue;
        ++blocks;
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
        // Layer k holds the k-th item of every element that has one.
        std::vector<Layer> layers(layerCount);
        for (std::size_t t = 0; t < elements; ++t)
            for (std::size_t k = 0; k < itemCount[t]; ++k) {
                Layer& l = layers[k];
                l.maxRow = std::max(l.maxRow, static_cast<int>(t / static_cast<std::size_t>(Q)));
                l.maxCol = std::max(l.maxCol, static_cast<int>(t % static_cast<std::size_t>(Q)));
                ++l.count;
            }
        for (Layer& l : layers) {
            l.map.assign(elements, 0);
            l.isDense = !trelm::elementsStaySparse(l.maxRow, l.maxCol, l.count);
            if (l.isDense)
                l.dense.assign(trelm::denseBufferSize(P, Q, sizeof(double)), 0.0);
            else
                l.records.reserve(l.count);
        }
        // Second walk: the items into their layers, row-major as the
        // matrix builder takes its records.
        for (int p = 0; p < P; ++p)
            for (int q = 0; q < Q; ++q) {
                gather(p, q);
                const std::size_t cm =
                    static_cast<std::size_t>(q) * static_cast<std::size_t>(P) + static_cast<std::size_t>(p);
                for (std::size_t k = 0; k < gathered.size(); ++k) {
                    Layer& l = layers[k];
                    l.map[cm] = gathered[k].index;
                    if (l.isDense)
                        l.dense[cm] = gathered[k].weight;
                    else
                        l.records.push_back(trelm::SparseEntry{gathered[k].weight, q, p});
                }
            }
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
    if (P < 1 || Q < 1) ZORV_RAISE(DimConsistentException, "CAS/LinearConv2D", 118);
    const Axis ar{R, P, kr, (kr - 1) / 2}, ac{C, Q, kc, (kc - 1) / 2};
    const LinearCoefTable in = X.toTriplets();
    // A 1 x 1 result is rebuilt as a row times a column.
    if (P > 1 || Q > 1) {
        Linear direct;
        if (convolveByLayers(op, in, kd, ar, ac, direct)) return direct;
    }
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
