// Construction, copies, names and text forms of the matrix and vector
// proximal functions.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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
#include "tests/Model/ProximalLib/MatrixProxTestSupport.h"

namespace {

using kp::ProximalFunction;
using kp::Var;
using mptest::matrixVar;

std::string printed(const ProximalFunction& f) {
    std::ostringstream os;
    f.print(os, nullptr);
    return os.str();
}

// One row per class and constructor form. The object comes from a function and not from a stored
// pointer, so that each test can choose its own variable and alter its object without touching
// other tests.
struct Case {
    std::function<std::shared_ptr<ProximalFunction>(Var)> make;
    std::string name;
    std::string printPrefix;  // followed by the variable's text
    std::string printSuffix;
    double weight;
};

std::vector<Case> cases() {
    using std::make_shared;
    // The norms print their axis last, -1 when none was given; Vapnik prints its axis but not its
    // eps. LogDet, NuclearNorm, Rank and the projections have no axis. ProjectionToSM takes no
    // weight and is expected to have 1, and its flag decides both name and text: true gives PSD,
    // false NSD.
    return {
        {[](Var x) { return make_shared<kp::FroNorm>(2.5, x); }, "FroNorm", "FroNorm(", ", -1)", 2.5},
        {[](Var x) { return make_shared<kp::L2Norm>(2.5, x); }, "L2Norm", "L2Norm(", ", -1)", 2.5},
        {[](Var x) { return make_shared<kp::Linf>(2.5, x); }, "Linf", "Linf(", ", -1)", 2.5},
        {[](Var x) { return make_shared<kp::Max>(2.5, x); }, "Max", "Max(", ", -1)", 2.5},
        {[](Var x) { return make_shared<kp::Max>(2.5, x, 1); }, "Max", "Max(", ", 1)", 2.5},
        {[](Var x) { return make_shared<kp::Min>(2.5, x, 0); }, "Min", "Min(", ", 0)", 2.5},
        {[](Var x) { return make_shared<kp::Vapnik>(2.5, x); }, "Vapnik", "Vapnik(", ", -1)", 2.5},
        {[](Var x) { return make_shared<kp::Vapnik>(2.5, x, 0.1, 2); }, "Vapnik", "Vapnik(", ", 2)", 2.5},
        {[](Var x) { return make_shared<kp::LogDet>(2.5, x); }, "LogDet", "-log( det(", ") )", 2.5},
        {[](Var x) { return make_shared<kp::NuclearNorm>(2.5, x); }, "NuclearNorm", "NuclearNorm(", ")", 2.5},
        {[](Var x) { return make_shared<kp::Rank>(2.5, x); }, "Rank", "Rank(", ")", 2.5},
        {[](Var x) { return make_shared<kp::ProjectionToSM>(true, x); }, "ProjectionToPD", "PSD(", ")", 1.0},
        {[](Var x) { return make_shared<kp::ProjectionToSM>(false, x); }, "ProjectionToND", "NSD(", ")", 1.0},
    };
}

TEST(MatrixProxConstruction, EveryClassHasItsNameTextFormWeightAndOneVariable) {
    for (const Case& c : cases()) {
        // The variable is square because the table includes LogDet and the semidefinite
        // projections, which are defined for square matrices only.
        const Var x = matrixVar(3, 3);
        const auto f = c.make(x);
        EXPECT_EQ(f->name(), c.name);
        EXPECT_EQ(printed(*f), c.printPrefix + x.toString() + c.printSuffix) << c.name;
        EXPECT_EQ(f->weight, c.weight) << c.name;
        // The count is asserted before front() is used, which would be undefined on an empty list.
        ASSERT_EQ(f->vars.size(), 1u) << c.name;
        EXPECT_TRUE(f->vars.front() == x) << c.name;
        EXPECT_EQ(f->meta.label, "");
        EXPECT_EQ(f->meta.param1, -1.0);
        EXPECT_TRUE(f->meta.entries.empty());
    }
}

TEST(MatrixProxConstruction, L1NormPrintsTheSumWithoutItsVariable) {
    kp::L1Norm f(3.0, matrixVar(2, 2));
    EXPECT_EQ(printed(f), "sum_{i,j}|X_{i,j}|");
    EXPECT_EQ(f.name(), "L1Norm");
    // The same object dumped instead of printed gets its weight in front.
    std::ostringstream os;
    f.dump(os, nullptr);
    EXPECT_EQ(os.str(), "3*sum_{i,j}|X_{i,j}|");
}

TEST(MatrixProxConstruction, ClonesAreIndependentCopiesOfTheSameClass) {
    for (const Case& c : cases()) {
        const auto f = c.make(matrixVar(2, 2));
        // The label differs from its empty default, so a clone that dropped the metadata would be
        // noticed.
        f->meta.label = "term";
        const auto copy = f->clone();
        // Dereferencing makes typeid report the class of the object itself, so a clone made as
        // some other class would fail here.
        EXPECT_EQ(typeid(*copy), typeid(*f)) << c.name;
        EXPECT_EQ(copy->name(), f->name());
        EXPECT_EQ(printed(*copy), printed(*f));
        EXPECT_EQ(copy->meta.label, "term");
        // The edits go to the copy and the checks below read the original, so shared state between
        // the two would show up. The new variable has the same shape but must not compare equal to
        // the old one.
        copy->weight = 7.0;
        copy->vars.front() = matrixVar(2, 2);
        EXPECT_EQ(f->weight, c.weight) << c.name;
        EXPECT_FALSE(copy->vars.front() == f->vars.front()) << c.name;
    }
}

TEST(MatrixProxConstruction, ParametersTakeTheirDefaultsAndCopiesCarryThem) {
    const Var x = matrixVar(2, 3);
    // The three constructor forms are full, without axis, and without eps and axis; the omitted
    // ones must come out as 1e-10 and -1.
    const kp::Vapnik plain(1.0, x), withEps(1.0, x, 0.5), full(1.0, x, 0.5, 1);
    EXPECT_EQ(plain.eps, 1e-10);
    EXPECT_EQ(plain.axis, -1);
    EXPECT_EQ(withEps.eps, 0.5);
    EXPECT_EQ(withEps.axis, -1);
    // The clone is made from the form with both values given, since defaults would look right even
    // if the copy had lost them. The cast is unchecked and relies on clone() keeping the class,
    // which the previous test covers.
    const auto copy = std::static_pointer_cast<kp::Vapnik>(full.clone());
    EXPECT_EQ(copy->eps, 0.5);
    EXPECT_EQ(copy->axis, 1);

    EXPECT_EQ(kp::Max(1.0, x).axis, -1);
    EXPECT_EQ(std::static_pointer_cast<kp::Min>(kp::Min(1.0, x, 1).clone())->axis, 1);
    EXPECT_EQ(kp::FroNorm(1.0, x).axis, -1);
    EXPECT_EQ(kp::L2Norm(1.0, x).axis, -1);
    EXPECT_EQ(kp::Linf(1.0, x).axis, -1);
    EXPECT_FALSE(std::static_pointer_cast<kp::ProjectionToSM>(kp::ProjectionToSM(false, x).clone())->psd);
}

TEST(MatrixProxConstruction, ConstructorsStoreAnyAxisAndTheFactoriesDoNotCheckIt) {
    const Var x = matrixVar(2, 2);
    // A 2 x 2 variable has no axis 7, yet the constructor keeps the number and handing out the
    // operators does not throw. The operators are not run here, so the test says nothing about
    // calling them.
    kp::Max f(1.0, x, 7);
    EXPECT_EQ(f.axis, 7);
    EXPECT_NO_THROW(f.valueOp());
    EXPECT_NO_THROW(f.proxOp());
}

TEST(MatrixProxConstruction, OperatorsKeepTheWeightTheyWereHandedOutWith) {
    kp::FroNorm f(2.0, matrixVar(2, 1));
    const kp::ValueOp value = f.valueOp();
    // The change must come between the two valueOp() calls. The Frobenius norm of (3, 4) is 5, so
    // the operator taken earlier still gives 2 * 5 = 10, while one taken now gives 5 * 5 = 25.
    f.weight = 5.0;
    const double x[2] = {3.0, 4.0};
    EXPECT_DOUBLE_EQ(value(x), 10.0);
    EXPECT_DOUBLE_EQ(f.valueOp()(x), 25.0);
}

}  // namespace
