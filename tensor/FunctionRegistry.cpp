/*
 * Keeps one process-wide map from numeric id to a function's shape rule, kernel and display data,
 * and runs calls against it. Registration and lookup both reach the map through mutableRegistry(),
 * so whoever comes first finds it filled from the static table. functionShape() and functionEval()
 * follow one path: find the entry, test the argument count against the class held in the id,
 * reject null arguments, then return the code of the stored callback.
 */
#include "tensor/FunctionRegistry.h"

#include <cctype>
#include <exception>
#include <utility>

#include "runtime/ApiCodes.h"
#include "tensor/Tensor.h"
#include "tensor/kernels/ConvolutionKernels.h"
#include "tensor/kernels/ElementwiseKernels.h"
#include "tensor/kernels/MatrixStructureKernels.h"
#include "tensor/kernels/ReductionKernels.h"
#include "tensor/kernels/ShapeRules.h"
#include "tensor/kernels/StackingKernels.h"
#include "tensor/kernels/TotalVariationKernels.h"

namespace {

using namespace kernels;

bool insertEntry(FunctionRegistryMap& registry, int32_t id, const char* code, const char* name,
                 int32_t degreeIncrement, ShapeFn shape, EvalFn eval, const char* signature) {
    // Tested before anything is built, so a second registration under a used id leaves the first
    // entry and its callbacks as they were.
    if (registry.count(id) != 0) return false;
    FunctionInfo info;
    info.shape = std::move(shape);
    info.eval = std::move(eval);
    info.degreeIncrement = degreeIncrement;
    // Stops after three characters or at the end of a shorter code; the positions left over are
    // already NUL from the member initialiser, so "ab" is stored as AB. The cast to unsigned char
    // is needed because toupper is undefined for negative values other than EOF.
    for (int i = 0; i < 3 && code != nullptr && code[i] != '\0'; ++i)
        info.code[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(code[i])));
    info.code[3] = '\0';
    info.name = name != nullptr ? name : "";
    info.signature = signature != nullptr ? signature : "";
    registry.emplace(id, std::move(info));
    return true;
}

// The 40 built-ins: id, code, name, degree increment, shape rule, kernel,
// signature.
struct BuiltinRow {
    int32_t id;
    const char* code;
    const char* name;
    int32_t degreeIncrement;
    ShapeRule shape;
    Kernel eval;
    const char* signature;
};

// The hundreds digit of an id must match the number of arguments its kernel reads, because the
// count check looks at the id alone. Names do not identify a row: several ids share "norm" and
// differ in code and kernel. Ids may leave gaps, and the order of the rows does not matter since
// the map sorts by id.
const BuiltinRow kBuiltins[] = {
    {101, "ABS", "abs", 1, sameShape, evalAbs, ""},
    {102, "EXP", "exp", 1, sameShape, evalExp, ""},
    {103, "NM1", "norm", 1, normOneShape, evalNormOne, "x, ord:1"},
    {104, "NM2", "norm", 1, normTwoShape, evalNormTwo, "x, ord:2"},
    {105, "NMF", "norm", 1, normFroShape, evalNormFro, "x, ord:'fro'"},
    {106, "ENT", "entropy", 1, sameShape, evalEntropy, ""},
    {107, "LOG", "log", 1, sameShape, evalLog, ""},
    {109, "SQR", "square", 1, sameShape, evalSquare, ""},
    {110, "SQT", "sqrt", 1, sameShape, evalSqrt, ""},
    {111, "SUM", "sum", 0, scalarShape, evalSum, ""},
    {112, "DIA", "diag", 1, diagShape, evalDiag, ""},
    {113, "LGD", "log_det", 1, logDetShape, evalLogDet, ""},
    {114, "TRA", "trace", 1, traceShape, evalTrace, ""},
    {116, "NMI", "norm", 1, normOneShape, evalNormInf, "x, ord:inf"},
    {117, "NMD", "norm", 1, normDefaultShape, evalNormDefault, "x, ord=None"},
    {118, "MAX", "max", 1, scalarShape, evalMax, ""},
    {119, "MIN", "min", 1, scalarShape, evalMin, ""},
    {121, "NMN", "norm", 1, normNucShape, evalNormNuc, "x, ord:'nuc'"},
    {122, "SHG", "squared_hinge", 1, sameShape, evalSquaredHinge, ""},
    {201, "MXM", "maximum", 1, broadcastShape, evalMaximum, "x, const b"},
    {202, "MIM", "minimum", 1, broadcastShape, evalMinimum, "x, const b"},
    {203, "POW", "power", 1, broadcastShape, evalPower, "x, const p"},
    {204, "LGT", "logistic", 1, broadcastShape, evalLogistic, "x, const b=1"},
    {205, "HUB", "huber", 1, broadcastShape, evalHuber, "x, const delta=1"},
    {206, "DKL", "kl_div", 1, broadcastShape, evalKlDiv, "p, q"},
    {207, "BTB", "bathtub", 1, broadcastShape, evalBathtub, "x, const delta=1"},
    {208, "SQB", "squared_bathtub", 1, broadcastShape, evalSquaredBathtub, "x, const delta=1"},
    {209, "VAP", "vapnik", 1, vapnikShape, evalVapnik, "x, const epsilon=0"},
    {210, "CVS", "conv2d", 0, convSameShape, evalConv2dSame, "x, const k, mode='same'"},
    {211, "CVV", "conv2d", 0, convValidShape, evalConv2dValid, "x, const k, mode:'valid'"},
    {212, "CVF", "conv2d", 0, convFullShape, evalConv2dFull, "x, const k, mode:'full'"},
    {220, "CRS", "corr2d", 0, convSameShape, evalCorr2dSame, "x, const k, mode='same'"},
    {221, "CRV", "corr2d", 0, convValidShape, evalCorr2dValid, "x, const k, mode:'valid'"},
    {222, "CRF", "corr2d", 0, convFullShape, evalCorr2dFull, "x, const k, mode:'full'"},
    {223, "TV2", "tv2d", 1, tv2dShape, evalTv2d, "x, const p=1"},
    {301, "INR", "inrange", 1, broadcastShape3, evalInrange, "x, const lb, const ub"},
    {302, "TV1", "tv1d", 1, tv1dShape, evalTv1d, "x, const w = 1, const p = 1"},
    {303, "SCL", "scalene", 1, broadcastShape3, evalScalene, "x, const a=-1, const b=1"},
    {901, "HST", "hstack", 1, hstackShape, evalHstack, ""},
    {902, "VST", "vstack", 1, vstackShape, evalVstack, ""},
};

