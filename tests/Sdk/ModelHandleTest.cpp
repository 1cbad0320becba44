// Model handle life cycle, the store's tables, copies and zorv_print.
#include <gtest/gtest.h>

#include <string>

#include "Sdk/ApiModel.h"
#include "Sdk/zorv.h"

namespace {

// Exercises the C handle API by building small models, setting fields of the ApiModel behind the
// handle directly and reading results back through the getters. Tests hold their handle in a
// ModelPtr, which destroys it at the end of the scope and converts to a plain pointer for the C
// calls. The first tests cover creation, copying and changes of sense or name. The later ones
// cover the marking of reachable entities and the text zorv_print sends to stderr.
struct ModelPtr {
    ApiModel* m = nullptr;
    ModelPtr() { EXPECT_EQ(zorv_create(&m, nullptr, nullptr, nullptr), 0); }
    explicit ModelPtr(ApiModel* model) : m(model) {}
    ~ModelPtr() { zorv_destroy(m); }
    operator ApiModel*() const { return m; }
};

TEST(ModelHandle, NewModelIsEmpty) {
    ModelPtr m;
    ASSERT_TRUE(m.m->store);
    for (int t = 0; t < kModelTableCount; ++t) EXPECT_EQ(m.m->store->rowCount(static_cast<ModelTable>(t)), 0);
    EXPECT_EQ(m.m->objective, -1);
    EXPECT_EQ(m.m->sense, 1);
    EXPECT_EQ(zorv_get_model_name(m), nullptr);
    EXPECT_FALSE(m.m->hasSolution());
    const char* names[] = {"shape", "slice", "entry", "sparse", "data", "dense", "param", "var", "operand", "expr"};
    // The array is indexed by the enum value, so it pins both the names and the order of
    // ModelTable. A new table needs its name here too, or the loop runs past the array.
    for (int t = 0; t < kModelTableCount; ++t) EXPECT_STREQ(m.m->store->table(static_cast<ModelTable>(t))->name(), names[t]);
}

TEST(ModelHandle, CreateChecksTheName) {
    ApiModel* m = nullptr;
    // A refused name still hands out a handle, so the caller has to destroy it even though the
    // call returned an error.
    EXPECT_EQ(zorv_create(&m, "bad name", nullptr, nullptr), ZORV_INVALID_NAME);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(zorv_get_model_name(m), nullptr);
    int32_t v;
    EXPECT_EQ(zorv_add_var(m, 0, nullptr, "x", 0, &v), 0) << "the handle stays usable";
    zorv_destroy(m);
    EXPECT_EQ(zorv_create(&m, "", nullptr, "log.txt"), 0);
    // An empty name is stored as an empty string, distinct from the null that an unnamed model
    // returns.
    EXPECT_STREQ(zorv_get_model_name(m), "");
    EXPECT_EQ(*m->logPath, "log.txt");
    zorv_destroy(m);
    zorv_destroy(nullptr);
    EXPECT_EQ(zorv_create(nullptr, "a", nullptr, nullptr), ZORV_INTERNAL_ERROR);
    // A model file that does not open: the code, and still a handle,
    // without the name and log path given.
    m = nullptr;
    EXPECT_EQ(zorv_create(&m, "named", "/nonexistent/dir/model.txt", "log.txt"), ZORV_IO_ERROR);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(zorv_get_model_name(m), nullptr);
    EXPECT_FALSE(m->logPath.has_value());
    zorv_destroy(m);
}

TEST(ModelHandle, CopyIsIndependentAndKeepsNames) {
    ModelPtr src;
    int dims[] = {3};
    int32_t x, p, d;
    ASSERT_EQ(zorv_add_var(src, 1, dims, "x", 0, &x), 0);
    ASSERT_EQ(zorv_add_param(src, 1, dims, "p", 0, &p), 0);
    double vals[] = {1, 2, 3};
    ASSERT_EQ(zorv_add_dense(src, 1, dims, vals, &d), 0);
    src.m->objective = 0;
    src.m->sense = -1;
    src.m->name = "demo";
    // An empty solution and a slot list are planted without solving, to give the copy something it
    // must leave behind; the checks below expect both gone from it.
    src.m->solution.slots.emplace();
    src.m->varSlot = {0};
    src.m->intOptionValues = {4, 5};
    src.m->constraints.push_back({0, ZORV_KIND_V, 0, ZORV_KIND_D, ZORV_LE});
    ModelPtr copy(zorv_copy(src));
    ASSERT_NE(copy.m, nullptr);
    EXPECT_FALSE(copy.m->hasSolution());
    EXPECT_TRUE(copy.m->varSlot.empty());
    EXPECT_EQ(copy.m->objective, 0);
    EXPECT_EQ(copy.m->sense, -1);
    EXPECT_STREQ(zorv_get_model_name(copy), "demo");
    EXPECT_EQ(copy.m->intOptionValues, (std::vector<int32_t>{4, 5}));
    EXPECT_EQ(copy.m->constraints.size(), 1u);
    int32_t idx;
    EXPECT_EQ(zorv_get_var_by_name(copy, "x", &idx), 0);
    EXPECT_EQ(idx, 0);
    EXPECT_EQ(zorv_get_param_by_name(copy, "p", &idx), 0);
    EXPECT_EQ(idx, 0);
    // Name checks run against the copy's own indexes.
    EXPECT_EQ(zorv_add_var(copy, 1, dims, "x", 0, &idx), ZORV_NAME_DUPLICATED);
    EXPECT_EQ(zorv_add_var(copy, 1, dims, "y", 0, &idx), 0);
    // A name that is not found is no error: the call returns 0 and sets the index to -1. Here that
    // also shows that adding "y" to the copy did not reach the source.
    EXPECT_EQ(zorv_get_var_by_name(src, "y", &idx), 0);
    EXPECT_EQ(idx, -1);
    // The copy's pool shares with values stored before the copy; finding
    // them only reads, so the copy still shares the source's data rows.
    const int32_t dataRows = copy.m->store->rowCount(TABLE_DATA);
    EXPECT_TRUE(copy.m->store->table(TABLE_DATA)->sharesRows());
    ASSERT_EQ(zorv_add_dense(copy, 1, dims, vals, &d), 0);
    EXPECT_EQ(copy.m->store->rowCount(TABLE_DATA), dataRows);
    EXPECT_TRUE(copy.m->store->table(TABLE_DATA)->sharesRows());
    double read[3];
    EXPECT_EQ(zorv_get_dense(copy, d, nullptr, nullptr, read), 0);
    EXPECT_TRUE(copy.m->store->table(TABLE_DATA)->sharesRows());
    // Destroying the source leaves the copy intact.
    zorv_destroy(src.m);
    // Cleared so that the destructor of src does not destroy the same handle twice; zorv_destroy
    // accepts null.
    src.m = nullptr;
    const char* name;
    EXPECT_EQ(zorv_get_var(copy, 1, nullptr, nullptr, &name, nullptr), 0);
    EXPECT_STREQ(name, "y");
    double back[3];
    // Constant 1 is the one added to the copy. Its values sit in data rows first stored by the
    // source, so reading 3.0 back shows those rows outlive the source.
    EXPECT_EQ(zorv_get_dense(copy, 1, nullptr, nullptr, back), 0);
    EXPECT_EQ(back[2], 3.0);
    EXPECT_EQ(zorv_copy(nullptr), nullptr);
}

TEST(ModelHandle, SenseAndNameFromFile) {
    ModelPtr m;
    m.m->solution.slots.emplace();
    // The file's flag is 1 for minimise and 0 for maximise, while the model stores 1 and -1. A new
    // model already has sense 1, so this call changes nothing.
    setSenseFromFile(m, 1);
    EXPECT_TRUE(m.m->hasSolution()) << "same sense keeps the solution";
    setSenseFromFile(m, 0);
    EXPECT_FALSE(m.m->hasSolution());
    EXPECT_EQ(m.m->sense, -1);
    EXPECT_FALSE(isMinimise(m));
    EXPECT_EQ(setNameFromFile(m, "demo"), OKAY);
    EXPECT_STREQ(zorv_get_model_name(m), "demo");
    // A tab makes the name invalid, and the refusal also clears the earlier name "demo" instead of
    // keeping it.
    EXPECT_EQ(setNameFromFile(m, "a\tb"), INVALID_NAME);
    EXPECT_EQ(zorv_get_model_name(m), nullptr);
    clearSolution(m);
    // The second call runs on a model with no solution left, so clearing has to be repeatable.
    clearSolution(m);
    EXPECT_TRUE(m.m->varSlot.empty());
}

TEST(ModelHandle, MarkReachableFollowsObjectiveAndConstraints) {
    ModelPtr m;
    int dims[] = {2};
    int32_t v[6], e0, e1, e2;
    for (int i = 0; i < 6; ++i) ASSERT_EQ(zorv_add_var(m, 1, dims, nullptr, 0, &v[i]), 0);
    ASSERT_EQ(zorv_add_expr_add(m, 2, ZORV_KIND_V, 0, ZORV_KIND_V, &e0), 0);
    ASSERT_EQ(zorv_add_expr_neg(m, 3, ZORV_KIND_V, &e1), 0);  // not reached
    ASSERT_EQ(zorv_add_expr_mul(m, e0, ZORV_KIND_E, e0, ZORV_KIND_E, &e2), 0);
    m.m->objective = e2;
    m.m->constraints.push_back({5, ZORV_KIND_V, 0, ZORV_KIND_V, ZORV_LE});
    auto vars = markReachable(m, KIND_V);
    // Marks are indexed by variable: 2 and 0 come from e0 through the objective, 5 and again 0
    // from the constraint. Variable 3 is used in e1 alone, which nothing reaches, so it stays 0.
    EXPECT_EQ(vars, (std::vector<uint8_t>{1, 0, 1, 0, 0, 1}));
    auto exprs = markReachable(m, KIND_E);
    EXPECT_EQ(exprs, (std::vector<uint8_t>{1, 0, 1}));
    // 9 is no kind that can be marked, and the answer is an empty vector, not one filled with
    // zeros.
    EXPECT_TRUE(markReachable(m, 9).empty());
}

// A deep chain of shared subexpressions: each level uses the one below
// twice, so a walk along every path would take 2^60 steps.
TEST(ModelHandle, MarkReachableWalksSharedSubexpressionsOnce) {
    ModelPtr m;
    int32_t x, e;
    ASSERT_EQ(zorv_add_var(m, 0, nullptr, "x", 0, &x), 0);
    ASSERT_EQ(zorv_add_expr_nop(m, x, ZORV_KIND_V, &e), 0);
    // The operands are passed by value before the call overwrites e, so each new level refers
    // twice to the previous one.
    for (int i = 0; i < 60; ++i) ASSERT_EQ(zorv_add_expr_add(m, e, ZORV_KIND_E, e, ZORV_KIND_E, &e), 0);
    m.m->objective = e;
    auto marks = markReachable(m, KIND_V);
    EXPECT_EQ(marks, (std::vector<uint8_t>{1}));
}

TEST(ModelPrint, PrintsTheRequestedRows) {
    ModelPtr m;
    int dims[] = {2, 3};
    int32_t x;
    ASSERT_EQ(zorv_add_var(m, 2, dims, "x", 4, &x), 0);  // shape rows 0..2
    ASSERT_EQ(zorv_add_var(m, 0, nullptr, nullptr, 0, &x), 0);  // shape row 3
    ASSERT_EQ(zorv_add_var(m, 1, dims, nullptr, 0, &x), 0);     // shape rows 4..5
    testing::internal::CaptureStderr();
    // A shape is stored as its dimension count followed by the dimensions, so row 3 holds the 0 of
    // the scalar and rows 4 and 5 hold 1 and 2 for the vector. Asking for 10 rows from row 3 stops
    // at the last one.
    EXPECT_EQ(zorv_print(m, "shape", 3, 10), 10);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "shape\n-----------------------------\n  3: | 0 |\n  4: | 1 |\n  5: | 2 |\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(zorv_print(m, "var", 0, 2), 10);
    // The second column is the variable's first shape row, 0 and then 3. The unnamed variable
    // prints under its generated name $v1.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "var\n-----------------------------\n  0: | 0 | x | 4 | -1 |\n  1: | 3 | $v1 | 0 | -1 |\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(zorv_print(m, "shape", 6, 10), 0);
    // With 6 shape rows, the results for a start at or past the end match rows minus start: 6 - 6
    // = 0 and 6 - 8 = -2.
    EXPECT_EQ(zorv_print(m, "shape", 8, 1), -2);
    EXPECT_EQ(zorv_print(m, "nothing", 0, 1), 10);
    EXPECT_EQ(zorv_print(m, "Shape", 0, 1), 10) << "names are compared exactly";
    EXPECT_EQ(zorv_print(m, "expr", 0, 1), 0);
    // One capture spans the five calls above, so the empty text shows that none of them printed
    // even a heading.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ModelPrint, ExpressionRowsShowTheContextPointer) {
    ModelPtr m;
    int32_t x, e;
    ASSERT_EQ(zorv_add_var(m, 0, nullptr, "x", 0, &x), 0);
    ASSERT_EQ(zorv_add_expr_neg(m, x, ZORV_KIND_V, &e), 0);
    testing::internal::CaptureStderr();
    zorv_print(m, "expr", 0, 5);
    char expected[128];
    // The text of a null pointer under %p depends on the C library, so the expected row is
    // formatted with the same conversion instead of being spelled out.
    std::snprintf(expected, sizeof expected, "expr\n-----------------------------\n  0: | 1 | 8 | 1 | 1 | 0 | %p |\n",
                  static_cast<void*>(nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
}

}  // namespace
