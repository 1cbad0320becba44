// Building the raw model from a problem on expression trees: the step
// order, the constraints per 2-d window, the bound, symmetry and
// off-diagonal constraints, the first auxiliary id, and the failures.  The
// constraints are checked by their violations at chosen points, not by how
// they are written down.
#include "Interface/ASTToRawModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "CAS/AST/ASTProblem.h"
#include "CAS/IdAble.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "tests/CAS/AST/NodeTreeFixture.h"

namespace {

constexpr double kInf = 1e30;

// The summed violation of c when storage m holds `values` (storage
// layout); a one-element storage reads values[0].
double violationAt(const kp::Constraint& c, const kp::Memory& m, const std::vector<double>& values) {
    kp::ScalarValueMap scalars;
    kp::VectorValueMap vectors;
    if (m.size == 1) scalars[m] = values.at(0);
    else vectors[m] = values;
    double sum = 0.0;
    for (double v : c.violation(scalars, vectors)) sum += v;
    return sum;
}

// The summed violation of every constraint of the model.
double totalViolation(const kp::RawModel& raw, const kp::Memory& m, const std::vector<double>& values) {
    double sum = 0.0;
    for (const kp::Constraint& c : raw.constraints) sum += violationAt(c, m, values);
    return sum;
}

class RawModelBuild : public ast_test::NodeTree {
public:
    RawModelBuild() : problem(m) {}

    // A variable node over the given storage block, viewed with `shape`.
    kp::ENode* varOver(const kp::Memory& block, const Shape& shape) {
        const kp::MatrixShape ms(shape);
        kp::EntityDesc d{-1, kp::kVarNode, 0, block.name(), shape};
        return m.newVarNode(d, kp::Var(block, ms.rows, ms.cols));
    }
    // A snapshot variable of this attribute kind and dims, with storage.
    kp::Memory snapshotVar(int index, int attributeKind, const Shape& dims) {
        kp::CEntity e;
        e.index = index;
        e.kind = kp::kVarNode;
        e.attributeKind = attributeKind;
        e.dims = dims;
        int n = 1;
        for (int d : dims) n *= d;
        snap.vars[index] = e;
        snap.varMemories.emplace(index, kp::Memory("v" + std::to_string(index), n));
        return snap.varMemories.at(index);
    }

