// The bounded element-wise Newton iteration: its stop rules, the clipping
// to the box and the guarded division.
#include "Model/ZORV/ProximalLib/scalar/BoundedNewton.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using kp::NewtonVector;

// The same lambda serves as g and as h, so a count of zero shows that neither map is called when
// the iteration limit is 0. The start comes back unchanged.
TEST(BoundedNewton, NoIterationsReturnTheStartWithoutCallingTheMaps) {
    int calls = 0;
    const kp::NewtonMap g = [&](const NewtonVector& z) {
        ++calls;
        return z;
    };
    EXPECT_EQ(kp::boundedNewtonSolve(g, g, {1.5, 2.5}, -10.0, 10.0, 0), (NewtonVector{1.5, 2.5}));
    EXPECT_EQ(calls, 0);
}

// At z = 2 the residual is 4 - 4 = 0, so the step is 0 / 4 = 0 and the iterate does not move. The
// solver must then stop although 50 iterations are allowed. Only g counts its calls, since h is a
// separate lambda here.
TEST(BoundedNewton, AStartThatSolvesTheEquationStopsAfterOneStep) {
    int calls = 0;
    const kp::NewtonMap g = [&](const NewtonVector& z) {
        ++calls;
        return NewtonVector{z[0] * z[0] - 4.0};
    };
    const kp::NewtonMap h = [](const NewtonVector& z) { return NewtonVector{2.0 * z[0]}; };
    EXPECT_EQ(kp::boundedNewtonSolve(g, h, {2.0}, 0.0, 10.0, 50)[0], 2.0);
    EXPECT_EQ(calls, 1);
}

// The first element goes 1, then 1 + 1/2 = 1.5, then 1.5 - 0.25/3 = 1.4167, and on to the root of
// 2. The second steps from 1 to 50, outside the box, and is clipped to exactly 10; further steps
// aim at 50 again and end on the same bound.
TEST(BoundedNewton, ConvergesQuadraticallyAndEndsOnTheBoxWhenTheRootIsOutside) {
    const kp::NewtonMap g = [](const NewtonVector& z) { return NewtonVector{z[0] * z[0] - 2.0, z[1] - 50.0}; };
    const kp::NewtonMap h = [](const NewtonVector& z) { return NewtonVector{2.0 * z[0], 1.0}; };
    const NewtonVector z = kp::boundedNewtonScalar({1.0, 1.0}, g, h, 0.0, 10.0, 100);
    EXPECT_NEAR(z[0], std::sqrt(2.0), 1e-14);
    EXPECT_EQ(z[1], 10.0);
}

TEST(BoundedNewton, AZeroDerivativeTakesTheGuardedStepAndIsClipped) {
    const kp::NewtonMap g = [](const NewtonVector&) { return NewtonVector{1.0}; };
    const kp::NewtonMap h = [](const NewtonVector&) { return NewtonVector{0.0}; };
    // 1 - 1 / 1e-10 falls far below the lower bound.
    EXPECT_EQ(kp::boundedNewtonSolve(g, h, {1.0}, NewtonVector{-3.0}, NewtonVector{3.0}, 1)[0], -3.0);
}

// An empty start does not bypass the maps, so g and h have to accept a vector without elements.
// With no element left to move, the first step already counts as converged.
TEST(BoundedNewton, AnEmptyVectorConvergesAtOnce) {
    int calls = 0;
    const kp::NewtonMap g = [&](const NewtonVector& z) {
        ++calls;
        return z;
    };
    EXPECT_TRUE(kp::boundedNewtonSolve(g, g, {}, 0.0, 1.0, 10).empty());
    EXPECT_EQ(calls, 2);  // one step: g and h once each
}

}  // namespace
