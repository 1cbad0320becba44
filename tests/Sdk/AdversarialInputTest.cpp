// Input shaped to hit worst cases of the model store: names that collide
// under a plain multiplicative string hash, constants whose values cancel in
// an XOR key, and expression graphs that share subexpressions along
// exponentially many paths.  The checks are structural (chain lengths, key
// multiplicities, rows added), never timings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Sdk/ApiModel.h"
#include "Sdk/KeyedHash.h"
#include "Sdk/Optimize.h"
#include "Sdk/ProblemCtx.h"
#include "Sdk/StringHashTable.h"
#include "Sdk/zorv.h"

namespace {

using Vaskel::StringHashTable;

// The 2^blocks names made of the blocks "Aa" and "BB": under h = 31 h + c
// every one of them has the same hash.
std::vector<std::string> collidingNames(int blocks) {
    std::vector<std::string> names;
    for (uint32_t bits = 0; bits < (1u << blocks); ++bits) {
        std::string s;
        for (int b = 0; b < blocks; ++b) s += (bits >> b) & 1u ? "BB" : "Aa";
        names.push_back(s);
    }
    return names;
}

uint32_t multiplicativeHash(const std::string& s) {
    uint32_t h = 0;
    for (char c : s) h = h * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    return h;
}

// The longest chain of the table: walks each bucket head along `next`.
uint64_t longestChain(const StringHashTable& table) {
    uint64_t longest = 0;
    for (uint64_t b = 0; b < table.bucketCount(); ++b) {
        uint64_t n = 0;
        for (int64_t i = static_cast<int64_t>(b); i != -1 && table.slot(static_cast<uint64_t>(i)).row != -1;
             i = table.slot(static_cast<uint64_t>(i)).next)
            ++n;
        longest = std::max(longest, n);
    }
    return longest;
}

class AdversarialInput : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(zorv_create(&m, nullptr, nullptr, nullptr), 0); }
    void TearDown() override { zorv_destroy(m); }

    int32_t rows(ModelTable t) const { return m->store->rowCount(t); }

    ApiModel* m = nullptr;
};

TEST_F(AdversarialInput, NamesThatCollideUnderAMultiplicativeHashSpreadOverTheBuckets) {
    const std::vector<std::string> names = collidingNames(12);
    // The precondition of the attack: all names share one plain hash.
    for (const std::string& s : names) ASSERT_EQ(multiplicativeHash(s), multiplicativeHash(names[0]));
    const int32_t dims[] = {1};
    for (size_t i = 0; i < names.size(); ++i) {
        int32_t v = -1, p = -1;
        ASSERT_EQ(zorv_add_var(m, 1, dims, names[i].c_str(), 0, &v), 0);
        ASSERT_EQ(zorv_add_param(m, 1, dims, names[i].c_str(), 0, &p), 0);
        ASSERT_EQ(v, static_cast<int32_t>(i));
        ASSERT_EQ(p, static_cast<int32_t>(i));
    }
    for (size_t i = 0; i < names.size(); ++i) {
        int32_t v = -2, p = -2;
        ASSERT_EQ(zorv_get_var_by_name(m, names[i].c_str(), &v), 0);
        ASSERT_EQ(zorv_get_param_by_name(m, names[i].c_str(), &p), 0);
        EXPECT_EQ(v, static_cast<int32_t>(i));
        EXPECT_EQ(p, static_cast<int32_t>(i));
    }
    int32_t v = -1;
    EXPECT_EQ(zorv_add_var(m, 1, dims, names[7].c_str(), 0, &v), ZORV_NAME_DUPLICATED);
    // 4096 names in one chain would make every insert walk them all; spread
    // by a keyed hash the longest chain stays a handful of slots.
    auto* index = static_cast<Vaskel::DB::HashSD*>(m->store->table(TABLE_VAR)->index(0));
    EXPECT_EQ(index->hashTable().count(), names.size());
    EXPECT_LE(longestChain(index->hashTable()), 24u);
}

