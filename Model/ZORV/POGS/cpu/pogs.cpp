// Set-up and the iteration of pogs::Pogs.
#include "Model/ZORV/POGS/cpu/pogs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Matrix/matrix/assert_report.h"
#include "Matrix/matrix/blas_kernels.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "runtime/Clock.h"
#include "runtime/SolveLog.h"

namespace pogs {

namespace {

// The over-relaxation factor of the projection input and the dual update.
template <class T>
constexpr T kRelax = T(1.7);

template <class T>
std::vector<T> allocateVector(std::size_t n) {
    // A failed allocation is the assertion report, like the raw arrays.
    try {
        return std::vector<T>(n, T(0));
    } catch (const std::bad_alloc&) {
        assertFailed(__FILE__, __LINE__, "_Init");
    }
}

double argumentScale(const kp::BasicPFun& f) { return f.scale ? f.scale->at(0, 0) : 0.0; }

// v s^power (power +1 or -1), in double: an element of the solver's scaled
// iterate in the caller's units.
template <class T>
double unscaledAt(T v, T s, int power) {
    return power > 0 ? static_cast<double>(v) * static_cast<double>(s) : static_cast<double>(v) / static_cast<double>(s);
}

}  // namespace

std::shared_ptr<kp::BasicPFun> asScalarFunction(const kp::BasicPFun& f) {
    // One storage for all: the operators only read the view's size.
    static const kp::Memory unit("pogs_scalar", 1);
    auto out = std::make_shared<kp::BasicPFun>(f);
    out->vars.assign(1, kp::Var(unit));
    return out;
}

template <class T>
void applyScalarProx(const std::vector<std::function<T(T, T)>>& fns, T step, const T* v, T* out) {
    for (std::size_t i = 0; i < fns.size(); ++i) out[i] = fns[i](step, v[i]);
}

template <class T>
T sumScalarValues(const std::vector<std::function<T(T)>>& fns, const T* v) {
    T sum = T(0);
    for (std::size_t i = 0; i < fns.size(); ++i) sum += fns[i](v[i]);
    return sum;
}

template <class T>
void divideArgumentScales(std::vector<std::shared_ptr<kp::BasicPFun>>& fns, const T* d) {
    for (std::size_t i = 0; i < fns.size(); ++i)
        fns[i]->setScaleValue(static_cast<double>(static_cast<T>(argumentScale(*fns[i])) / d[i]));
}

template <class T>
void multiplyArgumentScales(std::vector<std::shared_ptr<kp::BasicPFun>>& fns, const T* e) {
    for (std::size_t i = 0; i < fns.size(); ++i)
        fns[i]->setScaleValue(static_cast<double>(static_cast<T>(argumentScale(*fns[i])) * e[i]));
}

template <class T>
std::int32_t pogsIterationCallback(kp::DecomposeSolver* owner, std::int32_t) {
    static_cast<Pogs<T>*>(owner)->iterate();
    return 1;
}

template <class T>
Pogs<T>::Pogs() = default;

template <class T>
Pogs<T>::~Pogs() = default;

template <class T>
std::int32_t Pogs<T>::setup() {
    startTime = elapsedSeconds();
    pogsModel = dynamic_cast<DenseModel<T>*>(model);
    if (pogsModel == nullptr) assertFailed(__FILE__, __LINE__, "setup");
    prepareData();
    subProblemBlocks.clear();
    subProblemBlocks.emplace_back();
    addFunctionSolver(0, 0, &pogsIterationCallback<T>);
    return 0;
}

template <class T>
int Pogs<T>::_Init() {
    if (initialized) return 1;
    initialized = true;
    const std::size_t total = rows + cols;
    scaling = allocateVector<T>(total);
    iterateVec = allocateVector<T>(total);
    scaledDual = allocateVector<T>(total);
    pogsModel->matrix.Init();
    pogsModel->matrix.Equil(scaling.data(), scaling.data() + rows);
    pogsModel->projector.Init();
    return 0;
}

// The functions of the scaled problem: y'_i = d_i y_i and x'_j = x_j / e_j,
// so f_i(y_i) = f'_i(y'_i) with a'_i = a_i / d_i, and g'_j has a_j e_j.
template <class T>
void Pogs<T>::prepareData() {
    DenseModel<T>& m = *pogsModel;
    rows = m.matrix.Rows();
    cols = m.matrix.Cols();
    xOut.assign(cols, T(0));
    yOut.assign(rows, T(0));
    muOut.assign(cols, T(0));
    lambdaOut.assign(rows, T(0));
    one = T(1);
    zero = T(0);
    if (!initialized) _Init();
    const std::size_t total = rows + cols;
    previous.assign(total, T(0));
    scratch.assign(total, T(0));
    proxPoint.assign(total, T(0));

    std::vector<std::shared_ptr<kp::BasicPFun>>& f = rowScaled;
    std::vector<std::shared_ptr<kp::BasicPFun>>& g = colScaled;
    f.clear();
    g.clear();
    for (const auto& fi : m.rowFunctions) f.push_back(asScalarFunction(*fi));
    for (const auto& gj : m.colFunctions) g.push_back(asScalarFunction(*gj));
    divideArgumentScales(f, scaling.data());
    multiplyArgumentScales(g, scaling.data() + rows);
    buildOperators(f, rowProxFns, rowValueFns);
    buildOperators(g, colProxFns, colValueFns);
    if (params.verbose_level <= 2) printHeader();
    initTime = elapsedSeconds() - startTime;
    lastDecreaseIter = lastIncreaseIter = 0;
    rhoFactor = 1.05;
    balanceFactor = 1.0;
}

// Values are only ever taken at proximal points, and the proximal point of
// an indicator lies in its set: its value there is 0.  Evaluating the
// indicator instead would, after rounding (in single precision above
// all), put a boundary point just outside the set and turn a solved
// problem into an infinite objective.
template <class T>
void Pogs<T>::buildOperators(const std::vector<std::shared_ptr<kp::BasicPFun>>& fns, std::vector<ProxFn>& prox,
                             std::vector<ValueFn>& value) {
    prox.clear();
    value.clear();
    for (const auto& fn : fns) {
        if constexpr (std::is_same_v<T, float>) {
            prox.push_back(fn->scalarProxOpF());
            value.push_back(fn->scalarValueOpF());
        } else {
            prox.push_back(fn->scalarProxOp());
            value.push_back(fn->scalarValueOp());
        }
        if (kp::isIndicatorKind(fn->kind)) value.back() = [](T) { return T(0); };
        // The value operator of the identity kind leaves its constant -w c b
        // out; the objective includes it.
        if (fn->kind == kp::kIdentityKind && fn->affineConstant() != 0.0)
            value.back() = [op = std::move(value.back()), k = static_cast<T>(fn->affineConstant())](T v) {
                return op(v) + k;
            };
    }
}

template <class T>
void Pogs<T>::printHeader() const {
    const std::string rule(76, '-');
    kp::logPrintf("%s\n Iter | pri res | pri tol | dua res | dua tol |   gap   | eps gap | pri obj\n%s\n", rule.c_str(),
                  rule.c_str());
}

template <class T>
void Pogs<T>::iterate() {
    const int m = static_cast<int>(rows), n = static_cast<int>(cols), total = m + n;
    T* z = iterateVec.data();
    T* zt = scaledDual.data();
    T* zp = previous.data();
    T* zh = proxPoint.data();
    T* w = scratch.data();
    const double absEps = params.abs_epsilon, relEps = params.rel_epsilon;

    std::copy(z, z + total, zp);
    blas::axpy(total, -one, zt, z);  // z holds v = z - zt
    const T step = static_cast<T>(1.0 / rho);
    applyScalarProx(colProxFns, step, z, zh);
    applyScalarProx(rowProxFns, step, z + n, zh + n);
    blas::axpy(total, -one, zh, z);  // z holds v - z 1/2

    gap = std::fabs(static_cast<double>(blas::dot(total, z, zh)));
    gapTol = std::sqrt(static_cast<double>(total)) * absEps +
             relEps * static_cast<double>(blas::nrm2(total, z)) * static_cast<double>(blas::nrm2(total, zh));
    primalTol = std::sqrt(static_cast<double>(m)) * absEps + relEps * static_cast<double>(blas::nrm2(m, zh + n));
    dualTol = std::sqrt(static_cast<double>(n)) * absEps + relEps * rho * static_cast<double>(blas::nrm2(n, z));
    measureUnscaledTolerances();

    // Projection input: zt + 1.7 z 1/2 + (1 - 1.7) zp.
    std::copy(zt, zt + total, w);
    blas::axpy(total, kRelax<T>, zh, w);
    blas::axpy(total, one - kRelax<T>, zp, w);
    pogsModel->projector.ProjectXY(w, w + n, one, z, z + n);

    // Primal residual A x 1/2 - y 1/2.
    std::copy(zh, zh + total, w);
    pogsModel->matrix.Mul('n', one, zh, -one, w + n);
    primalResidual = static_cast<double>(blas::nrm2(m, w + n));

    // Dual residual rho (A' wy + wx) with w = z 1/2 + zt - zp.
    std::copy(zh, zh + total, w);
    blas::axpy(total, one, zt, w);
    blas::axpy(total, -one, zp, w);
    pogsModel->matrix.Mul('t', one, w + n, one, w);
    dualResidual = rho * static_cast<double>(blas::nrm2(n, w));
    unscaledDualResidual = rho * unscaledLargest(w, n, scaling.data() + m, -1);
}

// The dual and gap figures of the caller's model.  With x = E x' and
// y = D^-1 y', the duals are mu = E^-1 mu' and lambda = D lambda', so the
// dual residual A' lambda + mu is E^-1 (A'' lambda' + mu') and the gap
// x'mu + y'lambda is unchanged; only the norms the tolerances scale by
// differ.  z holds v - z 1/2 (the duals over rho), zh the proximal point.
template <class T>
void Pogs<T>::measureUnscaledTolerances() {
    const std::size_t m = rows, n = cols;
    const T* z = iterateVec.data();
    const T* zh = proxPoint.data();
    const T* d = scaling.data();
    const T* e = scaling.data() + m;
    const double absEps = params.abs_epsilon, relEps = params.rel_epsilon;
    const double dualX = unscaledNorm(z, n, e, -1), dualY = unscaledNorm(z + n, m, d, 1);
    const double pointX = unscaledNorm(zh, n, e, 1), pointY = unscaledNorm(zh + n, m, d, -1);
    // The dual residual element by element: its largest entry against the
    // largest entry of the multipliers' term.
    unscaledDualTol = absEps + relEps * rho * unscaledLargest(z, n, e, -1);
    unscaledGapTol = std::sqrt(static_cast<double>(m + n)) * absEps +
                     relEps * std::hypot(dualX, dualY) * std::hypot(pointX, pointY);
}

// The 2-norm of v_i s_i^power (power +1 or -1), in double.
template <class T>
double Pogs<T>::unscaledNorm(const T* v, std::size_t count, const T* s, int power) {
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double u = unscaledAt(v[i], s[i], power);
        sum += u * u;
    }
    return std::sqrt(sum);
}

