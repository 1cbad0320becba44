// The builders of the matrix kinds "rank", "log_det", "indicator_PSD" and
// "gquad".
//
// "rank" and "log_det" of alpha * X + O are made over X, wrapped when the
// argument is not the bare variable.  The semidefinite cone absorbs a
// scale: alpha * X + O in the PSD cone is X + O / alpha in the PSD cone for
// alpha > 0 and in the NSD cone for alpha < 0.  "gquad" is a quadratic form
// (A x)' Q (A x) of the argument's variable, or the sum of its squares.
#include <memory>
#include <vector>

#include "CAS/AST/ENode.h"
#include "CAS/AST/converters/ENodeConverterKinds.h"
#include "CAS/values/ValueArith.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/ProximalLib/BasicPFunKernels.h"
#include "Model/ZORV/ProximalLib/QuadPFun.h"
#include "Model/ZORV/ProximalLib/matrix/LogDet.h"
#include "Model/ZORV/ProximalLib/matrix/ProjectionToSM.h"
#include "Model/ZORV/ProximalLib/matrix/Rank.h"
#include "Model/ZORV/ProximalLib/precomp/PreComp.h"
#include "runtime/Exception.h"

namespace kp {

namespace {

using FunctionPtr = std::shared_ptr<ProximalFunction>;

// "rank" and "log_det": F(1, X), or the wrapper (alpha, offsets or none).
template <class F, class Wrap>
ConversionResult spectral(const Linear& arg, Wrap wrap) {
    const ArgumentSplit s = splitArgument(arg);
    if (!s.hasVar) return refused();
    if (isBare(s)) return single(std::make_shared<F>(1.0, s.x));
    bool noOffset = false;
    const std::vector<double> values = offsetsOrNone(s, noOffset);
    return single(wrap(s.alpha(), noOffset ? nullptr : &values, 1.0, s.x));
}

// The quadratic function of Q2 over the variables, or the square kind with
// the outer coefficient Q2 when Q2 is one number.
FunctionPtr quadraticOf(const ValuePtr& q2, const std::vector<Var>& vars) {
    if (q2->rows == 1) {
        auto f = std::make_shared<BasicPFun>(kSquareKind, vars.front());
        f->setCoef(ValuePtr(q2));
        return f;
    }
    return std::make_shared<QuadPFun>(1.0, q2, vars);
}

// The argument simplified, with x's coefficient in `a`, when it is A x for
// one variable x; else the form of an auxiliary variable standing for it
// (coefficient 1).
Linear gquadArgument(const Linear& arg, RawModel& model, int& nextVarId, ValuePtr& a) {
    Linear f(arg);
    f.simplify();
    std::vector<Var> vars = f.variables();
    if (vars.size() == 1 && f.constantValue()->isZero()) {
        a = f.coefficientOf(vars.front());
        return f;
    }
    f = makeAuxVariable(f, model, nextVarId);
    a = nullptr;
    return f;
}

}  // namespace

template <>
ConversionResult ENodeConverter<18>::build(RawModel&, int&) {
    return spectral<Rank>(args[0], makePreCompRank);
}

template <>
ConversionResult ENodeConverter<21>::build(RawModel&, int&) {
    const ArgumentSplit s = splitArgument(args[0]);
    const double alpha = s.alpha();
    // With alpha == 0 the variable drops out and the cone's side is lost.
    if (!s.hasVar || alpha == 0.0) return refused();
    if (s.offsetZero) return single(std::make_shared<ProjectionToSM>(alpha > 0.0, s.x));
    std::vector<double> d = elementCoefficients(s.x, s.o);
    for (double& e : d) e /= alpha;
    return single(makePreCompProjectionToSM(1.0, &d, alpha > 0.0, s.x));
}

template <>
ConversionResult ENodeConverter<23>::build(RawModel&, int&) {
    return spectral<LogDet>(args[0], makePreCompLogDet);
}

// The factor 2 cancels the 1/2 of the quadratic function and of the
// square kind, so the function is (A x)' Q (A x), or |A x|^2.
template <>
ConversionResult ENodeConverter<20>::build(RawModel& model, int& nextVarId) {
    if (args.size() != 1 && node->children.size() != 2)
        ZORV_RAISE(CPythonGetError, "CAS/AST/ENodeConverter", 1373,
                   functionLabel(node) + " is refused: " + "it was given " + std::to_string(node->children.size()) +
                       " arguments");
    // A quadratic form of constants is a number that must be folded first.
    if (args[0].variables().empty()) return refused();
    ValuePtr a;
    const Linear f = gquadArgument(args[0], model, nextVarId, a);
    const std::vector<Var> vars = f.variables();
    if (args.size() == 1) {
        if (a == nullptr) {
            auto g = std::make_shared<BasicPFun>(kSquareKind, vars.front());
            g->setCoefValue(2.0);
            return single(g);
        }
        return single(quadraticOf(valueTimes(constantTimesValue(2.0, valueTranspose(a)), a), vars));
    }
    if (a == nullptr) a = f.coefficientOf(vars.front());
    const ValuePtr q = args[1].coefficientSum();
    return single(quadraticOf(valueTimes(valueTimes(constantTimesValue(2.0, valueTranspose(a)), q), a), vars));
}

}  // namespace kp
