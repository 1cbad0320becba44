// The builders of "norm", "indicator_Norm" and "indicator_SOC".
//
// A norm of one affine argument alpha * x + o is made over x with the weight
// |alpha| when o is zero; a ball moves |alpha| into its radius.  A combination
// no class covers (an unknown order or selector, an argument without
// variable, alpha == 0) is refused with a null function, so that the
// objective conversion reports it instead of dropping the term.  Orders 1
// and inf of an argument with two axes are the induced norms the tensor
// kernels compute (largest absolute column and row sum), not the
// element-wise sums and maxima of a vector.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "CAS/AST/ENode.h"
#include "CAS/AST/converters/ENodeConverterKinds.h"
#include "CAS/linear/LinearCoefTable.h"
#include "Model/ZORV/ProximalLib/indicators/NormBall.h"
#include "Model/ZORV/ProximalLib/indicators/SOC.h"
#include "Model/ZORV/ProximalLib/matrix/NuclearNorm.h"
#include "Model/ZORV/ProximalLib/norms/FroNorm.h"
#include "Model/ZORV/ProximalLib/norms/L1Norm.h"
#include "Model/ZORV/ProximalLib/norms/L2Norm.h"
#include "Model/ZORV/ProximalLib/norms/Linf.h"
#include "Model/ZORV/ProximalLib/norms/VecVarNorms.h"
#include "Model/ZORV/ProximalLib/precomp/PreComp.h"
#include "runtime/Exception.h"