// The largest |v_i s_i^power| (power +1 or -1), in double.
template <class T>
double Pogs<T>::unscaledLargest(const T* v, std::size_t count, const T* s, int power) {
    double out = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double u = unscaledAt(v[i], s[i], power);
        out = std::max(out, std::fabs(u));
    }
    return out;
}

template std::int32_t pogsIterationCallback<float>(kp::DecomposeSolver*, std::int32_t);
template std::int32_t pogsIterationCallback<double>(kp::DecomposeSolver*, std::int32_t);
template void applyScalarProx<float>(const std::vector<std::function<float(float, float)>>&, float, const float*,
                                     float*);
template void applyScalarProx<double>(const std::vector<std::function<double(double, double)>>&, double,
                                      const double*, double*);
template float sumScalarValues<float>(const std::vector<std::function<float(float)>>&, const float*);
template double sumScalarValues<double>(const std::vector<std::function<double(double)>>&, const double*);
template void divideArgumentScales<float>(std::vector<std::shared_ptr<kp::BasicPFun>>&, const float*);
template void divideArgumentScales<double>(std::vector<std::shared_ptr<kp::BasicPFun>>&, const double*);
template void multiplyArgumentScales<float>(std::vector<std::shared_ptr<kp::BasicPFun>>&, const float*);
template void multiplyArgumentScales<double>(std::vector<std::shared_ptr<kp::BasicPFun>>&, const double*);

// With the members defined here; pogs_results.cpp instantiates its own.
template class Pogs<float>;
template class Pogs<double>;

}  // namespace pogs
