// Every built-in evaluated through the registry on dense and on sparse
// constants, with worked values.
#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "KernelTestUtil.h"

namespace {

using namespace kerneltest;

// One row of the table: a function id, its arguments and the expected result. The arguments are a
// maker and not ready tensors, because each run needs new ones and a second set serves as the
// reference for detecting changes.
struct Case {
    int32_t id;
    std::function<std::vector<Tensor>()> args;  // all dense
    Dims dims;
    Values values;
};

// Elements of an initializer_list are const and cannot be moved out, so the list carries makers
// and each new tensor goes straight into the vector.
std::vector<Tensor> list(std::initializer_list<std::function<Tensor()>> makers) {
    std::vector<Tensor> out;
    for (const auto& m : makers) out.push_back(m());
    return out;
}

#define ARGS(...) [] { return list({__VA_ARGS__}); }
// The preprocessor splits arguments at commas inside braces, so extents written in place need
// parentheses, as in (Dims{2, 3}); the named constants below avoid that. The lambdas capture
// nothing and can use those constants because they live at namespace scope.
#define D(dims, ...) [] { return dense(dims, {__VA_ARGS__}); }
#define S(v) [] { return scalar(v); }

const Dims M22{2, 2};
const Dims V2{2};
const Dims V3{3};
const Dims NONE{};

std::vector<Case> cases() {
    const double l2 = std::log(2.0);
    // Some rows pin down conventions. Id 221 multiplies the window 1, 2, 4, 5 by 1, 2, 3, 4 in
    // place, giving 1 + 4 + 12 + 20 = 37; a flipped kernel would give 23. Id 212 keeps the partial
    // overlaps at the edges, so 1, 2 with 1, 1 widens to 1, 3, 2. Id 206 maps the pair (0, 0) to 0
    // but (1, 0) to infinity.
    return {
        {101, ARGS(D(M22, -1, 2, 0, -3.5)), M22, {1, 2, 0, 3.5}},
        {102, ARGS(D(V2, 0, 1)), V2, {1, std::exp(1.0)}},
        {103, ARGS(D(M22, 1, -2, 3, 4)), NONE, {6}},
        {104, ARGS(D(V2, 3, 4)), NONE, {5}},
        {105, ARGS(D(M22, 1, -2, 3, 4)), NONE, {std::sqrt(30.0)}},
        {106, ARGS(D(V2, 1, 2)), V2, {0, 2 * l2}},
        {107, ARGS(D(V2, 1, 4)), V2, {0, std::log(4.0)}},
        {109, ARGS(D(V2, 1e-9, 3)), V2, {0, 9}},
        {110, ARGS(D(V2, 0, 4)), V2, {0, 2}},
        {111, ARGS(D(M22, 1, 2, 3, 4)), NONE, {10}},
        {112, ARGS(D(V3, 1, 2, 3)), Dims{3, 3}, {1, 0, 0, 0, 2, 0, 0, 0, 3}},
        {113, ARGS(D(M22, 4, 0, 0, 9)), NONE, {std::log(36.0)}},
        {114, ARGS(D((Dims{2, 3}), 1, 2, 3, 4, 5, 6)), NONE, {6}},
        {116, ARGS(D(M22, 1, -2, 3, 4)), NONE, {7}},
        {117, ARGS(D(M22, 1, -2, 3, 4)), NONE, {std::sqrt(30.0)}},
        {118, ARGS(D(V2, -3, -2)), NONE, {-2}},
        {119, ARGS(D(V2, 3, 0)), NONE, {0}},
        {121, ARGS(D(M22, 3, 0, 0, 4)), NONE, {7}},
        {122, ARGS(D(V3, 0, 2, 0.5)), V3, {1, 0, 0.25}},
        {201, ARGS(D(V2, -1, 3), D(V2, 0, 2)), V2, {0, 3}},
        {202, ARGS(D(V2, -1, 3), D(V2, 0, 2)), V2, {-1, 2}},
        {203, ARGS(D(V2, 2, 3), D(V2, 3, 0)), V2, {8, 1}},
        {204, ARGS(D(V2, 0, 1), S(1)), V2, {l2, std::log(std::exp(1.0) + 1)}},
        {205, ARGS(D(V2, 3, 0.5), S(1)), V2, {2.5, 0.125}},
        {206, ARGS(D(V3, 0, 1, 1), D(V3, 0, 0, 2)), V3, {0, kInf, std::log(0.5)}},
        {207, ARGS(D(V2, -3, 0.5), S(1)), V2, {2, 0}},
        {208, ARGS(D(V2, -3, 0.5), S(1)), V2, {2, 0}},
        {209, ARGS(D(V2, 3, 4), S(1)), NONE, {4}},
        {210, ARGS(D((Dims{1, 3}), 1, 2, 3), D((Dims{1, 3}), 1, 0, 0)), Dims{1, 3}, {2, 3, 0}},
        {211, ARGS(D((Dims{3, 3}), 1, 2, 3, 4, 5, 6, 7, 8, 9), D(M22, 1, 1, 1, 1)), M22, {12, 16, 24, 28}},
        {212, ARGS(D(M22, 1, 2, 3, 4), D((Dims{1, 2}), 1, 1)), Dims{2, 3}, {1, 3, 2, 3, 7, 4}},
        {220, ARGS(D((Dims{1, 3}), 1, 2, 3), D((Dims{1, 3}), 1, 0, 0)), Dims{1, 3}, {0, 1, 2}},
        {221, ARGS(D((Dims{3, 3}), 1, 2, 3, 4, 5, 6, 7, 8, 9), D(M22, 1, 2, 3, 4)), M22, {37, 47, 67, 77}},
        {222, ARGS(D((Dims{1, 2}), 1, 0), D((Dims{1, 2}), 1, 2)), Dims{1, 3}, {2, 1, 0}},
        {223, ARGS(D(M22, 1, 2, 3, 5), S(1)), NONE, {8}},
        {301, ARGS(D(V3, 0.5, 2, 0), D(V3, 0, 0, 0), D(V3, 1, 1, 0)), V3, {0, kInf, kInf}},
        {302, ARGS(D(V3, 1, 3, 2), S(1), S(1)), NONE, {3}},
        {303, ARGS(D(V2, -2, 3), S(-1), S(1)), V2, {2, 3}},
        {901, ARGS(D(M22, 1, 2, 0, 0), D((Dims{2, 1}), 5, 6)), Dims{2, 3}, {1, 2, 5, 0, 0, 6}},
        {902, ARGS(D(V2, 1, 2), D(V2, 3, 4)), M22, {1, 2, 3, 4}},
    };
}

TEST(AllBuiltins, EveryFunctionEvaluatesOnDenseAndSparseConstants) {
    std::set<int32_t> covered;
    for (const Case& c : cases()) {
        covered.insert(c.id);
        // Ids from 900 up get every argument in sparse form in the sparse run; the others only
        // argument 0, with the rest left dense.
        const bool stack = c.id >= 900;
        for (bool sparseFirst : {false, true}) {
            SCOPED_TRACE(std::to_string(c.id) + (sparseFirst ? " sparse" : " dense"));
            std::vector<Tensor> args = c.args();
            if (sparseFirst)
                for (std::size_t i = 0; i < args.size(); ++i)
                    if (i == 0 || stack) args[i] = toSparse(args[i]);
            // The pointers refer into args, which must not grow or be reassigned from here on.
            std::vector<Tensor*> ptrs;
            for (Tensor& t : args) ptrs.push_back(&t);
            Tensor out;
            // A failed evaluation ends the test, since out would then hold nothing worth
            // comparing.
            ASSERT_EQ(functionEval(c.id, ptrs, out), OKAY);
            EXPECT_EQ(dimsOf(out), c.dims);
            expectValues(elements(out), c.values, 1e-12);
            // Scalars are dense; every other result takes argument 0's storage.
            EXPECT_EQ(out.isDense(), c.dims.empty() || !sparseFirst);
            // The argument list and the arguments are left as they were.
            for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(ptrs[i], &args[i]);
            std::vector<Tensor> fresh = c.args();
            // The tolerance is 0 here: arguments must be unchanged, while computed results may
            // differ by rounding.
            for (std::size_t i = 0; i < args.size(); ++i) expectValues(elements(args[i]), elements(fresh[i]), 0);
        }
    }
    // The set counts an id once however many rows it has, so a registered function without a row
    // makes the totals differ.
    EXPECT_EQ(covered.size(), functionRegistry().size());
}

}  // namespace
