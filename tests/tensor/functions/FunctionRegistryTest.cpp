/*
 * Checks the table of built-in functions and its checked entry points. One test compares the
 * shared registry, entry by entry, with a table of expected rows. Others follow the id chain, look
 * up unused ids and try to register an id that is already taken. Tests that add entries
 * successfully do so in a map of their own, because the shared registry lives for the whole test
 * run and the size checks expect exactly 40 entries.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Sdk/ApiTypes.h"
#include "tensor/FunctionRegistry.h"

namespace {

struct Row {
    int32_t id;
    const char* code;
    const char* name;
    int32_t degree;
    const char* signature;
};

// The complete table of built-ins, texts exactly as the binding shows them.
const Row kExpected[] = {
    {101, "ABS", "abs", 1, ""},
    {102, "EXP", "exp", 1, ""},
    {103, "NM1", "norm", 1, "x, ord:1"},
    {104, "NM2", "norm", 1, "x, ord:2"},
    {105, "NMF", "norm", 1, "x, ord:'fro'"},
    {106, "ENT", "entropy", 1, ""},
    {107, "LOG", "log", 1, ""},
    {109, "SQR", "square", 1, ""},
    {110, "SQT", "sqrt", 1, ""},
    {111, "SUM", "sum", 0, ""},
    {112, "DIA", "diag", 1, ""},
    {113, "LGD", "log_det", 1, ""},
    {114, "TRA", "trace", 1, ""},
    {116, "NMI", "norm", 1, "x, ord:inf"},
    {117, "NMD", "norm", 1, "x, ord=None"},
    {118, "MAX", "max", 1, ""},
    {119, "MIN", "min", 1, ""},
    {121, "NMN", "norm", 1, "x, ord:'nuc'"},
    {122, "SHG", "squared_hinge", 1, ""},
    {201, "MXM", "maximum", 1, "x, const b"},
    {202, "MIM", "minimum", 1, "x, const b"},
    {203, "POW", "power", 1, "x, const p"},
    {204, "LGT", "logistic", 1, "x, const b=1"},
    {205, "HUB", "huber", 1, "x, const delta=1"},
    {206, "DKL", "kl_div", 1, "p, q"},
    {207, "BTB", "bathtub", 1, "x, const delta=1"},
    {208, "SQB", "squared_bathtub", 1, "x, const delta=1"},
    {209, "VAP", "vapnik", 1, "x, const epsilon=0"},
    {210, "CVS", "conv2d", 0, "x, const k, mode='same'"},
    {211, "CVV", "conv2d", 0, "x, const k, mode:'valid'"},
    {212, "CVF", "conv2d", 0, "x, const k, mode:'full'"},
    {220, "CRS", "corr2d", 0, "x, const k, mode='same'"},
    {221, "CRV", "corr2d", 0, "x, const k, mode:'valid'"},
    {222, "CRF", "corr2d", 0, "x, const k, mode:'full'"},
    {223, "TV2", "tv2d", 1, "x, const p=1"},
    {301, "INR", "inrange", 1, "x, const lb, const ub"},
    {302, "TV1", "tv1d", 1, "x, const w = 1, const p = 1"},
    {303, "SCL", "scalene", 1, "x, const a=-1, const b=1"},
    {901, "HST", "hstack", 1, ""},
    {902, "VST", "vstack", 1, ""},
};

TEST(FunctionRegistry, HoldsExactlyTheFortyBuiltinsInIdOrder) {
    const FunctionRegistryMap& r = functionRegistry();
    // The table and the registry are walked in step below, so a difference in size has to stop the
    // test before the iterator can run past the end.
    ASSERT_EQ(r.size(), std::size(kExpected));
    auto it = r.begin();
    for (const Row& row : kExpected) {
        SCOPED_TRACE(row.id);
        // A wrong id stops the test, since from there on each row would be compared with the wrong
        // entry.
        ASSERT_EQ(it->first, row.id);
        const FunctionInfo& info = it->second;
        EXPECT_STREQ(info.code, row.code);
        // The code is exactly three characters, so index 3 must hold the terminator.
        EXPECT_EQ(info.code[3], '\0');
        EXPECT_STREQ(info.name, row.name);
        EXPECT_EQ(info.degreeIncrement, row.degree);
        EXPECT_STREQ(info.signature, row.signature);
        EXPECT_TRUE(static_cast<bool>(info.shape));
        EXPECT_TRUE(static_cast<bool>(info.eval));
        ++it;
    }
}

TEST(FunctionRegistry, WalkByNextIdVisitsEveryIdAndEnds) {
    // The value -1 serves both ends of the walk: passed in, it asks for the first id, and
    // returned, it says there is no further one.
    int32_t id = -1;
    id = nextFunctionId(id);
    EXPECT_EQ(id, 101);
    std::size_t visited = 0;
    int32_t last = -1;
    while (id != -1) {
        ASSERT_NE(findFunction(id), nullptr);
        // Strictly rising ids also guarantee that the loop ends.
        EXPECT_GT(id, last);
        last = id;
        ++visited;
        id = nextFunctionId(id);
    }
    EXPECT_EQ(visited, 40u);
    EXPECT_EQ(last, 902);
}

TEST(FunctionRegistry, UnusedIdsHaveNoEntry) {
    for (int32_t id : {108, 115, 120, 0, 100, 999, 10000, -1}) {
        EXPECT_EQ(findFunction(id), nullptr) << id;
    }
    // The starting id need not exist: 108 is unused, yet the walk goes on at 109.
    EXPECT_EQ(nextFunctionId(108), 109);
    EXPECT_EQ(nextFunctionId(902), -1);
}

TEST(FunctionRegistry, ArityClassIsTheHundredsDigit) {
    EXPECT_EQ(arityClass(223), 2);
    EXPECT_EQ(arityClass(901), 9);
    EXPECT_EQ(arityClass(101), 1);
    EXPECT_EQ(arityClass(303), 3);
}

TEST(FunctionRegistry, SecondRegistrationUnderAnIdKeepsTheFirst) {
    const FunctionInfo* before = findFunction(101);
    ASSERT_NE(before, nullptr);
    // The empty shape and eval functions would show up below if the refused call had overwritten
    // any part of the entry.
    EXPECT_FALSE(registerFunction(101, "XYZ", "other", 0, ShapeFn(), EvalFn(), "sig"));
    const FunctionInfo* after = findFunction(101);
    // The same address means that the entry was not replaced, so pointers obtained earlier stay
    // usable.
    EXPECT_EQ(after, before);
    EXPECT_STREQ(after->code, "ABS");
    EXPECT_STREQ(after->name, "abs");
    EXPECT_EQ(after->degreeIncrement, 1);
    EXPECT_TRUE(static_cast<bool>(after->shape));
    EXPECT_EQ(functionRegistry().size(), 40u);
}

TEST(FunctionRegistry, CodeIsCutToThreeCharactersAndUpperCased) {
    FunctionRegistryMap local;
    // A null signature is stored as an empty string, which is checked further down.
    EXPECT_TRUE(registerFunction(local, 150, "abs", "mine", 1, ShapeFn(), EvalFn(), nullptr));
    // Cutting and upper-casing work together here: the first three characters "lOn" become "LON".
    EXPECT_TRUE(registerFunction(local, 151, "lOnger", "mine", 0, ShapeFn(), EvalFn(), "x"));
    // A code shorter than three characters is kept at its length, without padding.
    EXPECT_TRUE(registerFunction(local, 152, "a", "short", 0, ShapeFn(), EvalFn(), "x"));
    EXPECT_FALSE(registerFunction(local, 150, "zzz", "again", 0, ShapeFn(), EvalFn(), "y"));
    EXPECT_STREQ(local.at(150).code, "ABS");
    EXPECT_STREQ(local.at(150).name, "mine");
    EXPECT_STREQ(local.at(150).signature, "");
    EXPECT_STREQ(local.at(151).code, "LON");
    EXPECT_STREQ(local.at(152).code, "A");
}

TEST(FunctionRegistry, CheckedEntryPointsRefuseUnknownIdsAndBadCounts) {
    TensorShape a(2, 3), b(3);
    // The output starts with a shape that no accepted call here produces, so a write by a refused
    // call would be noticed.
    TensorShape out(7);
    EXPECT_EQ(functionShape(108, {&a}, out), FUNC_NOT_FOUND);
    EXPECT_EQ(functionShape(5, {&a}, out), FUNC_NOT_FOUND);
    EXPECT_EQ(functionShape(101, {}, out), BAD_ARG_NUM);
    EXPECT_EQ(functionShape(101, {&a, &b}, out), BAD_ARG_NUM);
    // Ids in the 200s take two arguments and those in the 300s take three, so one too few is
    // refused in both cases.
    EXPECT_EQ(functionShape(201, {&a}, out), BAD_ARG_NUM);
    EXPECT_EQ(functionShape(301, {&a, &a}, out), BAD_ARG_NUM);
    EXPECT_EQ(functionShape(901, {}, out), BAD_ARG_NUM);
    // The stacking functions take a variable number of arguments but need at least two; three are
    // accepted below.
    EXPECT_EQ(functionShape(901, {&b}, out), BAD_ARG_NUM);
    // The count is right here, so the null pointer is reported as a bad type and not as a bad
    // number.
    EXPECT_EQ(functionShape(101, {nullptr}, out), BAD_ARG_TYPE);
    EXPECT_EQ(out, TensorShape(7));  // untouched by every refusal
    EXPECT_EQ(functionShape(101, {&a}, out), OKAY);
    EXPECT_EQ(out, a);
    // Three vectors of length 3 are joined end to end, which gives 3 + 3 + 3 = 9.
    EXPECT_EQ(functionShape(901, {&b, &b, &b}, out), OKAY);
    EXPECT_EQ(out, TensorShape(9));
}

}  // namespace
