#include "Model/ZORV/ProximalLib/matrix/ConvSquares.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>

#include "tensor/DenseTensor.h"
#include "tensor/Tensor.h"
#include "tensor/kernels/ConvRoutes.h"

namespace kp {

namespace {

// Conjugate-gradient steps of one call, and the share of the right-hand
// side below which a call counts as solved whatever accuracy it was asked
// for (the matrix is at least I and at most 1 + s |K|_1^2, so far fewer
// steps reach it).
constexpr int kMaxSteps = 1000;
constexpr double kAloneShare = 1e-12;

// A dense tensor of r x c doubles, row-major, owned.
Tensor denseTensor(int r, int c) {
    DenseTensor d(TensorShape(r, c));
    d.allocate();
    Tensor t;
    t.setDense(std::move(d));
    return t;
}

// The convolution and its adjoint on column-major matrices.  A column-major
// M x N buffer read row-major is the transpose, and conv(X, K)^T =
// conv(X^T, K^T): both products run on the transposes with the transposed
// kernel and window, so no copy changes layout.
class ConvOperator {
public:
    explicit ConvOperator(const ConvGeometry& g)
        : g_(g), in_(denseTensor(g.N, g.M)), back_(denseTensor(g.cols, g.rows)), kernelT_(denseTensor(g.kc, g.kr)),
          turnedT_(denseTensor(g.kc, g.kr)) {
        double* k = kernelT_.dense()->data();
        double* turned = turnedT_.dense()->data();
        for (int a = 0; a < g.kr; ++a)
            for (int b = 0; b < g.kc; ++b) {
                const double v = g.kernel[static_cast<std::size_t>(a) * g.kc + b];
                k[static_cast<std::size_t>(b) * g.kr + a] = v;
                turned[static_cast<std::size_t>(g.kc - 1 - b) * g.kr + (g.kr - 1 - a)] = v;
            }
    }

    std::size_t inputSize() const { return static_cast<std::size_t>(g_.M) * g_.N; }
    std::size_t outputSize() const { return static_cast<std::size_t>(g_.rows) * g_.cols; }

    // y = C x.
    void apply(const double* x, double* y) {
        std::memcpy(in_.dense()->data(), x, sizeof(double) * inputSize());
        const kernels::ConvWindow w{g_.col0, g_.cols, g_.row0, g_.rows};
        kernels::conv2dWindowSums(in_, kernelT_, w, y);
    }
    // x = C^T y: the full convolution of y with the turned kernel, read at
    // the offsets that undo the window.
    void applyAdjoint(const double* y, double* x) {
        std::memcpy(back_.dense()->data(), y, sizeof(double) * outputSize());
        const kernels::ConvWindow w{g_.kc - 1 - g_.col0, g_.N, g_.kr - 1 - g_.row0, g_.M};
        kernels::conv2dWindowSums(back_, turnedT_, w, x);
    }

private:
    const ConvGeometry& g_;
    Tensor in_, back_, kernelT_, turnedT_;
};

double dot(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

// The proximal map of one operator, with its work vectors and the answer of
// its last call (the next call's start).
class ConvSquaresProx {
public:
    ConvSquaresProx(std::shared_ptr<const ConvGeometry> g, std::shared_ptr<const std::vector<double>> b, double w,
                    std::shared_ptr<const double> accuracy)
        : g_(std::move(g)), b_(std::move(b)), w_(w), accuracy_(std::move(accuracy)), op_(*g_) {
        const std::size_t n = op_.inputSize();
        for (std::vector<double>* v : {&x_, &r_, &p_, &hp_, &ctb_}) v->assign(n, 0.0);
        cx_.assign(op_.outputSize(), 0.0);
        op_.applyAdjoint(b_->data(), ctb_.data());
    }

    // v := argmin t f(x) + 1/2 |x - v|^2.
    void operator()(double t, double* v) {
        const std::size_t n = x_.size();
        if (n == 0) return;
        const double s = 2.0 * t * w_;
        if (!(s > 0.0)) return;
        // r = v + s C^T B - H x, x the previous answer.
        multiplyH(s, x_, hp_);
        double rhs2 = 0.0, rr = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double rhs = v[i] + s * ctb_[i];
            rhs2 += rhs * rhs;
            r_[i] = rhs - hp_[i];
            p_[i] = r_[i];
            rr += r_[i] * r_[i];
        }
        const double a = *accuracy_;
        // An accuracy finer than the rounding of the products cannot be met.
        const double tol = std::max(a, kAloneShare * std::sqrt(rhs2));
        for (int k = 0; k < kMaxSteps && std::sqrt(rr) > tol; ++k) {
            multiplyH(s, p_, hp_);
            const double curvature = dot(p_, hp_);
            if (!(curvature > 0.0)) break;
            const double alpha = rr / curvature;
            double next = 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                x_[i] += alpha * p_[i];
                r_[i] -= alpha * hp_[i];
                next += r_[i] * r_[i];
            }
            const double beta = next / rr;
            rr = next;
            for (std::size_t i = 0; i < n; ++i) p_[i] = r_[i] + beta * p_[i];
        }
        std::copy(x_.begin(), x_.end(), v);
    }

private:
    // out = (I + s C^T C) in.
    void multiplyH(double s, const std::vector<double>& in, std::vector<double>& out) {
        op_.apply(in.data(), cx_.data());
        op_.applyAdjoint(cx_.data(), out.data());
        for (std::size_t i = 0; i < in.size(); ++i) out[i] = in[i] + s * out[i];
    }

