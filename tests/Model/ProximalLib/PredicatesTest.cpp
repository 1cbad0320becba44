// The structural predicates on objective pieces, over every class they
// distinguish, and the two list predicates with pieces that use a variable
// whole, in part, or together with others.
#include "Model/ZORV/ProximalLib/Predicates.h"

#include <gtest/gtest.h>

#include <memory>

#include "CAS/ScalarValue.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/ProximalLib/QuadPFun.h"
#include "Model/ZORV/ProximalLib/indicators/HyperPlaneIndicator.h"
#include "Model/ZORV/ProximalLib/indicators/VarBoundIndicator.h"
#include "Model/ZORV/ProximalLib/matrix/LogDet.h"
#include "Model/ZORV/ProximalLib/matrix/ProjectionToSM.h"

namespace {

using kp::Memory;
using kp::ProximalFunction;
using kp::Var;

// The scale `a` is set after construction, and 0 is a meaningful value for it:
// AffineOrQuadraticPieces uses it to reduce the abs piece to a constant.
std::shared_ptr<kp::BasicPFun> basic(int kind, const Var& x, double a = 1.0) {
    auto f = std::make_shared<kp::BasicPFun>(kind, x);
    f->setScaleValue(a);
    return f;
}

// Q is one scalar however many elements `vars` hold, since these pieces are only classified here
// and their value is never computed.
std::shared_ptr<kp::QuadPFun> quad(std::vector<Var> vars) {
    return std::make_shared<kp::QuadPFun>(1.0, kp::makeCheckedScalarValue(1.0), std::move(vars));
}

TEST(Predicates, SinglePieceTestsDistinguishTheClasses) {
    const Var x(Memory("x", 1)), y(Memory("y", 1)), M(Memory("M", 4), 2, 2);
    const kp::LogDet logDet(1.0, M);
    const kp::ProjectionToSM psd(true, M), nsd(false, M);
    const kp::HyperPlaneIndicator plane(kp::makeCheckedScalarValue(0), {{1.0, x}, {1.0, y}},
                                        kp::makeCheckedScalarValue(1));
    const kp::VarBoundIndicator noBounds(x, std::vector<kp::ElementBound>{});
    // A single entry is enough to give the piece an implicit domain. The empty bound list above
    // must report none, although both objects have the same class.
    const kp::VarBoundIndicator lowerBound(x, {{0, 0.0, 1e30}});
    const auto absPiece = basic(kp::kAbsKind, x);
    // The flags stand in the same order as the checks in the loop below, so a new predicate needs
    // its column and its check at matching places. `f` does not own its piece; the objects above
    // must outlive the table.
    struct Case {
        const char* what;
        const ProximalFunction* f;
        bool batch, plane, affQuad, psdProj, nsdProj, forces, implicit;
    };
    // LogDet and the PSD projection both force a semidefinite matrix, but only the projection
    // counts as a PSD projection. The NSD projection has an implicit domain without forcing PSD.
    const Case cases[] = {
        {"abs, a = 1", absPiece.get(), true, false, false, false, false, false, false},
        {"LogDet", &logDet, false, false, false, false, false, true, true},
        {"PSD projection", &psd, false, false, false, true, false, true, true},
        {"NSD projection", &nsd, false, false, false, false, true, false, true},
        {"hyperplane", &plane, false, true, false, false, false, false, false},
        {"bounds without entries", &noBounds, true, false, false, false, false, false, false},
        {"bounds with a lower bound", &lowerBound, true, false, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kp::isBatchScalar(*c.f), c.batch) << c.what;
        EXPECT_EQ(kp::isHyperPlaneIndicator(*c.f), c.plane) << c.what;
        EXPECT_EQ(kp::isAffineOrQuadratic(*c.f), c.affQuad) << c.what;
        EXPECT_EQ(kp::isPSDProjection(*c.f), c.psdProj) << c.what;
        EXPECT_EQ(kp::isNSDProjection(*c.f), c.nsdProj) << c.what;
        EXPECT_EQ(kp::forcesPSD(*c.f), c.forces) << c.what;
        EXPECT_EQ(kp::hasImplicitDomain(*c.f), c.implicit) << c.what;
    }
}

TEST(Predicates, AffineOrQuadraticPieces) {
    const Var x(Memory("x", 2));
    EXPECT_TRUE(kp::isAffineOrQuadratic(*basic(kp::kAbsKind, x, 0.0)));
    EXPECT_FALSE(kp::isAffineOrQuadratic(*basic(kp::kAbsKind, x, 1.0)));
    EXPECT_TRUE(kp::isAffineOrQuadratic(*basic(kp::kSquareKind, x, 3.0)));
    EXPECT_TRUE(kp::isAffineOrQuadratic(*basic(kp::kIdentityKind, x, 3.0)));
    EXPECT_TRUE(kp::isAffineOrQuadratic(*quad({x})));
    // The same piece passes the quadratic test above, so being quadratic must not imply being
    // element-wise: a quadratic may couple elements.
    EXPECT_FALSE(kp::isBatchScalar(*quad({x})));
}

TEST(Predicates, IsQuadraticInLooksOnlyAtPiecesUsingTheWholeVariable) {
    const Memory mx("x", 5);
    const Var x(mx), y(Memory("y", 2));
    const kp::PieceList squareAndAbs{basic(kp::kSquareKind, x), basic(kp::kAbsKind, y)};
    EXPECT_TRUE(kp::isQuadraticIn(squareAndAbs, x));
    // The abs piece uses all of y and is not quadratic. In the check before, it did no harm
    // because it does not use x.
    EXPECT_FALSE(kp::isQuadraticIn(squareAndAbs, y));
    // abs on x[0:3] does not use x = x[0:5].
    const kp::PieceList partial{basic(kp::kAbsKind, Var(mx, kp::IndexRangeList{{0, 3}}))};
    EXPECT_TRUE(kp::isQuadraticIn(partial, x));
    // With no piece to object, the answer is true, as it is for onlySeparableIn below.
    EXPECT_TRUE(kp::isQuadraticIn({}, x));
}

TEST(Predicates, OnlySeparableInWantsElementWisePiecesOfTheVariableAlone) {
    const Var x(Memory("x", 2)), y(Memory("y", 2));
    // Using x alone is not enough: the quadratic is refused because it is not an element-wise
    // piece.
    EXPECT_FALSE(kp::onlySeparableIn({quad({x})}, x));
    EXPECT_FALSE(kp::onlySeparableIn({basic(kp::kAbsKind, x), quad({x, y})}, x));
    // The quadratic here is over y only, so it has no say about x. One over x and y together, as
    // in the line above, spoils the result even beside a separable piece.
    EXPECT_TRUE(kp::onlySeparableIn({basic(kp::kAbsKind, x), basic(kp::kExpKind, x), quad({y})}, x));
    EXPECT_TRUE(kp::onlySeparableIn({}, x));
}

}  // namespace
