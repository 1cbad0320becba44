// The pre-composition wrappers over the real wrapped classes: every one of
// the library's wrapper classes, in both precisions and all four variants
// (a = 1 or not, offset or not), against its bare function through
// g(x) = F(a x + b) and prox[t g](v) = (prox[a^2 t F](a v + b) - b) / a,
// plus what a wrapper keeps of its F (name, text, type) and of itself
// (a, b, n, caches) across construction and cloning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "Model/ZORV/ProximalLib/TV1D.h"
#include "Model/ZORV/ProximalLib/TV2D.h"
#include "Model/ZORV/ProximalLib/indicators/NormBall.h"
#include "Model/ZORV/ProximalLib/matrix/LogDet.h"
#include "Model/ZORV/ProximalLib/matrix/NuclearNorm.h"
#include "Model/ZORV/ProximalLib/matrix/ProjectionToSM.h"
#include "Model/ZORV/ProximalLib/matrix/Rank.h"
#include "Model/ZORV/ProximalLib/norms/FroNorm.h"
#include "Model/ZORV/ProximalLib/norms/L1Norm.h"
#include "Model/ZORV/ProximalLib/norms/L2Norm.h"
#include "Model/ZORV/ProximalLib/norms/Linf.h"
#include "Model/ZORV/ProximalLib/norms/MaxMin.h"
#include "Model/ZORV/ProximalLib/norms/Vapnik.h"
#include "Model/ZORV/ProximalLib/norms/VecVarNorms.h"
#include "Model/ZORV/ProximalLib/precomp/PreComp.h"
#include "Model/ZORV/ProximalLib/scalar/Bathtub.h"
#include "Model/ZORV/ProximalLib/scalar/Huber.h"
#include "Model/ZORV/ProximalLib/scalar/NegativeRoot.h"
#include "Model/ZORV/ProximalLib/scalar/Power.h"
#include "Model/ZORV/ProximalLib/scalar/SquaredBathtub.h"
#include "Model/ZORV/ProximalLib/scalar/SquaredHinge.h"
#include "Model/ZORV/ProximalLib/scalar/Thresholder.h"
#include "Model/ZORV/ProximalLib/udf/UDFProxFun.h"
#include "runtime/Exception.h"
#include "tests/Model/ProximalLib/MatrixProxTestSupport.h"

