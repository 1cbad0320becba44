/*
 * Table-driven checks of the result shape that a function id derives from its argument shapes,
 * with no element values involved. A row gives the id, the argument dimensions, the expected code
 * and, for OKAY, the expected dimensions. The tests hand their rows to runCases, which looks the
 * id up in the registry, calls its shape rule and compares code and shape. A refused call must
 * also leave the caller's result shape as it was.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Sdk/ApiTypes.h"
#include "tensor/FunctionRegistry.h"

namespace {

using Dims = std::vector<int>;

TensorShape shapeOf(const Dims& d) { return TensorShape(static_cast<int>(d.size()), d.data()); }

struct ShapeCase {
    int32_t id;
    std::vector<Dims> args;
    int32_t code;
    Dims result;  // read when code is OKAY
};

std::string describe(const ShapeCase& c) {
    std::string s = "id " + std::to_string(c.id) + " of";
    for (const Dims& d : c.args) s += " " + shapeOf(d).toString();
    return s;
}

void runCases(const std::vector<ShapeCase>& cases) {
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(describe(c));
        std::vector<TensorShape> shapes;
        for (const Dims& d : c.args) shapes.push_back(shapeOf(d));
        // Pointers are taken in a second loop, once shapes is complete, because push_back may
        // reallocate and leave earlier pointers dangling.
        std::vector<const TensorShape*> ptrs;
        for (const TensorShape& s : shapes) ptrs.push_back(&s);
        const FunctionInfo* info = findFunction(c.id);
        // Fatal, since info is dereferenced below; it ends this table but not the test that called
        // runCases.
        ASSERT_NE(info, nullptr);
        // A shape that no row expects, so a rule that writes its result before refusing is
        // noticed.
        TensorShape out(42, 42);
        const int32_t code = info->shape(ptrs, out);
        EXPECT_EQ(code, c.code);
        if (c.code == OKAY) EXPECT_EQ(out, shapeOf(c.result)) << out.toString();
        else EXPECT_EQ(out, TensorShape(42, 42)) << "result changed on failure";
    }
}

// No dimensions but one element, unlike {0}, which has none, and {1}, which has a dimension. The
// rules tell them apart: 302 takes kScalar as its third argument and refuses {1}.
const Dims kScalar{};

TEST(ShapeRules, ElementwiseFunctions) {
    runCases({
        {101, {{2, 3}}, OKAY, {2, 3}},
        {110, {kScalar}, OKAY, kScalar},
        {122, {{0, 4}}, OKAY, {0, 4}},
        {201, {{3, 1}, {4}}, OKAY, {3, 4}},
        {205, {{2, 3}, kScalar}, OKAY, {2, 3}},
        {206, {{2, 3}, {3, 2}}, SHAPE_MISMATCHED, {}},
        {301, {{3}, {2, 1}, {1}}, OKAY, {2, 3}},
        {303, {{3}, {3}, {2}}, SHAPE_MISMATCHED, {}},
        {303, {{2}, kScalar, kScalar}, OKAY, {2}},
    });
}

// Ids 103, 105 and 121 drop the trailing matrix dimensions and keep the leading ones, so {5, 2, 2}
// gives {5}; 117 refuses stacks altogether.
TEST(ShapeRules, ReductionsAndNorms) {
    runCases({
        {111, {{2, 3, 4}}, OKAY, kScalar},
        {118, {kScalar}, OKAY, kScalar},
        {119, {{5}}, OKAY, kScalar},
        {103, {kScalar}, SHAPE_MISMATCHED, {}},
        {103, {{4}}, OKAY, kScalar},
        {103, {{2, 2}}, OKAY, kScalar},
        {103, {{5, 2, 2}}, OKAY, {5}},
        {116, {{6, 5, 2, 3}}, OKAY, {6, 5}},
        {104, {kScalar}, OKAY, kScalar},
        {104, {{3, 2, 2}}, OKAY, {3}},
        {105, {{4}}, SHAPE_MISMATCHED, {}},
        {105, {kScalar}, SHAPE_MISMATCHED, {}},
        {105, {{2, 3}}, OKAY, kScalar},
        {105, {{2, 2, 3}}, OKAY, {2}},
        {121, {kScalar}, SHAPE_MISMATCHED, {}},
        {121, {{3}}, OKAY, kScalar},
        {121, {{4, 2, 3}}, OKAY, {4}},
        {117, {{3}}, OKAY, kScalar},
        {117, {{3, 3}}, OKAY, kScalar},
        {117, {kScalar}, SHAPE_MISMATCHED, {}},
        {117, {{2, 2, 2}}, SHAPE_MISMATCHED, {}},
        {209, {{3}, kScalar}, OKAY, kScalar},
        {209, {{2, 3, 3}, {7, 7}}, OKAY, {2}},
        {209, {kScalar, kScalar}, SHAPE_MISMATCHED, {}},
    });
}

// Id 112 works both ways: a vector, or a matrix with one row or column, becomes a square matrix,
// while other matrices give min(rows, columns) elements. {1, 1} counts as a matrix and gives {1}.
// Stacks must hold square matrices.
TEST(ShapeRules, DiagonalTraceLogDet) {
    runCases({
        {112, {kScalar}, SHAPE_MISMATCHED, {}},
        {112, {{3}}, OKAY, {3, 3}},
        {112, {{1, 1}}, OKAY, {1}},
        {112, {{1, 3}}, OKAY, {3, 3}},
        {112, {{4, 1}}, OKAY, {4, 4}},
        {112, {{2, 3}}, OKAY, {2}},
        {112, {{2, 3, 3}}, OKAY, {2, 3}},
        {112, {{2, 3, 4}}, SHAPE_MISMATCHED, {}},
        {114, {kScalar}, OKAY, kScalar},
        {114, {{4}}, OKAY, kScalar},
        {114, {{2, 3}}, OKAY, kScalar},
        {114, {{2, 2, 2}}, OKAY, {2}},
        {113, {{3}}, SHAPE_MISMATCHED, {}},
        {113, {{2, 3}}, SHAPE_MISMATCHED, {}},
        {113, {{3, 3}}, OKAY, kScalar},
        {113, {{4, 2, 2}}, OKAY, {4}},
        {113, {{4, 2, 3}}, SHAPE_MISMATCHED, {}},
    });
}

// Id 901 joins vectors end to end, a scalar counting as one element (2 + 3 + 1 = 6), and adds up
// dimension 1 of larger arguments. Id 902 treats a vector as one row, so {2, 3} with {3} gives {3,
// 3}.
TEST(ShapeRules, Stacking) {
    runCases({
        {901, {{2}}, BAD_ARG_NUM, {}},
        {902, {{2}}, BAD_ARG_NUM, {}},
        {901, {{2, 2}, {2, 1}}, OKAY, {2, 3}},
        {901, {kScalar, {2}}, OKAY, {3}},
        {901, {{2}, {3}, kScalar}, OKAY, {6}},
        {901, {{2}, {2, 2}}, SHAPE_MISMATCHED, {}},
        {901, {{2, 2}, kScalar}, SHAPE_MISMATCHED, {}},
        {901, {{2, 2}, {3, 2}}, SHAPE_MISMATCHED, {}},
        {901, {{2, 1, 4}, {2, 3, 4}}, OKAY, {2, 4, 4}},
        {902, {{2}, {2}}, OKAY, {2, 2}},
        {902, {kScalar, kScalar, {1}}, OKAY, {3, 1}},
        {902, {{2, 3}, {3}}, OKAY, {3, 3}},
        {902, {{2}, {3}}, SHAPE_MISMATCHED, {}},
        {902, {{2, 2}, {2, 2, 2}}, SHAPE_MISMATCHED, {}},
        {902, {{1, 2, 3}, {4, 2, 3}}, OKAY, {5, 2, 3}},
    });
}

TEST(ShapeRules, ConvolutionAndCorrelation) {
    // Both id groups follow the same size rules. Full gives m + k - 1 per dimension, but 0 when
    // both are 0. Valid gives the larger minus the smaller plus 1, and either argument may be the
    // larger one, though in both dimensions: {2, 5} with {3, 3} is refused.
    for (int32_t base : {210, 220}) {
        const int32_t same = base, valid = base + 1, full = base + 2;
        runCases({
            {full, {{2, 2}, {1, 2}}, OKAY, {2, 3}},
            {full, {{5, 5}, {3, 3}}, OKAY, {7, 7}},
            {full, {{5}, {3, 3}}, SHAPE_MISMATCHED, {}},
            {full, {{0, 0}, {0, 0}}, OKAY, {0, 0}},
            {full, {{0, 3}, {2, 2}}, OKAY, {1, 4}},
            {same, {{1, 3}, {1, 3}}, OKAY, {1, 3}},
            {same, {{4, 4}, {9, 9}}, OKAY, {4, 4}},
            {same, {{4, 4}, {9, 9, 1}}, SHAPE_MISMATCHED, {}},
            {valid, {{5, 5}, {3, 3}}, OKAY, {3, 3}},
            {valid, {{2, 5}, {3, 3}}, SHAPE_MISMATCHED, {}},
            {valid, {{2, 2}, {3, 3}}, OKAY, {2, 2}},
            {valid, {{3, 3}, {3, 3}}, OKAY, {1, 1}},
            {valid, {{3, 5}, {3, 1}}, OKAY, {1, 5}},
        });
    }
}

// In 302 a vector of 3 has 2 differences, so the weight may hold 2 elements or one, but not 3.
TEST(ShapeRules, TotalVariation) {
    runCases({
        {223, {{2, 2}, kScalar}, OKAY, kScalar},
        {223, {{1, 5}, {3, 3}}, OKAY, kScalar},
        {223, {{4}, kScalar}, SHAPE_MISMATCHED, {}},
        {302, {{3}, kScalar, kScalar}, OKAY, kScalar},
        {302, {{3}, {2}, kScalar}, OKAY, kScalar},
        {302, {{3}, {1}, kScalar}, OKAY, kScalar},
        {302, {{3}, {3}, kScalar}, SHAPE_MISMATCHED, {}},
        {302, {{3}, kScalar, {1}}, SHAPE_MISMATCHED, {}},
        {302, {{2, 2}, kScalar, kScalar}, SHAPE_MISMATCHED, {}},
    });
}

}  // namespace
