// The final check's coefficient tables, read from the terms' matrices,
// give each constraint element the value, coefficient sum and term sum a
// plain evaluation of the form gives.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "CAS/Linear.h"
#include "CAS/linear/LinTerm.h"
#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/verdicts/RowCoefficients.h"
#include "matrices/Dense.h"

namespace {

// A (3 x 4, column-major) x + 2.5 s - w + 1, with x of 4, w of 3 and a
// one-element s that counts at every row.
struct Form {
    kp::Memory xm{"x", 4}, wm{"w", 3}, sm{"s", 1};
    std::vector<double> a = {1, 0, -2, 0.5, 3, 0, 0, -1, 4, 2, 0, -0.25};
    kp::Linear form;

    Form() {
        auto A = std::make_shared<trelm::DenseMat<double>>(3, 4, a);
        form.addTerm(kp::LinTerm(1.0, A, kp::Var(xm, 4, 1)));
        form.addVarTerm(-1.0, kp::Var(wm, 3, 1));
        form.addTerm(kp::LinTerm(2.5, kp::Var(sm)));
        form.constant = 1.0;
    }
};

TEST(RowCoefficients, EveryElementOfAFormAtAPointMatchesItsPlainEvaluation) {
    Form f;
    kp::KPSolution point;
    const std::vector<double> x = {1, -2, 0.5, 3}, w = {0.25, -1, 2};
    const double s = -3;
    point.vectorValues[f.xm] = x;
    point.vectorValues[f.wm] = w;
    point.scalarValues[f.sm] = s;
    const kp::RowCoefficients rc = kp::rowCoefficientsOf(f.form);
    ASSERT_EQ(rc.rows, 3);
    ASSERT_EQ(rc.cols, 1);
    const kp::FormAtPoint at = kp::formAtPoint(rc, point);
    const kp::FormAtPoint slope = kp::formAtPoint(rc, point, false);
    for (int i = 0; i < 3; ++i) {
        double value = 1.0 + 2.5 * s - w[i], coefficients = 2.5 + 1.0, terms = std::abs(2.5 * s) + std::abs(w[i]);
        for (int j = 0; j < 4; ++j) {
            const double aij = f.a[i + 3 * j];
            value += aij * x[j];
            coefficients += std::abs(aij);
            terms += std::abs(aij * x[j]);
        }
        EXPECT_NEAR(at.value[i], value, 1e-12) << "row " << i;
        EXPECT_NEAR(slope.value[i], value - 1.0, 1e-12) << "row " << i;
        EXPECT_NEAR(at.coefficients[i], coefficients, 1e-12) << "row " << i;
        EXPECT_NEAR(at.terms[i], terms, 1e-12) << "row " << i;
    }
}

TEST(RowCoefficients, APointWithoutOneOfTheFormsBlocksIsRefused) {
    Form f;
    kp::KPSolution point;
    point.vectorValues[f.xm] = {1, 2, 3, 4};
    point.scalarValues[f.sm] = 1.0;
    const kp::RowCoefficients rc = kp::rowCoefficientsOf(f.form);
    EXPECT_THROW(kp::formAtPoint(rc, point), std::out_of_range);
    point.vectorValues[f.wm] = {1, 2};  // one element short
    EXPECT_THROW(kp::formAtPoint(rc, point), std::out_of_range);
}

}  // namespace