namespace {

using kp::PreBathScalarComp;
using kp::PreComp;
using kp::PreCompOffsets;
using kp::ProximalFunction;
using kp::ProximalFunctionPtr;
using kp::Var;
using mptest::matrixVar;
using Vec = std::vector<double>;

// ---- a user-defined function: 0.5 * sum (x_i - 1)^2 ----

int elementsOf(std::int32_t nvars, const std::int32_t* ndims, const std::int32_t* dims) {
    // The dims of the variables lie one after the other in a single list, and k runs on through it
    // from variable to variable. With ndims {2, 2} and dims {3, 1, 2, 2} the result is 3 * 1 + 2 *
    // 2 = 7.
    int total = 0, k = 0;
    for (int v = 0; v < nvars; ++v) {
        int size = 1;
        for (int d = 0; d < ndims[v]; ++d) size *= dims[k++];
        total += size;
    }
    return total;
}

std::int32_t udfValue(void*, std::int32_t nvars, std::int32_t* ndims, std::int32_t* dims, double* x, double* out) {
    double s = 0;
    for (int i = 0, m = elementsOf(nvars, ndims, dims); i < m; ++i) s += 0.5 * (x[i] - 1) * (x[i] - 1);
    *out = s;
    return 0;
}

// Setting the derivative of 0.5 (u - 1)^2 + (u - x)^2 / (2 t) to zero gives u = (x + t) / (1 + t).
// For x = 3 and t = 1 that is 2, halfway between the point and the minimum at 1. The result
// replaces x in place.
std::int32_t udfArgmin(void*, double t, std::int32_t nvars, std::int32_t* ndims, std::int32_t* dims, double* x) {
    for (int i = 0, m = elementsOf(nvars, ndims, dims); i < m; ++i) x[i] = (x[i] + t) / (1 + t);
    return 0;
}

// ---- the table of wrapper classes ----

// Where the bare function's argument a x + b is drawn from.
enum class Point { Any, Symmetric, SymmetricPD, Positive };

// A snapshot of a wrapper's state in a plain type, so that the tests can look at it without naming
// the wrapper class. Buffers are recorded by size. The step buffers stay 0 for wrappers that have
// none.
struct Members {
    double a = 0;
    Vec b;
    int n = -1;
    std::size_t valueBuf = 0, valueBufF = 0, stepBuf = 0, stepBufF = 0;
    int filledCaches = 0;  // cached inner operators that are set
};

using WrapFn = std::function<ProximalFunctionPtr(double, PreCompOffsets, const Var&)>;
using BareFn = std::function<ProximalFunctionPtr(const Var&)>;

// One row of the table. The function objects hide the concrete wrapper and function types, which
// lets a single loop run over all rows. The wrap and bare entries must use the same parameters, or
// the comparison between them means nothing.
struct Case {
    std::string name;
    // A square shape, because the symmetric points below are 3 x 3 matrices and fill exactly nine
    // elements.
    int rows = 3, cols = 3;
    Point point = Point::Any;
    WrapFn wrap;
    BareFn bare;
    std::function<bool(ProximalFunction&)> isWrapperOfF;  // the exact wrapper class and F
    std::function<Members(ProximalFunction&)> members;
    const std::type_info* type = nullptr;
    bool elementwise = false;
};

// The reference cast throws std::bad_cast if the object is not a W, so a row with the wrong
// wrapper type fails loudly.
template <class W>
Members membersOf(ProximalFunction& f) {
    W& w = dynamic_cast<W&>(f);
    // The values fill the members in their order of declaration, and the step buffer sizes keep
    // their zeros until the branch below.
    Members m{w.a, w.b, w.n, w.valueBuf.size(), w.valueBufF.size()};
    m.filledCaches = bool(w.innerProx) + bool(w.innerValue) + bool(w.innerProxF) + bool(w.innerValueF);
    // Asks at compile time whether W has step buffers. Since w depends on the template parameter,
    // a missing member makes the condition false and is not an error.
    if constexpr (requires { w.stepBuf; }) {
        m.stepBuf = w.stepBuf.size();
        m.stepBufF = w.stepBufF.size();
        m.filledCaches += bool(w.innerBatchProx) + bool(w.innerBatchProxF);
    }
    return m;
}

// W is the exact wrapper class with its list of constructor argument types, and F is the function
// it wraps. Both are named by the caller, and the cast, snapshot, type and element-wise entries of
// the row are derived from them.
template <class W, class F>
Case caseOf(std::string name, Point point, WrapFn wrap, BareFn bare) {
    Case c;
    c.name = std::move(name);
    c.point = point;
    c.wrap = std::move(wrap);
    c.bare = std::move(bare);
    c.isWrapperOfF = [](ProximalFunction& f) {
        // Both casts have to succeed: a bare F fails the first, and a wrapper around another
        // function fails the second.
        return dynamic_cast<W*>(&f) != nullptr && dynamic_cast<F*>(&f) != nullptr;
    };
    c.members = &membersOf<W>;
    c.type = &typeid(W);
    c.elementwise = std::is_base_of_v<kp::BatchScalarProxFun, F>;
    return c;
}

// The variable is passed after all stored arguments, so this fits constructors that take it last.
// Rows with a parameter behind the variable, such as an axis or a radius, write their own lambda.
// The arguments are copied into the closure, so they outlive this call.
template <class F, class... A>
BareFn bareOf(A... args) {
    return [=](const Var& x) { return std::make_shared<F>(args..., x); };
}

// The table is built at the first call and shared by all tests afterwards. To add a wrapper class,
// append a row here and raise the two counts in the test of the table's size.
const std::vector<Case>& allCases() {
    using namespace kp;
    using UdfW = PreComp<UDFProxFun, const std::string&, void*, std::vector<Var>, std::vector<int>, std::vector<int>,
                         UDFValueCallback, UDFArgminCallback, UDFGradientCallback>;
    // Static storage lets the lambdas below use the weights without capturing them, and keeps them
    // alive as long as the table. There are eight weights for the nine elements of a point.
    static const std::vector<double> tvWeights{1.0, 0.5, 2.0, 1.5, 0.25, 1.0, 3.0, 0.75};
    static const std::vector<Case> cases = [] {
        std::vector<Case> v;
        const Point any = Point::Any;
        v.push_back(caseOf<PreComp<FroNorm, double, Var>, FroNorm>(
            "FroNorm", any, [](double a, PreCompOffsets b, const Var& x) { return makePreCompFroNorm(a, b, 1.3, x); },
            bareOf<FroNorm>(1.3)));
        v.push_back(caseOf<PreComp<L1Norm, double, Var>, L1Norm>(
            "L1Norm", any, [](double a, PreCompOffsets b, const Var& x) { return makePreCompL1Norm(a, b, 0.7, x); },
            bareOf<L1Norm>(0.7)));
        v.push_back(caseOf<PreComp<L2Norm, double, Var>, L2Norm>(
            "L2Norm", any, [](double a, PreCompOffsets b, const Var& x) { return makePreCompL2Norm(a, b, 1.1, x); },
            bareOf<L2Norm>(1.1)));
        v.push_back(caseOf<PreComp<Linf, double, Var>, Linf>(
            "Linf", any, [](double a, PreCompOffsets b, const Var& x) { return makePreCompLinf(a, b, 0.9, x); },
            bareOf<Linf>(0.9)));
        v.push_back(caseOf<PreComp<NuclearNorm, double, Var>, NuclearNorm>(
            "NuclearNorm", any,
            [](double a, PreCompOffsets b, const Var& x) { return makePreCompNuclearNorm(a, b, 0.8, x); },
            bareOf<NuclearNorm>(0.8)));
        v.push_back(caseOf<PreComp<VecVarL2Norm, double, Var>, VecVarL2Norm>(
            "VecVarL2Norm", any,
            [](double a, PreCompOffsets b, const Var& x) { return makePreCompVecVarL2Norm(a, b, 1.2, x); },
            bareOf<VecVarL2Norm>(1.2)));
        // The points for this row come from a positive definite matrix, because the logarithm of
        // the determinant needs a positive determinant.
        v.push_back(caseOf<PreComp<LogDet, double, Var>, LogDet>(
            "LogDet", Point::SymmetricPD,
            [](double a, PreCompOffsets b, const Var& x) { return makePreCompLogDet(a, b, 1.0, x); },
            bareOf<LogDet>(1.0)));
        v.push_back(caseOf<PreComp<Rank, double, Var>, Rank>(
            "Rank", any, [](double a, PreCompOffsets b, const Var& x) { return makePreCompRank(a, b, 0.3, x); },
            bareOf<Rank>(0.3)));
        v.push_back(caseOf<PreComp<Max, double, Var>, Max>(
            "Max", any, [](double a, PreCompOffsets b, const Var& x) { return makePreCompMax(a, b, 1.0, x); },
            bareOf<Max>(1.0)));
        // The extra int makes this a different class from the row before, since the argument types
        // are part of the wrapper's type. That is why each constructor form gets a row of its own.
        v.push_back(caseOf<PreComp<Max, double, Var, int>, Max>(
            "Max axis", any, [](double a, PreCompOffsets b, const Var& x) { return makePreCompMax(a, b, 1.0, x, 0); },
            [](const Var& x) { return std::make_shared<Max>(1.0, x, 0); }));
        v.push_back(caseOf<PreComp<Min, double, Var>, Min>(
            "Min", any, [](double a, PreCompOffsets b, const Var& x) { return makePreCompMin(a, b, 1.0, x); },
            bareOf<Min>(1.0)));
        v.push_back(caseOf<PreComp<Min, double, Var, int>, Min>(
            "Min axis", any, [](double a, PreCompOffsets b, const Var& x) { return makePreCompMin(a, b, 1.0, x, 1); },
            [](const Var& x) { return std::make_shared<Min>(1.0, x, 1); }));
        v.push_back(caseOf<PreComp<Vapnik, double, Var>, Vapnik>(
            "Vapnik", any, [](double a, PreCompOffsets b, const Var& x) { return makePreCompVapnik(a, b, 1.0, x); },
            bareOf<Vapnik>(1.0)));
        v.push_back(caseOf<PreComp<Vapnik, double, Var, double>, Vapnik>(
            "Vapnik eps", any,
            [](double a, PreCompOffsets b, const Var& x) { return makePreCompVapnik(a, b, 1.0, x, 0.4); },
            [](const Var& x) { return std::make_shared<Vapnik>(1.0, x, 0.4); }));
        v.push_back(caseOf<PreComp<Vapnik, double, Var, double, int>, Vapnik>(
            "Vapnik eps axis", any,
            [](double a, PreCompOffsets b, const Var& x) { return makePreCompVapnik(a, b, 1.0, x, 0.4, 0); },
            [](const Var& x) { return std::make_shared<Vapnik>(1.0, x, 0.4, 0); }));
        // Drawn as a symmetric matrix at the image a v + b. The point v itself is in general not
        // symmetric, because the offsets are not.
        v.push_back(caseOf<PreComp<ProjectionToSM, bool, Var>, ProjectionToSM>(
            "ProjectionToSM", Point::Symmetric,
            [](double a, PreCompOffsets b, const Var& x) { return makePreCompProjectionToSM(a, b, true, x); },
            bareOf<ProjectionToSM>(true)));
        // The balls take the variable before the radius, so bareOf does not fit and the bare
        // function is made by its own lambda.
        v.push_back(caseOf<PreComp<L1Ball, Var, double>, L1Ball>(
            "L1Ball", any, [](double a, PreCompOffsets b, const Var& x) { return makePreCompL1Ball(a, b, x, 1.0); },
            [](const Var& x) { return std::make_shared<L1Ball>(x, 1.0); }));
        v.push_back(caseOf<PreComp<L2Ball, Var, double>, L2Ball>(
            "L2Ball", any, [](double a, PreCompOffsets b, const Var& x) { return makePreCompL2Ball(a, b, x, 1.5); },
            [](const Var& x) { return std::make_shared<L2Ball>(x, 1.5); }));
        v.push_back(caseOf<PreComp<L2Ball, Var, double, int>, L2Ball>(
            "L2Ball axis", any,
            [](double a, PreCompOffsets b, const Var& x) { return makePreCompL2Ball(a, b, x, 1.0, 0); },
            [](const Var& x) { return std::make_shared<L2Ball>(x, 1.0, 0); }));
        v.push_back(caseOf<PreComp<LinfBall, Var, double>, LinfBall>(
            "LinfBall", any, [](double a, PreCompOffsets b, const Var& x) { return makePreCompLinfBall(a, b, x, 0.7); },
            [](const Var& x) { return std::make_shared<LinfBall>(x, 0.7); }));
        v.push_back(caseOf<PreComp<NuclearNormBall, Var, double>, NuclearNormBall>(
            "NuclearNormBall", any,
            [](double a, PreCompOffsets b, const Var& x) { return makePreCompNuclearNormBall(a, b, x, 1.5); },
            [](const Var& x) { return std::make_shared<NuclearNormBall>(x, 1.5); }));
        v.push_back(caseOf<PreComp<TV1D, double, Var>, TV1D>(
            "TV1D", any, [](double a, PreCompOffsets b, const Var& x) { return makePreCompTV1D(a, b, 0.9, x); },
            bareOf<TV1D>(0.9)));
        v.push_back(caseOf<PreComp<TV1D, double, Var, int>, TV1D>(
            "TV1D p", any, [](double a, PreCompOffsets b, const Var& x) { return makePreCompTV1D(a, b, 0.9, x, 2); },
            [](const Var& x) { return std::make_shared<TV1D>(0.9, x, 2); }));
        // The weights go in by const reference, and the reference is part of the wrapper's type.
        // Writing the vector by value in this list would name another class.
        v.push_back(caseOf<PreComp<TV1D, double, const std::vector<double>&, Var, int>, TV1D>(
            "TV1D weights", any,
            [](double a, PreCompOffsets b, const Var& x) { return makePreCompTV1D(a, b, 0.9, tvWeights, x, 1); },
            [](const Var& x) { return std::make_shared<TV1D>(0.9, tvWeights, x, 1); }));
        v.push_back(caseOf<PreComp<TV2D, double, Var>, TV2D>(
            "TV2D", any, [](double a, PreCompOffsets b, const Var& x) { return makePreCompTV2D(a, b, 0.8, x); },
            bareOf<TV2D>(0.8)));
        v.push_back(caseOf<PreComp<TV2D, double, Var, int>, TV2D>(
            "TV2D p", any, [](double a, PreCompOffsets b, const Var& x) { return makePreCompTV2D(a, b, 0.8, x, 2); },
            [](const Var& x) { return std::make_shared<TV2D>(0.8, x, 2); }));
        v.push_back(caseOf<UdfW, UDFProxFun>(
            "UDF", any,
            [](double a, PreCompOffsets b, const Var& x) {
                // One variable with two dimensions. The shape is read from x, so the callbacks
                // count the same nine elements that the wrapper does.
                return makePreCompUDF(a, b, "half_sq", nullptr, {x}, {2}, {x.rows(), x.cols()}, udfValue, udfArgmin,
                                      nullptr);
            },
            [](const Var& x) {
                return std::make_shared<UDFProxFun>("half_sq", nullptr, std::vector<Var>{x}, std::vector<int>{2},
                                                    std::vector<int>{x.rows(), x.cols()}, udfValue, udfArgmin,
                                                    nullptr);
            }));
        // From this row on the wrappers are the element-wise kind, which also wraps the batch
        // operators with one step per element.
        v.push_back(caseOf<PreBathScalarComp<Bathtub, double, Var, double>, Bathtub>(
            "Bathtub", any, [](double a, PreCompOffsets b, const Var& x) { return makePreBathBathtub(a, b, 1.2, x, 0.5); },
            [](const Var& x) { return std::make_shared<Bathtub>(1.2, x, 0.5); }));
        v.push_back(caseOf<PreBathScalarComp<SquaredBathtub, double, Var, double>, SquaredBathtub>(
            "SquaredBathtub", any,
            [](double a, PreCompOffsets b, const Var& x) { return makePreBathSquaredBathtub(a, b, 1.2, x, 0.5); },
            [](const Var& x) { return std::make_shared<SquaredBathtub>(1.2, x, 0.5); }));
        v.push_back(caseOf<PreBathScalarComp<Huber, double, Var>, Huber>(
            "Huber", any, [](double a, PreCompOffsets b, const Var& x) { return makePreBathHuber(a, b, 1.1, x); },
            bareOf<Huber>(1.1)));
        v.push_back(caseOf<PreBathScalarComp<Huber, double, Var, double>, Huber>(
            "Huber M", any, [](double a, PreCompOffsets b, const Var& x) { return makePreBathHuber(a, b, 1.1, x, 0.7); },
            [](const Var& x) { return std::make_shared<Huber>(1.1, x, 0.7); }));
        // This constructor takes no weight; the next row covers the one that does.
        v.push_back(caseOf<PreBathScalarComp<SquaredHinge, Var>, SquaredHinge>(
            "SquaredHinge", any, [](double a, PreCompOffsets b, const Var& x) { return makePreBathSquaredHinge(a, b, x); },
            [](const Var& x) { return std::make_shared<SquaredHinge>(x); }));
        v.push_back(caseOf<PreBathScalarComp<SquaredHinge, double, Var>, SquaredHinge>(
            "SquaredHinge weight", any,
            [](double a, PreCompOffsets b, const Var& x) { return makePreBathSquaredHinge(a, b, 0.6, x); },
            bareOf<SquaredHinge>(0.6)));
        v.push_back(caseOf<PreBathScalarComp<Thresholder, double, Var, double, double>, Thresholder>(
            "Thresholder", any,
            [](double a, PreCompOffsets b, const Var& x) { return makePreBathThresholder(a, b, 1.0, x, 0.3, 1.4); },
            [](const Var& x) { return std::make_shared<Thresholder>(1.0, x, 0.3, 1.4); }));
        v.push_back(caseOf<PreBathScalarComp<Power, double, Var, double>, Power>(
            "Power", any, [](double a, PreCompOffsets b, const Var& x) { return makePreBathPower(a, b, 1.0, x, 1.5); },
            [](const Var& x) { return std::make_shared<Power>(1.0, x, 1.5); }));
        // Its points are drawn from 0.5 to 2.5, so the argument a v + b stays clear of zero and of
        // negative numbers.
        v.push_back(caseOf<PreBathScalarComp<NegativeRoot, double, Var, double>, NegativeRoot>(
            "NegativeRoot", Point::Positive,
            [](double a, PreCompOffsets b, const Var& x) { return makePreBathNegativeRoot(a, b, 1.0, x, 2.0); },
            [](const Var& x) { return std::make_shared<NegativeRoot>(1.0, x, 2.0); }));
        return v;
    }();
    return cases;
}

// ---- points, offsets and the four variants ----

Vec pointFor(const Case& c, unsigned seed) {
    // The result is the image y = a v + b at which the bare function is evaluated, and setupFor
    // works back from it to v. The same case and seed give the same point again.
    const int n = c.rows * c.cols;
    std::mt19937 gen(seed);
    switch (c.point) {
    case Point::Symmetric: {
        // The eigenvalues have both signs, so the matrix is neither positive nor negative
        // definite. Being symmetric, it reads the same by rows and by columns, and the storage
        // order does not matter.
        const mptest::Mat m = mptest::symmetricWithEigenvalues(Eigen::Vector3d(-1.0, 0.5, 2.0), seed);
        return Vec(m.data(), m.data() + m.size());
    }
    case Point::SymmetricPD: {
        const mptest::Mat m = mptest::symmetricWithEigenvalues(Eigen::Vector3d(0.5, 1.2, 2.5), seed);
        return Vec(m.data(), m.data() + m.size());
    }
    case Point::Positive: {
        std::uniform_real_distribution<double> u(0.5, 2.5);
        Vec y(n);
        for (double& e : y) e = u(gen);
        return y;
    }
    case Point::Any:
        break;
    }
    std::normal_distribution<double> d(0.0, 1.5);
    Vec y(n);
    for (double& e : y) e = d(gen);
    return y;
}

// For nine elements the offsets run from -0.8 to 1.2 in steps of 0.25. All differ and none is
// zero, so a missing or misplaced offset changes the result.
Vec offsetsFor(int n) {
    Vec b(n);
    for (int i = 0; i < n; ++i) b[i] = 0.25 * i - 0.8;
    return b;
}

struct Variant {
    const char* name;
    double a;
    bool offset;
};

// The four rows combine a = 1 or not with an offset or none. The order matters: the minimisation
// test picks the affine row by its index 3.
const Variant kVariants[] = {
    {"pass-through", 1.0, false}, {"shift", 1.0, true}, {"scale", -1.7, false}, {"affine", 0.6, true}};

// The wrapper, its bare function on the same variable, and a point v whose
// image a v + b lies where the bare function is meant to be evaluated.
struct Built {
    ProximalFunctionPtr wrapped, bare;
    double a;
    Vec b;     // zeros when there is no offset
    Vec v;
};

// Makes the wrapper and the bare function over the same variable and chooses v = (y - b) / a, so
// that a v + b lands on the drawn y up to rounding. In the affine variant, y = 1 at element 0
// gives v = (1 + 0.8) / 0.6 = 3, and 0.6 * 3 - 0.8 is 1 again.
Built setupFor(const Case& c, const Variant& var, unsigned seed) {
    const Var x = matrixVar(c.rows, c.cols);
    const int n = c.rows * c.cols;
    Built s;
    s.a = var.a;
    // The reference map uses zeros where there is no offset, while the wrapper below gets a null
    // pointer. Handing it zeros instead would send it down the offset variants and leave the
    // others untested.
    s.b = var.offset ? offsetsFor(n) : Vec(n, 0.0);
    // A local vector is enough, since the wrapper keeps a copy of the offsets.
    const Vec offs = offsetsFor(n);
    s.wrapped = c.wrap(var.a, var.offset ? &offs : nullptr, x);
    s.bare = c.bare(x);
    const Vec y = pointFor(c, seed);
    s.v.resize(n);
    for (int i = 0; i < n; ++i) s.v[i] = (y[i] - s.b[i]) / s.a;
    return s;
}

std::string label(const Case& c, const Variant& v) { return c.name + " / " + v.name; }

// ---- both precisions behind one interface ----

template <class T>
struct Ops;

// Each operator is requested afresh for each call. The maps are written out here independently of
// the wrappers, so the tests compare two separate computations.
template <>
struct Ops<double> {
    using P = double;
    static void prox(ProximalFunction& f, double t, Vec& x) { f.proxOp()(t, x.data()); }
    static double value(ProximalFunction& f, const Vec& x) { return f.valueOp()(x.data()); }
    static void batch(kp::BatchScalarProxFun& f, const Vec& t, Vec& x) { f.batchProxOp()(t.data(), x.data()); }
    // The reference map, in the order the identities give it.
    static Vec image(const Built& s, const Vec& v) {
        Vec u(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) u[i] = s.a * v[i] + s.b[i];
        return u;
    }
    static Vec preimage(const Built& s, const Vec& u) {
        Vec v(u.size());
        for (std::size_t i = 0; i < u.size(); ++i) v[i] = (u[i] - s.b[i]) / s.a;
        return v;
    }
    // The brackets fix the order: a is squared first and t multiplied afterwards. In the affine
    // variant a step of 0.45 becomes 0.36 * 0.45 = 0.162.
    static double step(const Built& s, double t) { return (s.a * s.a) * t; }
    static constexpr double tol = 1e-12;
};

// Keeps the double vectors of the common interface and converts at its edges. Widening a float to
// double is exact, so no further rounding is added on the way out.
template <>
struct Ops<float> {
    using P = float;
    static void prox(ProximalFunction& f, double t, Vec& x) {
        std::vector<float> xf(x.begin(), x.end());
        f.proxOpF()(static_cast<float>(t), xf.data());
        x.assign(xf.begin(), xf.end());
    }
    static double value(ProximalFunction& f, const Vec& x) {
        const std::vector<float> xf(x.begin(), x.end());
        return f.valueOpF()(xf.data());
    }
    static void batch(kp::BatchScalarProxFun& f, const Vec& t, Vec& x) {
        const std::vector<float> tf(t.begin(), t.end());
        std::vector<float> xf(x.begin(), x.end());
        f.batchProxOpF()(tf.data(), xf.data());
        x.assign(xf.begin(), xf.end());
    }
    // float in, double arithmetic, one rounding to float per stored value.
    static Vec image(const Built& s, const Vec& v) {
        Vec u(v.size());
        for (std::size_t i = 0; i < v.size(); ++i)
            u[i] = static_cast<float>(double(static_cast<float>(v[i])) * s.a + s.b[i]);
        return u;
    }
    // The entries of u came from floats, so they are exact here. Subtraction and division run in
    // double, and the quotient is narrowed once.
    static Vec preimage(const Built& s, const Vec& u) {
        Vec v(u.size());
        for (std::size_t i = 0; i < u.size(); ++i) v[i] = static_cast<float>((u[i] - s.b[i]) / s.a);
        return v;
    }
    // The step is narrowed to float before the product, because the wrapper receives it as a
    // float, and the product is narrowed again as F receives it.
    static double step(const Built& s, double t) { return static_cast<float>((s.a * s.a) * double(float(t))); }
    static constexpr double tol = 1e-6;
};

// The largest difference over the elements, relative for entries above 1 in size and absolute
// below. For example, 10 against 8 counts as 2 / 8 = 0.25. Both vectors must have the same length.
double maxRelDiff(const Vec& x, const Vec& y) {
    double worst = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double d = std::fabs(x[i] - y[i]) / std::max(1.0, std::fabs(y[i]));
        // std::max(worst, NaN) returns worst, so a NaN would vanish from the result. Turning it
        // into infinity makes the comparison with the tolerance fail.
        worst = std::max(worst, std::isnan(d) ? std::numeric_limits<double>::infinity() : d);
    }
    return worst;
}