namespace kp {

namespace {

using FunctionPtr = std::shared_ptr<ProximalFunction>;

std::string firstString(const ENode& n) { return n.strArgs.empty() ? std::string() : n.strArgs.front(); }

// The norm classes of one argument.  Order -1 without a known name
// ("default", or none) is the norm the tensor kernel computes: the 2-norm of
// a vector, the Frobenius norm of a matrix.  kColumnSums is the largest
// absolute column sum, the 1-norm of a matrix.
enum class NormClass { kNone, kL1, kL2, kLinf, kFro, kNuclear, kColumnSums };

// The shape the tensor kernels see in a norm's argument: a matrix when the
// argument has two axes.  A vector (one axis, or none) reads its orders 1
// and inf element-wise.
struct KernelShape {
    bool matrix = false;
    int rows = 0, cols = 0;
};

// A rewrite's sum of absolute values reads every element alike: its
// argument counts as a vector.
KernelShape kernelShapeOf(const ENode& n) {
    KernelShape k;
    const ENode* arg = n.children.empty() ? nullptr : n.children.front();
    for (const std::string& tag : n.strArgs)
        if (tag == kEntrywiseNormName) return k;
    if (arg == nullptr || arg->shape.size() != 2) return k;
    k.matrix = true;
    k.rows = arg->shape[0];
    k.cols = arg->shape[1];
    return k;
}

// What orders 1 and inf read of the argument.  For a matrix they are the
// induced norms, the largest absolute column sum and the largest absolute
// row sum; so one row of several columns has its largest absolute entry as
// 1-norm and its absolute sum as inf-norm, one column the other way round.
enum class Reading { kAbsoluteSum, kLargestEntry, kColumnSums, kRowSums };

Reading readingOf(bool orderOne, const KernelShape& k) {
    const Reading asVector = orderOne ? Reading::kAbsoluteSum : Reading::kLargestEntry;
    if (!k.matrix) return asVector;
    if (k.rows > 1 && k.cols > 1) return orderOne ? Reading::kColumnSums : Reading::kRowSums;
    if (k.rows == 1 && k.cols > 1) return orderOne ? Reading::kLargestEntry : Reading::kAbsoluteSum;
    return asVector;
}

NormClass inducedClassOf(NormClass c, const KernelShape& k) {
    if (c != NormClass::kL1 && c != NormClass::kLinf) return c;
    switch (readingOf(c == NormClass::kL1, k)) {
    case Reading::kAbsoluteSum:
        return NormClass::kL1;
    case Reading::kLargestEntry:
        return NormClass::kLinf;
    case Reading::kColumnSums:
        return NormClass::kColumnSums;
    case Reading::kRowSums:
        break;
    }
    return NormClass::kLinf;  // Linf's largest row sum
}

NormClass normClassOf(int order, const std::string& name, const Linear& form) {
    if (order == 1) return NormClass::kL1;
    if (order == 2) return NormClass::kL2;
    if (order != -1) return NormClass::kNone;
    if (name == "nuc") return NormClass::kNuclear;
    if (name == "inf") return NormClass::kLinf;
    if (name == "fro") return NormClass::kFro;
    if (name == "default" || name.empty()) {
        const bool vector = form.rows() == 1 || form.cols() == 1;
        return vector ? NormClass::kL2 : NormClass::kFro;
    }
    return NormClass::kNone;
}

FunctionPtr makeNorm(NormClass c, double w, const Var& x) {
    switch (c) {
    case NormClass::kL1:
        return std::make_shared<L1Norm>(w, x);
    case NormClass::kL2:
        return std::make_shared<L2Norm>(w, x);
    case NormClass::kLinf:
        return std::make_shared<Linf>(w, x);
    case NormClass::kFro:
        return std::make_shared<FroNorm>(w, x);
    case NormClass::kNuclear:
        return std::make_shared<NuclearNorm>(w, x);
    case NormClass::kColumnSums:
    case NormClass::kNone:
        break;
    }
    return nullptr;
}

// The norm of alpha * x + b for per-element offsets b.
FunctionPtr makeNormWrapper(NormClass c, double alpha, PreCompOffsets b, const Var& x) {
    switch (c) {
    case NormClass::kL1:
        return makePreCompL1Norm(alpha, b, 1.0, x);
    case NormClass::kL2:
        return makePreCompL2Norm(alpha, b, 1.0, x);
    case NormClass::kLinf:
        return makePreCompLinf(alpha, b, 1.0, x);
    case NormClass::kFro:
        return makePreCompFroNorm(alpha, b, 1.0, x);
    case NormClass::kNuclear:
        return makePreCompNuclearNorm(alpha, b, 1.0, x);
    case NormClass::kColumnSums:
    case NormClass::kNone:
        break;
    }
    return nullptr;
}

// The largest absolute column sum of the form is the largest absolute row
// sum of its transpose: Linf over an auxiliary variable tied to the
// transposed form (which carries the form's factor and offset too).
ConversionResult largestColumnSum(const Linear& form, RawModel& model, int& nextVarId) {
    Linear transposed = form;
    for (LinTerm& t : transposed.terms) t.transpose();
    return single(std::make_shared<Linf>(1.0, auxVariableOf(transposed, model, nextVarId)));
}

ConversionResult normOfOneArgument(const ENode& n, const Linear& form, RawModel& model, int& nextVarId) {
    const NormClass c = inducedClassOf(normClassOf(n.intArgs.front(), firstString(n), form), kernelShapeOf(n));
    const ArgumentSplit s = splitArgument(form);
    if (c == NormClass::kNone || !s.hasVar || s.alpha() == 0.0) return refused();
    if (c == NormClass::kColumnSums) return largestColumnSum(form, model, nextVarId);
    if (s.offsetZero) return single(makeNorm(c, std::fabs(s.alpha()), s.x));
    const std::vector<double> b = elementCoefficients(s.x, s.o);
    return single(makeNormWrapper(c, s.alpha(), &b, s.x));
}

// The norm of the arguments stacked into one vector: one variable per
// argument that is not a plain number, the numbers gathered into c0.
ConversionResult normOfSeveralArguments(const ENode& n, const std::vector<Linear>& args, RawModel& model,
                                        int& nextVarId) {
    const int order = n.intArgs.front();
    const bool euclidean = order == 2 || (order == -1 && firstString(n) == "fro");
    if (!euclidean && order != 1) return refused();
    std::vector<Var> vars;
    double sumSquares = 0.0;
    double sumAbs = 0.0;
    for (const Linear& f : args) {
        if (f.terms.empty()) {
            sumSquares += f.constant * f.constant;
            sumAbs += std::fabs(f.constant);
        } else if (f.isSingleBareVariable() && f.terms.front().coef == 1.0) {
            vars.push_back(f.terms.front().var);
        } else {
            vars.push_back(auxVariableOf(f, model, nextVarId));
        }
    }
    ConversionResult r;
    if (vars.empty()) {
        // Plain numbers only: the norm is a number.
        r.constant = euclidean ? std::sqrt(sumSquares) : sumAbs;
        return r;
    }
    if (euclidean) {
        auto f = std::make_shared<VecVarL2Norm>(vars);
        if (sumSquares > 0.0) f->c0 = sumSquares;
        f->singleVar = false;
        return single(f);
    }
    auto f = std::make_shared<VecVarL1Norm>(vars);
    if (sumAbs > 0.0) f->c0 = sumAbs;
    f->singleVar = false;
    return single(f);
}

// kColumnSums and kRowSums bound every column's (row's) absolute sum: the
// balls of the induced 1- and inf-norms of a matrix.
enum class BallClass { kNone, kL1, kL2, kFro, kLinf, kNuclear, kColumnSums, kRowSums };

BallClass plainBallClassOf(const ENode& n) {
    const std::string name = firstString(n);
    if (name == "fro") return BallClass::kFro;
    if (name == "nuc") return BallClass::kNuclear;
    if (name == "inf") return BallClass::kLinf;
    // The norm without an order: the 2-norm of a vector, the Frobenius norm
    // of a matrix.
    if (name == "default") return kernelShapeOf(n).matrix ? BallClass::kFro : BallClass::kL2;
    if (n.intArgs.empty()) return BallClass::kNone;
    if (n.intArgs.front() == 1) return BallClass::kL1;
    if (n.intArgs.front() == 2) return BallClass::kL2;
    return BallClass::kNone;
}

// The ball of the norm the kernel computes for the argument's shape (see
// inducedClassOf).
BallClass ballClassOf(const ENode& n) {
    const BallClass c = plainBallClassOf(n);
    if (c != BallClass::kL1 && c != BallClass::kLinf) return c;
    switch (readingOf(c == BallClass::kL1, kernelShapeOf(n))) {
    case Reading::kAbsoluteSum:
        return BallClass::kL1;
    case Reading::kLargestEntry:
        return BallClass::kLinf;
    case Reading::kColumnSums:
        return BallClass::kColumnSums;
    case Reading::kRowSums:
        break;
    }
    return BallClass::kRowSums;
}

std::shared_ptr<L1Ball> groupSumBall(const Var& x, double r, int axis) {
    auto ball = std::make_shared<L1Ball>(x, r);
    ball->axis = axis;
    return ball;
}

FunctionPtr makeBall(BallClass c, const Var& x, double r) {
    switch (c) {
    case BallClass::kColumnSums:
        return groupSumBall(x, r, 0);
    case BallClass::kRowSums:
        return groupSumBall(x, r, 1);
    case BallClass::kL1:
        return std::make_shared<L1Ball>(x, r);
    case BallClass::kL2:
        return std::make_shared<L2Ball>(x, r);
    case BallClass::kFro:
        return std::make_shared<L2Ball>(x, r, 2);
    case BallClass::kLinf:
        return std::make_shared<LinfBall>(x, r);
    case BallClass::kNuclear:
        return std::make_shared<NuclearNormBall>(x, r);
    case BallClass::kNone:
        break;
    }
    return nullptr;
}

// ---- the second-order cone ----

// The argument x with its constant rows taken out; `constantSquares` gets
// the sum of their squares.  A form without constant rows is kept as it is.
Linear withoutConstantRows(const Linear& x, double& constantSquares) {
    LinearCoefTable table = x.toTriplets();
    std::vector<char> marked(static_cast<std::size_t>(table.rows), 0);
    for (const LinearCoefEntry& e : table.entries) {
        if (e.memory != constantMemory()) marked[static_cast<std::size_t>(e.row)] = 1;
    }
    std::vector<int> newRow(marked.size(), -1);
    int kept = 0;
    for (std::size_t i = 0; i < marked.size(); ++i) {
        if (marked[i]) newRow[i] = kept++;
    }
    constantSquares = 0.0;
    if (kept == table.rows) return x;
    LinearCoefTable reduced;
    reduced.rows = kept;
    reduced.cols = table.cols;
    for (const LinearCoefEntry& e : table.entries) {
        const int to = newRow[static_cast<std::size_t>(e.row)];
        if (to < 0) {
            constantSquares += e.value * e.value;
            continue;
        }
        if (e.value == 0.0) continue;
        LinearCoefEntry moved = e;
        moved.row = to;
        reduced.entries.push_back(moved);
    }
    if (kept == 0) return Linear();
    return linearFromTriplets(reduced);
}

bool hasVariable(const Linear& f) { return !f.variables().empty(); }

// The variable standing for the form f: its own variable when f is 1 * y,
// else a new auxiliary variable tied to f.
Var unitVariableOf(const Linear& f, RawModel& model, int& nextVarId) {
    if (f.isSingleBareVariable() && f.terms.front().coef == 1.0) return f.terms.front().var;
    return auxVariableOf(f, model, nextVarId);
}

// sqrt(|X|^2 + C / e^2) <= T0 / |e| with a constant t.
FunctionPtr coneWithConstantBound(const Linear& x, double constantSquares, double t0) {
    const double e = x.terms.front().coef;
    const Var& xv = x.terms.front().var;
    auto f = std::make_shared<SOC>(1.0, xv, Var());
    f->vars = {xv};
    f->plainCone = false;
    f->tIsVariable = false;
    const double c = constantSquares / (e * e);
    if (c > 0.0) f->c0 = std::sqrt(c);
    f->c1 = t0 / std::fabs(e);
    return f;
}

// norm((e X; constants)) <= t is sqrt(|X|^2 + C / e^2) <= t / |e|.  The cone
// class reads no coefficient of t, so t / |e| gets a variable of its own
// unless it is one already: the cone then holds exactly for every e.
FunctionPtr coneWithVariableBound(const Linear& x, double constantSquares, const Linear& t, RawModel& model,
                                  int& nextVarId) {
    const double e = x.terms.front().coef;
    const Var& xv = x.terms.front().var;
    const Linear bound(1.0 / std::fabs(e), t);
    const Var tv = unitVariableOf(bound, model, nextVarId);
    auto f = std::make_shared<SOC>(1.0, xv, tv);
    const double c = constantSquares / (e * e);
    if (c > 0.0) {
        f->c0 = std::sqrt(c);
        f->plainCone = false;
    }
    return f;
}

}  // namespace

template <>
ConversionResult ENodeConverter<17>::build(RawModel& model, int& nextVarId) {
    if (args.size() == 1 && !args[0].terms.empty()) return normOfOneArgument(*node, args[0], model, nextVarId);
    return normOfSeveralArguments(*node, args, model, nextVarId);
}

template <>
ConversionResult ENodeConverter<24>::build(RawModel& model, int& nextVarId) {
    const BallClass c = ballClassOf(*node);
    // An offset goes into the auxiliary variable, so the ball's argument is
    // a scaled variable at most.
    const Linear f = makeAuxVariable(args[0], model, nextVarId);
    const ArgumentSplit s = splitArgument(f);
    if (c == BallClass::kNone || !s.hasVar || s.alpha() == 0.0) return refused();
    const double radius = args[1].constant / std::fabs(s.alpha());
    return single(makeBall(c, s.x, radius));
}

template <>
ConversionResult ENodeConverter<25>::build(RawModel& model, int& nextVarId) {
    if (args.size() != 2 || args[0].cols() != 1 || args[1].rows() != 1 || args[1].cols() != 1) {
        ZORV_RAISE(CPythonGetError, "CAS/AST/ENodeConverter", 1628,
                   "a second-order cone norm(x, 2) <= t is refused: x must be a vector and t one number");
    }
    double constantSquares = 0.0;
    const Linear reduced = withoutConstantRows(args[0], constantSquares);
    // A cone over constants only is a bound on t alone; it must be folded
    // before conversion.
    if (!hasVariable(reduced)) return refused();
    const Linear x = makeAuxVariable(reduced, model, nextVarId);
    const Linear& t = args[1];
    if (!hasVariable(t)) {
        return single(coneWithConstantBound(x, constantSquares, t.constantValue()->at(0, 0)));
    }
    return single(coneWithVariableBound(x, constantSquares, t, model, nextVarId));
}

}  // namespace kp
