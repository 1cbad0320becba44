// The checks of a constant for NaN and infinite elements read a sparse
// constant's stored entries only, and must say what a walk over every
// element constantValues lays out says.
#include "CAS/AST/reading/ConstantEntries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "CAS/AST/ENode.h"
#include "tests/CAS/AST/NodeTreeFixture.h"

namespace {

using ast_test::NodeTree;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

class ConstantElementChecks : public NodeTree {};

bool anyOf(const kp::ENode* n, const std::function<bool(double)>& test) {
    const std::vector<double> v = n->constantValues();
    return std::any_of(v.begin(), v.end(), test);
}

TEST_F(ConstantElementChecks, AgreeWithEveryElementOfTheConstant) {
    struct Case {
        const char* name;
        std::function<kp::ENode*(NodeTree&)> make;
    };
    const Case cases[] = {
        {"sparse, an infinity stored", [](NodeTree& t) { return t.sparse({4, 5}, {3, 17}, {1.0, -kInf}); }},
        {"sparse, a NaN stored", [](NodeTree& t) { return t.sparse({4, 5}, {2, 9}, {kNaN, 2.0}); }},
        {"sparse, finite entries only", [](NodeTree& t) { return t.sparse({4, 5}, {0, 19}, {1.0, 2.0}); }},
        {"sparse, entries out of order", [](NodeTree& t) { return t.sparse({3, 3}, {8, 1, 5}, {1.0, kNaN, kInf}); }},
        {"dense with an infinity", [](NodeTree& t) { return t.dense({1.0, kInf, 3.0, 4.0}, {2, 2}); }},
        {"dense with a NaN", [](NodeTree& t) { return t.dense({1.0, 2.0, kNaN}, {3}); }},
        {"dense, finite", [](NodeTree& t) { return t.dense({1.0, 2.0, 3.0}, {3}); }},
        {"scalar infinity", [](NodeTree& t) { return t.num(-kInf); }},
        {"scalar NaN", [](NodeTree& t) { return t.num(kNaN); }},
        {"scalar", [](NodeTree& t) { return t.num(2.5); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const kp::ENode* n = c.make(*this);
        EXPECT_EQ(kp::constantHasInfinity(n), anyOf(n, [](double x) { return std::isinf(x); }));
        EXPECT_EQ(kp::constantHasNaN(n), anyOf(n, [](double x) { return std::isnan(x); }));
    }
}

// A sparse constant far larger than its entries (10^12 elements) is judged
// without laying it out; laying it out could not even be attempted.
TEST_F(ConstantElementChecks, ReadALargeSparseConstantByItsEntries) {
    const kp::ENode* withInf = sparse({1000000, 1000000}, {5, 999999999999}, {1.0, kInf});
    const kp::ENode* finite = sparse({1000000, 1000000}, {5, 999999999999}, {1.0, -3.0});
    EXPECT_TRUE(kp::constantHasInfinity(withInf));
    EXPECT_FALSE(kp::constantHasInfinity(finite));
    EXPECT_FALSE(kp::constantHasNaN(withInf));
}

}  // namespace