// Equal values (infinities included) differ by 0.
double relDiff(double x, double y) { return x == y ? 0.0 : std::fabs(x - y) / std::max(1.0, std::fabs(y)); }

template <class T>
class PreCompIdentities : public ::testing::Test {};
TYPED_TEST_SUITE(PreCompIdentities, mptest::Precisions);

// Runs both sides of the identity from the same v: once through the wrapper, and once by hand as
// image, bare proximal step with a^2 t, and preimage. The tolerance allows for rounding alone,
// since both sides call the same routine of F.
TYPED_TEST(PreCompIdentities, ProxOfEveryWrapperIsItsFunctionsProxAtTheImageWithTheScaledStep) {
    using O = Ops<TypeParam>;
    const double t = 0.45;
    for (const Case& c : allCases()) {
        for (const Variant& var : kVariants) {
            const Built s = setupFor(c, var, 11);
            // The operators overwrite their argument, so each side starts from a copy of its own.
            Vec got = s.v;
            O::prox(*s.wrapped, t, got);
            Vec inner = O::image(s, s.v);
            O::prox(*s.bare, O::step(s, t), inner);
            EXPECT_LE(maxRelDiff(got, O::preimage(s, inner)), O::tol) << label(c, var);
        }
    }
}

TYPED_TEST(PreCompIdentities, ValueOfEveryWrapperIsItsFunctionAtTheImage) {
    using O = Ops<TypeParam>;
    for (const Case& c : allCases()) {
        for (const Variant& var : kVariants) {
            const Built s = setupFor(c, var, 12);
            // At the drawn point (outside the set of an indicator) and at its
            // proximal point (inside).
            Vec inside = s.v;
            // This point is computed in double in both runs. In the float run, narrowing may push
            // it slightly off the edge of a set, but both sides then evaluate F at the same
            // narrowed image and still agree.
            Ops<double>::prox(*s.wrapped, 0.5, inside);
            for (const Vec& x : {s.v, inside}) {
                const double got = O::value(*s.wrapped, x);
                // For an indicator the drawn point may give infinity on both sides; relDiff counts
                // equal infinities as no difference.
                const double want = O::value(*s.bare, O::image(s, x));
                EXPECT_LE(relDiff(got, want), O::tol) << label(c, var) << ": " << got << " vs " << want;
            }
        }
    }
}