FunctionRegistryMap& mutableRegistry() {
    // Created and filled by whichever call comes first; the C++ runtime makes
    // this initialisation thread-safe.
    static FunctionRegistryMap registry = [] {
        FunctionRegistryMap r;
        for (const BuiltinRow& row : kBuiltins)
            insertEntry(r, row.id, row.code, row.name, row.degreeIncrement, row.shape, row.eval, row.signature);
        return r;
    }();
    return registry;
}

// Fill the registry while the library is loaded, so that no export is the
// first to pay for it.
const bool kRegistryFilledAtLoad = (mutableRegistry(), true);

}  // namespace

const FunctionRegistryMap& functionRegistry() { return mutableRegistry(); }

// Changes the process-wide map without a lock, so it must not run while another thread looks
// something up.
bool registerFunction(int32_t id, const char* code, const char* name, int32_t degreeIncrement, ShapeFn shape,
                      EvalFn eval, const char* signature) {
    return insertEntry(mutableRegistry(), id, code, name, degreeIncrement, std::move(shape), std::move(eval),
                       signature);
}

bool registerFunction(FunctionRegistryMap& registry, int32_t id, const char* code, const char* name,
                      int32_t degreeIncrement, ShapeFn shape, EvalFn eval, const char* signature) {
    return insertEntry(registry, id, code, name, degreeIncrement, std::move(shape), std::move(eval), signature);
}

// The pointer stays valid when more functions are registered, because inserting into a std::map
// does not move existing entries.
const FunctionInfo* findFunction(int32_t id) {
    const FunctionRegistryMap& r = functionRegistry();
    auto it = r.find(id);
    return it == r.end() ? nullptr : &it->second;
}

int32_t nextFunctionId(int32_t id) {
    const FunctionRegistryMap& r = functionRegistry();
    // The id passed in need not be registered itself. With the built-ins alone, 107 gives 109,
    // since 108 has no row, and 902 gives -1; starting from 0 and feeding each result back visits
    // them in order.
    auto it = r.upper_bound(id);
    return it == r.end() ? -1 : it->first;
}

// Integer division drops the last two digits, so 223 gives 2. An unregistered id gets a class as
// well: 150 gives 1.
int32_t arityClass(int32_t id) { return id / 100; }

bool argumentCountFits(int32_t id, std::size_t count) {
    const int32_t cls = arityClass(id);
    if (cls >= 1 && cls <= 3) return count == static_cast<std::size_t>(cls);
    if (cls == 9) return count >= 2;
    // Other classes fit no count, so a function registered under 450, for instance, can be found
    // but not called through the checked entry points.
    return false;
}

int32_t functionShape(int32_t id, const std::vector<const TensorShape*>& args, TensorShape& result) {
    const FunctionInfo* info = findFunction(id);
    // An entry with an empty callback is reported like an unknown id, since calling an empty
    // std::function would throw.
    if (info == nullptr || !info->shape) return FUNC_NOT_FOUND;
    if (!argumentCountFits(id, args.size())) return BAD_ARG_NUM;
    for (const TensorShape* s : args)
        if (s == nullptr) return BAD_ARG_TYPE;
    return info->shape(args, result);
}

int32_t functionEval(int32_t id, std::vector<Tensor*>& args, Tensor& result) {
    const FunctionInfo* info = findFunction(id);
    if (info == nullptr || !info->eval) return FUNC_NOT_FOUND;
    if (!argumentCountFits(id, args.size())) return BAD_ARG_NUM;
    for (const Tensor* t : args)
        if (t == nullptr) return BAD_ARG_TYPE;
    try {
        return info->eval(args, result);
    } catch (const std::exception&) {
        // Out of memory on a huge grid or matrix: nothing escapes the call.
        return INTERNAL_ERROR;
    }
}
