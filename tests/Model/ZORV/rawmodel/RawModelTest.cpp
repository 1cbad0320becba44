// The raw model's construction, text form, additions with auxiliary
// variables for two-sided products, and the primitive variable index.
#include "Model/ZORV/rawmodel/RawModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "CAS/IdAble.h"
#include "CAS/ScalarValue.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "matrices/Dense.h"

namespace {

using kp::BasicPFun;
using kp::Constraint;
using kp::Linear;
using kp::LinTerm;
using kp::Memory;
using kp::RawModel;
using kp::Var;

std::string text(const kp::DumpAble& d) {
    std::ostringstream os;
    d.dump(os, nullptr);
    return os.str();
}

// Entry (i, j) sits at colMajor[i + j * r], the same layout sandwich reads, so {1, 2, 3, 4} as a 2
// by 2 block has the rows (1, 3) and (2, 4).
kp::ValuePtr dense(int r, int c, std::vector<double> colMajor) {
    return std::make_shared<trelm::DenseMat<double>>(r, c, std::move(colMajor));
}

// coef * L * X * R by plain loops; all column-major.
std::vector<double> sandwich(double coef, const std::vector<double>& L, int lr, int lc, const std::vector<double>& X,
                             int xc, const std::vector<double>& R, int rc) {
    // lx holds L * X (lr by xc) and out the final lr by rc result. Both must start at zero because
    // the loops only add to them. coef enters in the second product alone, so it is applied once.
    std::vector<double> lx(lr * xc, 0.0), out(lr * rc, 0.0);
    for (int i = 0; i < lr; ++i)
        for (int j = 0; j < xc; ++j)
            for (int k = 0; k < lc; ++k) lx[i + j * lr] += L[i + k * lr] * X[k + j * lc];
    for (int i = 0; i < lr; ++i)
        for (int j = 0; j < rc; ++j)
            for (int k = 0; k < xc; ++k) out[i + j * lr] += coef * lx[i + k * lr] * R[k + j * xc];
    return out;
}

// Collapses the violations of the single rows into one number: a form off by -1 in one row and
// exact in the other gives 1, as the auxiliary variable test below shows.
double totalViolation(const Constraint& c, const kp::ScalarValueMap& s, const kp::VectorValueMap& v) {
    double sum = 0.0;
    for (double e : c.violation(s, v)) sum += e;
    return sum;
}

TEST(RawModel, ADefaultModelIsEmptyMinimisesWithScaleOneAndIsKeptForTheReport) {
    const RawModel m;
    const kp::Model& base = m;
    // The empty text also means no "MIN:" header: the objective block appears only with a piece or
    // a non-zero constant.
    EXPECT_EQ(text(base), "");
    EXPECT_EQ(base.numVariables(), 0);
    EXPECT_EQ(base.numConstraints(), 0);
    EXPECT_EQ(base.objectiveOffset(), 0.0);
    EXPECT_EQ(base.objectiveScale(), 1.0);
    EXPECT_EQ(base.isMaximize(), 0);
    EXPECT_TRUE(base.keepForReport());
}

TEST(RawModel, TheTextFormWritesObjectiveConstantAndConstraintsInItsFixedLayout) {
    const Var x(Memory("x", 1));
    const auto piece = std::make_shared<BasicPFun>(kp::kAbsKind, x);
    const Constraint c(0.0, x, 4.0);
    // Taking the parts' own dumps ties this test to the model's headers and separators only; a
    // change in how a piece or a constraint prints does not break it.
    const std::string p = text(*piece), k = text(c);
    struct Case {
        const char* what;
        double constant;
        bool withPiece;
        int constraintCount;
        int sense;
        std::string expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The spelling of NaN is left to the stream, as libraries may write it differently.
    std::ostringstream nanText;
    nanText << nan;
    // In the objective the constant comes last, after the pieces and indented by one space, with a
    // comma and line break between entries. Constraints are separated the same way and closed by a
    // semicolon. A block with nothing in it is left out along with its header.
    const Case cases[] = {
        {"constant only", 5.0, false, 0, 0, "MIN:\nsum(\n 5\n);\n"},
        {"a NaN constant counts as non-zero", nan, false, 0, 0, "MIN:\nsum(\n " + nanText.str() + "\n);\n"},
        {"piece, constant and constraint", 2.5, true, 1, 0,
         "MIN:\nsum(\n" + p + ",\n 2.5\n);\nS.T.:\n" + k + ";\n"},
        {"maximising piece without constant", 0.0, true, 0, 1, "MAX:\nsum(\n" + p + "\n);\n"},
        {"constraints only", 0.0, false, 2, 0, "S.T.:\n" + k + ",\n" + k + ";\n"},
    };
    for (const Case& cs : cases) {
        RawModel m;
        m.constant = cs.constant;
        m.sense = cs.sense;
        if (cs.withPiece) m.addObjective(piece);
        // Within this loop k hides the string k; the expected texts were already built from the
        // string, so they are not affected.
        for (int k = 0; k < cs.constraintCount; ++k) m.addConstraint(c);
        EXPECT_EQ(text(m), cs.expected) << cs.what;
    }
}

TEST(RawModel, AnAuxiliaryVariableTakesItsKeyNameAndShapeFromTheIdAndTheForm) {
    RawModel m;
    const Var x(Memory("x", 2));
    Linear form(x);
    form.constant = 0.0;
    const Var y = m.addAuxVar(Linear(form), 3);
    EXPECT_EQ(y.memory().key, 3079u);
    EXPECT_EQ(y.memory().name(), "new_var3");
    EXPECT_EQ(y.rows(), 2);
    EXPECT_EQ(y.cols(), 1);
    ASSERT_EQ(m.constraints.size(), 1u);
    // form - y == 0: zero exactly where y equals x.
    const std::vector<double> xv{1.5, -2.0};
    const kp::VectorValueMap same{{x.memory(), xv}, {y.memory(), xv}};
    // Against x = (1.5, -2) the row differences are 0 and -1, so a total of 1 shows that the size
    // of a miss counts, not its sign.
    const kp::VectorValueMap off{{x.memory(), xv}, {y.memory(), {1.5, -1.0}}};
    EXPECT_EQ(totalViolation(m.constraints[0], {}, same), 0.0);
    EXPECT_DOUBLE_EQ(totalViolation(m.constraints[0], {}, off), 1.0);
    EXPECT_TRUE(m.constraints[0].isEquality());

    const Var neg = m.addAuxVar(Linear(x), -4);
    EXPECT_EQ(neg.memory().name(), "new_var-4");
}

TEST(RawModel, TwoSidedProductsBecomeAuxiliaryEqualitiesBeforeTheRewrittenConstraint) {
    const Memory xm("X", 4);
    const Var X(xm, 2, 2);
    const std::vector<double> L1{1, 2, 3, 4}, R1{1, -1}, L2{0.5, 0, -1, 2}, R2{2, 1};
    Linear form;
    form.addTerm(LinTerm(1.0, dense(2, 2, L1), kp::kTermMatrixProduct, X, kp::kTermMatrixProduct, dense(2, 1, R1)));
    form.addTerm(LinTerm(-3.0, dense(2, 2, L2), kp::kTermMatrixProduct, X, kp::kTermMatrixProduct, dense(2, 1, R2)));
    const Constraint original(-1.0, std::move(form), 2.0);
    ASSERT_EQ(original.form.terms.size(), 2u);
    const std::string before = text(original);

    RawModel m;
    EXPECT_TRUE(m.addConstraint(original));
    EXPECT_EQ(text(original), before);
    // One equality per two-sided term comes first, then the rewritten constraint, so index 2 is
    // the one that carries the original bounds.
    ASSERT_EQ(m.constraints.size(), 3u);
    std::vector<Var> aux;
    // The coefficients 1 and -3 have moved into the equalities, which leaves y * R with
    // coefficient 1 in both terms.
    for (const LinTerm& t : m.constraints[2].form.terms) {
        EXPECT_EQ(t.kind(), 2) << "y * R";
        EXPECT_EQ(t.coef, 1.0);
        aux.push_back(t.var);
    }
    ASSERT_EQ(aux.size(), 2u);
    for (const Var& y : aux) {
        // The model chooses the ids here, so the name is checked against the id part of the key
        // and not against a fixed number.
        EXPECT_EQ(y.memory().name(), "new_var" + std::to_string(y.memory().idPart()));
        EXPECT_EQ(y.memory().typeCode(), 7u);
    }
    EXPECT_NE(aux[0].memory(), aux[1].memory());

    // Same value: the auxiliary equalities hold exactly at y_k = coef_k *
    // L_k * X, and then sum_k y_k * R_k (with the operands the rewritten
    // terms carry) equals the original form, at random X.
    const std::vector<double>* rights[] = {&R1, &R2};
    for (int k = 0; k < 2; ++k) {
        const LinTerm& t = m.constraints[2].form.terms[k];
        ASSERT_NE(t.right, nullptr);
        EXPECT_EQ(t.left, nullptr);
        EXPECT_EQ(t.right, original.form.terms[k].right) << "the right operand is shared, not copied";
        EXPECT_EQ(t.right->at(0, 0), (*rights[k])[0]);
    }
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    const std::vector<double> identity{1, 0, 0, 1};
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<double> xv(4);
        for (double& e : xv) e = u(gen);
        // With the identity as right factor, sandwich returns coef * L * X, a 2 by 2 block; that
        // is the value y must take for its equality to hold.
        const std::vector<double> y1 = sandwich(1.0, L1, 2, 2, xv, 2, identity, 2);
        const std::vector<double> y2 = sandwich(-3.0, L2, 2, 2, xv, 2, identity, 2);
        const kp::VectorValueMap at{{xm, xv}, {aux[0].memory(), y1}, {aux[1].memory(), y2}};
        EXPECT_NEAR(totalViolation(m.constraints[0], {}, at), 0.0, 1e-12);
        EXPECT_NEAR(totalViolation(m.constraints[1], {}, at), 0.0, 1e-12);
        std::vector<double> r1(2), r2(2);
        for (int i = 0; i < 2; ++i) {
            // Reading the right factors back out of the rewritten terms tests what the model
            // really stores; in this comparison R1 and R2 serve only the direct side.
            r1[i] = m.constraints[2].form.terms[0].right->at(i, 0);
            r2[i] = m.constraints[2].form.terms[1].right->at(i, 0);
        }
        const std::vector<double> viaAux1 = sandwich(1.0, identity, 2, 2, y1, 2, r1, 1);
        const std::vector<double> viaAux2 = sandwich(1.0, identity, 2, 2, y2, 2, r2, 1);
        const std::vector<double> direct1 = sandwich(1.0, L1, 2, 2, xv, 2, R1, 1);
        const std::vector<double> direct2 = sandwich(-3.0, L2, 2, 2, xv, 2, R2, 1);
        for (int i = 0; i < 2; ++i) EXPECT_NEAR(viaAux1[i] + viaAux2[i], direct1[i] + direct2[i], 1e-12);
    }
    EXPECT_TRUE(m.constraints[2].lo == original.lo && m.constraints[2].hi == original.hi);
}

TEST(RawModel, AddingRefusesANullPieceAndAcceptsAnEmptyConstraintList) {
    RawModel m;
    EXPECT_FALSE(m.addObjective(nullptr));
    EXPECT_TRUE(m.pieces.empty());
    EXPECT_TRUE(m.addConstraints({}));
    const Var x(Memory("x", 1));
    EXPECT_TRUE(m.addConstraints({Constraint(0.0, x, 1.0), Constraint(-1.0, x, 0.0)}));
    EXPECT_EQ(m.numConstraints(), 2);
    BasicPFun f(kp::kSquareKind, x);
    EXPECT_TRUE(m.addBasicPFun(f));
    ASSERT_EQ(m.pieces.size(), 1u);
    // f is a local object, so the model must hold an object of its own; the equal text shows that
    // it has the same content.
    EXPECT_NE(m.pieces[0].get(), &f);
    EXPECT_EQ(text(*m.pieces[0]), text(f));
}

TEST(RawModel, TheVariableIndexAnswersMinusOneWithoutInsertingAndKeepsSetValues) {
    RawModel m;
    const Memory a("a", 3), b("b", 1);
    EXPECT_EQ(m.varIndex(Var(a)), -1);
    EXPECT_EQ(m.varIndex(Var()), -1);
    EXPECT_EQ(m.numVariables(), 0);
    m.setVarIndex(a, 1);
    // An index of -1 stored on purpose reads like a missing one, but it is an entry: that is why
    // the count at the end is 2.
    m.setVarIndex(b, -1);
    m.setVarIndex(a, 0);
    EXPECT_EQ(m.memoryIndex(a), 0);
    // The lookup goes by memory, so a Var on a with an extra argument still finds the index of a.
    EXPECT_EQ(m.varIndex(Var(a, {{1, 2}})), 0);
    EXPECT_EQ(m.memoryIndex(b), -1);
    EXPECT_EQ(m.numVariables(), 2);
}

TEST(RawModel, ACopySharesItsPiecesButOwnsItsListsAndConstraints) {
    RawModel m;
    const Var x(Memory("x", 1));
    m.addObjective(std::make_shared<BasicPFun>(kp::kAbsKind, x));
    m.addConstraint(Constraint(0.0, x, 1.0));
    m.setVarIndex(x.memory(), 1);
    m.constant = 3.0;

    RawModel copy(m);
    EXPECT_EQ(copy.pieces[0].get(), m.pieces[0].get());
    EXPECT_EQ(copy.constant, 3.0);
    EXPECT_EQ(copy.memoryIndex(x.memory()), 1);
    EXPECT_EQ(text(copy), text(m));

    // Replacing the pointer changes the copy's list only; changing the shared piece in place would
    // show in both models.
    copy.pieces[0] = copy.pieces[0]->clone();
    copy.constraints[0].form.terms.clear();
    copy.setVarIndex(x.memory(), 0);
    EXPECT_NE(copy.pieces[0].get(), m.pieces[0].get());
    EXPECT_EQ(m.constraints[0].form.terms.size(), 1u);
    EXPECT_EQ(m.memoryIndex(x.memory()), 1);
}

}  // namespace