TYPED_TEST(PreCompIdentities, ElementwiseWrappersScaleEveryElementsOwnStep) {
    using O = Ops<TypeParam>;
    for (const Case& c : allCases()) {
        // Rows whose function has no batch operators are skipped.
        if (!c.elementwise) continue;
        for (const Variant& var : kVariants) {
            const Built s = setupFor(c, var, 13);
            Vec steps(s.v.size()), scaled(s.v.size());
            for (std::size_t i = 0; i < steps.size(); ++i) {
                // The steps grow from 0.2 to 1.4 over the nine elements. As they all differ, one
                // step shared by all elements or an index that is off would be noticed.
                steps[i] = 0.2 + 0.15 * double(i);
                scaled[i] = O::step(s, steps[i]);
            }
            Vec got = s.v;
            O::batch(dynamic_cast<kp::BatchScalarProxFun&>(*s.wrapped), steps, got);
            Vec inner = O::image(s, s.v);
            // The bare function gets steps that are already scaled, while the wrapper above got
            // the unscaled ones and has to multiply each by a^2 itself.
            O::batch(dynamic_cast<kp::BatchScalarProxFun&>(*s.bare), scaled, inner);
            EXPECT_LE(maxRelDiff(got, O::preimage(s, inner)), O::tol) << label(c, var);
        }
    }
}

