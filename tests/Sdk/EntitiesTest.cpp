// Entity exports and the constant pool, through the exported interface.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "Sdk/ApiModel.h"
#include "Sdk/zorv.h"

namespace {

// Each test starts with an empty model. Besides the exported calls the tests read row counts
// straight from the store, since sharing of equal constants and rows left by a refused call do not
// show in return codes.
class Entities : public testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a null
    // model.
    void SetUp() override { ASSERT_EQ(zorv_create(&m, nullptr, nullptr, nullptr), 0); }
    void TearDown() override { zorv_destroy(m); }
    int32_t rows(ModelTable t) const { return m->store->rowCount(t); }
    ApiModel* m = nullptr;
};

TEST_F(Entities, VariableNamesAndDefaults) {
    int dims[] = {2};
    int32_t i;
    ASSERT_EQ(zorv_add_var(m, 1, dims, nullptr, 0, &i), 0);
    ASSERT_EQ(zorv_add_var(m, 1, dims, "named", 0, &i), 0);
    ASSERT_EQ(zorv_add_var(m, 1, dims, nullptr, 0, &i), 0);
    EXPECT_EQ(i, 2);
    const char* name;
    ASSERT_EQ(zorv_get_var(m, 0, nullptr, nullptr, &name, nullptr), 0);
    // A variable without a name is called $v followed by its index. The named one in between takes
    // index 1, which is why the next default is $v2.
    EXPECT_STREQ(name, "$v0");
    ASSERT_EQ(zorv_get_var(m, 2, nullptr, nullptr, &name, nullptr), 0);
    EXPECT_STREQ(name, "$v2");
    // Names beginning with $ are refused for variables, whose defaults have that form. Parameters
    // get no default, so the same name is accepted for them, while a null name is refused further
    // down.
    EXPECT_EQ(zorv_add_var(m, 1, dims, "$x", 0, &i), ZORV_INVALID_NAME);
    EXPECT_EQ(zorv_add_param(m, 1, dims, "$x", 0, &i), 0);
    for (const char* bad : {"a b", "a\tb", "a\nb"}) {
        EXPECT_EQ(zorv_add_var(m, 1, dims, bad, 0, &i), ZORV_INVALID_NAME) << bad;
        EXPECT_EQ(zorv_add_param(m, 1, dims, bad, 0, &i), ZORV_INVALID_NAME) << bad;
    }
    // An empty name could not be read back from a model file.
    EXPECT_EQ(zorv_add_var(m, 1, dims, "", 0, &i), ZORV_INVALID_NAME);
    EXPECT_EQ(zorv_add_param(m, 1, dims, "", 0, &i), ZORV_INVALID_NAME);
    EXPECT_EQ(zorv_add_var(m, 1, dims, "named", 0, &i), ZORV_NAME_DUPLICATED);
    // The bytes spell two accented letters around a t. That t is not a hexadecimal digit, so it
    // ends the escape before it.
    EXPECT_EQ(zorv_add_var(m, 1, dims, "\xc3\xa9t\xc3\xa9", 0, &i), 0) << "UTF-8 names pass";
    // The counts are taken just before the refused call, because the accepted entities above have
    // already filled these tables.
    const int32_t shapes = rows(TABLE_SHAPE);
    const int32_t params = rows(TABLE_PARAM);
    EXPECT_EQ(zorv_add_param(m, 1, dims, nullptr, 0, &i), ZORV_INVALID_NAME);
    EXPECT_EQ(rows(TABLE_SHAPE), shapes) << "a refused entity leaves no shape rows";
    EXPECT_EQ(rows(TABLE_PARAM), params);
}

