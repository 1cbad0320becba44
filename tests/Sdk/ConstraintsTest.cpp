// Constraints, objective, sense, entity listing and the reading of a cached
// solution.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "Sdk/ApiModel.h"
#include "Sdk/Optimize.h"
#include "Sdk/zorv.h"
#include "tests/Sdk/ModelFixture.h"

namespace {

// The tests tell constraints apart by the value on their right side, because a removal shifts the
// indices. Constraint k starts with the constant k, so the list that constraintValues returns
// shows which rows survived and in what order.
class Constraints : public ModelFixture {
protected:
    // Ten constraints x <= D_k, constraint k naming the dense constant of
    // value k.
    void addTenConstraints() {
        const int32_t x = var({});
        for (int k = 0; k < 10; ++k) {
            const int32_t d = dense({}, {static_cast<double>(k)});
            // A null index pointer is accepted, so the new index need not be collected. ASSERT_EQ
            // leaves this helper alone on failure, and the calling test runs on, to be caught by
            // its own comparison of values.
            ASSERT_EQ(zorv_add_constr(m, x, ZORV_KIND_V, ZORV_LE, d, ZORV_KIND_D, nullptr), 0);
        }
    }
    // The value each remaining constraint's right side holds.
    std::vector<int> constraintValues() {
        int32_t n = 0;
        // EXPECT is used here because ASSERT cannot return from a function with a result. If the
        // count cannot be read, n stays 0 and the list comes back empty.
        EXPECT_EQ(zorv_get_int_attr(m, "numconstrs", &n), 0);
        std::vector<int> out;
        for (int32_t k = 0; k < n; ++k) {
            int32_t lr, lk, s, rr, rk;
            // All five outputs are passed although rr alone is used: a null in the first place
            // makes the call fail with ZORV_INTERNAL_ERROR, as the shape test below checks.
            EXPECT_EQ(zorv_get_constr(m, k, &lr, &lk, &s, &rr, &rk), 0);
            // No constraint of addTenConstraints holds -1, so a failed read shows up in the
            // compared list.
            double v = -1;
            EXPECT_EQ(zorv_get_dense(m, rr, nullptr, nullptr, &v), 0);
            out.push_back(static_cast<int>(v));
        }
        return out;
    }
    // A cached solution: slots laid out as a solve prepares them.
    void fakeSolution() {
        // Call this once the model is complete. A variable added afterwards has no slot, and
        // reading it gives ZORV_NO_SOLUTION.
        prepareSolutionSlots(m);
        ASSERT_TRUE(m->hasSolution());
    }
};

TEST_F(Constraints, SidesMustHaveTheSameShapeUnlessOneHasNoDimensions) {
    const int32_t x = var({3});
    const int32_t scalar = dense({}, {1});
    const int32_t row = dense({1, 3}, {1, 2, 3});
    const int32_t vec = dense({3}, {1, 2, 3});
    int32_t index = -1;
    EXPECT_EQ(zorv_add_constr(m, x, ZORV_KIND_V, ZORV_LE, scalar, ZORV_KIND_D, &index), 0);
    EXPECT_EQ(index, 0);
    // NumPy's rule would stretch (3) to (1, 3), but constraint sides are not broadcast that way:
    // the dimensions must be equal unless one side has none.
    EXPECT_EQ(zorv_add_constr(m, x, ZORV_KIND_V, ZORV_EQ, row, ZORV_KIND_D, &index), ZORV_SHAPE_MISMATCHED);
    EXPECT_EQ(zorv_add_constr(m, x, ZORV_KIND_V, ZORV_GE, vec, ZORV_KIND_D, &index), 0);
    // The refused constraint took no index, so the next accepted one follows 0 directly.
    EXPECT_EQ(index, 1);
    const int32_t y = var({2, 3});
    const int32_t z = var({3, 2});
    // Both sides have six elements, which is not enough: (2, 3) and (3, 2) differ axis by axis.
    EXPECT_EQ(zorv_add_constr(m, y, ZORV_KIND_V, ZORV_LE, z, ZORV_KIND_V, &index), ZORV_SHAPE_MISMATCHED);

    // Shape codes, left side first.
    EXPECT_EQ(zorv_add_constr(m, 99, ZORV_KIND_V, ZORV_LE, 99, ZORV_KIND_E, &index), ZORV_VAR_NOT_FOUND);
    // With a sound left side the missing right one is reported, whereas above the left side's code
    // won although both were missing.
    EXPECT_EQ(zorv_add_constr(m, x, ZORV_KIND_V, ZORV_LE, 99, ZORV_KIND_E, &index), ZORV_EXPR_NOT_FOUND);
    EXPECT_EQ(zorv_add_constr(m, 0, ZORV_KIND_R, ZORV_LE, x, ZORV_KIND_V, &index), ZORV_BAD_ARG_TYPE);

    int32_t lr, lk, s, rr, rk;
    ASSERT_EQ(zorv_get_constr(m, 1, &lr, &lk, &s, &rr, &rk), 0);
    EXPECT_EQ(lr, x);
    EXPECT_EQ(lk, ZORV_KIND_V);
    EXPECT_EQ(s, ZORV_GE);
    EXPECT_EQ(rr, vec);
    EXPECT_EQ(rk, ZORV_KIND_D);
    // Two constraints were stored, so 2 is the first index past the end.
    EXPECT_EQ(zorv_get_constr(m, 2, &lr, &lk, &s, &rr, &rk), ZORV_CONSTR_NOT_FOUND);
    EXPECT_EQ(zorv_get_constr(m, -1, &lr, &lk, &s, &rr, &rk), ZORV_CONSTR_NOT_FOUND);
    // Constraint 0 exists, so this error comes from the null output and not from the index.
    EXPECT_EQ(zorv_get_constr(m, 0, nullptr, &lk, &s, &rr, &rk), ZORV_INTERNAL_ERROR);
}

TEST_F(Constraints, SenseOutsideTheFiveIsRefused) {
    const int32_t x = var({2});
    for (int32_t sense : {-1, 5, 100}) {
        EXPECT_EQ(zorv_add_constr(m, x, ZORV_KIND_V, sense, x, ZORV_KIND_V, nullptr), ZORV_INVALID_OP);
    }
    // The loop relies on the sense codes being consecutive from ZORV_LE to ZORV_PSD.
    for (int32_t sense = ZORV_LE; sense <= ZORV_PSD; ++sense)
        EXPECT_EQ(zorv_add_constr(m, x, ZORV_KIND_V, sense, x, ZORV_KIND_V, nullptr), 0);
    int32_t n = 0;
    EXPECT_EQ(zorv_get_int_attr(m, "numconstrs", &n), 0);
    // One constraint for each accepted sense; the three refused calls above stored nothing.
    EXPECT_EQ(n, 5);
}

TEST_F(Constraints, RemoveByList) {
    addTenConstraints();
    // The list need not be sorted. At this point index and value still coincide, so the values 2
    // and 5 disappear.
    const int32_t twoFive[2] = {5, 2};
    ASSERT_EQ(zorv_remove_constr_list(m, twoFive, 2), 0);
    EXPECT_EQ(constraintValues(), (std::vector<int>{0, 1, 3, 4, 6, 7, 8, 9}));

    // Index 2 now holds the value 3. The repeated index counts once: removing twice in turn would
    // also take the 4 that moves into its place.
    const int32_t twice[2] = {2, 2};
    ASSERT_EQ(zorv_remove_constr_list(m, twice, 2), 0);
    EXPECT_EQ(constraintValues(), (std::vector<int>{0, 1, 4, 6, 7, 8, 9}));

    // Seven constraints are left, so 7 is one past the last. The valid 0 beside it shows that one
    // bad index refuses the whole list, and the count of seven below confirms it.
    const int32_t outside[2] = {0, 7};
    const int32_t negative[1] = {-1};
    EXPECT_EQ(zorv_remove_constr_list(m, outside, 2), ZORV_CONSTR_NOT_FOUND);
    EXPECT_EQ(zorv_remove_constr_list(m, negative, 1), ZORV_CONSTR_NOT_FOUND);
    EXPECT_EQ(zorv_remove_constr_list(m, twice, -1), ZORV_NEGATIVE_SIZE);
    EXPECT_EQ(constraintValues().size(), 7u);

    fakeSolution();
    // An empty list may come with a null pointer. It changes nothing, so the cached solution
    // stays; the real removal that follows drops it.
    EXPECT_EQ(zorv_remove_constr_list(m, nullptr, 0), 0);
    EXPECT_TRUE(m->hasSolution());
    ASSERT_EQ(zorv_remove_constr_list(m, twice, 1), 0);
    EXPECT_FALSE(m->hasSolution());
}

TEST_F(Constraints, RemoveByRange) {
    addTenConstraints();
    EXPECT_EQ(zorv_remove_constr_range(m, 3, 0), 0);
    EXPECT_EQ(constraintValues().size(), 10u);
    // The range would end at 8 + 3 = 11, past the ten constraints. It is refused as a whole, not
    // cut to the two that exist.
    EXPECT_EQ(zorv_remove_constr_range(m, 8, 3), ZORV_CONSTR_NOT_FOUND);
    EXPECT_EQ(zorv_remove_constr_range(m, -1, 1), ZORV_CONSTR_NOT_FOUND);
    // A negative count gives ZORV_CONSTR_NOT_FOUND here, while removal by list answers
    // ZORV_NEGATIVE_SIZE.
    EXPECT_EQ(zorv_remove_constr_range(m, 0, -1), ZORV_CONSTR_NOT_FOUND);
    // first + count beyond the 32-bit range must not wrap into a small sum.
    EXPECT_EQ(zorv_remove_constr_range(m, 5, INT32_MAX), ZORV_CONSTR_NOT_FOUND);
    // In 32 bits this sum would wrap to -2 and pass a plain comparison with the number of
    // constraints.
    EXPECT_EQ(zorv_remove_constr_range(m, INT32_MAX, INT32_MAX), ZORV_CONSTR_NOT_FOUND);
    EXPECT_EQ(constraintValues().size(), 10u);
    ASSERT_EQ(zorv_remove_constr_range(m, 2, 3), 0);
    EXPECT_EQ(constraintValues(), (std::vector<int>{0, 1, 5, 6, 7, 8, 9}));
    // A range that ends exactly at the count is valid, so a model can be emptied in one call.
    ASSERT_EQ(zorv_remove_constr_range(m, 0, 7), 0);
    EXPECT_TRUE(constraintValues().empty());
}

TEST_F(Constraints, ObjectiveMustHaveOneElement) {
    // Shape (1, 1) has two axes but one element, and the number of elements is what decides.
    const int32_t x = var({1, 1});
    const int32_t y = var({2});
    int32_t ex = -1, ey = -1, obj = -1;
    // The objective is named by an expression index, so each variable is first wrapped in a
    // negation.
    ASSERT_EQ(zorv_add_expr_neg(m, x, ZORV_KIND_V, &ex), 0);
    ASSERT_EQ(zorv_add_expr_neg(m, y, ZORV_KIND_V, &ey), 0);
    EXPECT_EQ(zorv_get_objective(m, &obj), ZORV_NO_OBJECTIVE);
    EXPECT_EQ(zorv_set_objective(m, ey), ZORV_SHAPE_MISMATCHED);
    EXPECT_EQ(zorv_get_objective(m, &obj), ZORV_NO_OBJECTIVE);
    EXPECT_EQ(zorv_set_objective(m, 99), ZORV_EXPR_NOT_FOUND);
    ASSERT_EQ(zorv_set_objective(m, ex), 0);
    ASSERT_EQ(zorv_get_objective(m, &obj), 0);
    EXPECT_EQ(obj, ex);
    ASSERT_EQ(zorv_set_objective(m, sum(y, ZORV_KIND_V)), 0);
    // Index -1 is no error: it takes the objective away, and the getter reports ZORV_NO_OBJECTIVE
    // again.
    EXPECT_EQ(zorv_set_objective(m, -1), 0);
    EXPECT_EQ(zorv_get_objective(m, &obj), ZORV_NO_OBJECTIVE);
}

TEST_F(Constraints, SenseChangesClearTheSolution) {
    const int32_t x = var({2});
    ASSERT_EQ(zorv_set_objective(m, sum(x, ZORV_KIND_V)), 0);
    EXPECT_EQ(zorv_model_sense(m), 1);
    EXPECT_EQ(zorv_is_minsense(m), 1);
    fakeSolution();
    // The setter returns the resulting sense, 1 for minimising and -1 for maximising. The sense
    // really changes here, so the cached solution is dropped.
    EXPECT_EQ(zorv_set_minsense(m, 0), -1);
    EXPECT_FALSE(m->hasSolution());
    EXPECT_EQ(zorv_is_minsense(m), 0);
    EXPECT_EQ(zorv_model_sense(m), -1);
    fakeSolution();
    // Setting the sense the model already has keeps the solution.
    EXPECT_EQ(zorv_set_minsense(m, 0), -1);
    EXPECT_TRUE(m->hasSolution());
    // Any value other than 0 would read as true; 7 stands for that case and gives 1.
    EXPECT_EQ(zorv_set_minsense(m, 7), 1);
    EXPECT_FALSE(m->hasSolution());
}

TEST_F(Constraints, ListingReachedEntities) {
    std::vector<int32_t> v;
    for (int k = 0; k < 7; ++k) v.push_back(var({2}));
    const int32_t d = dense({2}, {1, 2});
    const int32_t add = [&] {
        int32_t e = -1;
        EXPECT_EQ(zorv_add_expr_add(m, v[2], ZORV_KIND_V, v[0], ZORV_KIND_V, &e), 0);
        return e;
    }();
    ASSERT_EQ(zorv_set_objective(m, sum(add, ZORV_KIND_E)), 0);
    ASSERT_EQ(zorv_add_constr(m, v[5], ZORV_KIND_V, ZORV_LE, d, ZORV_KIND_D, nullptr), 0);

    int32_t total = -1, count = -1, indices[16];
    // total counts all variables of the model, count those reached from the objective or a
    // constraint. Variables 2 and 0 are reached through the sum and 5 through the constraint, and
    // they are listed in ascending order although 2 is named first.
    zorv_list_entities(m, ZORV_KIND_V, &total, &count, indices);
    EXPECT_EQ(total, 7);
    // The next check reads three entries of an array that was never initialised, so a wrong count
    // has to stop the test.
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::vector<int32_t>(indices, indices + 3), (std::vector<int32_t>{0, 2, 5}));