TEST(PreCompIdentities, SinglePrecisionFollowsTheDoubleResult) {
    // Loose: the float twins of iterative and spectral routines differ from
    // their double forms by more than one rounding.
    for (const Case& c : allCases()) {
        for (const Variant& var : kVariants) {
            // Both precisions start from the same v, so the difference comes from the arithmetic
            // and from narrowing the input.
            const Built s = setupFor(c, var, 14);
            Vec d = s.v, f = s.v;
            Ops<double>::prox(*s.wrapped, 0.45, d);
            Ops<float>::prox(*s.wrapped, 0.45, f);
            EXPECT_LE(maxRelDiff(f, d), 2e-3) << label(c, var);
            EXPECT_LE(relDiff(Ops<float>::value(*s.wrapped, s.v), Ops<double>::value(*s.wrapped, s.v)), 1e-4)
                << label(c, var);
        }
    }
}

// Independent of F's prox: the wrapper's point is no worse for
// g(u) + |u - v|^2 / (2 t) than any small perturbation of it, g being
// evaluated through the bare function at a u + b.
TEST(PreCompIdentities, WrappedProxMinimisesTheWrappedProxObjective) {
    // These strings must equal the names in the table. A row that is not listed is skipped without
    // any message, so after a renaming this list has to follow.
    const char* smooth[] = {"L1Norm", "L2Norm", "FroNorm", "TV1D", "Vapnik eps", "Huber M", "Power", "SquaredHinge",
                            "Thresholder", "UDF"};
    const double t = 0.6;
    for (const Case& c : allCases()) {
        if (std::find_if(std::begin(smooth), std::end(smooth), [&](const char* s) { return c.name == s; }) ==
            std::end(smooth))
            continue;
        // The affine variant, a = 0.6 with an offset, uses the scale, the squared step and the
        // shift all at once.
        const Built s = setupFor(c, kVariants[3], 15);
        Vec u = s.v;
        Ops<double>::prox(*s.wrapped, t, u);
        // The distance is measured between w and v, in the caller's coordinates, while F is
        // evaluated at a w + b. An unscaled step or a wrong way back would leave u away from the
        // minimum of this sum.
        auto objective = [&](const Vec& w) {
            double q = 0;
            for (std::size_t i = 0; i < w.size(); ++i) q += (w[i] - s.v[i]) * (w[i] - s.v[i]);
            return Ops<double>::value(*s.bare, Ops<double>::image(s, w)) + q / (2 * t);
        };
        const double best = objective(u);
        std::mt19937 gen(3);
        std::normal_distribution<double> d(0.0, 1.0);
        for (int k = 0; k < 60; ++k) {
            Vec w = u;
            // The sizes cycle through 0.1, 0.01 and 0.001. The large ones look for a better point
            // further away, the small ones for a slope left at u.
            const double size = k % 3 == 0 ? 1e-1 : k % 3 == 1 ? 1e-2 : 1e-3;
            for (double& e : w) e += size * d(gen);
            // The 1e-9 covers rounding in the two objective values, which may be nearly equal for
            // the smallest perturbations.
            EXPECT_LE(best, objective(w) + 1e-9) << c.name;
        }
    }
}

