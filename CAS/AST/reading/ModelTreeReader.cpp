/*
 * Turns expressions, objective and constraints, which the model API hands out by index, into nodes
 * owned by an ENodeManager. A read enters through the objective, a constraint or an operand;
 * readExpression then walks the operands with a stack and calls build, which picks a builder by
 * operator code. Finished expressions stay in built_ for the reader's lifetime, so objective and
 * constraints share them, while records_ holds raw operand lists only until their expression is
 * built. Builders set a node's operator and children before shapes are inferred, since the shapes
 * follow from them. Constants come through the snapshot, which keeps one tensor handle for each.
 */
#include "CAS/AST/reading/ModelTreeReader.h"

#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include "CAS/AST/CModelHelper.h"
#include "CAS/AST/nodes/ENodeValidity.h"
#include "CAS/AST/nodes/ShapeInference.h"
#include "Sdk/Folding.h"
#include "runtime/CallDeadline.h"
#include "runtime/Exception.h"
#include "tensor/FunctionRegistry.h"
#include "tensor/Tensor.h"

namespace kp {

namespace {

constexpr const char* kSource = "Interface/ASTHelper";

// What a read that fails says when its site names nothing more.
const char* const kUnreadable =
    "the model could not be read back: an expression or a constraint names an entry the model does not hold, "
    "or has operands its operator does not take";

// The number is the position the exception reports; it is a literal chosen at each call site and
// does not follow the layout of this file. Because the function never returns, callers can end on
// it without a return value, as the default case of leaf does.
[[noreturn]] void fail(int line, const std::string& why = kUnreadable) {
    ZORV_RAISE(CPythonGetError, kSource, line, why);
}

// Looks for a variable anywhere below the node and stops at the first one found; a null child
// counts as holding none. buildOperator uses it to tell a transpose over constants from one that
// reaches a variable.
bool holdsVariable(const ENode* n) {
    if (n == nullptr) return false;
    if (n->type == kVarNode) return true;
    for (const ENode* c : n->children)
        if (holdsVariable(c)) return true;
    return false;
}

void check(int32_t code, int line) {
    if (code != 0) fail(line);
}

// Operator codes of the model below 100 and the operator node each becomes
// (the power operator becomes a function node instead).
constexpr int kModelPowOp = 10;
// The code is the index into the table, so the order of the rows is part of the mapping: 0 gives
// kOpParen and 9 gives kOpMatMul. Codes outside 0 to 9, negative ones included, fail;
// buildOperator takes kModelPowOp out before it calls this.
int exprOpOfModelOp(int opr) {
    static const int table[] = {kOpParen, kOpNeg, kOpTranspose, kOpSlice, kOpReshape,
                                kOpAdd,   kOpSub, kOpElemMul,   kOpDiv,   kOpMatMul};
    if (opr < 0 || opr >= static_cast<int>(sizeof table / sizeof table[0])) fail(278);
    return table[opr];
}

// One-tensor built-in functions: model id, function kind, norm arguments,
// and how the node is spelled.
enum class Spelling { Plain, Norm, Square, Sqrt, NegLogDet };
// intArg and strArg reach the node only for Spelling::Norm; the rows of other spellings carry 0
// and an empty string as fillers.
struct OneTensorRow {
    int id, funType, intArg;
    const char* strArg;
    Spelling spelling;
};
// The ids have a gap (120 has no row), so rows are found by searching for the id, not by its
// offset from 101. An id without a row fails in buildOneTensorFunction.
constexpr OneTensorRow kOneTensor[] = {
    {101, kFunAbs, 0, "", Spelling::Plain},        {102, kFunExp, 0, "", Spelling::Plain},
    {103, kFunNorm, 1, "", Spelling::Norm},        {104, kFunNorm, 2, "", Spelling::Norm},
    {105, kFunNorm, -1, "fro", Spelling::Norm},    {106, kFunNegEntropy, 0, "", Spelling::Plain},
    {107, kFunLog, 0, "", Spelling::Plain},        {108, kFunInverse, 0, "", Spelling::Plain},
    {109, kFunPower, 0, "", Spelling::Square},     {110, kFunNegRoot, 0, "", Spelling::Sqrt},
    {111, kFunSumFor, 0, "", Spelling::Plain},     {112, kFunDiag, 0, "", Spelling::Plain},
    {113, kFunLogDet, 0, "", Spelling::NegLogDet}, {114, kFunTrace, 0, "", Spelling::Plain},
    {115, kFunRank, 0, "", Spelling::Plain},       {116, kFunNorm, -1, "inf", Spelling::Norm},
    {117, kFunNorm, -1, "default", Spelling::Norm}, {118, kFunMax, 0, "", Spelling::Plain},
    {119, kFunMin, 0, "", Spelling::Plain},        {121, kFunNorm, -1, "nuc", Spelling::Norm},
    {122, kFunSquaredHinge, 0, "", Spelling::Plain}};

struct TwoArgRow {
    int id, funType;
};
// 201 and 202 both map to kFunMaximum; what sets 202 apart is the negation that
// buildTwoArgFunction puts around it.
constexpr TwoArgRow kTwoArg[] = {{201, kFunMaximum},     {202, kFunMaximum},        {203, kFunPower},
                                 {204, kFunLogistic},    {205, kFunHuber},          {206, kFunKLDiv},
                                 {207, kFunBathtub},     {208, kFunSquaredBathtub}, {209, kFunVapnik},
                                 {210, kFunConv2dSame},  {211, kFunConv2dValid},    {212, kFunConv2dFull},
                                 {220, kFunCorr2dSame},  {221, kFunCorr2dValid},    {222, kFunCorr2dFull},
                                 {223, kFunTV2D}};
constexpr int kMinimumId = 202;

// a ./ C for a tensor constant C none of whose elements is 0 becomes
// a .* (1 ./ C): the element-wise product broadcasts C over a as the kernels
// broadcast the quotient, while a division takes a one-element divisor
// only.  Any other divisor is left to the validity checks.
void divideByConstantTensor(ENodeManager& manager, ENode* n) {
    if (n->children.size() != 2 || n->children[1] == nullptr) return;
    const ENode* d = n->children[1];
    if ((d->type != kDenseConstNode && d->type != kSparseConstNode) || isScalar(d)) return;
    // constantValues lays out the whole shape, so a sparse divisor that leaves an element unstored
    // shows a 0 here and is turned away by the loop below.
    std::vector<double> inverse = d->constantValues();
    for (double& v : inverse) {
        // Leaves before the node is touched, so a divisor with a zero, NaN or infinite element
        // keeps the plain division. The inverses computed so far are only in the local copy.
        if (v == 0.0 || !std::isfinite(v)) return;
        v = 1.0 / v;
    }
    // Example: a ./ (2, 4) becomes a .* (0.5, 0.25). The inverse is a new constant of the same
    // shape, because the divisor's own tensor is shared with the other leaves of that constant and
    // must keep its values.
    n->children[1] = manager.newConstant(inverse, d->shape);
    n->exprOP = kOpElemMul;
}

}  // namespace

ModelTreeReader::ModelTreeReader(ENodeManager& manager, ApiModel* model, CModelSnapshot& snapshot)
    : manager_(manager), model_(model), snapshot_(snapshot) {}

// Fetches an expression's operator and operand list once and keeps them while its operands are
// being built. The returned reference survives later insertions, since std::map does not move its
// elements; it ends when readExpression erases the entry.
const ModelTreeReader::ExprRecord& ModelTreeReader::record(int index) {
    auto it = records_.find(index);
    if (it != records_.end()) return it->second;
    ExprRecord rec;
    int32_t opr = 0, nargs = 0;
    // The first call asks only for the operator and the operand count; the second fills arrays
    // sized from that count. A negative count is taken as no operands.
    check(zorv_get_expr(model_, index, &opr, nullptr, nullptr, &nargs, nullptr, nullptr, nullptr), 810);
    const std::size_t n = static_cast<std::size_t>(nargs > 0 ? nargs : 0);
    std::vector<int32_t> refs(n, 0), kinds(n, 0);
    check(zorv_get_expr(model_, index, nullptr, nullptr, nullptr, &nargs, refs.data(), kinds.data(), nullptr), 195);
    rec.opr = opr;
    rec.refs.assign(refs.begin(), refs.end());
    rec.kinds.assign(kinds.begin(), kinds.end());
    return records_.emplace(index, std::move(rec)).first->second;
}

ENode* ModelTreeReader::readExpression(int root) {
    if (auto it = built_.find(root); it != built_.end()) return it->second;
    // Depth-first with an explicit stack: an expression is built once all
    // the expressions it uses are.  An expression met again while its own
    // operands are pending closes a cycle, which a model cannot express.
    std::map<int, bool> pending;
    // For expression 2 = 0 + 1 the stack goes from [2] to [2, 0, 1]; 1 is built, then 0, and 2 is
    // built when it comes to the top again.
    std::vector<int> stack{root};
    while (!stack.empty()) {
        const int i = stack.back();
        // One expression can be on the stack more than once, for instance when both operands of a
        // product are the same expression. The later copy is dropped here instead of being built
        // again.
        if (built_.count(i) != 0) {
            stack.pop_back();
            continue;
        }
        const ExprRecord& rec = record(i);
        bool ready = true;
        for (std::size_t k = 0; k < rec.refs.size(); ++k) {
            if (rec.kinds[k] != ZORV_KIND_E || built_.count(rec.refs[k]) != 0) continue;
            // Only expressions already expanded and still waiting are marked, and these are the
            // ones on the path down to i. An operand merely pushed by another user is unmarked, so
            // sharing is not taken for a cycle. An expression that names itself is pushed once
            // more and caught on its second visit.
            if (pending[rec.refs[k]])
                fail(810, "expression " + std::to_string(i) + " uses itself through its operands");
            stack.push_back(rec.refs[k]);
            ready = false;
        }
        // The expression stays on the stack below its operands and is looked at again once they
        // are built.
        if (!ready) {
            pending[i] = true;
            continue;
        }
        stack.pop_back();
        pending.erase(i);
        // Every expression operand is in built_ by now, so the readExpression calls made inside
        // build return at once and do not nest further. The record may be erased only after build,
        // which still reads it through rec.
        built_[i] = build(i, rec);
        records_.erase(i);
    }
    return built_.at(root);
}

// Below 100 are operators, 100 to 199 one-tensor functions, 200 to 299 two-argument ones, 300 to
// 9999 the variadic ones, and anything higher is a user function. Built-in calls are first tried
// as constants, and a null from that attempt falls through to the node builders. A negative code
// lands in buildOperator and fails there.
ENode* ModelTreeReader::build(int index, const ExprRecord& rec) {
    if (rec.opr >= 100 && rec.opr <= 9999)
        if (ENode* value = evaluateConstantCall(rec)) return value;
    if (rec.opr < 100) return buildOperator(index, rec);
    if (rec.opr < 200) return buildOneTensorFunction(index, rec);
    if (rec.opr < 300) return buildTwoArgFunction(index, rec);
    if (rec.opr <= 9999) return buildVariadic(index, rec);
    return buildUdf(index, rec);
}

ENode* ModelTreeReader::evaluateConstantCall(const ExprRecord& rec) {
    if (rec.refs.empty()) return nullptr;
    // The test is on the operand's kind, not on what it was built into: an operand that is itself
    // an expression keeps the call a node, even if that expression was folded to a constant.
    for (int kind : rec.kinds)
        if (kind != ZORV_KIND_D && kind != ZORV_KIND_S) return nullptr;
    // Sized in full before the loop because args keeps pointers to these elements, which would
    // dangle if the vector grew.
    std::vector<Tensor> tensors(rec.refs.size());
    std::vector<Tensor*> args;
    for (std::size_t k = 0; k < rec.refs.size(); ++k) {
        if (operandTensor(model_, rec.refs[k], rec.kinds[k], tensors[k]) != OKAY) return nullptr;
        args.push_back(&tensors[k]);
    }
    // A call the registry cannot evaluate (a value outside the function's
    // domain, a wrong operand count, an id without entry) stays a node.
    Tensor result;
    if (functionEval(rec.opr, args, result) != OKAY) return nullptr;
    if (!result.isDense()) result.toggleType();
    // A result without dims becomes a scalar node; any other becomes a tensor constant with the
    // dims of the result.
    if (result.isZeroDim()) return manager_.newScalar(result.firstValue());
    return manager_.newTensorConstant(&result, result.dimsVector());
}

// Reads the first n operands in order. Fewer than n fails, while operands past n are ignored, so
// callers that need an exact count test it themselves.
std::vector<ENode*> ModelTreeReader::operands(const ExprRecord& rec, std::size_t n) {
    if (rec.refs.size() < n) fail(195);
    std::vector<ENode*> out;
    out.reserve(n);
    for (std::size_t k = 0; k < n; ++k) out.push_back(readOperand(rec.refs[k], rec.kinds[k]));
    return out;
}

// Starts from the snapshot's description of the expression and overrides its kind, so the node
// carries the expression's own entity data. The children must be in place before inferShapes.
// Arguments that callers set on the returned node come after that inference.
ENode* ModelTreeReader::funNodeOf(int index, int funType, std::vector<ENode*> children) {
    EntityDesc desc = snapshot_.exprAt(index).toDesc();
    desc.kind = kFunNode;
    ENode* n = manager_.newNodeFromDesc(desc);
    n->funType = funType;
    n->children = std::move(children);
    inferShapes(n);
    return n;
}

ENode* ModelTreeReader::buildOperator(int index, const ExprRecord& rec) {
    if (rec.opr == kModelPowOp) return funNodeOf(index, kFunPower, operands(rec, 2));
    const int op = exprOpOfModelOp(rec.opr);
    EntityDesc desc = snapshot_.exprAt(index).toDesc();
    ENode* n = manager_.newNodeFromDesc(desc);
    n->exprOP = op;
    // The second operand of a slice or reshape is a row of the model, not a value, so its kind is
    // checked and it is made here instead of through operands. The range test on the first operand
    // relies on the value kinds lying between ZORV_KIND_S and ZORV_KIND_E.
    if (op == kOpSlice || op == kOpReshape) {
        if (rec.refs.size() < 2) fail(op == kOpSlice ? 106 : 73);
        const int expected = op == kOpSlice ? ZORV_KIND_R : ZORV_KIND_A;
        if (rec.kinds[1] != expected || rec.kinds[0] < ZORV_KIND_S || rec.kinds[0] > ZORV_KIND_E)
            fail(op == kOpSlice ? 132 : 96);
        ENode* second = nullptr;
        if (op == kOpSlice) second = manager_.newSliceSpec(readSlice(model_, rec.refs[1]));
        else {
            second = manager_.newNode(kShapeArgNode);
            second->shape = readShape(model_, rec.refs[1]);
        }
        n->children = {readOperand(rec.refs[0], rec.kinds[0]), second};
    } else {
        const bool unary = op == kOpParen || op == kOpNeg || op == kOpTranspose;
        n->children = operands(rec, unary ? 1 : 2);
        // Must run before inferShapes, because it may swap the operator and the divisor from which
        // the shape is worked out.
        if (op == kOpDiv) divideByConstantTensor(manager_, n);
    }
    inferShapes(n);
    // Raised while reading so that the message can name the expression and its shape. Operands of
    // one or two axes pass, and so does a larger operand with no variable below it.
    if (op == kOpTranspose && n->children[0]->shape.size() > 2 && holdsVariable(n->children[0]))
        fail(219, "expression " + std::to_string(index) + " transposes an expression of the shape " +
                      plainShapeText(n->children[0]->shape) +
                      " that holds a variable, which the solve refuses: it transposes vectors and matrices only "
                      "(a transpose of three or more axes is taken over constants); transpose each matrix (a slice) "
                      "instead");
    return n;
}

ENode* ModelTreeReader::buildOneTensorFunction(int index, const ExprRecord& rec) {
    const OneTensorRow* row = nullptr;
    for (const OneTensorRow& r : kOneTensor)
        if (r.id == rec.opr) row = &r;
    if (row == nullptr)
        fail(543, "expression " + std::to_string(index) + " calls function id " + std::to_string(rec.opr) +
                      ", which the solve does not read");
    std::vector<ENode*> args = operands(rec, 1);
    switch (row->spelling) {
        case Spelling::Norm: {
            ENode* n = funNodeOf(index, row->funType, std::move(args));
            // An entrywise choice such as id 104 gives intArgs {2} and an empty string, while 116
            // gives {-1} and "inf", so the string names the norm where the number is -1.
            n->intArgs = {row->intArg};
            n->strArgs = {row->strArg};
            return n;
        }
        case Spelling::Square:
            args.push_back(manager_.newScalar(2.0));
            return funNodeOf(index, row->funType, std::move(args));
        // The 2 is the degree, passed as a second child, and the outer negation undoes the sign of
        // the negative root: the root of 9 is spelled as -(-3). The expression's entity data goes
        // to the inner function node, not to the negation.
        case Spelling::Sqrt:
            args.push_back(manager_.newScalar(2.0));
            return manager_.newNeg(funNodeOf(index, row->funType, std::move(args)));
        case Spelling::NegLogDet: return manager_.newNeg(funNodeOf(index, row->funType, std::move(args)));
        case Spelling::Plain: break;
    }
    return funNodeOf(index, row->funType, std::move(args));
}

ENode* ModelTreeReader::buildTwoArgFunction(int index, const ExprRecord& rec) {
    const TwoArgRow* row = nullptr;
    for (const TwoArgRow& r : kTwoArg)
        if (r.id == rec.opr) row = &r;
    if (row == nullptr)
        fail(616, "expression " + std::to_string(index) + " calls function id " + std::to_string(rec.opr) +
                      ", which the solve does not read");
    std::vector<ENode*> args = operands(rec, 2);
    // With operands 3 and 5 the rewrite gives -max(-3, -5) = -(-3) = 3. The outer negation is the
    // node handed back as the expression.
    if (rec.opr != kMinimumId) return funNodeOf(index, row->funType, std::move(args));
    // minimum(a, b) = -maximum(-a, -b)
    ENode* na = manager_.newNeg(args[0]);
    ENode* nb = manager_.newNeg(args[1]);
    return manager_.newNeg(funNodeOf(index, kFunMaximum, {na, nb}));
}

ENode* ModelTreeReader::asRow(ENode* operand) {
    if (operand->shape.size() >= 2) return operand;
    ENode* target = manager_.newNode(kShapeArgNode);
    // A vector of length 3 becomes 1 x 3 and a scalar 1 x 1. Operands that already have two or
    // more dims were returned unchanged above.
    target->shape = {1, operand->shape.empty() ? 1 : operand->shape[0]};
    ENode* r = manager_.newNode(kExprNode);
    r->exprOP = kOpReshape;
    r->children = {operand, target};
    inferShapes(r);
    return r;
}

ENode* ModelTreeReader::buildVariadic(int index, const ExprRecord& rec) {
    // These nodes come straight from the manager without the snapshot's entity data, and their
    // shapes are left to the single inferShapes at the end, once children and arguments are
    // complete.
    auto factoryFun = [&](int funType, std::vector<ENode*> children) {
        ENode* n = manager_.newNode(kFunNode);
        n->funType = funType;
        n->children = std::move(children);
        return n;
    };
    ENode* n = nullptr;
    switch (rec.opr) {
        case 301:
        case 303:
            if (rec.refs.size() != 3) fail(432);
            n = factoryFun(rec.opr == 301 ? kFunInRange : kFunScalene, operands(rec, 3));
            break;
        case 302: {
            if (rec.refs.size() != 3) fail(639);
            std::vector<ENode*> args = operands(rec, 3);
            // The third operand is read as a number, dropped from the children and kept as an
            // integer argument. The fraction is cut towards zero, so 2.9 is stored as 2.
            const double p = getDouble(args[2]);
            args.pop_back();
            n = factoryFun(kFunTV1D, std::move(args));
            n->intArgs = {static_cast<int>(std::trunc(p))};
            break;
        }
        case 901:
        case 902: {
            if (rec.refs.empty()) fail(668);
            n = manager_.newNode(kExprNode);
            n->exprOP = kOpConcat;
            n->children = operands(rec, rec.refs.size());
            // hstack joins vectors end to end and anything larger along its
            // second axis; vstack first makes every operand at least a row,
            // so stacked vectors give a matrix, not a longer vector.
            const bool hstack = rec.opr == 901;
            // The first operand alone decides the axis for hstack. Two vectors of length 3 give
            // hstack a vector of 6 along axis 0, while vstack turns each into a 1 x 3 row and
            // joins them into 2 x 3. The empty check above makes children[0] valid.
            const bool wide = n->children[0]->shape.size() >= 2;
            n->intArgs = {hstack && wide ? 1 : 0};
            if (!hstack)
                for (ENode*& c : n->children) c = asRow(c);
            break;
        }
        // A call with an id not listed here gets this far only if evaluateConstantCall did not
        // already turn it into a constant.
        default: fail(689);
    }
    inferShapes(n);
    return n;
}

ENode* ModelTreeReader::buildUdf(int index, const ExprRecord& rec) {
    ENode* n = funNodeOf(index, kFunUdf, operands(rec, rec.refs.size()));
    UdfNodeData udf;
    // Each operand's dims from its node, which carries them for every
    // operand kind (leaves take their entity's dims).
    for (const ENode* c : n->children) {
        // The dims of all operands are laid end to end, and the counts tell where each one stops:
        // shapes (2, 3), () and (4) give counts 2, 0, 1 and dims 2, 3, 4.
        udf.operandDimCounts.push_back(static_cast<int>(c->shape.size()));
        udf.operandDims.insert(udf.operandDims.end(), c->shape.begin(), c->shape.end());
    }
    const char* name = nullptr;
    check(zorv_get_udf(rec.opr, &name, &udf.valueFunction, &udf.functionContext), 736);
    if (name != nullptr) udf.name = name;
    // The result code is not tested, unlike those of the calls around it, so a failed gradient
    // lookup does not stop the read.
    zorv_get_udf_grad(rec.opr, &udf.gradientFunction);
    check(zorv_get_expr_udfctx(model_, index, &udf.exprContext), 739);
    manager_.attachUdfData(n, udf);
    return n;
}

ENode* ModelTreeReader::leaf(int ref, int kind) {
    switch (kind) {
        case ZORV_KIND_S:
        case ZORV_KIND_D: {
            const bool dense = kind == ZORV_KIND_D;
            CEntity& e = dense ? snapshot_.denseAt(ref) : snapshot_.sparseAt(ref);
            // The tensor is made on the first use of a constant, and later leaves take the same
            // handle. The flag is set only after the creation succeeded, so a failed attempt
            // leaves the entry unmade.
            if (!e.handleMade) {
                Tensor* made = nullptr;
                const int32_t code = zorv_create_from_model(&made, model_, dense ? 1 : 0, ref);
                // A copy stopped at the deadline ends the call as the stage's
                // time limit, not as a failed read.
                if (code != 0) checkDeadlineStage();
                check(code, dense ? 29 : 50);
                e.handle = made;
                e.handleMade = true;
            }
            EntityDesc desc = e.toDesc();
            ENode* n = manager_.newNodeWithData(desc, e.handle);
            n->modelIndex = ref;
            return n;
        }
        case ZORV_KIND_P: {
            auto it = snapshot_.params.find(ref);
            if (it == snapshot_.params.end()) fail(157, "parameter " + std::to_string(ref) + " is not in the model");
            EntityDesc desc = it->second.toDesc();
            return manager_.newNodeFromDesc(desc);
        }
        case ZORV_KIND_V: {
            // The variable needs storage in varMemories as well as its entity; the storage is
            // looked up first and its absence raises the map-key exception, not the reader's own.
            auto it = snapshot_.varMemories.find(ref);
            if (it == snapshot_.varMemories.end()) throw std::out_of_range("invalid map<K, T> key");
            EntityDesc desc = snapshot_.varAt(ref).toDesc();
            return manager_.newVarNode(desc, Var(it->second));
        }
        case ZORV_KIND_R: return manager_.newSliceSpec(readSlice(model_, ref));
        case ZORV_KIND_A: {
            ENode* n = manager_.newNode(kShapeArgNode);
            n->shape = readShape(model_, ref);
            return n;
        }
        default: fail(167);
    }
}

// From a constraint this may start a whole walk; from inside build the expression is already
// finished and is simply looked up.
ENode* ModelTreeReader::readOperand(int ref, int kind) {
    if (kind == ZORV_KIND_E) return readExpression(ref);
    return leaf(ref, kind);
}

ENode* ModelTreeReader::readObjective() {
    int32_t index = -1;
    if (zorv_get_objective(model_, &index) != 0)
        util::raiseAt<CPythonGetError>("Interface/PyInterface", 367,
                                       "the model has no objective; set one with zorv_set_objective (a constant "
                                       "objective such as 0 will do for a feasibility problem)");
    return readExpression(index);
}

ENode* ModelTreeReader::readConstraint(int i) {
    int32_t lref = 0, lkind = 0, sense = 0, rref = 0, rkind = 0;
    check(zorv_get_constr(model_, i, &lref, &lkind, &sense, &rref, &rkind), 755);
    ENode* lhs = readOperand(lref, lkind);
    ENode* rhs = readOperand(rref, rkind);
    switch (sense) {
        // Inequalities are brought to the form "something >= 0": x <= 5 becomes 5 - x >= 0, and x
        // >= 5 becomes x - 5 >= 0. An equality keeps its two sides apart.
        case ZORV_LE: return manager_.newGeZero(manager_.newSub(rhs, lhs));
        case ZORV_EQ: return manager_.newEq(lhs, rhs);
        case ZORV_GE: return manager_.newGeZero(manager_.newSub(lhs, rhs));
        case ZORV_NSD:
        case ZORV_PSD: {
            // NSD subtracts in the order of LE and PSD in that of GE. The attribute set below is
            // what tells the node from an elementwise inequality.
            ENode* n = sense == ZORV_NSD ? manager_.newGeZero(manager_.newSub(rhs, lhs))
                                         : manager_.newGeZero(manager_.newSub(lhs, rhs));
            n->attrKind = kAttrPSD;
            return n;
        }
        default:
            fail(796, "constraint " + std::to_string(i) + " has the sense " + std::to_string(sense) +
                          ", which is none of LE, EQ, GE, NSD, PSD");
    }
}

// The result keeps the model's order, so position i holds constraint i. The first constraint that
// cannot be read ends the whole read by its exception.
std::vector<ENode*> ModelTreeReader::readConstraints() {
    int32_t n = 0;
    check(zorv_get_int_attr(model_, "numconstrs", &n), 848);
    std::vector<ENode*> out;
    for (int32_t i = 0; i < n; ++i) out.push_back(readConstraint(i));
    return out;
}

}  // namespace kp
