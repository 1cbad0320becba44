// The builders of the elementary scalar kinds: each a kp::BasicPFun of one
// element function over the argument's variable, per element
// c * h(a * x + o), or a plain number when the argument is constant.
#include <cmath>
#include <memory>
#include <vector>

#include "CAS/AST/ENode.h"
#include "CAS/AST/converters/ENodeConverterKinds.h"
#include "CAS/values/ValueArith.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "matrices/Dense.h"

namespace kp {

namespace {

constexpr double kInfinity = 1e30;

// The element function h of a basic kind at one number, as the conversion
// of a constant argument needs it.
double scalarFunctionAt(int kind, double t) {
    switch (kind) {
    case kAbsKind:
        return std::fabs(t);
    case kExpKind:
        return std::exp(t);
    case kLogisticKind:
        return std::log(std::exp(t) + 1.0);
    case kNegEntrKind:
        return t > 0.0 ? t * std::log(t) : 0.0;
    case kNegLogKind:
        return t > 0.0 ? -std::log(t) : kInfinity;
    case kReciprKind:
        return t == 0.0 ? kInfinity : 1.0 / t;
    case kSquareKind:
        return t * t;
    default:
        return 0.0;
    }
}

// The summed element function over a constant form: its number constant,
// or every element of its constant value when it holds constant-matrix
// terms (so that abs(C) of a constant matrix C counts all of C).
double constantFormValue(int kind, const Linear& form) {
    if (form.terms.empty()) return scalarFunctionAt(kind, form.constant);
    const ValuePtr v = form.constantValue();
    double sum = 0.0;
    for (int j = 0; j < v->cols; ++j) {
        for (int i = 0; i < v->rows; ++i) sum += scalarFunctionAt(kind, readOperand(*v, i, j));
    }
    return sum;
}

ConversionResult numberOnly(double constant) {
    ConversionResult r;
    r.constant = constant;
    return r;
}

// The one-argument kinds whose node is the sum of h over the argument.
ConversionResult basicOfFirstArgument(int basicKind, const Linear& form) {
    double v = 0.0;
    std::shared_ptr<BasicPFun> f = makeScalarBasicPFun(basicKind, form, &v);
    if (f == nullptr) return numberOnly(v);
    return single(std::move(f), 0.0);
}

// The element count of the node's shape (1 for a scalar).
double elementCountOf(const ENode& n) {
    double count = 1.0;
    for (int d : n.shape) count *= static_cast<double>(d);
    return count;
}

// log(beta + e^x) = log(beta) + logistic(x - log(beta)) for a number beta.
ConversionResult logisticOfNumber(const Linear& x, double beta, const ENode& n) {
    if (beta <= 0.0) return single(nullptr, 0.0);
    const double l = std::log(beta);
    Linear shifted(x);
    shifted.constant -= l;
    const double total = elementCountOf(n) * l;
    double v = 0.0;
    std::shared_ptr<BasicPFun> f = makeScalarBasicPFun(kLogisticKind, shifted, &v);
    if (f == nullptr) return numberOnly(total + v);
    return single(std::move(f), total);
}

// The same with one beta per element of a constant matrix.
ConversionResult logisticOfMatrix(const Linear& x, const Linear& b) {
    const ValuePtr betas = b.constantValue();
    const int r = betas->rows;
    const int k = betas->cols;
    std::vector<double> logs(static_cast<std::size_t>(r) * static_cast<std::size_t>(k));
    double sum = 0.0;
    for (int j = 0; j < k; ++j) {
        for (int i = 0; i < r; ++i) {
            const double beta = readOperand(*betas, i, j);
            if (beta <= 0.0) return single(nullptr, 0.0);
            logs[static_cast<std::size_t>(i + j * r)] = std::log(beta);
            sum += std::log(beta);
        }
    }
    Linear shifted(x);
    ValuePtr m = std::make_shared<trelm::DenseMat<double>>(r, k, std::move(logs));
    shifted.addConstantValue(constantTimesValue(-1.0, m));
    double v = 0.0;
    std::shared_ptr<BasicPFun> f = makeScalarBasicPFun(kLogisticKind, shifted, &v);
    if (f == nullptr) return numberOnly(v + sum);
    return single(std::move(f), sum);
}

}  // namespace

std::shared_ptr<BasicPFun> makeScalarBasicPFun(int kind, const Linear& form, double* value) {
    const ArgumentSplit s = splitArgument(form);
    if (!s.hasVar) {
        if (value != nullptr) *value = constantFormValue(kind, form);
        return nullptr;
    }
    auto f = std::make_shared<BasicPFun>(kind, s.x);
    f->setScale(valueTranspose(s.a));
    if (!s.offsetZero) f->setOffset(constantTimesValue(-1.0, s.o));
    return f;
}

template <>
ConversionResult ENodeConverter<0>::build(RawModel&, int&) {
    return single(std::make_shared<BasicPFun>(kZeroKind), 0.0);
}

template <>
ConversionResult ENodeConverter<1>::build(RawModel&, int&) {
    return basicOfFirstArgument(kAbsKind, args[0]);
}

template <>
ConversionResult ENodeConverter<2>::build(RawModel&, int&) {
    return basicOfFirstArgument(kExpKind, args[0]);
}

// log(u) = -(-log(u)): the negLog kind with the outer coefficient -1.
template <>
ConversionResult ENodeConverter<8>::build(RawModel&, int&) {
    double v = 0.0;
    std::shared_ptr<BasicPFun> f = makeScalarBasicPFun(kNegLogKind, args[0], &v);
    if (f == nullptr) return numberOnly(-v);
    f->setCoefValue(-1.0);
    return single(std::move(f), 0.0);
}

template <>
ConversionResult ENodeConverter<9>::build(RawModel&, int&) {
    return basicOfFirstArgument(kNegLogKind, args[0]);
}

template <>
ConversionResult ENodeConverter<10>::build(RawModel&, int&) {
    const Linear& b = args[1];
    if (b.terms.empty() && b.constant == 1.0) return basicOfFirstArgument(kLogisticKind, args[0]);
    if (b.terms.empty()) return logisticOfNumber(args[0], b.constant, *node);
    return logisticOfMatrix(args[0], b);
}

template <>
ConversionResult ENodeConverter<11>::build(RawModel&, int&) {
    return basicOfFirstArgument(kNegEntrKind, args[0]);
}

template <>
ConversionResult ENodeConverter<14>::build(RawModel&, int&) {
    return basicOfFirstArgument(kReciprKind, args[0]);
}

// The square kind is v^2 / 2; the outer coefficient 2 makes each function
// the plain square of its argument.
template <>
ConversionResult ENodeConverter<15>::build(RawModel&, int&) {
    ConversionResult r;
    for (const Linear& f : args) {
        if (f.terms.empty()) {
            r.constant += f.constant * f.constant;
            continue;
        }
        double v = 0.0;
        std::shared_ptr<BasicPFun> p = makeScalarBasicPFun(kSquareKind, f, &v);
        if (p == nullptr) {
            r.constant += v;
            continue;
        }
        p->setCoefValue(2.0);
        r.functions.push_back(std::move(p));
    }
    return r;
}

}  // namespace kp
