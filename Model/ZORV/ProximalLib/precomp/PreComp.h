// Pre-composition wrappers: g(x) = F(a*x + b) for a proximal-function class F.
//
// kp::PreComp<F, Args...> derives from F, so a wrapper is an F in every
// respect but its operators: F's members, name, text form (neither shows a
// or b) and convexity test, and a run-time type test for F succeeds on it.
// kp::PreBathScalarComp<F, Args...> does the same for an element-wise F
// (derived from kp::BatchScalarProxFun) and also wraps the per-element-step
// operators; F's scaleWeight is kept unchanged (it scales F's coefficients,
// never a or b).  Args is the parameter list of the F constructor the
// wrapper forwards to, so one F wrapped through two constructors gives two
// classes.
//
// The operators rest on two identities, element by element, for a != 0:
//   value      g(x)             = F(a*x + b)
//   proximal   prox[t g](v)     = (prox[(a*a*t) F](a*v + b) - b) / a
// with an element-wise F taking its own step a*a*t[i] at element i.  Each
// request obtains F's operator of the same kind and picks one of four
// variants: pass-through (a == 1 exactly, no offset: F's operator sees the
// caller's point and step unchanged), shift (a == 1, offset), scale (a != 1,
// no offset) and affine; a NaN a is not 1.  a is not compared with 0: a
// zero scale divides by zero after the inner call.
//
// Single precision: a and b stay double; every float operand is widened,
// the expression is evaluated in double and rounded to float once where it
// is stored (a point element, a buffer element, the one step handed on).
//
// Scratch: every operator handed out owns its copy of the inner operator and
// of its work buffer, both made when it is requested, so calling it never
// allocates and two operators of one object (of the same kind or not) may
// run at the same time on two threads (each operator serving one thread at
// a time).  The object keeps, per kind, F's operator of the latest request
// and a buffer sized to n by it (a clone copies them); the operators handed
// out never touch them.  An operator does not refer to the wrapper; it
// lives as long as F's operator inside it allows.
//
// An empty F operator (F has none for its settings) does not stop the
// request; calling the wrapper's operator then throws
// std::bad_function_call once its map before the inner call has run.
//
// The member bodies live in PreCompImpl.h, included only by the files that
// instantiate the 36 classes the library uses; make wrappers through the
// makers below.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Model/ZORV/ProximalLib/ProximalFunction.h"
#include "Model/ZORV/ProximalLib/udf/UDFCallbacks.h"

namespace kp {

class FroNorm;
class L1Norm;
class L2Norm;
class Linf;
class NuclearNorm;
class VecVarL2Norm;
class LogDet;
class Rank;
class Max;
class Min;
class Vapnik;
class ProjectionToSM;
class L1Ball;
class L2Ball;
class LinfBall;
class NuclearNormBall;
class TV1D;
class TV2D;
class UDFProxFun;
class Bathtub;
class SquaredBathtub;
class Huber;
class SquaredHinge;
class Thresholder;
class Power;
class NegativeRoot;

// The offset handed to a wrapper: null for none, otherwise exactly n values
// (n = the element count of F's variables), value i added to element i of
// a*x.  A missing offset and an offset of zeros are different wrappers.
using PreCompOffsets = const std::vector<double>*;

template <class F, class... Args>
class PreComp : public F {
public:
    // F is built from args with exactly the parameter list Args; a, b and n
    // are fixed from then on.  A non-null offset whose length is not n
    // raises kp::DimConsistentException at "PreComp:61".
    PreComp(double a, PreCompOffsets b, Args... args);
    PreComp(const PreComp& other);
    ~PreComp() override;

    std::shared_ptr<ProximalFunction> clone() const override;
    ProxOp proxOp() override;
    ValueOp valueOp() override;
    ProxOpF proxOpF() override;
    ValueOpF valueOpF() override;
    // F's text form, unchanged.
    std::ostream& print(std::ostream& os, const DumpOptions* mode) const override;

    const double a;
    const std::vector<double> b;  // empty: no offset
    const int n;                  // element count of F's variables

    std::vector<double> valueBuf;
    std::vector<float> valueBufF;
    ProxOp innerProx;
    ValueOp innerValue;
    ProxOpF innerProxF;
    ValueOpF innerValueF;
};

template <class F, class... Args>
class PreBathScalarComp : public F {
public:
    PreBathScalarComp(double a, PreCompOffsets b, Args... args);
    PreBathScalarComp(const PreBathScalarComp& other);
    ~PreBathScalarComp() override;

    std::shared_ptr<ProximalFunction> clone() const override;
    ProxOp proxOp() override;
    ValueOp valueOp() override;
    ProxOpF proxOpF() override;
    ValueOpF valueOpF() override;
    std::ostream& print(std::ostream& os, const DumpOptions* mode) const override;
    BatchProxOp batchProxOp() override;
    BatchProxOpF batchProxOpF() override;

    const double a;
    const std::vector<double> b;
    const int n;

