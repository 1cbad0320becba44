// Every built-in function over variables of no, one, two and three axes and
// of zero-size extents, in the objective and in a constraint: each model
// either solves or is refused with a message that says what was refused,
// never with an internal storage text.  Under the sanitizers (the test
// programs' twins) the sweep also shows that no solve reads or writes past
// a block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace {

struct FunctionCase {
    int32_t id;
    std::vector<double> parameters;  // the constant arguments after x
    bool concave;                    // maximised in the objective
};

const FunctionCase kFunctions[] = {
    {101, {}, false},          {102, {}, false},         {103, {}, false},      {104, {}, false},
    {105, {}, false},          {106, {}, false},         {107, {}, true},       {109, {}, false},
    {110, {}, true},           {111, {}, false},         {112, {}, false},      {113, {}, true},
    {114, {}, false},          {116, {}, false},         {117, {}, false},      {118, {}, false},
    {119, {}, true},           {121, {}, false},         {122, {}, false},      {201, {0.5}, false},
    {202, {1.5}, true},        {203, {2.0}, false},      {204, {1.0}, false},   {205, {1.0}, false},
    {206, {1.0}, false},       {207, {0.5}, false},      {208, {0.5}, false},   {209, {0.5}, false},
    {223, {1.0}, false},       {301, {0.0, 3.0}, false}, {302, {1.0, 1.0}, false}, {303, {-1.0, 1.0}, false},
};

const std::vector<std::vector<int32_t>> kShapes = {{}, {3}, {2, 3}, {2, 2, 2}, {0}, {2, 0}, {2, 0, 2}};

std::string shapeName(const std::vector<int32_t>& dims) {
    std::string s = "[";
    for (std::size_t i = 0; i < dims.size(); ++i) s += (i ? ", " : "") + std::to_string(dims[i]);
    return s + "]";
}

// f(x, parameters...) in the model, or -1 when the export refuses the
// shapes (a refusal at build time is an answer too).
int32_t functionOf(SolveModel& s, const FunctionCase& f, int32_t x) {
    std::vector<int32_t> refs{x}, kinds{ZORV_KIND_V};
    for (double p : f.parameters) {
        refs.push_back(s.scalar(p));
        kinds.push_back(ZORV_KIND_D);
    }
    int32_t e = -1, code = 0;
    if (refs.size() == 1) code = zorv_add_unary_fun(s.m, f.id, refs[0], kinds[0], &e);
    else if (refs.size() == 2) code = zorv_add_binary_fun(s.m, f.id, refs[0], kinds[0], refs[1], kinds[1], &e);
    else code = zorv_add_ternary_fun(s.m, f.id, refs[0], kinds[0], refs[1], kinds[1], refs[2], kinds[2], &e);
    return code == 0 ? e : -1;
}

// The function as one number: itself when scalar, else the sum of its
// elements.
int32_t asNumber(SolveModel& s, int32_t e) {
    int32_t ndim = 0;
    EXPECT_EQ(zorv_get_expr(s.m, e, nullptr, &ndim, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    return ndim == 0 ? e : s.sum(e, ZORV_KIND_E);
}

// What an answer must not be: an internal text, or the class text alone.
void expectAnAnswer(const SolveModel::Result& r) {
    if (r.code == 0) return;
    EXPECT_EQ(r.code, ZORV_OPTIMIZER_ERROR) << r.message;
    EXPECT_FALSE(r.message.empty());
    EXPECT_EQ(r.message.find("MemSet::"), std::string::npos) << r.message;
    EXPECT_NE(r.message, "Unknown exception");
}

TEST(FunctionShapeSweepSolve, EveryFunctionOfEveryShapeSolvesOrIsRefusedByName) {
    for (const FunctionCase& f : kFunctions) {
        for (const std::vector<int32_t>& dims : kShapes) {
            for (const bool inConstraint : {false, true}) {
                SCOPED_TRACE("function " + std::to_string(f.id) + " of " + shapeName(dims) +
                             (inConstraint ? " in a constraint" : " in the objective"));
                SolveModel s;
                EXPECT_EQ(zorv_set_int_opt(s.m, "zorv_max_iteration", 200), 0);
                const int32_t x = s.var(dims);
                const int32_t e = functionOf(s, f, x);
                if (e < 0) continue;
                // Positive elements keep every function finite.
                s.constr(x, ZORV_KIND_V, ZORV_GE, s.scalar(0.5), ZORV_KIND_D);
                s.constr(x, ZORV_KIND_V, ZORV_LE, s.scalar(2.0), ZORV_KIND_D);
                if (inConstraint) {
                    s.constr(asNumber(s, e), ZORV_KIND_E, f.concave ? ZORV_GE : ZORV_LE, s.scalar(f.concave ? -50 : 50),
                             ZORV_KIND_D);
                    s.objective(s.sum(x, ZORV_KIND_V));
                } else {
                    if (f.concave) zorv_set_minsense(s.m, 0);
                    s.objective(asNumber(s, e));
                }
                expectAnAnswer(s.optimize());
            }
        }
    }
}

}  // namespace