TEST(KeyedHash, SplitsOfTheSameBytesHashAlikeAndKeysChangeTheHash) {
    const char text[] = "a text longer than one block of eight bytes";
    const size_t n = std::strlen(text);
    KeyedHasher whole;
    whole.addBytes(text, n);
    const uint64_t expected = whole.finish();
    for (size_t cut = 0; cut <= n; ++cut) {
        KeyedHasher parts;
        parts.addBytes(text, cut);
        parts.addBytes(text + cut, n - cut);
        EXPECT_EQ(parts.finish(), expected) << cut;
    }
    EXPECT_EQ(keyedTextHash(text), expected);
    // A word is its eight little-endian bytes, also after an odd start.
    const uint64_t word = 0x0102030405060708ull;
    const unsigned char bytes[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    KeyedHasher a, b;
    a.addBytes("xyz", 3);
    a.addWord(word);
    b.addBytes("xyz", 3);
    b.addBytes(bytes, 8);
    EXPECT_EQ(a.finish(), b.finish());
    // Another key, another hash; "Aa" and "BB" differ.
    KeyedHasher other(HashKey{1, 2});
    other.addBytes(text, n);
    EXPECT_NE(other.finish(), expected);
    EXPECT_NE(keyedTextHash("Aa"), keyedTextHash("BB"));
    EXPECT_NE(keyedTextHash(""), keyedTextHash("\x01"));
}

TEST_F(AdversarialInput, PairValuedConstantsGetDistinctPoolKeys) {
    // [k, k] and {(0, k), (1, k)}: under an XOR of the values every one of
    // them has the same key, and each new constant is compared with all
    // earlier ones.
    const int32_t dims[] = {2};
    const int n = 2000;
    for (int k = 0; k < n; ++k) {
        const double pair[2] = {k + 0.5, k + 0.5};
        const int64_t idx[2] = {0, 1};
        int32_t d = -1, s = -1;
        ASSERT_EQ(zorv_add_dense(m, 1, dims, pair, &d), 0);
        ASSERT_EQ(zorv_add_sparse(m, 1, dims, 2, idx, pair, &s), 0);
    }
    const ConstantPool& pool = *m->pool;
    std::set<uint64_t> denseKeys, sparseKeys;
    for (const auto& [key, row] : pool.denseKeys()) denseKeys.insert(key);
    for (const auto& [key, row] : pool.sparseKeys()) sparseKeys.insert(key);
    EXPECT_EQ(pool.denseKeys().size(), static_cast<size_t>(n));
    EXPECT_EQ(denseKeys.size(), static_cast<size_t>(n));
    EXPECT_EQ(sparseKeys.size(), static_cast<size_t>(n));
    // Every one still reads back its own values.
    for (int k = 0; k < n; k += 97) {
        double back[2] = {};
        ASSERT_EQ(zorv_get_dense(m, k, nullptr, nullptr, back), 0);
        EXPECT_EQ(back[0], k + 0.5);
        EXPECT_EQ(back[1], k + 0.5);
    }
    EXPECT_EQ(rows(TABLE_DATA), 2 * n);
    EXPECT_EQ(rows(TABLE_ENTRY), 2 * n);
}

TEST_F(AdversarialInput, KeysDependOnPositionAndEqualValuesStillShare) {
    const int32_t dims[] = {2};
    const double ab[2] = {1.0, 2.0}, ba[2] = {2.0, 1.0};
    EXPECT_NE(ConstantPool::denseKey(2, ab), ConstantPool::denseKey(2, ba));
    const double zero[2] = {0.0, 0.0}, none[1] = {0.0};
    EXPECT_NE(ConstantPool::denseKey(2, zero), ConstantPool::denseKey(1, none));
    EXPECT_EQ(ConstantPool::denseKey(0, nullptr), 0u);
    const int64_t i01[2] = {0, 1}, i10[2] = {1, 0};
    EXPECT_NE(ConstantPool::sparseKey(2, i01, ab), ConstantPool::sparseKey(2, i10, ab));
    int32_t d0, d1, d2;
    ASSERT_EQ(zorv_add_dense(m, 1, dims, ab, &d0), 0);
    ASSERT_EQ(zorv_add_dense(m, 1, dims, ba, &d1), 0);
    ASSERT_EQ(zorv_add_dense(m, 1, dims, ab, &d2), 0);
    EXPECT_EQ(rows(TABLE_DATA), 4);
    // Sparse entries given in any order share the one sorted block.
    const double v1[2] = {1.0, 3.0}, v2[2] = {3.0, 1.0};
    const int64_t idx1[2] = {5, 2}, idx2[2] = {2, 5};
    const int32_t ten[] = {10};
    int32_t s0, s1;
    ASSERT_EQ(zorv_add_sparse(m, 1, ten, 2, idx1, v1, &s0), 0);
    ASSERT_EQ(zorv_add_sparse(m, 1, ten, 2, idx2, v2, &s1), 0);
    EXPECT_EQ(rows(TABLE_ENTRY), 2);
}

TEST_F(AdversarialInput, AKeyHitIsConfirmedByTheStoredBytes) {
    // A stored block whose bytes no longer match its key stands for a key
    // collision: the constant with the registered values must not share it.
    const int32_t dims[] = {2};
    const double a[2] = {4.0, 8.0};
    int32_t d0 = -1, d1 = -1;
    ASSERT_EQ(zorv_add_dense(m, 1, dims, a, &d0), 0);
    Vaskel::DB::Table* data = m->store->table(TABLE_DATA);
    Vaskel::DB::writeField<double>(data->row(1), 0, 9.0);
    ASSERT_EQ(zorv_add_dense(m, 1, dims, a, &d1), 0);
    EXPECT_EQ(rows(TABLE_DATA), 4);
    double back[2] = {};
    ASSERT_EQ(zorv_get_dense(m, d1, nullptr, nullptr, back), 0);
    EXPECT_EQ(back[1], 8.0);
    // Likewise for sparse entries.
    const int64_t idx[2] = {0, 1};
    int32_t s0 = -1, s1 = -1;
    ASSERT_EQ(zorv_add_sparse(m, 1, dims, 2, idx, a, &s0), 0);
    Vaskel::DB::Table* entry = m->store->table(TABLE_ENTRY);
    Vaskel::DB::writeField<int64_t>(entry->row(1), entry->column(0).offset, 0);
    ASSERT_EQ(zorv_add_sparse(m, 1, dims, 2, idx, a, &s1), 0);
    EXPECT_EQ(rows(TABLE_ENTRY), 4);
}

// e(0) = c, e(k+1) = e(k) + e(k): 2^K paths lead from e(K) to c.
class SharedChain : public AdversarialInput {
protected:
    static constexpr int kDepth = 60;

    // The chain over a dense constant without dimensions holding 1; returns
    // the index of e(K).
    int32_t chain() {
        const double one = 1.0;
        int32_t c = -1;
        EXPECT_EQ(zorv_add_dense(m, 0, nullptr, &one, &c), 0);
        int32_t e = -1;
        EXPECT_EQ(zorv_add_expr_add(m, c, ZORV_KIND_D, c, ZORV_KIND_D, &e), 0);
        for (int k = 1; k < kDepth; ++k) {
            int32_t next = -1;
            EXPECT_EQ(zorv_add_expr_add(m, e, ZORV_KIND_E, e, ZORV_KIND_E, &next), 0);
            e = next;
        }
        return e;
    }
    int32_t sumOf(int32_t x) {
        int32_t s = -1;
        EXPECT_EQ(zorv_add_unary_fun(m, 111, x, ZORV_KIND_V, &s), 0);
        return s;
    }
};

TEST_F(SharedChain, OptimizeFoldsEachSharedExpressionOnce) {
    const int32_t top = chain();
    const int32_t x = [&] {
        int32_t v = -1;
        const int32_t dims[] = {2};
        EXPECT_EQ(zorv_add_var(m, 1, dims, nullptr, 0, &v), 0);
        return v;
    }();
    int32_t obj = -1;
    ASSERT_EQ(zorv_add_expr_add(m, sumOf(x), ZORV_KIND_E, top, ZORV_KIND_E, &obj), 0);
    ASSERT_EQ(zorv_set_objective(m, obj), 0);
    int32_t con = -1;
    ASSERT_EQ(zorv_add_constr(m, top, ZORV_KIND_E, ZORV_LE, x, ZORV_KIND_V, &con), 0);
    // The steps of zorv_optimize on a working copy: the chain folds to one
    // constant, 2^60, and each power of two is stored once.
    ProblemCtx* ctx = nullptr;
    ASSERT_EQ(zorv_create_problem_ctx(&ctx), 0);
    std::unique_ptr<ApiModel> copy = copyModel(m);
    const int32_t dataBefore = copy->store->rowCount(TABLE_DATA);
    ASSERT_EQ(bindParameters(copy.get(), *ctx), 0);
    ASSERT_EQ(copy->constraints[0].lhsKind, KIND_D);
    double folded = 0;
    ASSERT_EQ(zorv_get_dense(copy.get(), copy->constraints[0].lhsRef, nullptr, nullptr, &folded), 0);
    EXPECT_EQ(folded, std::ldexp(1.0, kDepth));
    EXPECT_LE(copy->store->rowCount(TABLE_DATA) - dataBefore, kDepth);
    // The export itself ends: the tree is converted once per shared node,
    // not once per path.  x >= 2^60 makes the objective sum(x) + 2^60 at
    // least 3 * 2^60.
    const char* message = nullptr;
    ASSERT_EQ(zorv_optimize(m, ctx, nullptr, nullptr, &message), ZORV_OKAY) << message;
    double objective = 0;
    ASSERT_EQ(zorv_get_double_attr(m, "objval", &objective), 0);
    EXPECT_NEAR(objective / std::ldexp(3.0, kDepth), 1.0, 1e-3);
    zorv_destroy_problem_ctx(ctx);
}

TEST_F(SharedChain, ObjectiveValueFoldsEachSharedExpressionOnce) {
    const int32_t top = chain();
    int32_t x = -1;
    const int32_t dims[] = {2};
    ASSERT_EQ(zorv_add_var(m, 1, dims, nullptr, 0, &x), 0);
    int32_t obj = -1;
    ASSERT_EQ(zorv_add_expr_add(m, sumOf(x), ZORV_KIND_E, top, ZORV_KIND_E, &obj), 0);
    ASSERT_EQ(zorv_set_objective(m, obj), 0);
    prepareSolutionSlots(m);
    ASSERT_TRUE(m->hasSolution());
    (*m->solution.slots)[0] = {1.0, 2.0};
    const double expected = 3.0 + std::ldexp(1.0, kDepth);
    // Within 1% of the solver's value, so the recomputed value is reported.
    m->solution.objectiveValue = expected * 1.005;
    double v = 0;
    ASSERT_EQ(zorv_get_double_attr(m, "objval", &v), 0);
    EXPECT_EQ(v, expected);
}

}  // namespace