    kp::ASTProblem problem;
    kp::RawModel raw;
};

TEST_F(RawModelBuild, EachBoundedUsedElementGetsTheConstraintOfItsSides) {
    struct Case {
        const char* what;
        double lower, upper;
        bool used;
        size_t constraints;
        // (value, expected violation) pairs
        std::vector<std::pair<double, double>> probes;
    };
    const Case cases[] = {
        {"fixed", 2, 2, true, 1, {{2, 0}, {2.5, 0.5}, {1, 1}}},
        {"ranged", 0, 1, true, 1, {{0.5, 0}, {-1, 1}, {3, 2}}},
        {"lower only", 0, kInf, true, 1, {{1e20, 0}, {-0.25, 0.25}}},
        {"upper only", -kInf, 3, true, 1, {{-1e20, 0}, {4, 1}}},
        {"free", -kInf, kInf, true, 0, {}},
        {"beyond the infinite marks", -2e30, std::numeric_limits<double>::infinity(), true, 0, {}},
        {"empty interval", 1, 0, true, 0, {}},
        {"not used", 0, 1, false, 0, {}},
    };
    for (const Case& c : cases) {
        const kp::Memory block("b", 1);
        kp::VarBound bound(1);
        bound.lower[0] = c.lower;
        bound.upper[0] = c.upper;
        bound.used[0] = c.used;
        problem.varBounds.clear();
        problem.varBounds.emplace(block, bound);
        raw = kp::RawModel();
        raw.setVarBoundsFromAST(problem);
        ASSERT_EQ(raw.constraints.size(), c.constraints) << c.what;
        for (const auto& [value, expected] : c.probes)
            EXPECT_NEAR(violationAt(raw.constraints[0], block, {value}), expected, 1e-12) << c.what << " at " << value;
    }
}

TEST_F(RawModelBuild, ElementsThatOnlyBoundShareOneFlaggedRowAndAFixedElementKeepsItsOwn) {
    const kp::Memory block("x", 5);
    kp::VarBound bound(5);
    bound.lower = {0, -kInf, 5, -kInf, -1};
    bound.upper = {kInf, 1, 5, kInf, 1};
    problem.varBounds.emplace(block, bound);
    raw.setVarBoundsFromAST(problem);
    ASSERT_EQ(raw.constraints.size(), 2u);
    // Row 0 carries elements 0, 1 and 4 (the free element 3 has no bound),
    // row 1 fixes element 2.
    const kp::Constraint& carried = raw.constraints[0];
    EXPECT_TRUE(carried.elementBounds);
    EXPECT_FALSE(raw.constraints[1].elementBounds);
    EXPECT_TRUE(raw.constraints[1].isEquality());
    const std::vector<double> inside = {1, 0, 5, 100, 0.5};
    EXPECT_EQ(totalViolation(raw, block, inside), 0.0);
    const std::vector<double> moves = {-2.0, 2.0, 2.0, 1e6, 2.0};
    for (size_t k = 0; k < 5; ++k) {
        std::vector<double> moved = inside;
        moved[k] += moves[k];
        const bool bounded = k != 3;
        EXPECT_EQ(violationAt(carried, block, moved) > 0, bounded && k != 2) << "element " << k;
        EXPECT_EQ(violationAt(raw.constraints[1], block, moved) > 0, k == 2) << "element " << k;
    }
}

TEST_F(RawModelBuild, BoundsOfAStorageAnInequalityConstrainsAloneBecomeOneConstraintPerElement) {
    // The presolve may stack an inequality with a bound row over the same
    // variables, so these bounds keep the rows of their elements.
    const kp::Memory block("x", 4);
    std::vector<kp::LinTerm> terms;
    terms.emplace_back(1.0, kp::Var(block));
    raw.addConstraint(kp::Constraint(-1e3, kp::Linear(std::move(terms)), 1e3));
    kp::VarBound bound(4);
    bound.lower = {0, -kInf, 5, -kInf};
    bound.upper = {kInf, 1, 5, kInf};
    problem.varBounds.emplace(block, bound);
    raw.setVarBoundsFromAST(problem);
    ASSERT_EQ(raw.constraints.size(), 4u);
    // Constraint 1 + k belongs to element k (the free element 3 has none):
    // it is violated by moving that element only.
    const std::vector<double> inside = {1, 0, 5, 100};
    EXPECT_EQ(totalViolation(raw, block, inside), 0.0);
    for (size_t k = 0; k < 3; ++k) {
        std::vector<double> moved = inside;
        moved[k] += (k == 0) ? -2.0 : 2.0;
        for (size_t j = 0; j < 3; ++j) {
            EXPECT_FALSE(raw.constraints[1 + j].elementBounds);
            EXPECT_EQ(violationAt(raw.constraints[1 + j], block, moved) > 0, j == k) << "element " << k << " row " << j;
        }
    }
}

TEST_F(RawModelBuild, VarEqualsConstraintHoldsOnlyAtItsValue) {
    const kp::Memory block("x", 1);
    const kp::Constraint c = kp::makeVarEqualsConstraint(kp::Var(block), -1.5);
    EXPECT_TRUE(c.isEquality());
    EXPECT_EQ(violationAt(c, block, {-1.5}), 0.0);
    EXPECT_DOUBLE_EQ(violationAt(c, block, {0.5}), 2.0);
}

TEST_F(RawModelBuild, AConstraintNodeGivesOneConstraintPerMatrixInWindowOrder) {
    const kp::Memory block("x", 40);
    problem.constraints = {op(kp::kOpGeZero, {varOver(block, {2, 4, 5})})};
    raw.setConstraintsFromAST(problem);
    ASSERT_EQ(raw.constraints.size(), 2u);
    // Storage holds the two 4 x 5 matrices one after the other.
    std::vector<double> values(40, 1.0);
    for (int k = 0; k < 20; ++k) values[k] = -1.0;
    EXPECT_EQ(raw.constraints[0].rows() * raw.constraints[0].cols(), 20);
    EXPECT_DOUBLE_EQ(violationAt(raw.constraints[0], block, values), 20.0);
    EXPECT_EQ(violationAt(raw.constraints[1], block, values), 0.0);
}

TEST_F(RawModelBuild, SymmetricAndDiagonalVariablesAreTiedMatrixByMatrix) {
    struct Case {
        const char* what;
        int attributeKind;
        Shape dims;
        size_t constraints;
    };
    const Case cases[] = {
        {"symmetric 3 x 3", kp::kAttrSymmetric, {3, 3}, 3},
        {"diagonal 3 x 3", kp::kAttrDiag, {3, 3}, 6},
        {"symmetric 2 x 3 x 3", kp::kAttrSymmetric, {2, 3, 3}, 6},
        {"diagonal 2 x 2 x 2", kp::kAttrDiag, {2, 2, 2}, 4},
        {"symmetric vector", kp::kAttrSymmetric, {3}, 0},
        {"no attribute", kp::kAttrNone, {3, 3}, 0},
    };
    for (const Case& c : cases) {
        snap.vars.clear();
        snap.varMemories.clear();
        const kp::Memory block = snapshotVar(0, c.attributeKind, c.dims);
        raw = kp::RawModel();
        raw.setSymmetricVarsFromAST(problem);
        raw.setDiagonalVarsFromAST(problem);
        ASSERT_EQ(raw.constraints.size(), c.constraints) << c.what;
        if (c.constraints == 0) continue;
        // Per n x n matrix of the storage (column-major), a value that
        // satisfies the structure, then one element off it.
        const int n = c.dims.back();
        const int blocks = static_cast<int>(block.size) / (n * n);
        std::vector<double> values(static_cast<size_t>(block.size), 0.0);
        for (int b = 0; b < blocks; ++b)
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    const bool keep = (i == j) || c.attributeKind == kp::kAttrSymmetric;
                    values[b * n * n + i + j * n] = keep ? 1.0 + i + j + 10 * b : 0.0;
                }
        EXPECT_EQ(totalViolation(raw, block, values), 0.0) << c.what;
        // Element (1, 0) of the last matrix.
        values[(blocks - 1) * n * n + 1] += 0.5;
        EXPECT_DOUBLE_EQ(totalViolation(raw, block, values), 0.5) << c.what;
    }
}