// ---- what a wrapper keeps of F and of itself ----

std::string printed(const ProximalFunction& f) {
    std::ostringstream os;
    f.print(os, nullptr);
    return os.str();
}

std::string dumped(const ProximalFunction& f) {
    std::ostringstream os;
    f.dump(os, nullptr);
    return os.str();
}

// The set drops repeated type names, so two rows that name the same wrapper class would make the
// second count fall short while the first still holds.
TEST(PreCompClasses, TheTableHoldsThirtySixDistinctWrapperClasses) {
    std::set<std::string> names;
    for (const Case& c : allCases()) names.insert(c.type->name());
    EXPECT_EQ(allCases().size(), 36u);
    EXPECT_EQ(names.size(), 36u);
}

// The wrapper derives from F and leaves its description alone: with a = 2 and an offset it prints
// the same text as the bare function, without a trace of a or b. Code that prints a problem can
// therefore not tell the two apart.
TEST(PreCompClasses, EveryWrapperIsItsFunctionByTypeNameAndText) {
    for (const Case& c : allCases()) {
        const Var x = matrixVar(c.rows, c.cols);
        const Vec offs = offsetsFor(c.rows * c.cols);
        ProximalFunctionPtr w = c.wrap(2.0, &offs, x);
        ProximalFunctionPtr f = c.bare(x);
        EXPECT_TRUE(c.isWrapperOfF(*w)) << c.name;
        // The counterpart of the line before: the check has to reject the bare function, or its
        // success on the wrapper would show nothing.
        EXPECT_FALSE(c.isWrapperOfF(*f)) << c.name;
        EXPECT_EQ(dynamic_cast<kp::BatchScalarProxFun*>(w.get()) != nullptr, c.elementwise) << c.name;
        EXPECT_EQ(w->name(), f->name()) << c.name;
        EXPECT_EQ(printed(*w), printed(*f)) << c.name;
        EXPECT_EQ(dumped(*w), dumped(*f)) << c.name;
        EXPECT_EQ(w->isConvex(), f->isConvex()) << c.name;
        EXPECT_EQ(w->weight, f->weight) << c.name;
    }
}