    std::vector<double> stepBuf;
    std::vector<float> stepBufF;
    std::vector<double> valueBuf;
    std::vector<float> valueBufF;
    ProxOp innerProx;
    BatchProxOp innerBatchProx;
    ValueOp innerValue;
    ProxOpF innerProxF;
    BatchProxOpF innerBatchProxF;
    ValueOpF innerValueF;
};

// ---- makers: one per instantiation, overloaded by F's constructor ----
//
// Every maker accepts a null offset with any scale: the converters build
// the scale-only wrapper whenever an argument is a*x with a != 1 and F's own
// arguments do not absorb a.


ProximalFunctionPtr makePreCompFroNorm(double a, PreCompOffsets b, double w, Var x);
ProximalFunctionPtr makePreCompL1Norm(double a, PreCompOffsets b, double w, Var x);
ProximalFunctionPtr makePreCompL2Norm(double a, PreCompOffsets b, double w, Var x);
ProximalFunctionPtr makePreCompLinf(double a, PreCompOffsets b, double w, Var x);
ProximalFunctionPtr makePreCompNuclearNorm(double a, PreCompOffsets b, double w, Var x);
ProximalFunctionPtr makePreCompVecVarL2Norm(double a, PreCompOffsets b, double w, Var x);
ProximalFunctionPtr makePreCompLogDet(double a, PreCompOffsets b, double w, Var x);
ProximalFunctionPtr makePreCompRank(double a, PreCompOffsets b, double w, Var x);
ProximalFunctionPtr makePreCompMax(double a, PreCompOffsets b, double w, Var x);
ProximalFunctionPtr makePreCompMax(double a, PreCompOffsets b, double w, Var x, int axis);
ProximalFunctionPtr makePreCompMin(double a, PreCompOffsets b, double w, Var x);
ProximalFunctionPtr makePreCompMin(double a, PreCompOffsets b, double w, Var x, int axis);
ProximalFunctionPtr makePreCompVapnik(double a, PreCompOffsets b, double w, Var x);
ProximalFunctionPtr makePreCompVapnik(double a, PreCompOffsets b, double w, Var x, double eps);
ProximalFunctionPtr makePreCompVapnik(double a, PreCompOffsets b, double w, Var x, double eps, int axis);
ProximalFunctionPtr makePreCompProjectionToSM(double a, PreCompOffsets b, bool psd, Var x);

ProximalFunctionPtr makePreCompL1Ball(double a, PreCompOffsets b, Var x, double radius);
ProximalFunctionPtr makePreCompL2Ball(double a, PreCompOffsets b, Var x, double radius);
ProximalFunctionPtr makePreCompL2Ball(double a, PreCompOffsets b, Var x, double radius, int axis);
ProximalFunctionPtr makePreCompLinfBall(double a, PreCompOffsets b, Var x, double radius);
ProximalFunctionPtr makePreCompNuclearNormBall(double a, PreCompOffsets b, Var x, double radius);
ProximalFunctionPtr makePreCompTV1D(double a, PreCompOffsets b, double w, Var x);
ProximalFunctionPtr makePreCompTV1D(double a, PreCompOffsets b, double w, Var x, int p);
ProximalFunctionPtr makePreCompTV1D(double a, PreCompOffsets b, double w, const std::vector<double>& weights, Var x, int p);
ProximalFunctionPtr makePreCompTV2D(double a, PreCompOffsets b, double w, Var x);
ProximalFunctionPtr makePreCompTV2D(double a, PreCompOffsets b, double w, Var x, int p);
// The offset covers all variables, in list order.
ProximalFunctionPtr makePreCompUDF(double a, PreCompOffsets b, const std::string& name, void* userData, std::vector<Var> vars,
                         std::vector<int> ndims, std::vector<int> dims, UDFValueCallback value,
                         UDFArgminCallback argmin, UDFGradientCallback gradient);

ProximalFunctionPtr makePreBathBathtub(double a, PreCompOffsets b, double w, Var x, double d);
ProximalFunctionPtr makePreBathSquaredBathtub(double a, PreCompOffsets b, double w, Var x, double d);
ProximalFunctionPtr makePreBathHuber(double a, PreCompOffsets b, double w, Var x);
ProximalFunctionPtr makePreBathHuber(double a, PreCompOffsets b, double w, Var x, double M);
ProximalFunctionPtr makePreBathSquaredHinge(double a, PreCompOffsets b, Var x);
ProximalFunctionPtr makePreBathSquaredHinge(double a, PreCompOffsets b, double w, Var x);
ProximalFunctionPtr makePreBathThresholder(double a, PreCompOffsets b, double w, Var x, double below, double above);
ProximalFunctionPtr makePreBathPower(double a, PreCompOffsets b, double w, Var x, double p);
ProximalFunctionPtr makePreBathNegativeRoot(double a, PreCompOffsets b, double w, Var x, double p);

}  // namespace kp