    std::shared_ptr<const ConvGeometry> g_;
    std::shared_ptr<const std::vector<double>> b_;
    double w_;
    std::shared_ptr<const double> accuracy_;
    ConvOperator op_;
    std::vector<double> x_, r_, p_, hp_, ctb_, cx_;
};

double squaresAt(const ConvGeometry& g, const std::vector<double>& b, const double* x) {
    ConvOperator op(g);
    std::vector<double> cx(op.outputSize());
    op.apply(x, cx.data());
    double s = 0.0;
    for (std::size_t i = 0; i < cx.size(); ++i) s += (cx[i] - b[i]) * (cx[i] - b[i]);
    return s;
}

}  // namespace

ConvSquares::ConvSquares(double w, Var x, ConvGeometry geometry, std::vector<double> b)
    : shape(std::make_shared<const ConvGeometry>(std::move(geometry))),
      target(std::make_shared<const std::vector<double>>(std::move(b))) {
    weight = w;
    vars.push_back(std::move(x));
}

ConvSquares::ConvSquares(const ConvSquares& other)
    : ProximalFunction(other),
      InexactProx(other),
      shape(other.shape),
      target(other.target),
      accuracy(std::make_shared<double>(*other.accuracy)) {}

ConvSquares::~ConvSquares() = default;

std::shared_ptr<ProximalFunction> ConvSquares::clone() const { return std::make_shared<ConvSquares>(*this); }
std::string ConvSquares::name() const { return "ConvSquares"; }
void ConvSquares::collectParams(std::set<ValuePtr>&) const {}
void ConvSquares::normalizeVar() {}
void ConvSquares::setProxAccuracy(double absoluteError) { *accuracy = absoluteError > 0.0 ? absoluteError : 0.0; }

ProxOp ConvSquares::proxOp() {
    auto prox = std::make_shared<ConvSquaresProx>(shape, target, weight, accuracy);
    return [prox](double t, double* x) { (*prox)(t, x); };
}

ProxOpF ConvSquares::proxOpF() {
    auto prox = std::make_shared<ConvSquaresProx>(shape, target, weight, accuracy);
    const std::size_t n = static_cast<std::size_t>(shape->M) * shape->N;
    return [prox, n](float t, float* x) {
        std::vector<double> wide(x, x + n);
        (*prox)(static_cast<double>(t), wide.data());
        for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<float>(wide[i]);
    };
}

ValueOp ConvSquares::valueOp() {
    return [g = shape, b = target, w = weight](const double* x) { return w * squaresAt(*g, *b, x); };
}

ValueOpF ConvSquares::valueOpF() {
    return [g = shape, b = target, w = weight](const float* x) {
        const std::vector<double> wide(x, x + static_cast<std::size_t>(g->M) * g->N);
        return static_cast<float>(w * squaresAt(*g, *b, wide.data()));
    };
}

std::ostream& ConvSquares::print(std::ostream& os, const DumpOptions*) const {
    return os << name() << "(" << firstVar().toString() << ", " << shape->kr << "x" << shape->kc << ")";
}

}  // namespace kp