// Operators and buffers are made on request. The results of the requests are dropped here, because
// the request itself, and not the call, fills the cache and sizes the buffer.
TEST(PreCompClasses, AWrapperStartsWithEmptyCachesAndEachRequestSizesOnlyItsOwnBuffer) {
    for (const Case& c : allCases()) {
        const Var x = matrixVar(c.rows, c.cols);
        const int n = c.rows * c.cols;
        ProximalFunctionPtr w = c.wrap(1.5, nullptr, x);
        Members m = c.members(*w);
        EXPECT_EQ(m.n, n) << c.name;
        EXPECT_TRUE(m.b.empty()) << c.name;
        EXPECT_EQ(m.valueBuf + m.valueBufF + m.stepBuf + m.stepBufF, 0u) << c.name;
        EXPECT_EQ(m.filledCaches, 0) << c.name;

        // A value request needs a buffer of n doubles, as the value operator may not write to the
        // caller's point. The float and step buffers stay empty.
        w->valueOp();
        m = c.members(*w);
        EXPECT_EQ(m.valueBuf, std::size_t(n)) << c.name;
        EXPECT_EQ(m.valueBufF + m.stepBuf + m.stepBufF, 0u) << c.name;
        EXPECT_EQ(m.filledCaches, 1) << c.name;
        // A proximal request adds a second cached operator. It maps the caller's array in place
        // and needs no value buffer.
        w->proxOpF();
        EXPECT_EQ(c.members(*w).filledCaches, 2) << c.name;
        if (c.elementwise) {
            // The third cached operator comes with the float step buffer; its double twin stays
            // empty because it was not asked for.
            dynamic_cast<kp::BatchScalarProxFun&>(*w).batchProxOpF();
            m = c.members(*w);
            EXPECT_EQ(m.stepBufF, std::size_t(n)) << c.name;
            EXPECT_EQ(m.stepBuf, 0u) << c.name;
            EXPECT_EQ(m.filledCaches, 3) << c.name;
        }
    }
}

