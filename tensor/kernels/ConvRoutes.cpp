#include "tensor/kernels/ConvRoutes.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <unsupported/Eigen/FFT>
#include <vector>

#include "tensor/TensorEpsilon.h"

namespace kernels {

namespace {

using Cplx = std::complex<double>;

// ------------------------------------------------------------ operands --

// A matrix as row-major doubles: the tensor's own data, or a densified copy.
class MatrixView {
public:
    explicit MatrixView(const Tensor& t) : rows(t.dim(0)), cols(t.dim(1)) {
        if (t.isDense()) {
            data = t.dense()->data();
        } else {
            copy_ = DenseTensor(*t.sparse());
            data = copy_.data();
        }
    }
    const int rows, cols;
    const double* data = nullptr;

private:
    DenseTensor copy_;
};

bool allFinite(const Tensor& t) {
    const double* v = t.isDense() ? t.dense()->data() : t.sparse()->values();
    const uint64_t n = t.isDense() ? t.numel() : t.sparse()->nnz();
    for (uint64_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// Entries that can be scattered one by one: sorted, each index once (a
// densified copy keeps the last of repeated indices).
bool scatterable(const SparseTensor& s) {
    if (!s.isSorted()) return false;
    for (uint64_t e = 1; e < s.nnz(); ++e)
        if (s.indexAt(e) == s.indexAt(e - 1)) return false;
    return true;
}

// Window positions io in [0, count) whose source start + io - shift lies in
// [0, extent).
int overlap(int start, int count, int shift, int extent) {
    const int lo = std::max(0, shift - start);
    const int hi = std::min(count, shift - start + extent);
    return std::max(0, hi - lo);
}

// -------------------------------------------------------------- direct --

// Two doubles in one register (the vector extension of GCC and Clang).
typedef double Pair __attribute__((vector_size(16)));

Pair loadPair(const double* p) {
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void storePair(double* p, Pair v) { std::memcpy(p, &v, sizeof v); }

// o[jo] += weight * s[jo] over [lo, hi): one contiguous multiply-add run.
void run(double* o, const double* s, double weight, int lo, int hi) {
    for (int j = lo; j < hi; ++j) o[j] += weight * s[j];
}

// o[jo] += sum over u of brow[u] src[c0 + jo - u] for one source row: the
// runs of the non-zero weights, but where every weight applies (and most of
// them are non-zero) eight outputs are summed in registers at a time, which
// saves loading and storing o once per weight.
void rowTerms(double* o, const double* src, int ac, const double* brow, int bc, int c0, int cols) {
    int nonZero = 0;
    for (int u = 0; u < bc; ++u) nonZero += brow[u] != 0.0;
    // Outputs where all weights reach inside the source row.
    const int inLo = std::max(0, bc - 1 - c0), inHi = std::min(cols, ac - c0);
    const bool blocked = nonZero * 4 >= bc * 3 && inHi - inLo >= 8;
    auto runs = [&](int from, int to) {
        for (int u = 0; u < bc; ++u) {
            const double weight = brow[u];
            if (weight == 0.0) continue;
            const int lo = std::max({0, u - c0, from}), hi = std::min({cols, ac + u - c0, to});
            if (lo < hi) run(o, src + (c0 - u), weight, lo, hi);
        }
    };
    if (!blocked) {
        runs(0, cols);
        return;
    }
    runs(0, inLo);
    const double* s0 = src + c0;  // s0[jo - u] is inside the row here
    int jo = inLo;
    for (; jo + 8 <= inHi; jo += 8) {
        Pair a0 = {0, 0}, a1 = {0, 0}, a2 = {0, 0}, a3 = {0, 0};
        for (int u = 0; u < bc; ++u) {
            const Pair weight = {brow[u], brow[u]};
            const double* p = s0 + (jo - u);
            a0 += weight * loadPair(p);
            a1 += weight * loadPair(p + 2);
            a2 += weight * loadPair(p + 4);
            a3 += weight * loadPair(p + 6);
        }
        storePair(o + jo, loadPair(o + jo) + a0);
        storePair(o + jo + 2, loadPair(o + jo + 2) + a1);
        storePair(o + jo + 4, loadPair(o + jo + 4) + a2);
        storePair(o + jo + 6, loadPair(o + jo + 6) + a3);
    }
    runs(jo, cols);
}

// out (window rows x cols, zeroed) += the window of a * b, row by row.
void directRows(const double* a, int ar, int ac, const double* b, int br, int bc, const ConvWindow& w,
                double* out) {
    for (int io = 0; io < w.rows; ++io) {
        const int i = w.row0 + io;
        double* o = out + static_cast<std::size_t>(io) * w.cols;
        const int tLo = std::max(0, i - ar + 1), tHi = std::min(br - 1, i);
        for (int t = tLo; t <= tHi; ++t)
            rowTerms(o, a + static_cast<std::size_t>(i - t) * ac, ac, b + static_cast<std::size_t>(t) * bc, bc,
                     w.col0, w.cols);
    }
}

// out += the window of xs * k, entry by entry of the sparse x.
void directScatter(const SparseTensor& xs, int xc, const double* k, int kr, int kc, const ConvWindow& w,
                   double* out) {
    const uint64_t numel = xs.numel();
    for (uint64_t e = 0; e < xs.nnz(); ++e) {
        const uint64_t idx = xs.indexAt(e);
        const double v = xs.valueAt(e);
        if (idx >= numel || v == 0.0) continue;
        const int i = static_cast<int>(idx / static_cast<uint64_t>(xc));
        const int j = static_cast<int>(idx % static_cast<uint64_t>(xc));
        const int tLo = std::max(0, w.row0 - i), tHi = std::min(kr, w.row0 - i + w.rows);
        const int uLo = std::max(0, w.col0 - j), uHi = std::min(kc, w.col0 - j + w.cols);
        if (uLo >= uHi) continue;
        for (int t = tLo; t < tHi; ++t) {
            double* d = out + static_cast<std::size_t>(i + t - w.row0) * w.cols + (j + uLo - w.col0);
            const double* kr0 = k + static_cast<std::size_t>(t) * kc + uLo;
            const int n = uHi - uLo;
            for (int q = 0; q < n; ++q) d[q] += v * kr0[q];
        }
    }
}

// out = the window of a * b with every product formed, zero factors
// included: a NaN or an infinity then reaches each output whose sum it
// enters (0 * NaN is NaN), where the runs above pass over zero weights and
// the scatter over zero elements.
void definitionalWindow(const MatrixView& a, const MatrixView& b, const ConvWindow& w, double* out) {
    for (int io = 0; io < w.rows; ++io) {
        const int i = w.row0 + io;
        const int tLo = std::max(0, i - a.rows + 1), tHi = std::min(b.rows - 1, i);
        for (int jo = 0; jo < w.cols; ++jo) {
            const int j = w.col0 + jo;
            const int uLo = std::max(0, j - a.cols + 1), uHi = std::min(b.cols - 1, j);
            double sum = 0.0;
            for (int t = tLo; t <= tHi; ++t)
                for (int u = uLo; u <= uHi; ++u)
                    sum += a.data[static_cast<std::size_t>(i - t) * a.cols + (j - u)] *
                           b.data[static_cast<std::size_t>(t) * b.cols + u];
            out[static_cast<std::size_t>(io) * w.cols + jo] = sum;
        }
    }
}

// ------------------------------------------------------------- Fourier --

// The grid of the circular convolution: at least both operands, and with
// F's support [0, R) folded so that nothing lands inside the window; at
// least 2 (the transform has no length-1 plan); -1 beyond kLargestGrid.
constexpr int64_t kLargestGrid = int64_t(1) << 28;

int gridLength(int xe, int ke, int start, int count, bool multipleOfFour) {
    const int64_t full = int64_t(xe) + ke - 1;
    const int64_t need = std::max<int64_t>({xe, ke, full - start, int64_t(start) + count, 2});
    return need > kLargestGrid ? -1 : smoothLength(static_cast<int>(need), multipleOfFour);
}
// The spectrum grid is column-major: half-spectrum column c (of pc / 2 + 1)
// holds its pr rows contiguously, so the column transforms run in place of
// unit stride.  Kept per thread between calls (the kernel's spectrum with
// it), released when it grows large.
struct FourierWorkspace {
    int pr = 0, pc = 0;
    Eigen::FFT<double> fft;
    std::vector<Cplx> grid, kernelSpectrum, rowHalf, column;
    std::vector<double> rowReal;
    // The kernel whose spectrum is held.
    int kr = -1, kc = -1;
    std::vector<double> kernelValues;

    FourierWorkspace() {
        fft.SetFlag(Eigen::FFT<double>::HalfSpectrum);
        fft.SetFlag(Eigen::FFT<double>::Unscaled);
    }
    int halfCols() const { return pc / 2 + 1; }
    void prepare(int rows, int cols) {
        if (rows == pr && cols == pc) return;
        fft.impl().clear();
        pr = rows;
        pc = cols;
        kr = kc = -1;
        const std::size_t cells = static_cast<std::size_t>(halfCols()) * static_cast<std::size_t>(pr);
        grid.assign(cells, Cplx());
        kernelSpectrum.assign(cells, Cplx());
        rowHalf.assign(static_cast<std::size_t>(halfCols()), Cplx());
        column.assign(static_cast<std::size_t>(pr), Cplx());
        rowReal.assign(static_cast<std::size_t>(pc), 0.0);
    }
    bool holdsKernel(const double* k, int rows, int cols) const {
        return rows == kr && cols == kc &&
               std::memcmp(kernelValues.data(), k, sizeof(double) * static_cast<std::size_t>(rows) * cols) == 0;
    }
    std::size_t bytes() const { return (grid.size() + kernelSpectrum.size()) * sizeof(Cplx); }
    void release() {
        FourierWorkspace empty;
        std::swap(*this, empty);
    }
};

// Holding more than this between calls is not worth the memory.
constexpr std::size_t kKeptWorkspaceBytes = std::size_t(64) << 20;

FourierWorkspace& workspace() {
    thread_local FourierWorkspace ws;
    return ws;
}

// Row transforms of the matrix m (zero-padded to pr x pc) into spec; the
// column transforms are left to the caller.
void rowTransforms(FourierWorkspace& ws, const double* m, int mr, int mc, Cplx* spec) {
    const int h = ws.halfCols();
    std::fill(spec, spec + static_cast<std::size_t>(h) * ws.pr, Cplx());
    std::fill(ws.rowReal.begin() + mc, ws.rowReal.end(), 0.0);
    for (int r = 0; r < mr; ++r) {
        std::memcpy(ws.rowReal.data(), m + static_cast<std::size_t>(r) * mc, sizeof(double) * mc);
        ws.fft.fwd(ws.rowHalf.data(), ws.rowReal.data(), ws.pc);
        for (int c = 0; c < h; ++c) spec[static_cast<std::size_t>(c) * ws.pr + r] = ws.rowHalf[c];
    }
}

void kernelSpectrum(FourierWorkspace& ws, const double* k, int kr, int kc) {
    if (ws.holdsKernel(k, kr, kc)) return;
    Cplx* spec = ws.kernelSpectrum.data();
    rowTransforms(ws, k, kr, kc, spec);
    // The inverse transforms are unscaled: fold 1 / (pr pc) in here.
    const double scale = 1.0 / (static_cast<double>(ws.pr) * ws.pc);
    for (int c = 0; c < ws.halfCols(); ++c) {
        Cplx* col = spec + static_cast<std::size_t>(c) * ws.pr;
        ws.fft.fwd(ws.column.data(), col, ws.pr);
        for (int r = 0; r < ws.pr; ++r) col[r] = ws.column[r] * scale;
    }
    ws.kr = kr;
    ws.kc = kc;
    ws.kernelValues.assign(k, k + static_cast<std::size_t>(kr) * kc);
}

void fourierWindow(const MatrixView& x, const MatrixView& k, const ConvWindow& w, double* out) {
    FourierWorkspace& ws = workspace();
    ws.prepare(gridLength(x.rows, k.rows, w.row0, w.rows, false), gridLength(x.cols, k.cols, w.col0, w.cols, true));
    kernelSpectrum(ws, k.data, k.rows, k.cols);
    Cplx* spec = ws.grid.data();
    rowTransforms(ws, x.data, x.rows, x.cols, spec);
    const int h = ws.halfCols();
    for (int c = 0; c < h; ++c) {
        Cplx* col = spec + static_cast<std::size_t>(c) * ws.pr;
        const Cplx* kcol = ws.kernelSpectrum.data() + static_cast<std::size_t>(c) * ws.pr;
        ws.fft.fwd(ws.column.data(), col, ws.pr);
        for (int r = 0; r < ws.pr; ++r) {
            const double ar = ws.column[r].real(), ai = ws.column[r].imag();
            const double br = kcol[r].real(), bi = kcol[r].imag();
            ws.column[r] = Cplx(ar * br - ai * bi, ar * bi + ai * br);
        }
        ws.fft.inv(col, ws.column.data(), ws.pr);
    }
    // The window lies inside the grid (see gridLength): no wrap-around.
    for (int io = 0; io < w.rows; ++io) {
        const int r = w.row0 + io;
        for (int c = 0; c < h; ++c) ws.rowHalf[c] = spec[static_cast<std::size_t>(c) * ws.pr + r];
        ws.fft.inv(ws.rowReal.data(), ws.rowHalf.data(), ws.pc);
        std::memcpy(out + static_cast<std::size_t>(io) * w.cols, ws.rowReal.data() + w.col0,
                    sizeof(double) * w.cols);
    }
    if (ws.bytes() > kKeptWorkspaceBytes) ws.release();
}

// ---------------------------------------------------------- cost model --

// Seconds per unit, measured for this code on one core (bench/conv_bench).
constexpr double kBlockedProduct = 0.3e-9;  // one product summed in registers
constexpr double kRunProduct = 0.6e-9;      // one product of a multiply-add run
constexpr double kRowCall = 30e-9;          // one source row against one kernel row
constexpr double kButterfly = 1.8e-9;       // per n log2 n of a complex transform
constexpr double kGridCell = 3e-9;          // fill, product and copies per cell

double transformCost(double n) { return n > 1 ? n * std::log2(n) : 1.0; }

struct DirectCost {
    double seconds = 0;
    bool scatter = false;
};

// The row sweep's cost from the non-zero pattern of the swept operand b (the
// smaller one), kernel row by kernel row as rowTerms works.
DirectCost directCost(const Tensor& x, const Tensor& k, const ConvWindow& w) {
    const int xr = x.dim(0), xc = x.dim(1), kr = k.dim(0), kc = k.dim(1);
    const bool swap = k.numel() > x.numel();
    const Tensor& b = swap ? x : k;
    const int ar = swap ? kr : xr, ac = swap ? kc : xc, br = b.dim(0), bc = b.dim(1);
    std::vector<double> colsOv(static_cast<std::size_t>(bc));
    double allCols = 0;
    for (int u = 0; u < bc; ++u) allCols += colsOv[u] = overlap(w.col0, w.cols, u, ac);
    // Per kernel row: non-zero count and the columns they reach.
    std::vector<double> nonZero(static_cast<std::size_t>(br), 0), reach(static_cast<std::size_t>(br), 0);
    auto tap = [&](uint64_t idx) {
        nonZero[idx / bc] += 1;
        reach[idx / bc] += colsOv[idx % bc];
    };
    if (b.isDense()) {
        const double* v = b.dense()->data();
        for (int t = 0; t < br; ++t)
            for (int u = 0; u < bc; ++u)
                if (v[static_cast<std::size_t>(t) * bc + u] != 0.0) {
                    nonZero[t] += 1;
                    reach[t] += colsOv[u];
                }
    } else {
        const SparseTensor& s = *b.sparse();
        for (uint64_t e = 0; e < s.nnz(); ++e)
            if (s.indexAt(e) < b.numel() && s.valueAt(e) != 0.0) tap(s.indexAt(e));
    }
    double seconds = 0;
    for (int t = 0; t < br; ++t) {
        const double rows = overlap(w.row0, w.rows, t, ar);
        const bool blocked = nonZero[t] * 4 >= bc * 3.0;
        seconds += rows * (kRowCall + (blocked ? kBlockedProduct * allCols : kRunProduct * reach[t]));
    }
    DirectCost best{seconds, false};
    if (!x.isDense() && scatterable(*x.sparse())) {
        const double n = static_cast<double>(x.sparse()->nnz());
        const double scatter = n * kr * (kRunProduct * kc + kRowCall / 3);
        if (scatter < best.seconds) best = {scatter, true};
    }
    return best;
}

double fourierCost(const Tensor& x, const Tensor& k, const ConvWindow& w) {
    const int xr = x.dim(0), xc = x.dim(1), kr = k.dim(0), kc = k.dim(1);
    const double pr = gridLength(xr, kr, w.row0, w.rows, false);
    const double pc = gridLength(xc, kc, w.col0, w.cols, true);
    if (pr < 0 || pc < 0) return std::numeric_limits<double>::infinity();
    const double h = pc / 2 + 1;
    const double realRow = transformCost(pc / 2) + pc;
    double cost = kButterfly * ((xr + w.rows) * realRow + 2 * h * transformCost(pr)) + kGridCell * h * pr;
    FourierWorkspace& ws = workspace();
    const bool cached = ws.pr == pr && ws.pc == pc && k.isDense() && ws.holdsKernel(k.dense()->data(), kr, kc);
    if (!cached) cost += kButterfly * (kr * realRow + h * transformCost(pr)) + kGridCell * h * pr;
    return cost;
}

// ------------------------------------------------------------- result --

// Snapped to the nearest integer within tensorEpsilon, then cleared below
// 1e-9.  Below 2^51 the nearest integer comes from the rounding of an
// addition (ties go to even there, which cannot matter while the tolerance
// is below 1/2).
double cleaned(double v, bool fastRound) {
    constexpr double kShift = 6755399441055744.0;  // 1.5 * 2^52
    const double nearest = fastRound && std::fabs(v) < 2251799813685248.0 ? (v + kShift) - kShift : std::round(v);
    if (std::fabs(v - nearest) <= tensorEpsilon) v = nearest;
    if (std::fabs(v) < 1e-9) v = 0.0;
    return v;
}

bool fastRounding() { return tensorEpsilon < 0.25; }

// The window's sums of a sparse x, before they are stored: kept per thread.
std::vector<double>& sparseScratch() {
    thread_local std::vector<double> values;
    return values;
}

void storeSparse(const double* values, std::size_t n, const TensorShape& shape, Tensor& result) {
    const bool fast = fastRounding();
    uint64_t count = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (cleaned(values[i], fast) != 0.0) ++count;  // a NaN counts
    SparseTensor out(shape);
    out.allocate(count);
    uint64_t e = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = cleaned(values[i], fast);
        if (v != 0.0) {
            out.indices()[e] = i;
            out.values()[e] = v;
            ++e;
        }
    }
    result.setSparse(std::move(out));
}

// The window by the route, x and k finite.
void sumFiniteWindow(const Tensor& x, const Tensor& k, const ConvWindow& w, ConvRoute route, double* out) {
    const MatrixView kv(k);
    if (route == ConvRoute::Fourier) {
        const MatrixView xv(x);
        fourierWindow(xv, kv, w, out);
    } else if (!x.isDense() && directCost(x, k, w).scatter) {
        directScatter(*x.sparse(), x.dim(1), kv.data, kv.rows, kv.cols, w, out);
    } else {
        const MatrixView xv(x);
        if (k.numel() > x.numel())
            directRows(kv.data, kv.rows, kv.cols, xv.data, xv.rows, xv.cols, w, out);
        else
            directRows(xv.data, xv.rows, xv.cols, kv.data, kv.rows, kv.cols, w, out);
    }
}

void sumWindow(const Tensor& x, const Tensor& k, const ConvWindow& w, ConvRoute route, double* out) {
    if (allFinite(x) && allFinite(k)) return sumFiniteWindow(x, k, w, route, out);
    // Whatever the route: a transform would spread a NaN over the whole
    // grid, and the fast direct sums skip zero factors.
    definitionalWindow(MatrixView(x), MatrixView(k), w, out);
}

}  // namespace

int smoothLength(int n, bool multipleOfFour) {
    for (int m = std::max(n, 1);; ++m) {
        if (multipleOfFour && m % 4 != 0) continue;
        int r = m;
        for (int p : {2, 3, 5})
            while (r % p == 0) r /= p;
        if (r == 1) return m;
    }
}

ConvRoute chooseConvRoute(const Tensor& x, const Tensor& k, const ConvWindow& window) {
    if (!allFinite(x) || !allFinite(k)) return ConvRoute::Direct;
    const DirectCost direct = directCost(x, k, window);
    return direct.seconds <= fourierCost(x, k, window) ? ConvRoute::Direct : ConvRoute::Fourier;
}

void conv2dWindowSums(const Tensor& x, const Tensor& k, const ConvWindow& w, double* out, ConvRoute route) {
    if (route == ConvRoute::Automatic)
        route = directCost(x, k, w).seconds <= fourierCost(x, k, w) ? ConvRoute::Direct : ConvRoute::Fourier;
    else if (route == ConvRoute::Fourier && !std::isfinite(fourierCost(x, k, w)))
        route = ConvRoute::Direct;
    std::fill(out, out + static_cast<std::size_t>(w.rows) * static_cast<std::size_t>(w.cols), 0.0);
    sumFiniteWindow(x, k, w, route, out);
}

int32_t conv2dWindow(const Tensor& x, const Tensor& k, const ConvWindow& w, Tensor& result, ConvRoute route) {
    if (route == ConvRoute::Automatic)
        route = chooseConvRoute(x, k, w);
    else if (route == ConvRoute::Fourier && !std::isfinite(fourierCost(x, k, w)))
        route = ConvRoute::Direct;  // no grid that large
    const std::size_t n = static_cast<std::size_t>(w.rows) * static_cast<std::size_t>(w.cols);
    const TensorShape shape(w.rows, w.cols);
    if (x.isDense()) {
        // Summed and cleaned in the result's own storage.
        DenseTensor out(shape);
        out.allocate();
        double* d = out.data();
        std::fill(d, d + n, 0.0);
        sumWindow(x, k, w, route, d);
        const bool fast = fastRounding();
        for (std::size_t i = 0; i < n; ++i) d[i] = cleaned(d[i], fast);
        result.setDense(std::move(out));
        return 0;
    }
    std::vector<double>& sums = sparseScratch();
    sums.assign(n, 0.0);
    sumWindow(x, k, w, route, sums.data());
    storeSparse(sums.data(), n, shape, result);
    if (sums.capacity() * sizeof(double) > kKeptWorkspaceBytes) std::vector<double>().swap(sums);
    return 0;
}

}  // namespace kernels