TEST_F(RawModelBuild, AStructuredVariableWithoutStorageEndsTheBuildWithTheMapError) {
    snapshotVar(4, kp::kAttrDiag, {2, 2});
    snap.varMemories.clear();
    try {
        raw.setDiagonalVarsFromAST(problem);
        ADD_FAILURE() << "nothing raised";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid map<K, T> key");
    }
}

TEST_F(RawModelBuild, TheFirstAuxiliaryIdFollowsTheLargestVariableId) {
    // Storages with ids 0, 3 and 7, reached from constraints only.
    problem.constraints.clear();
    for (int id : {0, 7, 3}) {
        const kp::Memory block(kp::makeValueKey(id, kp::kSingleVarCode), 1);
        problem.constraints.push_back(op(kp::kOpGeZero, {varOver(block, {})}));
    }
    EXPECT_EQ(kp::firstAuxVarId(problem), 8);
}

TEST_F(RawModelBuild, AProblemWithoutVariablesFailsBeforeAnythingIsAdded) {
    problem.objective = num(3.0);
    snapshotVar(0, kp::kAttrSymmetric, {2, 2});
    try {
        kp::buildRawModel(raw, problem, true);
        ADD_FAILURE() << "nothing raised";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "maxIDValue: empty set");
    }
    EXPECT_TRUE(raw.pieces.empty());
    EXPECT_TRUE(raw.constraints.empty());
}

