#include "Interface/ProblemBuilder.h"

#include <stdexcept>
#include <string>

#include "CAS/AST/reading/ModelTreeReader.h"
#include "runtime/CallDeadline.h"
#include "runtime/Exception.h"

namespace kp {

namespace {

constexpr const char* kSource = "Interface/ASTHelper";
constexpr int kParameterLine = 157;

// Every root of the problem, the objective first.
std::vector<ENode*> rootsOf(const ASTProblem& problem) {
    std::vector<ENode*> roots;
    if (problem.objective != nullptr) roots.push_back(problem.objective);
    for (ENode* c : problem.constraints)
        if (c != nullptr) roots.push_back(c);
    return roots;
}

void checkDepth(const ENode* root, int maxDepth) {
    const int depth = root->depth();
    if (depth <= maxDepth) return;
    throw std::length_error("expression tree too deep: depth " + std::to_string(depth) + " exceeds the limit of " +
                            std::to_string(maxDepth));
}

// Parameters are bound and folded into constants before a problem is
// built; one that is still a leaf has no value to solve with.
void checkNoParameter(ENode* root) {
    for (const ENode* n : root->nodeSet())
        if (n != nullptr && n->type == kParamNode)
            ZORV_RAISE(CPythonGetError, kSource, kParameterLine,
                       "parameter '" + n->name + "' has no value: bind it in the problem context before the solve");
}

}  // namespace

void buildProblem(ASTProblem& problem, ENodeManager& manager, ApiModel* model, CModelSnapshot& snapshot,
                  int maxDepth) {
    problem.reset(manager);
    {
        // The read copies every constant the trees reach; a large one is
        // copied in bands that look at the call's deadline.
        const DeadlineStage stage("while reading the model");
        ModelTreeReader reader(manager, model, snapshot);
        problem.objective = reader.readObjective();
        problem.constraints = reader.readConstraints();
    }
    for (std::size_t i = 0; i < problem.constraints.size(); ++i)
        problem.constraintNumbers.emplace(problem.constraints[i], static_cast<int>(i));
    for (ENode* root : rootsOf(problem)) {
        checkDepth(root, maxDepth);
        checkNoParameter(root);
    }
    problem.runPasses();
}

ENode* buildExpressionNode(ENodeManager& manager, ApiModel* model, CModelSnapshot& snapshot, int index) {
    return ModelTreeReader(manager, model, snapshot).readExpression(index);
}

ENode* buildOperandNode(ENodeManager& manager, ApiModel* model, CModelSnapshot& snapshot, int ref, int kind) {
    // A slice or a shape is only ever the second operand of its operator,
    // and a parameter must have been folded away.
    if (kind == ZORV_KIND_R)
        ZORV_RAISE(CPythonGetError, kSource, 143,
                   "a slice (kind R) is not an operand of its own; it follows the operand it slices");
    if (kind == ZORV_KIND_A)
        ZORV_RAISE(CPythonGetError, kSource, 147,
                   "a shape (kind A) is not an operand of its own; it follows the operand it reshapes");
    if (kind == ZORV_KIND_P)
        ZORV_RAISE(
            CPythonGetError, kSource, kParameterLine,
            "parameter " + std::to_string(ref) + " has no value: bind it in the problem context before the solve");
    return ModelTreeReader(manager, model, snapshot).readOperand(ref, kind);
}

std::vector<ENode*> buildConstraintNodes(ENodeManager& manager, ApiModel* model, CModelSnapshot& snapshot) {
    return ModelTreeReader(manager, model, snapshot).readConstraints();
}

ENode* buildConstraintNode(ENodeManager& manager, ApiModel* model, CModelSnapshot& snapshot, int i) {
    return ModelTreeReader(manager, model, snapshot).readConstraint(i);
}

PresolveOutcome presolveOutcome(const ASTProblem& problem) {
    PresolveOutcome out;
    out.infeasible = problem.infeasible;
    out.unbounded = problem.unbounded;
    out.solved = problem.solved;
    out.objectiveValue = problem.objectiveValue;
    for (const auto& [storage, bound] : problem.varBounds) out.lowerBounds.emplace(storage, bound.lower);
    return out;
}

}  // namespace kp
