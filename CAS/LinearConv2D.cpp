// Convolution and correlation of linear forms through the coefficient
// table: each entry of X is multiplied by the kernel weights that reach an
// output position, and the products land on that position.
#include "CAS/LinearConv2D.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "CAS/LinearCoefTable.h"
#include "matrices/Matrix.h"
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
            case ConvOp::CorrValid: return std::max(r - n + 1, 0);
            case ConvOp::ConvSame: return std::max(half - r, 0);
            case ConvOp::CorrSame: return std::max(r + half - len + 1, 0);
            default: return 0;
        }
    }
    // One past the last kernel position.
    int last(ConvOp op, int r) const {
        switch (op) {
            case ConvOp::ConvValid:
            case ConvOp::CorrValid: return std::min(r, k - 1) + 1;
            case ConvOp::ConvSame: return std::min(len + half - r, k);
            case ConvOp::CorrSame: return std::min(r + half, k - 1) + 1;
            default: return k;
        }
    }
    int target(ConvOp op, int r, int i) const {
        switch (op) {
            case ConvOp::ConvFull: return r + i;
            case ConvOp::ConvSame: return r + i - half;
            case ConvOp::CorrFull: return r + k - 1 - i;
            case ConvOp::CorrSame: return r + half - i;
            default: return r - i;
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
    LinearCoefTable out;
    out.rows = P;
    out.cols = Q;
    // Room for every entry of X spread over the whole kernel, or for the
    // whole kernel at every output position when that is less.
    const std::size_t window = static_cast<std::size_t>(kr) * static_cast<std::size_t>(kc);
    out.entries.reserve(std::min(in.entries.size(), static_cast<std::size_t>(P) * static_cast<std::size_t>(Q)) * window);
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
    return input.size() >= 4 && kernel.size() >= 4 && knownMode(mode) && input[1] == kernel[1] &&
           strides.size() >= 2 && strides[0] > 0 && strides[1] > 0;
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
