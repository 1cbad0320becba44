// The auxiliary block that covers a list of variables.
#include "CAS/storage/AuxMemory.h"

#include <gtest/gtest.h>

namespace {

using kp::IndexRangeList;
using kp::Memory;
using kp::Var;

// The counter is global state, so each test sets it before building a block.
TEST(AuxMemory, SizeIsTheSumOfTheLogicalShapesAndTheNameIsOneAboveTheId) {
    const Memory x("x", 6), y("y", 4);
    Var a(x, 2, 3);
    a.view->transpose();  // 3 x 2 still holds 6 elements
    // The logical sizes are 2 * 3 = 6 for the transposed view, 4 for the range of y and 0 for the
    // default Var, which gives 10.
    const std::vector<Var> vars{a, Var(y, IndexRangeList{{0, 4}}, 4, 1), Var()};

    kp::valueIdCounter = 40;
    const Memory aux = kp::makeAuxMemory(vars);
    EXPECT_EQ(kp::valueIdCounter, 41);  // one id taken
    EXPECT_EQ(aux.size, 10);
    EXPECT_EQ(aux.baseName, "aux_x41");
    EXPECT_EQ(aux.name(), "aux_x41");
    EXPECT_EQ(aux.idPart(), 40u);
    EXPECT_EQ(aux.typeCode(), kp::kMultiVarCode);
    EXPECT_FALSE(aux.isCopy);
    EXPECT_TRUE(aux.isValid());
}

TEST(AuxMemory, OneElementGivesTheSingleElementCode) {
    const Memory x("x", 5);
    kp::valueIdCounter = 7;
    const Memory aux = kp::makeAuxMemory({Var(x, IndexRangeList{{2, 3}})});
    EXPECT_EQ(aux.size, 1);
    EXPECT_EQ(aux.typeCode(), kp::kSingleVarCode);
    EXPECT_EQ(aux.name(), "aux_x8");
    // The id 7 is scaled by 1024 and 5 is added, so the key is 7173.
    EXPECT_EQ(aux.key, 7u * 1024 + 5);
}

TEST(AuxMemory, EmptyListGivesAnEmptyBlock) {
    kp::valueIdCounter = 0;
    // An empty list still takes an id, as the name shows, and size 0 gets the same code as a
    // longer list.
    const Memory aux = kp::makeAuxMemory({});
    EXPECT_EQ(aux.size, 0);
    EXPECT_EQ(aux.name(), "aux_x1");
    EXPECT_EQ(aux.typeCode(), kp::kMultiVarCode);
}

}  // namespace
