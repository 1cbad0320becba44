// A constraint A x <= u over one vector x with A a sparse constant of many
// rows, some elements of x outside the objective: presolve moves the
// objective's elements onto an auxiliary storage and splits A x into its
// rows, and every row must be read from A's stored entries, never by an
// element search over A per column (which made the road quadratic in the
// rows).  Built and solved through the exports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Model/ZORV/Model.h"
#include "Model/ZORV/presolve/PresolveEndHook.h"
#include "matrices/ElementSearch.h"
#include "zorv.h"

namespace {

struct ModelDeleter {
    void operator()(ApiModel* m) const { zorv_destroy(m); }
};
using ModelPtr = std::unique_ptr<ApiModel, ModelDeleter>;

bool presolveEnded = false;
std::int32_t stopAtPresolveEnd(const kp::Model&) {
    presolveEnded = true;
    return 4;  // ends the solve as an iteration limit would, before set-up
}

// minimise ½ Σ_{j < kept} x_j² − Σ_{j < kept} x_j subject to A x <= u, with
// A of `rows` rows and three entries a row over n columns; the elements of x
// from `kept` on are outside the objective.
ModelPtr blockModel(std::int32_t rows, std::int32_t n, std::int32_t kept) {
    ApiModel* raw = nullptr;
    EXPECT_EQ(zorv_create(&raw, "sparse_block", nullptr, nullptr), ZORV_OKAY);
    ModelPtr m(raw);
    std::int32_t x = -1;
    EXPECT_EQ(zorv_add_var(m.get(), 1, &n, "x", 0, &x), ZORV_OKAY);
    std::vector<std::int64_t> at;
    std::vector<double> values;
    for (std::int32_t i = 0; i < rows; ++i)
        for (std::int32_t k = 0; k < 3; ++k) {
            // Three distinct columns a row, in no particular order.
            const std::int64_t j = (static_cast<std::int64_t>(i) * 7 + k * (n / 3 + 1)) % n;
            at.push_back(static_cast<std::int64_t>(i) * n + j);
            values.push_back(1.0 + static_cast<double>((i + k) % 5));
        }
    const std::int32_t dims[2] = {rows, n};
    std::int32_t A = -1, u = -1, ax = -1, c = -1;
    EXPECT_EQ(zorv_add_sparse(m.get(), 2, dims, static_cast<std::int64_t>(at.size()), at.data(), values.data(), &A),
              ZORV_OKAY);
    const std::vector<double> upper(static_cast<std::size_t>(rows), 10.0);
    EXPECT_EQ(zorv_add_dense(m.get(), 1, &rows, upper.data(), &u), ZORV_OKAY);
    EXPECT_EQ(zorv_add_expr_matmul(m.get(), A, ZORV_KIND_S, x, ZORV_KIND_V, &ax), ZORV_OKAY);
    EXPECT_EQ(zorv_add_constr(m.get(), ax, ZORV_KIND_E, ZORV_LE, u, ZORV_KIND_D, &c), ZORV_OKAY);
    // The objective over the first `kept` elements: a dense weight row on
    // x[0:kept] and its square.
    const std::int32_t starts[1] = {0}, stops[1] = {kept}, steps[1] = {1};
    std::int32_t part = -1, sq = -1, lin = -1, obj = -1, q = -1, half = -1, halfSq = -1;
    EXPECT_EQ(zorv_add_expr_slice(m.get(), x, ZORV_KIND_V, 1, starts, stops, steps, &part), ZORV_OKAY);
    EXPECT_EQ(zorv_add_expr_matmul(m.get(), part, ZORV_KIND_E, part, ZORV_KIND_E, &sq), ZORV_OKAY);
    const double h = 0.5;
    EXPECT_EQ(zorv_add_dense(m.get(), 0, nullptr, &h, &half), ZORV_OKAY);
    EXPECT_EQ(zorv_add_expr_mul(m.get(), half, ZORV_KIND_D, sq, ZORV_KIND_E, &halfSq), ZORV_OKAY);
    const std::vector<double> minusOnes(static_cast<std::size_t>(kept), -1.0);
    EXPECT_EQ(zorv_add_dense(m.get(), 1, &kept, minusOnes.data(), &q), ZORV_OKAY);
    EXPECT_EQ(zorv_add_expr_matmul(m.get(), q, ZORV_KIND_D, part, ZORV_KIND_E, &lin), ZORV_OKAY);
    EXPECT_EQ(zorv_add_expr_add(m.get(), halfSq, ZORV_KIND_E, lin, ZORV_KIND_E, &obj), ZORV_OKAY);
    EXPECT_EQ(zorv_set_objective(m.get(), obj), ZORV_OKAY);
    zorv_set_minsense(m.get(), 1);
    zorv_set_int_opt(m.get(), "solver_verbosity_level", 3);
    return m;
}

TEST(SparseBlockRoad, RowsOfALargeSparseBlockAreReadWithoutElementSearch) {
    // Many rows over a narrow x, and rows over a wide x: there each row's
    // coefficients laid over the whole of x, or a product per row over every
    // column of x, would make the road the rows times the columns.
    struct Case {
        std::int32_t rows, n, kept;
    };
    const Case cases[] = {{100000, 30, 24}, {10000, 100000, 95000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows over " + std::to_string(c.n) + " columns");
        ModelPtr m = blockModel(c.rows, c.n, c.kept);
        ProblemCtx* ctx = nullptr;
        ASSERT_EQ(zorv_create_problem_ctx(&ctx), ZORV_OKAY);
        presolveEnded = false;
        kp::setPresolveEndHook(stopAtPresolveEnd);
        const std::uint64_t before = trelm::sparse::elementSearchCount();
        const char* message = nullptr;
        const std::int32_t code = zorv_optimize(m.get(), ctx, nullptr, nullptr, &message);
        const std::uint64_t searches = trelm::sparse::elementSearchCount() - before;
        kp::setPresolveEndHook(nullptr);
        zorv_destroy_problem_ctx(ctx);
        ASSERT_EQ(code, ZORV_OKAY) << (message != nullptr ? message : "");
        ASSERT_TRUE(presolveEnded);
        // One search a row would already be a loop of them over the rows; the
        // old reading made n of them a row, each through all 3 * rows entries.
        EXPECT_LT(searches, static_cast<std::uint64_t>(c.rows / 100)) << searches << " element searches";
    }
}

}  // namespace