    zorv_list_entities(m, ZORV_KIND_E, &total, &count, indices);
    EXPECT_EQ(total, 2);
    EXPECT_EQ(count, 2);
    zorv_list_entities(m, ZORV_KIND_D, &total, &count, nullptr);
    EXPECT_EQ(count, 1);
    count = -1;
    // An unknown kind leaves the outputs untouched, which is why count is set to -1 beforehand.
    zorv_list_entities(m, 7, &total, &count, indices);
    EXPECT_EQ(count, -1);
    zorv_list_entities(m, ZORV_KIND_V, nullptr, nullptr, nullptr);
}

TEST_F(Constraints, AttributesWithoutSolution) {
    var({2});
    var({3});
    int32_t value = -1;
    // Attribute names are matched without regard to case.
    ASSERT_EQ(zorv_get_int_attr(m, "NumVars", &value), 0);
    EXPECT_EQ(value, 2);
    ASSERT_EQ(zorv_get_int_attr(m, "NUMCONSTRS", &value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(zorv_get_int_attr(m, "numiters", &value), ZORV_NO_SOLUTION);
    EXPECT_EQ(zorv_get_int_attr(m, "status", &value), ZORV_NO_SOLUTION);
    // An unknown name has its own code, so a caller can tell a misspelt attribute from one that
    // merely waits for a solve.
    EXPECT_EQ(zorv_get_int_attr(m, "iterations", &value), ZORV_INVALID_ATTR);
    double d = 0;
    EXPECT_EQ(zorv_get_double_attr(m, "ObjVal", &d), ZORV_NO_SOLUTION);
    EXPECT_EQ(zorv_get_double_attr(m, "dualgap", &d), ZORV_NO_SOLUTION);
    EXPECT_EQ(zorv_get_double_attr(m, "gap", &d), ZORV_INVALID_ATTR);
    double values[2];
    EXPECT_EQ(zorv_get_var_solution(m, 0, values), ZORV_NO_SOLUTION);
}

TEST_F(Constraints, SolutionValuesAndAttributes) {
    const int32_t x = var({2});
    const int32_t unused = var({3});
    ASSERT_EQ(zorv_set_objective(m, sum(x, ZORV_KIND_V)), 0);
    fakeSolution();
    ApiSolution& s = m->solution;
    (*s.slots)[0] = {1.0, 2.0};
    s.status = 1;
    s.iterations = 17;
    s.solveSeconds = 0.5;
    // The objective of the slot values is 1 + 2 = 3, the same as this figure. Recomputing
    // therefore shifts nothing, and the dual value reads back as the stored 2.5.
    s.objectiveValue = 3.0;
    s.dualObjectiveValue = 2.5;
    s.primalGap = 1e-6;
    s.dualGap = 2e-6;

    int32_t iv = 0;
    ASSERT_EQ(zorv_get_int_attr(m, "numiters", &iv), 0);
    EXPECT_EQ(iv, 17);
    ASSERT_EQ(zorv_get_int_attr(m, "Status", &iv), 0);
    EXPECT_EQ(iv, 1);
    const struct {
        const char* name;
        double value;
    } doubles[] = {{"dualobjval", 2.5}, {"solvertime", 0.5}, {"primalgap", 1e-6}, {"dualgap", 2e-6},
                   {"objval", 3.0},     {"primalobjval", 3.0}};
    for (const auto& c : doubles) {
        double v = -1;
        ASSERT_EQ(zorv_get_double_attr(m, c.name, &v), 0) << c.name;
        EXPECT_EQ(v, c.value) << c.name;
    }

    double values[3] = {0, 0, 0};
    ASSERT_EQ(zorv_get_var_solution(m, x, values), 0);
    EXPECT_EQ(values[0], 1.0);
    EXPECT_EQ(values[1], 2.0);
    // Neither the objective nor a constraint uses this variable, so the solution holds no values
    // for it.
    EXPECT_EQ(zorv_get_var_solution(m, unused, values), ZORV_NO_SOLUTION);
    // An index with no variable behind it gives the same code here, not ZORV_VAR_NOT_FOUND.
    EXPECT_EQ(zorv_get_var_solution(m, 5, values), ZORV_NO_SOLUTION);
    const int32_t later = var({2});
    EXPECT_EQ(zorv_get_var_solution(m, later, values), ZORV_NO_SOLUTION);
}

TEST_F(Constraints, ObjectiveValueIsRecomputedFromTheSolution) {
    const int32_t x = var({2});
    ASSERT_EQ(zorv_set_objective(m, sum(x, ZORV_KIND_V)), 0);
    fakeSolution();
    (*m->solution.slots)[0] = {1.0, 2.0};
    double v = 0;
    // Near the solver's value or far from it, the objective of the values
    // read back is the answer; the dual objective moves with it.
    m->solution.objectiveValue = 3.01;
    ASSERT_EQ(zorv_get_double_attr(m, "objval", &v), 0);
    EXPECT_EQ(v, 3.0);
    m->solution.objectiveValue = 5.0;
    m->solution.dualObjectiveValue = 4.5;
    ASSERT_EQ(zorv_get_double_attr(m, "objval", &v), 0);
    EXPECT_EQ(v, 3.0);
    ASSERT_EQ(zorv_get_double_attr(m, "dualobjval", &v), 0);
    // The recomputed objective is 3.0 - 5.0 = -2.0 away from the solver's, and the dual moves by
    // the same amount: 4.5 - 2.0 = 2.5. The difference of 0.5 between the two is kept.
    EXPECT_EQ(v, 2.5);
    // A solver value that is not finite: the recomputed one.
    m->solution.objectiveValue = NAN;
    ASSERT_EQ(zorv_get_double_attr(m, "objval", &v), 0);
    EXPECT_EQ(v, 3.0);
    // Evaluating does not change the objective expression.
    int32_t obj = -1;
    ASSERT_EQ(zorv_get_objective(m, &obj), 0);
    int32_t kinds[1];
    ASSERT_EQ(zorv_get_expr(m, obj, nullptr, nullptr, nullptr, nullptr, nullptr, kinds, nullptr), 0);
    // The operand is still the variable; the solution's values were not written into the
    // expression in its place.
    EXPECT_EQ(kinds[0], ZORV_KIND_V);
}

TEST_F(Constraints, OneNormObjectiveKeepsTheRecomputedValue) {
    const int32_t x = var({2});
    int32_t norm = -1;
    ASSERT_EQ(zorv_add_unary_fun(m, 103, x, ZORV_KIND_V, &norm), 0);
    ASSERT_EQ(zorv_set_objective(m, norm), 0);
    fakeSolution();
    (*m->solution.slots)[0] = {1.0, -2.0};
    m->solution.objectiveValue = 5.0;
    double v = 0;
    ASSERT_EQ(zorv_get_double_attr(m, "objval", &v), 0);
    // |1| + |-2| = 3. A sum that kept the signs would give -1, and the solver's figure is set to
    // 5, so neither mistake could pass.
    EXPECT_DOUBLE_EQ(v, 3.0);
}

TEST_F(Constraints, ObjectiveOverAVariableWithoutDimensionsIsRecomputedFromTheSolution) {
    const int32_t x = var({});
    int32_t e = -1;
    ASSERT_EQ(zorv_add_expr_neg(m, x, ZORV_KIND_V, &e), 0);
    ASSERT_EQ(zorv_set_objective(m, e), 0);
    fakeSolution();
    (*m->solution.slots)[0] = {4.0};
    // This differs from the negated value -4.0 on purpose, so the test cannot pass by returning
    // the stored figure.
    m->solution.objectiveValue = -3.5;
    double v = 0;
    // The objective of the value read back, not the solver's figure.
    ASSERT_EQ(zorv_get_double_attr(m, "objval", &v), 0);
    EXPECT_EQ(v, -4.0);
}

}  // namespace
