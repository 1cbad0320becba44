#include "Interface/ConstantFunctionValue.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "CAS/AST/ENode.h"
#include "CAS/AST/ENodeConverter.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/Value.h"
#include "CAS/storage/SliceIndices.h"
#include "CAS/values/ValueReshape.h"
#include "runtime/Exception.h"
#include "tensor/FunctionRegistry.h"
#include "tensor/Tensor.h"

namespace kp {

namespace {

const char* const kSource = "Interface/ConstantFunctionValue";

[[noreturn]] void refuse(int line, const std::string& why) { ZORV_RAISE(ObjNotScalarError, kSource, line, why); }

struct KindId {
    int funType;
    int id;
};

// Kinds whose node means exactly the built-in function of that id, by the
// number of operands.  The kinds the tree builder spells through another
// node (square and sqrt as powers and roots, -log det, minimum) are left
// out: their node alone is not the built-in.
constexpr KindId kOneOperand[] = {{kFunAbs, 101},  {kFunExp, 102},     {kFunNegEntropy, 106},
                                  {kFunLog, 107},  {kFunInverse, 108}, {kFunSumFor, 111},
                                  {kFunDiag, 112}, {kFunTrace, 114},   {kFunRank, 115},
                                  {kFunMax, 118},  {kFunMin, 119},     {kFunSquaredHinge, 122}};
constexpr KindId kTwoOperands[] = {{kFunMaximum, 201},        {kFunPower, 203},      {kFunLogistic, 204},
                                   {kFunHuber, 205},          {kFunKLDiv, 206},      {kFunBathtub, 207},
                                   {kFunSquaredBathtub, 208}, {kFunVapnik, 209},     {kFunConv2dSame, 210},
                                   {kFunConv2dValid, 211},    {kFunConv2dFull, 212}, {kFunCorr2dSame, 220},
                                   {kFunCorr2dValid, 221},    {kFunCorr2dFull, 222}, {kFunTV2D, 223}};

// A norm node's order (integer argument) and name (text argument).
int normId(const ENode* n) {
    const int order = n->intArgs.empty() ? 0 : n->intArgs[0];
    const std::string name = n->strArgs.empty() ? std::string() : n->strArgs[0];
    if (order == 1 && (name.empty() || name == kEntrywiseNormName)) return 103;
    if (order == 2 && name.empty()) return 104;
    if (order != -1) return -1;
    if (name == "fro") return 105;
    if (name == "inf") return 116;
    if (name == "default") return 117;
    if (name == "nuc") return 121;
    return -1;
}

template <std::size_t N>
int lookUp(const KindId (&table)[N], int funType) {
    for (const KindId& k : table)
        if (k.funType == funType) return k.id;
    return -1;
}

int builtinIdOf(const ENode* n) {
    if (n->children.size() == 1) return n->funType == kFunNorm ? normId(n) : lookUp(kOneOperand, n->funType);
    if (n->children.size() == 2) return lookUp(kTwoOperands, n->funType);
    return -1;
}

std::vector<double> valuesOf(const ENode* c) {
    return c->type == kScalarConstNode ? std::vector<double>{c->value} : c->constantValues();
}

// `flat`: as one vector of all the elements.
Tensor tensorOf(const ENode* c, bool flat = false) {
    std::vector<double> values = valuesOf(c);
    if (flat) {
        const int n = static_cast<int>(values.size());
        return makeDenseTensor(1, &n, values.data(), true);
    }
    return makeDenseTensor(static_cast<int>(c->shape.size()), c->shape.data(), values.data(), true);
}

// The squared norm |x|^2 the rewrites make of squares of a variable
// (0.5 y^2 and the like): a variable the presolve then fixes leaves it
// over a constant.
Tensor squaredNormValue(const ENode* n) {
    double v = 0.0;
    for (double e : valuesOf(n->children[0])) v += e * e;
    return makeDenseTensor(0, nullptr, &v, true);
}

// A rewrite's sum of absolute values over every element (kEntrywiseNormName).
bool isEntrywiseNorm(const ENode* n) {
    return n->funType == kFunNorm && !n->strArgs.empty() && n->strArgs[0] == kEntrywiseNormName;
}

// The node's value, row-major over its shape.
Tensor evaluate(const ENode* n) {
    if (n->funType == kFunGQuad && n->children.size() == 1) return squaredNormValue(n);
    const int id = builtinIdOf(n);
    if (id < 0) refuse(79, functionLabel(n) + " of constants has no value the solve can compute");
    std::vector<Tensor> operands;
    operands.reserve(n->children.size());
    for (const ENode* c : n->children) operands.push_back(tensorOf(c, isEntrywiseNorm(n)));
    std::vector<Tensor*> args;
    for (Tensor& t : operands) args.push_back(&t);
    Tensor out;
    if (functionEval(id, args, out) != 0)
        refuse(86, functionLabel(n) + " of constants could not be evaluated (its constant operands do not fit it)");
    if (!out.isDense()) out.toggleType();
    return out;
}

// The window's elements of a row-major value of the shape.
double windowSum(const Tensor& value, const std::vector<int>& shape, const SliceRange& window) {
    const double* data = value.dense()->data();
    if (window.empty() || shapeSize(shape) <= 1) {
        double s = 0.0;
        for (std::uint64_t k = 0; k < value.numel(); ++k) s += data[k];
        return s;
    }
    double s = 0.0;
    for (int k : sliceIndices(shape, window)) s += data[static_cast<std::size_t>(k)];
    return s;
}

}  // namespace

double constantFunctionTotal(bool isSum, const std::shared_ptr<Value>& coef, const ENode* node,
                             const SliceRange& window) {
    const Tensor value = evaluate(node);
    const bool oneNumber = value.numel() == 1;
    if (!isSum && !oneNumber)
        refuse(110, functionLabel(node) + " of constants is not one number where one is needed; wrap it in sum(...)");
    double total = windowSum(value, node->shape, window);
    if (coef) {
        // Pairing a tensor coefficient with a tensor value element by element
        // would need both in one layout; a one-number side does not.
        const bool oneCoef = coef->rows * coef->cols == 1;
        if (!oneNumber && !oneCoef)
            refuse(116, functionLabel(node) +
                            " of constants is weighted by a constant of several elements, which is not taken");
        if (!isSum && !oneCoef)
            refuse(
                117,
                functionLabel(node) +
                    " of constants is weighted by a constant of several elements and not summed; wrap it in sum(...)");
        total *= valueSum(coef);
    }
    if (!std::isfinite(total))
        refuse(120, functionLabel(node) + " of constants is not finite (" + std::to_string(total) + ")");
    return total;
}

}  // namespace kp
