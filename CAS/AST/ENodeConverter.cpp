#include "CAS/AST/ENodeConverter.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "CAS/AST/ENode.h"
#include "CAS/AST/converters/ENodeConverterKinds.h"
#include "CAS/AST/forms/ENodeElementForms.h"
#include "CAS/AST/forms/ENodeToLinear.h"
#include "CAS/AST/nodes/ENodeCodes.h"
#include "CAS/storage/SliceIndices.h"
#include "Model/ZORV/ProximalLib/ProximalFunction.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "matrices/Dense.h"
#include "runtime/Exception.h"

namespace kp {

namespace {

// Whether an argument can go to a builder as it is: at most one variable,
// and no term with an operand (a constant-matrix term counts: its matrix is
// a left operand).
bool isPlainArgument(const Linear& f) {
    if (f.variables().size() > 1) return false;
    for (const LinTerm& t : f.terms) {
        if (t.left != nullptr || t.right != nullptr) return false;
    }
    return true;
}

// The storage index of each element of x, in x's logical column-major
// order (a transposed view reads its stored rows as columns).
std::vector<std::int64_t> storageOrder(const Var& x) {
    const std::vector<std::int64_t> stored = x.elementIndices();
    std::int64_t top = 0;
    for (std::int64_t k : stored) top = std::max(top, k + 1);
    std::vector<double> ids(static_cast<std::size_t>(top));
    std::iota(ids.begin(), ids.end(), 0.0);
    std::vector<std::int64_t> out;
    for (double k : x.gatherValues(ids)) out.push_back(static_cast<std::int64_t>(k));
    return out;
}

// The one variable of an argument whose terms have no operand, or an empty
// variable.
Var bareVariableOf(const Linear& f) {
    if (f.variables().size() != 1 || !isPlainArgument(f)) return Var();
    for (const LinTerm& t : f.terms)
        if (t.hasVar()) return t.var;
    return Var();
}

// An element-by-element weight comes laid out as the node it multiplies,
// that is over the argument's variable `from` in its logical order; a
// function built on `to` (the same elements, possibly flattened or read in
// another order) takes its k-th weight with the k-th stored element of
// `to`, whatever order `to` reads them in.  Null when the two do not hold
// the same elements once each.
std::shared_ptr<Value> weightsOver(const Var& from, const Var& to, const std::shared_ptr<Value>& coef) {
    if (from.isEmpty() || to.isEmpty() || coef->rows != from.rows() || coef->cols != from.cols()) return nullptr;
    const std::vector<std::int64_t> a = storageOrder(from), b = to.elementIndices();
    if (a.size() != b.size() || a.size() != static_cast<std::size_t>(coef->rows) * coef->cols) return nullptr;
    if (a == b && to.rows() == coef->rows) return coef;
    std::unordered_map<std::int64_t, double> byElement;
    for (std::size_t k = 0; k < a.size(); ++k) {
        const int i = static_cast<int>(k % static_cast<std::size_t>(coef->rows));
        const int j = static_cast<int>(k / static_cast<std::size_t>(coef->rows));
        if (!byElement.emplace(a[k], coef->at(i, j)).second) return nullptr;
    }
    std::vector<double> values;
    for (std::int64_t e : b) {
        const auto it = byElement.find(e);
        if (it == byElement.end()) return nullptr;
        values.push_back(it->second);
    }
    return std::make_shared<trelm::DenseMat<double>>(to.rows(), to.cols(), std::move(values));
}

// The one argument that holds a variable (the others are constants, such
// as a threshold or a bound), or null when none or several do.
const Linear* variableArgument(const std::vector<Linear>& args) {
    const Linear* found = nullptr;
    for (const Linear& a : args) {
        if (a.variables().empty()) continue;
        if (found != nullptr) return nullptr;
        found = &a;
    }
    return found;
}

bool isElementWeight(const std::shared_ptr<Value>& coef) {
    return coef != nullptr && !(coef->rows == 1 && coef->cols == 1);
}

// The kinds whose operands broadcast against each other element by
// element, the node taking the broadcast shape.
bool broadcastsOperands(int funType) {
    switch (funType) {
        case kFunPower:
        case kFunNegRoot:
        case kFunHuber:
        case kFunInRange:
        case kFunLogistic:
        case kFunMaximum:
        case kFunKLDiv:
        case kFunBathtub:
        case kFunSquaredBathtub:
        case kFunScalene:
            return true;
        default:
            return false;
    }
}

// max and min of a whole stack of matrices reduce all its elements: their
// argument is then the column of every element, which is the same set.
// Argument k (from 0) of the function node has no linear form: a function
// of a function that is not affine in the variables.
std::string notAffineArgumentText(const ENode* node, std::size_t k) {
    const ENode* a = node->children[k];
    const std::string what = a != nullptr && a->type == kFunNode ? " (" + functionLabel(a) + ")" : std::string();
    return functionLabel(node) + " is refused: its argument " + std::to_string(k + 1) + what +
           " is not an affine expression of the variables, and it takes an affine argument there";
}

bool readsStackWhole(const ENode* node, const SliceRange& slice) {
    if (node == nullptr || !slice.empty() || node->children.size() != 1 || node->children[0] == nullptr) return false;
    if (node->funType != kFunMax && node->funType != kFunMin) return false;
    int axes = 0;
    for (int d : node->children[0]->shape) axes += d > 1 ? 1 : 0;
    return axes > 2;
}

// Every element of a linear node (row-major), as one column form.
Linear columnOfElements(const ENode* n) {
    std::vector<int> all(static_cast<std::size_t>(shapeSize(n->shape)));
    for (std::size_t k = 0; k < all.size(); ++k) all[k] = static_cast<int>(k);
    return reshapeLinear(perElementForms(n, all), static_cast<int>(all.size()), 1, true);
}

// "gquad" and "indicator_SOC" read their forms as linearised.
bool keepsArgumentsAsGiven(int kind) { return kind == 20 || kind == 25; }

// A norm or a norm ball reads a matrix argument element by element under
// the Frobenius and default names and in the rewrites' entrywise sums; the
// other orders read its rows and columns.
bool normReadsMatrix(const ENode& n) {
    for (const std::string& tag : n.strArgs)
        if (tag == kEntrywiseNormName || tag == "fro" || tag == "default") return false;
    return true;
}

// The kinds whose builders read the argument as a matrix of its rows and
// columns (singular values, eigenvalues, row and column sums, neighbouring
// elements), not as a list of elements.
bool readsArgumentAsMatrix(int kind, const ENode& n) {
    switch (kind) {
        case kFunNorm:
        case kFunIndicatorNorm:
            return normReadsMatrix(n);
        case kFunRank:
        case kFunVapnik:
        case kFunIndicatorPSD:
        case kFunLogDet:
        case kFunTV2D:
            return true;
        default:
            return false;
    }
}

// A whole block, untransposed, shown in the shape it has: the one layout
// of a matrix variable that every later rewrite of the model keeps as it
// is.  A slice, a step, a reshape or a transpose of a variable is none:
// the rewrites lay its elements out as a column, which loses the rows and
// columns a matrix function reads.
bool isWholeMatrixVariable(const Var& x) {
    if (x.isEmpty() || x.view->transposed != 0) return false;
    const std::int64_t size = x.memory().size;
    if (static_cast<std::int64_t>(x.rows()) * x.cols() != size) return false;
    const IndexRangeList r = x.ranges();
    return r.size() == 1 && r.front().begin == 0 && r.front().end == static_cast<std::uint64_t>(size);
}

// A matrix argument over a variable of another layout.
bool needsMatrixVariable(const Linear& f) {
    if (f.rows() <= 1 || f.cols() <= 1) return false;
    for (const LinTerm& t : f.terms)
        if (t.hasVar() && !isWholeMatrixVariable(t.var)) return true;
    return false;
}

// The kinds whose value and proximal map at X' are those at X: log det X'
// = log det X, and X' is semidefinite where X is.
bool isTransposeInvariant(int kind) { return kind == kFunLogDet || kind == kFunIndicatorPSD; }

// c X' for a whole square matrix variable X becomes c X, which a
// transpose-invariant function reads as it reads X itself, rather than a
// new variable tied to the transposed view by one row per element.
void untransposeWholeVariable(Linear& f) {
    if (f.terms.size() != 1 || f.constant != 0.0) return;
    LinTerm& t = f.terms.front();
    if (!t.hasVar() || t.left || t.right || !t.var.view || t.var.view->viewKind != 0 || t.var.view->transposed == 0)
        return;
    Var x = t.var;
    x.view->transpose();
    if (x.rows() == x.cols() && isWholeMatrixVariable(x)) t.var = std::move(x);
}

}  // namespace

bool ENodeConverterBase::convert(bool isSumIn, double scaleIn, std::shared_ptr<Value> coefIn, const ENode* nodeIn,
                                 const SliceRange& slice, RawModel& model, int& nextVarId) {
    node = nullptr;
    scale = 1.0;
    coef = nullptr;
    args.clear();
    succeeded = false;
    functionList.clear();
    constantPart = 0.0;
    repeated.clear();
    refusalText.clear();

    isSum = isSumIn;
    node = nodeIn;
    scale = scaleIn;
    coef = std::move(coefIn);
    return run(slice, model, nextVarId);
}

bool ENodeConverterBase::run(const SliceRange& slice, RawModel& model, int& nextVarId) {
    // An operand stacked over more than two axes has no form of one matrix
    // for all its elements: max and min read it as the column of them all,
    // any other function is refused before any element is read.
    const bool wholeStack = readsStackWhole(node, slice);
    if (!wholeStack) refusalText = stackedOperandRefusal(node, slice);
    if (!refusalText.empty()) return false;
    if (wholeStack) {
        args.push_back(columnOfElements(node->children[0]));
        repeated.assign(1, false);
    } else if (node != nullptr) {  // a null node has no children; valid() reports it
        // A constant operand of a smaller shape (a threshold, a bound, a
        // level per row or column) is read through the part of it the
        // window reads and laid out over the node's elements.
        const bool broadcasts = broadcastsOperands(node->funType);
        for (const ENode* child : node->children) {
            try {
                args.push_back(child->toLinear(broadcasts ? broadcastOperandRange(node, slice, child) : slice));
            } catch (const OpMisMatchException&) {
                refusalText = notAffineArgumentText(node, args.size());
                return false;
            }
        }
        repeated.assign(args.size(), false);
        if (broadcasts)
            for (std::size_t k = 0; k < args.size(); ++k) {
                const MatrixShape read = args[k].shape();
                broadcastToNode(node, slice, node->children[k], args[k]);
                const bool hasVariable = !args[k].variables().empty();
                // A one-element variable operand repeats over every element.
                if (hasVariable && node->children[k]->shape != node->shape && args[k].shape().isScalarShape())
                    args[k] = repeatedForm(std::move(args[k]), slice.resultShape(node->shape));
                repeated[k] = hasVariable && !(args[k].shape() == read);
            }
    }
    if (!valid()) {
        refusalText = conversionRefusal(*this, kind(), false);
        return false;
    }
    if (!keepsArgumentsAsGiven(kind())) normalizeArguments(model, nextVarId);
    if (takeResult(build(model, nextVarId))) return true;
    refusalText = conversionRefusal(*this, kind(), true);
    return false;
}

void ENodeConverterBase::normalizeArguments(RawModel& model, int& nextVarId) {
    for (std::size_t k = 0; k < args.size(); ++k) {
        if (k < repeated.size() && repeated[k])
            args[k] = Linear(auxVariableOf(args[k], model, nextVarId));
        else if (!isPlainArgument(args[k]))
            args[k] = makeAuxVariable(args[k], model, nextVarId);
        // The function then reads a new matrix variable tied to the view.
        else if (node != nullptr && readsArgumentAsMatrix(kind(), *node) && needsMatrixVariable(args[k])) {
            if (isTransposeInvariant(kind())) untransposeWholeVariable(args[k]);
            if (needsMatrixVariable(args[k])) args[k] = Linear(auxVariableOf(args[k], model, nextVarId));
        }
    }
}

std::shared_ptr<Value> ENodeConverterBase::coefficientFor(const ProximalFunction& f) const {
    if (!isElementWeight(coef) || f.vars.size() != 1) return coef;
    const Linear* arg = variableArgument(args);
    if (arg == nullptr) return coef;
    const std::shared_ptr<Value> w = weightsOver(bareVariableOf(*arg), f.vars[0], coef);
    return w ? w : coef;
}

bool ENodeConverterBase::takeResult(ConversionResult&& result) {
    succeeded = true;
    for (std::shared_ptr<ProximalFunction>& f : result.functions) {
        if (f == nullptr) {
            succeeded = false;
            return false;
        }
        // A NaN scale is "not 1" too: the product makes the NaN visible.
        if (!(scale == 1.0)) applyConversionScale(*f, scale);
        if (coef != nullptr) applyConversionCoefficient(*f, coefficientFor(*f));
        functionList.push_back(std::move(f));
    }
    constantPart = result.constant * scale;
    return true;
}

}  // namespace kp