TEST_F(RawModelBuild, WithoutObjectiveTheStepsAddConstraintsInTheirOrder) {
    // A symmetric 2 x 2 variable S in a constraint S >= 0, bounded element
    // 3 of S, and a diagonal variable D.
    const kp::Memory s = snapshotVar(0, kp::kAttrSymmetric, {2, 2});
    const kp::Memory d = snapshotVar(1, kp::kAttrDiag, {2, 2});
    problem.constraints = {op(kp::kOpGeZero, {varOver(s, {2, 2})})};
    kp::VarBound bound(4);
    bound.upper[3] = 9.0;
    problem.varBounds.emplace(s, bound);
    raw.constant = 7.0;  // a fresh model replaces whatever was there
    kp::buildRawModel(raw, problem, false);
    EXPECT_TRUE(raw.pieces.empty());
    EXPECT_EQ(raw.constant, 0.0);
    EXPECT_EQ(raw.scale, 1.0);
    // S >= 0 (one 2 x 2 constraint), S(3) <= 9, S(1,0) == S(0,1), two
    // off-diagonal zeros of D.
    ASSERT_EQ(raw.constraints.size(), 5u);
    EXPECT_EQ(raw.constraints[0].rows() * raw.constraints[0].cols(), 4);
    EXPECT_DOUBLE_EQ(violationAt(raw.constraints[1], s, {0, 0, 0, 10}), 1.0);
    EXPECT_DOUBLE_EQ(violationAt(raw.constraints[2], s, {0, 1, 0, 0}), 1.0);
    EXPECT_DOUBLE_EQ(violationAt(raw.constraints[3], d, {0, 2, 0, 0}) + violationAt(raw.constraints[4], d, {0, 2, 0, 0}),
                     2.0);
}

TEST_F(RawModelBuild, AFailingStepLeavesTheRawModelEmpty) {
    const kp::Memory s = snapshotVar(0, kp::kAttrDiag, {2, 2});
    problem.constraints = {op(kp::kOpGeZero, {varOver(s, {2, 2})})};
    snap.varMemories.clear();  // the diagonal step cannot find the storage
    EXPECT_THROW(kp::buildRawModel(raw, problem, true), std::out_of_range);
    EXPECT_TRUE(raw.constraints.empty());
}

TEST_F(RawModelBuild, ARefusedConstraintIsAnErrorNeverADroppedConstraint) {
    const kp::Memory block("x", 1);
    kp::RawModel model;
    kp::addConstraintOrRaise(model, kp::makeVarEqualsConstraint(kp::Var(block), 1.0));
    EXPECT_EQ(model.constraints.size(), 1u);
    try {
        kp::requireAdded(false);
        ADD_FAILURE() << "nothing raised";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), kp::kConstraintRefused);
    }
    EXPECT_NO_THROW(kp::requireAdded(true));
}

TEST_F(RawModelBuild, ALinearObjectiveBecomesAnIdentityPieceAndTheConstantKeepingTheSense) {
    kp::ENode* x = var("x");
    problem.objective = op(kp::kOpAdd, {x, num(5.0)});
    for (bool minimize : {true, false}) {
        kp::buildRawModel(raw, problem, minimize);
        const double sign = minimize ? 1.0 : -1.0;
        EXPECT_EQ(raw.constant, 5.0 * sign);
        ASSERT_EQ(raw.pieces.size(), 1u);
        const auto* f = dynamic_cast<const kp::BasicPFun*>(raw.pieces[0].get());
        ASSERT_NE(f, nullptr);
        // The piece's value at x = 2 is sign * 2.
        kp::ScalarValueMap at;
        at[static_cast<const kp::Var*>(x->data)->memory()] = 2.0;
        EXPECT_NEAR(f->toLinear().evaluate(at, {}).at(0), 2.0 * sign, 1e-12) << minimize;
    }
}

}  // namespace

namespace {

TEST_F(RawModelBuild, AnObjectivePieceThatCannotBeConvertedEndsTheBuildAtItsPosition) {
    // abs without operand: its converter refuses the node, the walk hands
    // the missing piece on, and the build must not go on without it.
    problem.constraints = {op(kp::kOpGeZero, {var("x")})};
    problem.objective = op(kp::kOpAdd, {fun(kp::kFunAbs, {}), var("y")});
    testing::internal::CaptureStderr();
    const std::string at = ast_test::raisedAt<kp::ObjNotScalarError>([&] { kp::buildRawModel(raw, problem, true); });
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(at, "ASTToRawModel:958");
    EXPECT_TRUE(raw.pieces.empty());
    EXPECT_TRUE(raw.constraints.empty());
}

}  // namespace