TEST(PreCompClasses, CloneKeepsScaleOffsetAndStateWithCachesOfItsOwn) {
    for (const Case& c : allCases()) {
        const Var x = matrixVar(c.rows, c.cols);
        const Vec offs = offsetsFor(c.rows * c.cols);
        ProximalFunctionPtr w = c.wrap(-0.8, &offs, x);
        // Fills one cache before cloning, so that the checks below can tell a copied state from a
        // fresh one.
        w->valueOp();
        ProximalFunctionPtr copy = w->clone();
        ASSERT_TRUE(c.isWrapperOfF(*copy)) << c.name;
        const Members a = c.members(*w), b = c.members(*copy);
        EXPECT_EQ(b.a, -0.8) << c.name;
        EXPECT_EQ(b.b, offs) << c.name;
        EXPECT_EQ(b.n, a.n) << c.name;
        EXPECT_EQ(b.valueBuf, a.valueBuf) << c.name;
        // The clone starts with the same number of cached operators and the same buffer size as
        // its source; they are copied, not reset.
        EXPECT_EQ(b.filledCaches, a.filledCaches) << c.name;
        EXPECT_EQ(printed(*copy), printed(*w)) << c.name;

        // Requests on the copy fill the copy's caches only.
        copy->proxOp();
        // The copy now counts one operator more while the source keeps its count, so the two do
        // not share their caches.
        EXPECT_EQ(c.members(*copy).filledCaches, a.filledCaches + 1) << c.name;
        EXPECT_EQ(c.members(*w).filledCaches, a.filledCaches) << c.name;

        // Operators of the copy work once the source is gone.
        const Vec v = pointFor(c, 16);
        Vec want = v;
        // The expected results have to be taken before the source is released below.
        w->proxOp()(0.3, want.data());
        const double wantValue = w->valueOp()(v.data());
        w.reset();
        kp::ProxOp prox = copy->proxOp();
        Vec got = v;
        prox(0.3, got.data());
        // Exact equality is right here: the copy holds the same a, b and parameters and runs the
        // same arithmetic on the same input.
        EXPECT_EQ(got, want) << c.name;
        EXPECT_EQ(copy->valueOp()(v.data()), wantValue) << c.name;
    }
}

// The number just above 1 must not be snapped to 1, and 0, a negative scale and NaN pass through
// the constructor as they are. NaN does not equal itself, so it needs its own check.
TEST(PreCompConstruction, TheScaleIsStoredUnchanged) {
    const double scales[] = {1.0, std::nextafter(1.0, 2.0), 0.0, -2.0, std::numeric_limits<double>::quiet_NaN()};
    for (double a : scales) {
        ProximalFunctionPtr w = kp::makePreCompL1Norm(a, nullptr, 1.0, matrixVar(2, 2));
        const auto& p = dynamic_cast<PreComp<kp::L1Norm, double, Var>&>(*w);
        if (std::isnan(a)) EXPECT_TRUE(std::isnan(p.a));
        else EXPECT_EQ(p.a, a);
    }
}

TEST(PreCompConstruction, TheOffsetIsCopiedOnceAndNoneStaysEmpty) {
    Vec offs{1, 2, 3, 4, 5, 6};
    ProximalFunctionPtr w = kp::makePreBathHuber(2.0, &offs, 1.0, matrixVar(3, 2));
    // Changing the caller's vector after construction must leave the wrapper's copy at 1.
    offs[0] = 99;
    EXPECT_EQ((dynamic_cast<PreBathScalarComp<kp::Huber, double, Var>&>(*w).b), (Vec{1, 2, 3, 4, 5, 6}));

    // No elements: even an offset pointer gives no offset.
    const Vec none;
    ProximalFunctionPtr empty = kp::makePreCompMax(2.0, &none, 1.0, Var());
    const auto& e = dynamic_cast<PreComp<kp::Max, double, Var>&>(*empty);
    EXPECT_EQ(e.n, 0);
    EXPECT_TRUE(e.b.empty());
}

// The variable has four elements, so lengths 3 and 5 miss it by one on either side. Reaching
// ADD_FAILURE means that no exception came; an exception of another type passes the handler and
// fails the test as well.
TEST(PreCompConstruction, AnOffsetOfTheWrongLengthIsRefused) {
    for (std::size_t len : {3u, 5u}) {
        const Vec offs(len, 1.0);
        try {
            kp::makePreCompL2Norm(2.0, &offs, 1.0, matrixVar(2, 2));
            ADD_FAILURE() << "length " << len << " accepted";
        } catch (const kp::DimConsistentException& e) {
            // The location text is compared as a whole, so this string has to change together with
            // the one that the constructor reports.
            EXPECT_EQ(e.location(), "PreComp:61");
        }
    }
}

// The offset runs through the elements of both variables in list order: three for x, then four for
// y, seven in all.
TEST(PreCompConstruction, AUserFunctionOfSeveralVariablesCountsAllTheirElements) {
    const Var x = matrixVar(3, 1), y = matrixVar(2, 2);
    const Vec offs{1, 2, 3, 4, 5, 6, 7};
    ProximalFunctionPtr w = kp::makePreCompUDF(0.5, &offs, "half_sq", nullptr, {x, y}, {2, 2}, {3, 1, 2, 2}, udfValue,
                                               udfArgmin, nullptr);
    using W = PreComp<kp::UDFProxFun, const std::string&, void*, std::vector<Var>, std::vector<int>, std::vector<int>,
                      kp::UDFValueCallback, kp::UDFArgminCallback, kp::UDFGradientCallback>;
    EXPECT_EQ(dynamic_cast<W&>(*w).n, 7);
    // 0.5 * sum (0.5 x_i + b_i - 1)^2 at x = 0: 0.5 * sum (i)^2 over i = 0..6.
    const Vec zero(7, 0.0);
    // The squares of 0 to 6 add up to 91, so the value is 45.5. The scale a = 0.5 has no effect at
    // x = 0, and what remains tests the offsets and the element count.
    EXPECT_DOUBLE_EQ(w->valueOp()(zero.data()), 0.5 * 91.0);
    const std::vector<float> zeroF(7, 0.0f);
    EXPECT_FLOAT_EQ(w->valueOpF()(zeroF.data()), 0.5f * 91.0f);
}

}  // namespace
