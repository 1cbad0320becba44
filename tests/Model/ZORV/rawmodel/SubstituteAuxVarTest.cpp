// Giving a function argument its own variable: a form that is exactly one
// variable stays, any other becomes 1 * new_var<k> tied to the old form by
// an equality of the raw model.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CAS/Linear.h"
#include "CAS/linear/LinTerm.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "Model/ZORV/rawmodel/SubstituteAuxVar.h"
#include "matrices/Dense.h"

namespace {

using kp::Linear;
using kp::LinTerm;
using kp::Memory;
using kp::Var;

kp::ValuePtr dense(int r, int c, std::vector<double> colMajor) {
    return std::make_shared<trelm::DenseMat<double>>(r, c, std::move(colMajor));
}

Linear formOf(std::vector<LinTerm> terms, double constant = 0.0) {
    Linear f(std::move(terms));
    f.constant = constant;
    return f;
}

// The constraint's violation with the auxiliary variable at `value` (a
// one-element block goes by its single number).
double violationWith(const kp::Constraint& c, kp::VectorValueMap at, const Var& aux, std::vector<double> value) {
    // at is a copy, so adding the auxiliary value leaves the caller's map unchanged. With w = (3,
    // -1) and R = (2, 5) the value is 3 * 2 - 1 * 5 = 1, one number, and goes into the scalar map;
    // a two-element value goes into at.
    kp::ScalarValueMap scalars;
    if (value.size() == 1) scalars[aux.memory()] = value[0];
    else at[aux.memory()] = std::move(value);
    double sum = 0.0;
    for (double e : c.violation(scalars, at)) sum += e;
    return sum;
}

struct Vars {
    Var x{Memory("x", 2)};          // 2 x 1
    Var y{Memory("y", 2)};          // 2 x 1
    Var w{Memory("w", 2), 1, 2};    // 1 x 2
    // Declared last because members are initialised in declaration order and this map reads the
    // memories of x, y and w.
    kp::VectorValueMap at{{x.memory(), {1.5, -2.0}}, {y.memory(), {0.25, 4.0}}, {w.memory(), {3.0, -1.0}}};
};

TEST(SubstituteAuxVar, OnlyAFormOfOneVariableWithCoefficientOneIsLeftAlone) {
    const Vars v;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Linear form;
        bool substituted;
    };
    const Case cases[] = {
        {"x", Linear(v.x), false},
        {"2 x", formOf({LinTerm(2.0, v.x)}), true},
        {"x + 1", formOf({LinTerm(v.x)}, 1.0), true},
        {"x + y", formOf({LinTerm(v.x), LinTerm(v.y)}), true},
        {"x with a NaN constant", formOf({LinTerm(v.x)}, nan), true},
        // L(0,0) = 1 must not pass for a unit coefficient.
        {"L x", formOf({LinTerm(1.0, dense(2, 2, {1, 0, 0, 3}), v.x)}), true},
        {"w R", formOf({LinTerm(1.0, nullptr, kp::kTermMatrixProduct, v.w, kp::kTermMatrixProduct,
                                dense(2, 1, {2, 5}))}),
         true},
    };
    for (const Case& c : cases) {
        kp::RawModel model;
        // A substitution uses 7 in the name and leaves 8 behind, so one counter can run through
        // several calls.
        int counter = 7;
        // The substitution rewrites its argument in place; c.form stays as the old form to compare
        // with.
        Linear form = c.form;
        kp::SubstituteAuxVar substitute(model, counter);
        substitute(form);
        if (!c.substituted) {
            EXPECT_EQ(counter, 7) << c.name;
            EXPECT_TRUE(form.equals(c.form)) << c.name;
            EXPECT_TRUE(model.constraints.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(counter, 8) << c.name;
        ASSERT_EQ(form.terms.size(), 1u) << c.name;
        EXPECT_TRUE(kp::isUnitBareVariable(form)) << c.name;
        const Var aux = form.terms[0].var;
        EXPECT_EQ(aux.memory().name(), "new_var7") << c.name;
        // The new variable has the shape of the form, not of the variable inside it: w R is 1 by 1
        // while w is 1 by 2.
        EXPECT_EQ(aux.rows(), c.form.rows()) << c.name;
        EXPECT_EQ(aux.cols(), c.form.cols()) << c.name;
        ASSERT_EQ(model.constraints.size(), 1u) << c.name;

        // The equality holds exactly where the new variable takes the old
        // form's value.
        if (std::isnan(c.form.constant)) continue;
        // For 2 x this is (3, -4) at x = (1.5, -2). The case with a NaN constant has already been
        // skipped, since its value would be NaN and no distance could be measured.
        std::vector<double> value = c.form.evaluate({}, v.at);
        EXPECT_NEAR(violationWith(model.constraints[0], v.at, aux, value), 0.0, 1e-12) << c.name;
        // Moving one element by 0.5 must show as that same amount, which also fixes the scale of
        // the equality: the auxiliary variable enters with a coefficient of size 1.
        value[0] += 0.5;
        EXPECT_NEAR(violationWith(model.constraints[0], v.at, aux, value), 0.5, 1e-12) << c.name;
    }
}

TEST(SubstituteAuxVar, SubstitutionsOfOneCallAreNumberedOneAfterAnother) {
    const Vars v;
    kp::RawModel model;
    int counter = 3;
    Linear first = formOf({LinTerm(-1.0, v.x)});
    Linear second = formOf({LinTerm(v.y)}, 2.0);
    Linear third(v.x);
    kp::substituteAuxVar(first, model, counter);
    // third is already a lone variable and sits between the two real substitutions, so it must use
    // up no number: the counter goes 3, 4, 4, 5.
    kp::substituteAuxVar(third, model, counter);
    kp::substituteAuxVar(second, model, counter);
    EXPECT_EQ(counter, 5);
    EXPECT_EQ(first.terms[0].var.memory().name(), "new_var3");
    EXPECT_EQ(second.terms[0].var.memory().name(), "new_var4");
    EXPECT_EQ(third.terms[0].var.memory().name(), "x");
    EXPECT_EQ(model.constraints.size(), 2u);
}

}  // namespace