TEST_F(Entities, ReadBackAndLookups) {
    int dims[] = {2, 3};
    int32_t x, p;
    ASSERT_EQ(zorv_add_var(m, 2, dims, "x", 5, &x), 0);
    ASSERT_EQ(zorv_add_param(m, 2, dims, "p", 7, &p), 0);
    int32_t nd, d[4], attr;
    const char* name;
    ASSERT_EQ(zorv_get_var(m, x, &nd, d, &name, &attr), 0);
    EXPECT_EQ(nd, 2);
    EXPECT_EQ(d[0], 2);
    EXPECT_EQ(d[1], 3);
    EXPECT_STREQ(name, "x");
    EXPECT_EQ(attr, 5);
    ASSERT_EQ(zorv_get_param(m, p, &nd, d, &name, &attr), 0);
    EXPECT_STREQ(name, "p");
    EXPECT_EQ(attr, 7);
    // Each output may be null, so this call serves as a plain test of whether the index exists.
    EXPECT_EQ(zorv_get_var(m, 0, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(zorv_get_var(m, -1, nullptr, nullptr, nullptr, nullptr), ZORV_VAR_NOT_FOUND);
    EXPECT_EQ(zorv_get_var(m, 1, nullptr, nullptr, nullptr, nullptr), ZORV_VAR_NOT_FOUND);
    EXPECT_EQ(zorv_get_param(m, 1, nullptr, nullptr, nullptr, nullptr), ZORV_PARAM_NOT_FOUND);
    int32_t idx = 99;
    // The two lookups report a miss differently: for a variable the call succeeds and the index is
    // -1, for a parameter the index is -1 too but the call returns ZORV_PARAM_NOT_FOUND.
    EXPECT_EQ(zorv_get_var_by_name(m, "nope", &idx), 0);
    EXPECT_EQ(idx, -1);
    EXPECT_EQ(zorv_get_var_by_name(m, nullptr, &idx), 0);
    EXPECT_EQ(idx, -1);
    EXPECT_EQ(zorv_get_param_by_name(m, "nope", &idx), ZORV_PARAM_NOT_FOUND);
    EXPECT_EQ(idx, -1);
    EXPECT_EQ(zorv_get_param_by_name(m, "p", &idx), 0);
    EXPECT_EQ(idx, 0);
    EXPECT_EQ(zorv_get_var(nullptr, 0, nullptr, nullptr, nullptr, nullptr), ZORV_INTERNAL_ERROR);
}

TEST_F(Entities, UnsoundShapesAreRefusedAndStoreNothing) {
    const int neg[] = {2, -1};
    // These extents multiply to 2 to the power 90, far beyond a 64-bit element count, so the size
    // has to be refused before it wraps.
    const int huge[] = {1 << 30, 1 << 30, 1 << 30};
    const double vals[] = {1, 2};
    const int64_t inds[] = {0};
    int32_t i;
    struct Case {
        int32_t ndim;
        const int* dims;
        int32_t code;
    } cases[] = {{-1, neg, ZORV_NEGATIVE_SIZE}, {2, neg, ZORV_NEGATIVE_SIZE}, {3, huge, ZORV_INTERNAL_ERROR}};
    // Variables, parameters, dense and sparse constants have to refuse a bad shape with the same
    // code.
    for (const Case& c : cases) {
        EXPECT_EQ(zorv_add_var(m, c.ndim, c.dims, "v", 0, &i), c.code);
        EXPECT_EQ(zorv_add_param(m, c.ndim, c.dims, "p", 0, &i), c.code);
        EXPECT_EQ(zorv_add_dense(m, c.ndim, c.dims, vals, &i), c.code);
        EXPECT_EQ(zorv_add_sparse(m, c.ndim, c.dims, 1, inds, vals, &i), c.code);
    }
    // Every table is checked, not just the one of the entity asked for, so a shape row written
    // before the refusal would be noticed.
    for (int t = 0; t < kModelTableCount; ++t) EXPECT_EQ(rows(static_cast<ModelTable>(t)), 0) << t;
}

TEST_F(Entities, DenseConstantsShareEqualValues) {
    int dims[] = {2};
    const double a[] = {1.0, 2.0};
    int32_t d0, d1;
    ASSERT_EQ(zorv_add_dense(m, 1, dims, a, &d0), 0);
    ASSERT_EQ(zorv_add_dense(m, 1, dims, a, &d1), 0);
    EXPECT_NE(d0, d1);
    // Each constant has its own index, but the two equal values are stored once: two rows, not
    // four.
    EXPECT_EQ(rows(TABLE_DATA), 2);
    DenseRow r0, r1;
    m->store->readDense(d0, r0);
    m->store->readDense(d1, r1);
    // Both constants point to the same place in the value table.
    EXPECT_EQ(r0.data, r1.data);
    // (1, 1) and (0) have the same XOR of their values: still kept apart.
    const double ones[] = {1.0, 1.0}, zero[] = {0.0};
    int one[] = {1};
    ASSERT_EQ(zorv_add_dense(m, 1, dims, ones, &d0), 0);
    ASSERT_EQ(zorv_add_dense(m, 1, one, zero, &d1), 0);
    // Two shared rows, two for the ones and one for the zero make five. Merging on an equal key
    // alone would have left four.
    EXPECT_EQ(rows(TABLE_DATA), 5);
    double back[2];
    ASSERT_EQ(zorv_get_dense(m, d1, nullptr, nullptr, back), 0);
    EXPECT_EQ(back[0], 0.0);
    // Same values, other shape: shares the rows.
    int two[] = {2, 1};
    ASSERT_EQ(zorv_add_dense(m, 2, two, a, &d1), 0);
    EXPECT_EQ(rows(TABLE_DATA), 5);
    int32_t nd, dd[2];
    ASSERT_EQ(zorv_get_dense(m, d1, &nd, dd, back), 0);
    EXPECT_EQ(nd, 2);
    EXPECT_EQ(back[1], 2.0);
    const double* ref = nullptr;
    // This hands out a pointer to the values instead of copying them into the caller's array.
    ASSERT_EQ(zorv_get_dense_ref(m, d1, &ref), 0);
    EXPECT_EQ(ref[0], 1.0);
    EXPECT_EQ(ref[1], 2.0);
    EXPECT_EQ(zorv_get_dense(m, 99, nullptr, nullptr, nullptr), ZORV_DENSE_NOT_FOUND);
    EXPECT_EQ(zorv_get_dense_ref(m, -1, &ref), ZORV_DENSE_NOT_FOUND);
    // A constant with an empty extent has no values.
    int empty[] = {0};
    ASSERT_EQ(zorv_add_dense(m, 1, empty, nullptr, &d1), 0);
    // The empty constant added no row, so the count is still five.
    EXPECT_EQ(rows(TABLE_DATA), 5);
    // A scalar without dimensions holds one value.
    const double pi[] = {3.25};
    ASSERT_EQ(zorv_add_dense(m, 0, nullptr, pi, &d1), 0);
    ASSERT_EQ(zorv_get_dense(m, d1, &nd, nullptr, back), 0);
    EXPECT_EQ(nd, 0);
    EXPECT_EQ(back[0], 3.25);
}

TEST_F(Entities, SparseConstantsAreSortedAndShared) {
    int dims[] = {10};
    const int64_t i1[] = {5, 2};
    const double v1[] = {1.0, 3.0};
    const int64_t i2[] = {2, 5};
    const double v2[] = {3.0, 1.0};
    int32_t s0, s1;
    ASSERT_EQ(zorv_add_sparse(m, 1, dims, 2, i1, v1, &s0), 0);
    ASSERT_EQ(zorv_add_sparse(m, 1, dims, 2, i2, v2, &s1), 0);
    // The first list is sorted by index before it is stored, which turns it into the second one.
    // The two constants then share their two entries.
    EXPECT_EQ(rows(TABLE_ENTRY), 2);
    int64_t nnz, idx[2];
    double val[2];
    int32_t nd, dd[1];
    ASSERT_EQ(zorv_get_sparse(m, s0, &nd, dd, &nnz, idx, val), 0);
    EXPECT_EQ(nd, 1);
    EXPECT_EQ(dd[0], 10);
    EXPECT_EQ(nnz, 2);
    // The value moves with its index: the entry given second, (2, 3.0), now comes first, and (5,
    // 1.0) follows it.
    EXPECT_EQ(idx[0], 2);
    EXPECT_EQ(val[0], 3.0);
    EXPECT_EQ(idx[1], 5);
    EXPECT_EQ(val[1], 1.0);
    // The two constants have the indices 0 and 1, although they share their entries.
    EXPECT_EQ(zorv_get_sparse(m, 2, nullptr, nullptr, nullptr, nullptr, nullptr), ZORV_SPARSE_NOT_FOUND);
    // No entries: shares a stored block of key 0 or fails.
    EXPECT_EQ(zorv_add_sparse(m, 1, dims, 0, nullptr, nullptr, &s1), ZORV_INTERNAL_ERROR);
}

TEST_F(Entities, SparseRefusalsStoreNothing) {
    int dims[] = {2, 3};
    const double v[] = {1, 2, 3};
    int32_t s;
    // The bad index stands between two good ones, so a check that stopped at the first entry would
    // miss it.
    const int64_t neg[] = {1, -1, 2};
    // Entries are addressed by a flat index. A (2, 3) constant has six elements, numbered 0 to 5,
    // so 6 is the first one outside.
    const int64_t past[] = {0, 6, 2};
    EXPECT_EQ(zorv_add_sparse(m, 2, dims, -1, neg, v, &s), ZORV_NEGATIVE_SIZE);
    EXPECT_EQ(zorv_add_sparse(m, 2, dims, 3, neg, v, &s), ZORV_INVALID_IDX);
    EXPECT_EQ(zorv_add_sparse(m, 2, dims, 3, past, v, &s), ZORV_INVALID_IDX);
    for (int t = 0; t < kModelTableCount; ++t) EXPECT_EQ(rows(static_cast<ModelTable>(t)), 0) << t;
    // Index 5 is the last element and must pass, which fixes the upper bound from the other side.
    const int64_t last[] = {5};
    EXPECT_EQ(zorv_add_sparse(m, 2, dims, 1, last, v, &s), 0);
}

// Entry lists that an XOR of their values would give one key, but whose
// entries differ: never merged.
TEST_F(Entities, SparseKeyCollisionsAreNotMerged) {
    // memcpy reads the bits of a double without breaking the aliasing rules, as a pointer cast
    // would.
    auto bits = [](double d) {
        uint64_t b;
        std::memcpy(&b, &d, sizeof b);
        return b;
    };
    auto fromBits = [](uint64_t b) {
        double d;
        std::memcpy(&d, &b, sizeof d);
        return d;
    };
    int dims[] = {10};
    // Once the pool keys were XORs of the entries, (2, 1.0) (7, w) with
    // w = bits(1.0) ^ 5 and (2, 1.0) (3, u) with u = bits(1.0) ^ 1 shared one
    // key; whatever the keys, the byte comparison keeps them apart.
    const double w = fromBits(bits(1.0) ^ 5);
    // With XOR as the key, the bits of 1.0 cancel in both lists. The first leaves 2 ^ 7 ^ 5 = 0
    // and the second 2 ^ 3 ^ 1 = 0, so both would have had the key 0.
    const double u = fromBits(bits(1.0) ^ 1);
    const int64_t ia[] = {2, 7};
    const double va[] = {1.0, w};
    const int64_t ib[] = {2, 3};
    const double vb[] = {1.0, u};
    int32_t sa, sb;
    ASSERT_EQ(zorv_add_sparse(m, 1, dims, 2, ia, va, &sa), 0);
    ASSERT_EQ(zorv_add_sparse(m, 1, dims, 2, ib, vb, &sb), 0);
    // Four entries mean that neither list was taken for the other.
    EXPECT_EQ(rows(TABLE_ENTRY), 4);
    int64_t idx[2];
    double val[2];
    ASSERT_EQ(zorv_get_sparse(m, sb, nullptr, nullptr, nullptr, idx, val), 0);
    EXPECT_EQ(idx[1], 3);
    // u differs from 1.0 in its lowest bit alone, so the comparison has to be exact; a tolerance
    // would hide a wrong merge.
    EXPECT_EQ(val[1], u);
    // Dense values with colliding keys: (a, b) and (a ^ b, 0) stay apart.
    const double x[] = {1.0, 0.5};
    // 0.0 has no bits set, so the XOR of this pair equals that of x while the values differ.
    const double y[] = {fromBits(bits(1.0) ^ bits(0.5)), 0.0};
    int two[] = {2};
    int32_t dx, dy;
    ASSERT_EQ(zorv_add_dense(m, 1, two, x, &dx), 0);
    ASSERT_EQ(zorv_add_dense(m, 1, two, y, &dy), 0);
    EXPECT_EQ(rows(TABLE_DATA), 4);
    // A NaN never matches a stored entry.
    const double nan[] = {std::numeric_limits<double>::quiet_NaN()};
    const int64_t i0[] = {0};
    int32_t n0, n1;
    ASSERT_EQ(zorv_add_sparse(m, 1, dims, 1, i0, nan, &n0), 0);
    ASSERT_EQ(zorv_add_sparse(m, 1, dims, 1, i0, nan, &n1), 0);
    // Four entries from above plus one for each NaN. Index, value and shape were the same both
    // times, yet nothing was shared.
    EXPECT_EQ(rows(TABLE_ENTRY), 6);
}

TEST_F(Entities, ShapesSlicesAndStartValues) {
    int dims[] = {3, 1};
    int vec[] = {3};
    int32_t x, d3, d31;
    const double v[] = {1, 2, 3};
    ASSERT_EQ(zorv_add_var(m, 2, dims, "x", 0, &x), 0);
    ASSERT_EQ(zorv_add_dense(m, 1, vec, v, &d3), 0);
    ASSERT_EQ(zorv_add_dense(m, 2, dims, v, &d31), 0);
    // The 7 is neither a constant of this model nor the answer for no start value, so the -1 below
    // must have been written by the call.
    int32_t start = 7;
    EXPECT_EQ(zorv_get_variable_start(m, x, &start), 0);
    EXPECT_EQ(start, -1);
    // The values are the same three, but (3) is not (3, 1): a start value needs the variable's
    // exact shape.
    EXPECT_EQ(zorv_set_variable_start(m, x, d3), ZORV_SHAPE_MISMATCHED);
    EXPECT_EQ(zorv_set_variable_start(m, x, d31), 0);
    EXPECT_EQ(zorv_get_variable_start(m, x, &start), 0);
    EXPECT_EQ(start, d31);
    EXPECT_EQ(zorv_set_variable_start(m, x, 5), ZORV_DENSE_NOT_FOUND);
    EXPECT_EQ(zorv_set_variable_start(m, 3, d31), ZORV_VAR_NOT_FOUND);
    // Index -1 removes the start value, and the getter then answers -1 as it did at first.
    EXPECT_EQ(zorv_set_variable_start(m, x, -1), 0);
    EXPECT_EQ(zorv_get_variable_start(m, x, &start), 0);
    EXPECT_EQ(start, -1);
    EXPECT_EQ(zorv_get_variable_start(m, 1, &start), ZORV_VAR_NOT_FOUND);

    int32_t nd, dd[2];
    // x was the first entity added, so its shape (3, 1) is the one found under index 0.
    EXPECT_EQ(zorv_get_shape(m, 0, &nd, dd), 0);
    EXPECT_EQ(nd, 2);
    EXPECT_EQ(dd[1], 1);
    EXPECT_EQ(zorv_get_shape(m, 99, &nd, dd), ZORV_INTERNAL_ERROR);

    // A three-axis slice chain, read back.
    int cube[] = {4, 5, 6};
    int32_t c, e;
    ASSERT_EQ(zorv_add_var(m, 3, cube, "c", 0, &c), 0);
    // Start, stop and step differ from axis to axis, so values read back under the wrong axis or
    // in the wrong field would show.
    const int st[] = {0, 1, 2}, sp[] = {4, 5, 6}, sd[] = {1, 2, 3};
    ASSERT_EQ(zorv_add_expr_slice(m, c, ZORV_KIND_V, 3, st, sp, sd, &e), 0);
    int32_t count, a[3], b[3], s[3];
    ASSERT_EQ(zorv_get_slice(m, 0, &count, a, b, s), 0);
    EXPECT_EQ(count, 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(a[k], st[k]);
        EXPECT_EQ(b[k], sp[k]);
        EXPECT_EQ(s[k], sd[k]);
    }
    // The three axes form a chain with one row each. Reading may begin inside it: from row 2 one
    // axis is left, and row 3 does not exist.
    ASSERT_EQ(zorv_get_slice(m, 2, &count, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(zorv_get_slice(m, 3, &count, a, b, s), ZORV_RANGE_NOT_FOUND);
}

}  // namespace
