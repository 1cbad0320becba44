// Every export fed bad arguments: null handles, null pointers, negative
// counts, indices before the first and past the last row, operand kinds,
// operator codes and senses outside their enumerations.  Each call must
// return its error code without crashing, and a model built beforehand must
// still print and read exactly as before the call.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Sdk/Optimize.h"
#include "Sdk/zorv.h"

namespace {

// A file name of this process in the temporary folder.
std::string robustnessScratchPath(const std::string& name) {
    // The process id in the name keeps test processes that run at the same time from writing over
    // each other's scratch files.
    return (std::filesystem::temp_directory_path() / ("zorv_rv_" + std::to_string(getpid()) + "_" + name)).string();
}

// Both markers lie far below the results the cases expect literally, such as the -1 of a failed
// name lookup, so sweep can tell a marker from an expected code.
constexpr int32_t kAnyError = -1000;  // any non-zero code
constexpr int32_t kNoCrash = -2000;   // the result is free; only no crash and no loss

// One call under test. The label goes into the failure trace, expected is an exact code or one of
// the two markers above, and the call receives the fixture's model, which it may ignore. Exports
// that return no code are wrapped so that the lambda returns 0 for the outcome wanted.
struct Case {
    const char* what;
    int32_t expected;
    std::function<int32_t(ApiModel*)> call;
};

// A user function that gives 1.0 for any input and reports success. It exists so that the builders
// can be given a registered id; no test in this group solves a model whose objective uses it.
int32_t valueCallback(void*, int32_t, int32_t*, int32_t*, double*, double* result) {
    *result = 1.0;
    return 0;
}

// The order matters: printed() returns one text per table in this order, and sweep uses the same
// position to name the table that changed. A table added here joins the comparison without further
// work.
const char* const kTables[] = {"shape", "slice", "entry", "sparse", "data",
                               "dense", "param", "var",   "operand", "expr"};

// SetUp builds one small model, two tensors and an empty problem context, then records how they
// print and read. Each test hands a table of bad calls to sweep, which runs them one after another
// on that same model and compares with the recorded texts after every call. Nothing is rebuilt
// between the cases of a test, so a case has to leave the model usable for the next.
class ExportRobustness : public testing::Test {
protected:
    // The order of the calls fixes the indices that the case tables write as plain numbers. x and
    // y are variables 0 and 1; p, d and s are row 0 of their tables; e0, e1, e2 and obj are
    // expressions 0 to 3; the constraints are 0 to 2. Hence 2 is past the end for variables, 4 for
    // expressions, and 3 for constraints. An entity added here shifts those limits, and the tables
    // must follow.
    void SetUp() override {
        ASSERT_EQ(zorv_create(&m, "robust", nullptr, nullptr), 0);
        const int32_t d23[] = {2, 3};
        const int32_t d3[] = {3};
        ASSERT_EQ(zorv_add_var(m, 2, d23, "x", 0, &x), 0);
        // The null name asks for a generated one, so the model holds both a named and an unnamed
        // variable. y has three elements like d, s and p, which makes it the valid partner operand
        // in most of the cases.
        ASSERT_EQ(zorv_add_var(m, 1, d3, nullptr, 0, &y), 0);
        // The attribute 1 is what the later case with the values -1, 2, 3 violates when it expects
        // ZORV_ATTR_NOT_MET.
        ASSERT_EQ(zorv_add_param(m, 1, d3, "p", 1, &p), 0);
        const double dv[] = {1, 2, 3};
        ASSERT_EQ(zorv_add_dense(m, 1, d3, dv, &d), 0);
        const double sv[] = {4, 5};
        // The positions are given out of order, 2 before 0. state() prints whatever order the
        // getter returns and is compared only with its own earlier text, so the fixture does not
        // depend on that order.
        const int64_t si[] = {2, 0};
        ASSERT_EQ(zorv_add_sparse(m, 1, d3, 2, si, sv, &s), 0);
        // Both have shape {3}. The same call on x, which is 2 by 3, is the shape-mismatch case of
        // the entity table.
        ASSERT_EQ(zorv_set_variable_start(m, y, d), 0);
        ASSERT_EQ(zorv_add_expr_add(m, y, ZORV_KIND_V, d, ZORV_KIND_D, &e0), 0);
        const int32_t st[] = {0}, sp[] = {2}, sk[] = {1};
        // Takes elements 0 and 1 of e0 and stores the single row of the slice table, which is why
        // the cases read slice 0 and treat slice 1 as past the end.
        ASSERT_EQ(zorv_add_expr_slice(m, e0, ZORV_KIND_E, 1, st, sp, sk, &e1), 0);
        const int32_t d32[] = {3, 2};
        ASSERT_EQ(zorv_add_expr_reshape(m, x, ZORV_KIND_V, 2, d32, &e2), 0);
        // An objective must have exactly one element. The function turns the three elements of e0
        // into one, while e0 itself is the operand that set_objective refuses with a shape
        // mismatch.
        ASSERT_EQ(zorv_add_unary_fun(m, 111, e0, ZORV_KIND_E, &obj), 0);
        ASSERT_EQ(zorv_set_objective(m, obj), 0);
        // The three constraints use different senses and operand kinds on both sides, so the
        // recorded text covers a variable, an expression and a parameter on the left, and dense,
        // sparse and variable operands on the right. Their index is not asked for, which is why
        // the last argument is null.
        ASSERT_EQ(zorv_add_constr(m, y, ZORV_KIND_V, ZORV_LE, d, ZORV_KIND_D, nullptr), 0);
        ASSERT_EQ(zorv_add_constr(m, e0, ZORV_KIND_E, ZORV_GE, s, ZORV_KIND_S, nullptr), 0);
        ASSERT_EQ(zorv_add_constr(m, p, ZORV_KIND_P, ZORV_EQ, y, ZORV_KIND_V, nullptr), 0);
        // A value set on purpose, so that state() would notice a refused option call that changed
        // the option or reset it.
        ASSERT_EQ(zorv_set_int_opt(m, "zorv_max_iteration", 123), 0) << "an int option of the table";
        // The zeros are needed: dividing t by itself then meets a zero divisor, which is the
        // ZORV_ALGEBRAIC_ERROR case. The shape 2 by 3 also makes the matrix product of t with
        // itself a mismatch, since 3 columns meet 2 rows.
        ASSERT_EQ(zorv_create_dense(&t, 2, d23, std::vector<double>{1, 0, 2, 0, 3, 0}.data()), 0);
        const int64_t ti[] = {1};
        const double tv[] = {7};
        ASSERT_EQ(zorv_create_sparse(&ts, 1, d3, 1, ti, tv), 0);
        ASSERT_EQ(zorv_create_problem_ctx(&ctx), 0);
        // The three recordings come last, because sweep compares against them and anything built
        // afterwards would count as damage. If an assertion above fails, they stay empty, but then
        // the test body does not run.
        before = printed();
        beforeState = state();
        beforeTensors = tensors();
    }
    // Runs even when SetUp stopped early, so some handles may still be null here. The cases below
    // expect the same four destroy calls to accept a null handle.
    void TearDown() override {
        zorv_destroy_problem_ctx(ctx);
        zorv_destroy_tensor(t);
        zorv_destroy_tensor(ts);
        zorv_destroy(m);
    }

    // Every table printed from its first row.
    std::vector<std::string> printed() {
        std::vector<std::string> out;
        // An output per table, rather than one long text, lets sweep accept rows appended to one
        // table without losing track of where the next table begins.
        for (const char* table : kTables) {
            // The print export writes to stderr, so its text has to be captured. GoogleTest allows
            // one capture of a stream at a time, and the caller must therefore have ended its own
            // before calling this.
            testing::internal::CaptureStderr();
            // Start 0 with the largest count asks for the whole table. The start must stay 0: the
            // entity cases expect code 10 when the same count is combined with start 1, where
            // start plus count no longer fits in 32 bits.
            zorv_print(m, table, 0, INT32_MAX);
            out.push_back(testing::internal::GetCapturedStderr());
        }
        return out;
    }

    // What the reading exports give for the entities built in SetUp and for
    // the problem around them.
    std::string state() {
        // Every getter's return code is printed along with its outputs, so a getter that begins to
        // fail changes the text as surely as a changed value does.
        std::ostringstream o;
        // With the starting value -1 for the number of dimensions, the loop runs zero times and an
        // unanswered shape prints as empty brackets.
        auto shape = [&](int32_t nd, const int32_t* dims) {
            o << '[';
            for (int32_t k = 0; k < nd; ++k) o << dims[k] << ' ';
            o << ']';
        };
        for (int32_t v : {x, y}) {
            // The outputs start at values that a successful read would replace, so an output left
            // unwritten shows up in the text. The start index begins at -2 to stay distinct from
            // -1.
            int32_t nd = -1, dims[8] = {}, attr = -1, start = -2;
            const char* name = nullptr;
            o << "var " << zorv_get_var(m, v, &nd, dims, &name, &attr) << ' ';
            shape(nd, dims);
            // Streaming a null character pointer is undefined, so a missing name is printed as a
            // fixed word instead.
            o << (name ? name : "(null)") << ' ' << attr;
            // The call fills start and the same statement prints it. That relies on the C++17 rule
            // that the left side of << is evaluated before the right side; the attribute and name
            // lines further down rely on it too.
            o << " start " << zorv_get_variable_start(m, v, &start) << ' ' << start << '\n';
        }
        {
            int32_t nd = -1, dims[8] = {}, attr = -1;
            const char* name = nullptr;
            o << "param " << zorv_get_param(m, p, &nd, dims, &name, &attr) << ' ';
            shape(nd, dims);
            o << (name ? name : "(null)") << ' ' << attr << '\n';
        }
        {
            int32_t nd = -1, dims[8] = {};
            // Exactly as long as d, since the getter is given no length and writes all the
            // elements.
            double v[3] = {};
            o << "dense " << zorv_get_dense(m, d, &nd, dims, v) << ' ';
            shape(nd, dims);
            o << v[0] << ' ' << v[1] << ' ' << v[2] << '\n';
        }
        {
            int32_t nd = -1, dims[8] = {};
            // Sized for the two entries of s. The getter reports the count in nnz but is not told
            // how much room the arrays have.
            int64_t nnz = -1, ind[2] = {};
            double v[2] = {};
            o << "sparse " << zorv_get_sparse(m, s, &nd, dims, &nnz, ind, v) << ' ';
            shape(nd, dims);
            o << nnz << ' ' << ind[0] << ':' << v[0] << ' ' << ind[1] << ':' << v[1] << '\n';
        }
        // One expression for each kind of building step used in SetUp: a binary operator, a slice,
        // a reshape and a function. Expressions that a case appends are left out on purpose, since
        // appending is allowed.
        for (int32_t e : {e0, e1, e2, obj}) {
            int32_t opr = -1, nd = -1, dims[8] = {}, nargs = -1, refs[4] = {}, kinds[4] = {}, feature = -1;
            o << "expr " << zorv_get_expr(m, e, &opr, &nd, dims, &nargs, refs, kinds, &feature) << ' ' << opr;
            shape(nd, dims);
            // The second bound keeps the print loop inside the four-entry arrays should the
            // reported argument count be wrong.
            for (int32_t k = 0; k < nargs && k < 4; ++k) o << ' ' << refs[k] << '/' << kinds[k];
            o << ' ' << feature << '\n';
        }
        int32_t n = -1;
        // The constraint count is part of the text, so unlike variables and expressions, a
        // constraint cannot be appended by a case without failing the comparison.
        o << "numconstrs " << zorv_get_int_attr(m, "numconstrs", &n) << ' ' << n << '\n';
        // If the attribute could not be read, n is still -1 and the loop is skipped; the printed
        // code already shows the failure.
        for (int32_t k = 0; k < n; ++k) {
            int32_t a = -1, b = -1, c = -1, dd = -1, f = -1;
            o << "constr " << zorv_get_constr(m, k, &a, &b, &c, &dd, &f) << ' ' << a << ' ' << b << ' ' << c << ' '
              << dd << ' ' << f << '\n';
        }
        int32_t objective = -2;
        o << "objective " << zorv_get_objective(m, &objective) << ' ' << objective << '\n';
        o << "sense " << zorv_model_sense(m) << '\n';
        const char* name = zorv_get_model_name(m);
        o << "name " << (name ? name : "(null)") << '\n';
        int32_t iv = -1;
        o << "max_iter " << zorv_get_int_opt(m, "zorv_max_iteration", &iv) << ' ' << iv << '\n';
        // Looks up x and p by name, so a refused call that disturbed the name lookup, for instance
        // a duplicate name taking over an entry, is seen even if the rows are unchanged.
        int32_t vi = -2, pi = -2;
        o << "by name " << zorv_get_var_by_name(m, "x", &vi) << ' ' << vi << ' '
          << zorv_get_param_by_name(m, "p", &pi) << ' ' << pi << '\n';
        return o.str();
    }

    // The content of the two tensor handles.
    std::string tensors() {
        std::ostringstream o;
        // The zeros mean that a failed read prints as zeros together with its code, not as
        // leftover memory.
        int32_t nd = -1, dims[8] = {};
        double v[6] = {};
        // The shape call has to come before nd and dims in the chain, because it fills them and
        // the C++17 left-to-right order of << then prints the filled values. Only two extents are
        // printed, as t has two dimensions.
        o << zorv_tensor_is_dense(t) << zorv_tensor_get_shape(t, &nd, dims) << ' ' << nd << ' ' << dims[0] << ' '
          << dims[1] << ' ' << zorv_tensor_get_dense(t, v);
        for (double a : v) o << ' ' << a;
        // Room for exactly one entry, which is what ts was created with.
        int64_t nnz = -1, ind[1] = {};
        double sv[1] = {};
        o << " | " << zorv_tensor_is_dense(ts) << zorv_tensor_get_sparse(ts, &nnz, ind, sv) << ' ' << nnz << ' '
          << ind[0] << ':' << sv[0];
        return o.str();
    }

    // Runs a table of cases, checking each code and that nothing stored was
    // lost (rows may only have been appended).
    void sweep(const std::vector<Case>& cases) {
        // The cases run in table order on one model. The recordings are not renewed, so once a
        // call has damaged something, each later case fails as well; the first trace printed names
        // the call to look at.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Refused calls may write a message to stderr. It is captured and dropped, and the
            // capture ends before printed() begins its own. A case must therefore not capture
            // stderr itself.
            testing::internal::CaptureStderr();
            const int32_t code = c.call(m);
            testing::internal::GetCapturedStderr();
            if (c.expected == kAnyError) {
                // Used where the table does not pin which code comes back, only that the call does
                // not report success.
                EXPECT_NE(code, 0);
            } else if (c.expected != kNoCrash) {
                // A case marked kNoCrash reaches neither check: its code is ignored, but the
                // comparisons below still apply to it.
                EXPECT_EQ(code, c.expected);
            }
            const std::vector<std::string> now = printed();
            for (size_t k = 0; k < now.size(); ++k) {
                // Compares only as many characters as were recorded. If the table printed "ab"
                // before, "abcd" passes because rows were added at the end, while "xb" or the
                // shorter "a" fails. Rows may thus be appended, but none removed or rewritten.
                EXPECT_EQ(now[k].compare(0, before[k].size(), before[k]), 0) << "table " << kTables[k];
            }
            // Compared in full, since it covers only the entities of SetUp and settings that no
            // case may change: the objective, the sense, the constraints, the name and one option.
            EXPECT_EQ(state(), beforeState);
            // Also in full, so no case may succeed in changing t or ts. Cases that need a call to
            // go through on a tensor work on one of their own.
            EXPECT_EQ(tensors(), beforeTensors);
        }
    }

    ApiModel* m = nullptr;
    // -1 marks an index not yet assigned. Cases that need one of these capture the fixture; many
    // others write the number SetUp is known to give.
    int32_t x = -1, y = -1, p = -1, d = -1, s = -1, e0 = -1, e1 = -1, e2 = -1, obj = -1;
    Tensor* t = nullptr;
    Tensor* ts = nullptr;
    // Stays empty for the whole fixture. Cases that bind a parameter make their own context, so
    // that a binding does not carry over into later optimize calls.
    ProblemCtx* ctx = nullptr;
    // One text per entry of kTables, in the same order, taken at the end of SetUp.
    std::vector<std::string> before;
    std::string beforeState, beforeTensors;
};

// Scratch space for outputs.
int32_t gi = 0, gdims[16] = {}, gi2 = 0, grefs[16] = {}, gkinds[16] = {};
// These sit outside the fixture so that lambdas without a capture can pass them. Calls often give
// one variable to several outputs at once, so the values left in them mean nothing; a case that
// wants to check an output sets it first.
int64_t gl = 0, gind[16] = {};
double gd = 0, gvals[16] = {};
// Receives texts owned by the library; the tests do not read or free them.
const char* gtext = nullptr;
const double* gref = nullptr;
void* gptr = nullptr;
// Serves both as the one-dimensional shape {3} and, in the slice cases, as a valid pointer where
// only the count or another array is meant to be wrong.
const int32_t kD3[] = {3};
const int32_t kD23[] = {2, 3};
const int32_t kNeg[] = {-2};
// Holds just three values. Cases that pass it with a larger shape count on the refusal coming
// before any value is read.
const double kV3[] = {1, 2, 3};
// The product is about 2 to the power 93, beyond what a 64-bit count can hold.
const int32_t kHuge[] = {INT32_MAX, INT32_MAX, INT32_MAX};
// In 64-bit arithmetic this product wraps to exactly 0, so a count computed without an overflow
// check would pass for that of an empty shape. One of the reshape cases pairs it with the shape
// {0} for that reason.
const int32_t kWrap[] = {65536, 65536, 65536, 65536};  // 2^64 elements

// The lambdas ignore the model that sweep hands them and pass null instead, with the remaining
// arguments mostly well formed, so that the null handle is the reason for the refusal. The
// comparisons with the fixture's model still run after each call.
TEST_F(ExportRobustness, NullModelGivesACodeEverywhere) {
    // Expecting 0 has two meanings here. For exports that return a pointer the lambda turns a null
    // result into 0, and for those that return nothing it returns 0 itself, so that the check is
    // only that the call comes back.
    const std::vector<Case> cases = {
        {"get_model_name", 0, [](ApiModel*) { return zorv_get_model_name(nullptr) == nullptr ? 0 : 1; }},
        {"copy", 0, [](ApiModel*) { return zorv_copy(nullptr) == nullptr ? 0 : 1; }},
        {"destroy", 0, [](ApiModel*) { zorv_destroy(nullptr); return 0; }},
        {"print", kNoCrash, [](ApiModel*) { return zorv_print(nullptr, "var", 0, 10); }},
        {"add_var", kAnyError, [](ApiModel*) { return zorv_add_var(nullptr, 1, kD3, "q", 0, &gi); }},
        {"add_param", kAnyError, [](ApiModel*) { return zorv_add_param(nullptr, 1, kD3, "q", 0, &gi); }},
        {"add_dense", kAnyError, [](ApiModel*) { return zorv_add_dense(nullptr, 1, kD3, kV3, &gi); }},
        {"add_sparse", kAnyError,
         [](ApiModel*) { const int64_t i[] = {0}; return zorv_add_sparse(nullptr, 1, kD3, 1, i, kV3, &gi); }},
        {"get_var", kAnyError, [](ApiModel*) { return zorv_get_var(nullptr, 0, &gi, gdims, &gtext, &gi2); }},
        {"get_param", kAnyError, [](ApiModel*) { return zorv_get_param(nullptr, 0, &gi, gdims, &gtext, &gi2); }},
        {"get_dense", kAnyError, [](ApiModel*) { return zorv_get_dense(nullptr, 0, &gi, gdims, gvals); }},
        {"get_dense_ref", kAnyError, [](ApiModel*) { return zorv_get_dense_ref(nullptr, 0, &gref); }},
        {"get_sparse", kAnyError,
         [](ApiModel*) { return zorv_get_sparse(nullptr, 0, &gi, gdims, &gl, gind, gvals); }},
        {"get_shape", kAnyError, [](ApiModel*) { return zorv_get_shape(nullptr, 0, &gi, gdims); }},
        {"get_slice", kAnyError,
         [](ApiModel*) { return zorv_get_slice(nullptr, 0, &gi, grefs, gkinds, gdims); }},
        {"get_var_by_name", kAnyError, [](ApiModel*) { return zorv_get_var_by_name(nullptr, "x", &gi); }},
        {"get_param_by_name", kAnyError, [](ApiModel*) { return zorv_get_param_by_name(nullptr, "p", &gi); }},
        {"set_variable_start", kAnyError, [](ApiModel*) { return zorv_set_variable_start(nullptr, 0, 0); }},
        {"get_variable_start", kAnyError, [](ApiModel*) { return zorv_get_variable_start(nullptr, 0, &gi); }},
        {"add_expr_nop", kAnyError, [](ApiModel*) { return zorv_add_expr_nop(nullptr, 0, ZORV_KIND_V, &gi); }},
        {"add_expr_neg", kAnyError, [](ApiModel*) { return zorv_add_expr_neg(nullptr, 0, ZORV_KIND_V, &gi); }},
        {"add_expr_trans", kAnyError,
         [](ApiModel*) { return zorv_add_expr_trans(nullptr, 0, ZORV_KIND_V, &gi); }},
        {"add_expr_add", kAnyError,
         [](ApiModel*) { return zorv_add_expr_add(nullptr, 0, ZORV_KIND_V, 0, ZORV_KIND_V, &gi); }},
        {"add_expr_sub", kAnyError,
         [](ApiModel*) { return zorv_add_expr_sub(nullptr, 0, ZORV_KIND_V, 0, ZORV_KIND_V, &gi); }},
        {"add_expr_mul", kAnyError,
         [](ApiModel*) { return zorv_add_expr_mul(nullptr, 0, ZORV_KIND_V, 0, ZORV_KIND_V, &gi); }},
        {"add_expr_div", kAnyError,
         [](ApiModel*) { return zorv_add_expr_div(nullptr, 0, ZORV_KIND_V, 0, ZORV_KIND_V, &gi); }},
        {"add_expr_matmul", kAnyError,
         [](ApiModel*) { return zorv_add_expr_matmul(nullptr, 0, ZORV_KIND_V, 0, ZORV_KIND_V, &gi); }},
        {"add_expr_pow", kAnyError,
         [](ApiModel*) { return zorv_add_expr_pow(nullptr, 0, ZORV_KIND_V, 0, ZORV_KIND_V, &gi); }},
        {"add_expr_reshape", kAnyError,
         [](ApiModel*) { return zorv_add_expr_reshape(nullptr, 0, ZORV_KIND_V, 1, kD3, &gi); }},
        {"add_expr_slice", kAnyError,
         [](ApiModel*) {
             // A valid slice of one element, from 0 up to but not including 1, so that nothing but
             // the model is wrong.
             const int32_t a[] = {0}, b[] = {1}, c[] = {1};
             return zorv_add_expr_slice(nullptr, 0, ZORV_KIND_V, 1, a, b, c, &gi);
         }},
        {"add_unary_fun", kAnyError,
         [](ApiModel*) { return zorv_add_unary_fun(nullptr, 111, 0, ZORV_KIND_V, &gi); }},
        {"add_binary_fun", kAnyError,
         [](ApiModel*) { return zorv_add_binary_fun(nullptr, 201, 0, ZORV_KIND_V, 0, ZORV_KIND_V, &gi); }},
        {"add_ternary_fun", kAnyError,
         [](ApiModel*) {
             return zorv_add_ternary_fun(nullptr, 301, 0, ZORV_KIND_V, 0, ZORV_KIND_V, 0, ZORV_KIND_V, &gi);
         }},
        {"add_variadic_fun", kAnyError,
         [](ApiModel*) {
             // The arrays are local to the lambda and end with the call, which is enough here
             // because the call is expected to be refused.
             const int32_t r[] = {0}, k[] = {ZORV_KIND_V};
             return zorv_add_variadic_fun(nullptr, 901, 1, r, k, &gi);
         }},
        {"add_expr_udf", kAnyError,
         [](ApiModel*) {
             // 10000 is the lowest user-defined id. The null model has to be refused whether or
             // not a function is registered under it.
             const int32_t r[] = {0}, k[] = {ZORV_KIND_V};
             return zorv_add_expr_udf(nullptr, 10000, 1, r, k, nullptr, &gi);
         }},
        {"get_expr", kAnyError,
         [](ApiModel*) { return zorv_get_expr(nullptr, 0, &gi, &gi2, gdims, &gi, grefs, gkinds, &gi2); }},
        {"get_expr_udfctx", kAnyError, [](ApiModel*) { return zorv_get_expr_udfctx(nullptr, 0, &gptr); }},
        {"add_constr", kAnyError,
         [](ApiModel*) { return zorv_add_constr(nullptr, 0, ZORV_KIND_V, ZORV_LE, 0, ZORV_KIND_V, &gi); }},
        {"get_constr", kAnyError,
         [](ApiModel*) { return zorv_get_constr(nullptr, 0, &gi, &gi, &gi, &gi, &gi); }},
        {"remove_constr_list", kAnyError,
         [](ApiModel*) { const int32_t i[] = {0}; return zorv_remove_constr_list(nullptr, i, 1); }},
        {"remove_constr_range", kAnyError, [](ApiModel*) { return zorv_remove_constr_range(nullptr, 0, 1); }},
        {"set_objective", kAnyError, [](ApiModel*) { return zorv_set_objective(nullptr, 0); }},
        {"get_objective", kAnyError, [](ApiModel*) { return zorv_get_objective(nullptr, &gi); }},
        {"set_minsense", 0, [](ApiModel*) { return zorv_set_minsense(nullptr, 1); }},
        {"is_minsense", kNoCrash, [](ApiModel*) { return zorv_is_minsense(nullptr); }},
        {"model_sense", 0, [](ApiModel*) { return zorv_model_sense(nullptr); }},
        {"list_entities", 0,
         [](ApiModel*) {
             // This export returns nothing, so the case can only show that a null model does not
             // crash it.
             zorv_list_entities(nullptr, ZORV_KIND_V, &gi, &gi2, grefs);
             return 0;
         }},
        {"get_int_attr", kAnyError, [](ApiModel*) { return zorv_get_int_attr(nullptr, "numvars", &gi); }},
        {"get_double_attr", kAnyError, [](ApiModel*) { return zorv_get_double_attr(nullptr, "objval", &gd); }},
        {"get_var_solution", kAnyError, [](ApiModel*) { return zorv_get_var_solution(nullptr, 0, gvals); }},
        {"get_int_opt", ZORV_INTERNAL_ERROR, [](ApiModel*) { return zorv_get_int_opt(nullptr, "zorv_max_iteration", &gi); }},
        {"get_double_opt", ZORV_INTERNAL_ERROR, [](ApiModel*) { return zorv_get_double_opt(nullptr, "x", &gd); }},
        {"set_int_opt", ZORV_INTERNAL_ERROR, [](ApiModel*) { return zorv_set_int_opt(nullptr, "zorv_max_iteration", 1); }},
        {"set_double_opt", ZORV_INTERNAL_ERROR, [](ApiModel*) { return zorv_set_double_opt(nullptr, "x", 1); }},
        {"reset_opts", 0, [](ApiModel*) { zorv_reset_opts(nullptr); return 0; }},
        {"optimize", ZORV_INTERNAL_ERROR,
         [this](ApiModel*) { return zorv_optimize(nullptr, ctx, nullptr, nullptr, &gtext); }},
        {"create_from_model", kAnyError,
         [](ApiModel*) {
             // Starts at null and is destroyed whatever the code, so a handle that came back in
             // spite of the error would not leak, and destroying the null that is expected does
             // nothing.
             Tensor* out = nullptr;
             const int32_t code = zorv_create_from_model(&out, nullptr, 1, 0);
             zorv_destroy_tensor(out);
             return code;
         }},
        {"model_read", ZORV_INTERNAL_ERROR, [](ApiModel*) { return zorv_model_read(nullptr, "/nonexistent"); }},
        {"model_write", ZORV_INTERNAL_ERROR,
         [](ApiModel*) { return zorv_model_write(nullptr, robustnessScratchPath("null.txt").c_str()); }},
    };
    sweep(cases);
}

// Covers creation, printing, the entity builders and their getters, and model files. The add calls
// are all expected to be refused, which keeps index 2 past the end of the variables and index 1
// past the end of the parameters, dense tensors, sparse tensors and slices for the getter cases
// further down.
TEST_F(ExportRobustness, ModelAndEntityExports) {
    // For each builder the cases vary one argument at a time: the number of dimensions, the
    // extents, the name, the values. The print case with the start INT32_MAX expects a result
    // rather than an error code: 2 variables less the start, so it depends on no third variable
    // having been stored.
    const std::vector<Case> cases = {
        {"create null out", kAnyError, [](ApiModel*) { return zorv_create(nullptr, "a", nullptr, nullptr); }},
        {"print null table", 10, [](ApiModel* m) { return zorv_print(m, nullptr, 0, 5); }},
        {"print negative start", 10, [](ApiModel* m) { return zorv_print(m, "var", -7, 1); }},
        {"print negative count", 10, [](ApiModel* m) { return zorv_print(m, "var", 0, -1); }},
        {"print start past end", 0,
         [](ApiModel* m) { return zorv_print(m, "var", INT32_MAX, 1) == 2 - INT32_MAX ? 0 : 1; }},
        // add_var
        {"add_var ndim -1", ZORV_NEGATIVE_SIZE, [](ApiModel* m) { return zorv_add_var(m, -1, kD3, "q", 0, &gi); }},
        {"add_var ndim INT_MIN", ZORV_NEGATIVE_SIZE,
         [](ApiModel* m) { return zorv_add_var(m, INT32_MIN, kD3, "q", 0, &gi); }},
        {"add_var null dims", kAnyError, [](ApiModel* m) { return zorv_add_var(m, 2, nullptr, "q", 0, &gi); }},
        {"add_var negative extent", ZORV_NEGATIVE_SIZE,
         [](ApiModel* m) { return zorv_add_var(m, 1, kNeg, "q", 0, &gi); }},
        {"add_var duplicate", ZORV_NAME_DUPLICATED, [](ApiModel* m) { return zorv_add_var(m, 1, kD3, "x", 0, &gi); }},
        {"add_var dollar", ZORV_INVALID_NAME, [](ApiModel* m) { return zorv_add_var(m, 1, kD3, "$q", 0, &gi); }},
        {"add_var blank", ZORV_INVALID_NAME, [](ApiModel* m) { return zorv_add_var(m, 1, kD3, "a b", 0, &gi); }},
        // add_param
        {"add_param null name", ZORV_INVALID_NAME,
         [](ApiModel* m) { return zorv_add_param(m, 1, kD3, nullptr, 0, &gi); }},
        {"add_param ndim -1", ZORV_NEGATIVE_SIZE, [](ApiModel* m) { return zorv_add_param(m, -1, kD3, "q", 0, &gi); }},
        {"add_param null dims", kAnyError, [](ApiModel* m) { return zorv_add_param(m, 3, nullptr, "q", 0, &gi); }},
        {"add_param duplicate", ZORV_NAME_DUPLICATED,
         [](ApiModel* m) { return zorv_add_param(m, 1, kD3, "p", 0, &gi); }},
        // add_dense
        {"add_dense ndim -1", ZORV_NEGATIVE_SIZE, [](ApiModel* m) { return zorv_add_dense(m, -1, kD3, kV3, &gi); }},
        {"add_dense null values", kAnyError, [](ApiModel* m) { return zorv_add_dense(m, 1, kD3, nullptr, &gi); }},
        {"add_dense null dims", kAnyError, [](ApiModel* m) { return zorv_add_dense(m, 1, nullptr, kV3, &gi); }},
        {"add_dense negative extent", ZORV_NEGATIVE_SIZE,
         [](ApiModel* m) { return zorv_add_dense(m, 1, kNeg, kV3, &gi); }},
        // add_sparse
        {"add_sparse nnz -1", ZORV_NEGATIVE_SIZE,
         [](ApiModel* m) { const int64_t i[] = {0}; return zorv_add_sparse(m, 1, kD3, -1, i, kV3, &gi); }},
        {"add_sparse null indices", kAnyError,
         [](ApiModel* m) { return zorv_add_sparse(m, 1, kD3, 2, nullptr, kV3, &gi); }},
        {"add_sparse null values", kAnyError,
         [](ApiModel* m) { const int64_t i[] = {0, 1}; return zorv_add_sparse(m, 1, kD3, 2, i, nullptr, &gi); }},
        {"add_sparse index -1", ZORV_INVALID_IDX,
         [](ApiModel* m) { const int64_t i[] = {-1}; return zorv_add_sparse(m, 1, kD3, 1, i, kV3, &gi); }},
        {"add_sparse index past numel", ZORV_INVALID_IDX,
         [](ApiModel* m) { const int64_t i[] = {3}; return zorv_add_sparse(m, 1, kD3, 1, i, kV3, &gi); }},
        {"add_sparse ndim -1", ZORV_NEGATIVE_SIZE,
         [](ApiModel* m) { const int64_t i[] = {0}; return zorv_add_sparse(m, -1, kD3, 1, i, kV3, &gi); }},
        {"add_sparse null dims", kAnyError,
         [](ApiModel* m) { const int64_t i[] = {0}; return zorv_add_sparse(m, 1, nullptr, 1, i, kV3, &gi); }},
        // getters, indices outside their tables
        {"get_var -1", ZORV_VAR_NOT_FOUND,
         [](ApiModel* m) { return zorv_get_var(m, -1, &gi, gdims, &gtext, &gi2); }},
        {"get_var past end", ZORV_VAR_NOT_FOUND,
         [](ApiModel* m) { return zorv_get_var(m, 2, &gi, gdims, &gtext, &gi2); }},
        {"get_var outputs null", 0,
         [](ApiModel* m) { return zorv_get_var(m, 0, nullptr, nullptr, nullptr, nullptr); }},
        {"get_param -1", ZORV_PARAM_NOT_FOUND,
         [](ApiModel* m) { return zorv_get_param(m, -1, &gi, gdims, &gtext, &gi2); }},
        {"get_param past end", ZORV_PARAM_NOT_FOUND,
         [](ApiModel* m) { return zorv_get_param(m, 1, &gi, gdims, &gtext, &gi2); }},
        {"get_param outputs null", 0,
         [](ApiModel* m) { return zorv_get_param(m, 0, nullptr, nullptr, nullptr, nullptr); }},
        {"get_dense -1", ZORV_DENSE_NOT_FOUND, [](ApiModel* m) { return zorv_get_dense(m, -1, &gi, gdims, gvals); }},
        {"get_dense past end", ZORV_DENSE_NOT_FOUND,
         [](ApiModel* m) { return zorv_get_dense(m, INT32_MAX, &gi, gdims, gvals); }},
        {"get_dense outputs null", 0, [](ApiModel* m) { return zorv_get_dense(m, 0, nullptr, nullptr, nullptr); }},
        {"get_dense_ref -1", ZORV_DENSE_NOT_FOUND, [](ApiModel* m) { return zorv_get_dense_ref(m, -1, &gref); }},
        {"get_dense_ref null out", kNoCrash, [](ApiModel* m) { return zorv_get_dense_ref(m, 0, nullptr); }},
        {"get_sparse -1", ZORV_SPARSE_NOT_FOUND,
         [](ApiModel* m) { return zorv_get_sparse(m, -1, &gi, gdims, &gl, gind, gvals); }},
        {"get_sparse past end", ZORV_SPARSE_NOT_FOUND,
         [](ApiModel* m) { return zorv_get_sparse(m, 1, &gi, gdims, &gl, gind, gvals); }},
        {"get_sparse outputs null", 0,
         [](ApiModel* m) { return zorv_get_sparse(m, 0, nullptr, nullptr, nullptr, nullptr, nullptr); }},
        {"get_shape -1", ZORV_INTERNAL_ERROR, [](ApiModel* m) { return zorv_get_shape(m, -1, &gi, gdims); }},
        {"get_shape past end", ZORV_INTERNAL_ERROR,
         [](ApiModel* m) { return zorv_get_shape(m, INT32_MAX, &gi, gdims); }},
        {"get_shape outputs null", 0, [](ApiModel* m) { return zorv_get_shape(m, 0, nullptr, nullptr); }},
        {"get_slice -1", ZORV_RANGE_NOT_FOUND,
         [](ApiModel* m) { return zorv_get_slice(m, -1, &gi, grefs, gkinds, gdims); }},
        {"get_slice past end", ZORV_RANGE_NOT_FOUND,
         [](ApiModel* m) { return zorv_get_slice(m, 1, &gi, grefs, gkinds, gdims); }},
        {"get_slice outputs null", 0,
         [](ApiModel* m) { return zorv_get_slice(m, 0, nullptr, nullptr, nullptr, nullptr); }},
        {"get_var_by_name null name", 0,
         [](ApiModel* m) {
             // Set to 5 so that the -1 checked below must have been written by the call itself.
             gi = 5;
             const int32_t code = zorv_get_var_by_name(m, nullptr, &gi);
             // A null name is not an error for the variable lookup, which succeeds and reports -1.
             // If it succeeds with another index, 99 is returned, a number outside the codes 0 to
             // 36, so the failure reads differently from a refusal.
             return code != 0 ? code : (gi == -1 ? 0 : 99);
         }},
        {"get_var_by_name null out", kNoCrash, [](ApiModel* m) { return zorv_get_var_by_name(m, "x", nullptr); }},
        {"get_param_by_name null name", ZORV_PARAM_NOT_FOUND,
         [](ApiModel* m) { return zorv_get_param_by_name(m, nullptr, &gi); }},
        {"get_param_by_name null out", kNoCrash,
         [](ApiModel* m) { return zorv_get_param_by_name(m, "p", nullptr); }},
        {"set_variable_start var -1", ZORV_VAR_NOT_FOUND,
         [](ApiModel* m) { return zorv_set_variable_start(m, -1, 0); }},
        {"set_variable_start var past end", ZORV_VAR_NOT_FOUND,
         [](ApiModel* m) { return zorv_set_variable_start(m, 2, 0); }},
        {"set_variable_start dense past end", ZORV_DENSE_NOT_FOUND,
         [](ApiModel* m) { return zorv_set_variable_start(m, 1, 7); }},
        {"set_variable_start shape mismatch", ZORV_SHAPE_MISMATCHED,
         [](ApiModel* m) { return zorv_set_variable_start(m, 0, 0); }},
        {"get_variable_start -1", ZORV_VAR_NOT_FOUND, [](ApiModel* m) { return zorv_get_variable_start(m, -1, &gi); }},
        {"get_variable_start past end", ZORV_VAR_NOT_FOUND,
         [](ApiModel* m) { return zorv_get_variable_start(m, 2, &gi); }},
        {"get_variable_start null out", kNoCrash, [](ApiModel* m) { return zorv_get_variable_start(m, 0, nullptr); }},
        // Element counts beyond int64.
        {"add_var too many elements", ZORV_INTERNAL_ERROR,
         [](ApiModel* m) { return zorv_add_var(m, 3, kHuge, "q", 0, &gi); }},
        {"add_param too many elements", ZORV_INTERNAL_ERROR,
         [](ApiModel* m) { return zorv_add_param(m, 3, kHuge, "q", 0, &gi); }},
        {"add_dense too many elements", ZORV_INTERNAL_ERROR,
         [](ApiModel* m) { return zorv_add_dense(m, 3, kHuge, kV3, &gi); }},
        {"add_sparse too many elements", ZORV_INTERNAL_ERROR,
         [](ApiModel* m) { const int64_t i[] = {0}; return zorv_add_sparse(m, 3, kHuge, 1, i, kV3, &gi); }},
        {"add_expr_reshape too many elements", kAnyError,
         [](ApiModel* m) { return zorv_add_expr_reshape(m, 1, ZORV_KIND_V, 3, kHuge, &gi); }},
        {"add_expr_reshape wrapping count", kAnyError,
         [](ApiModel* m) { return zorv_add_expr_reshape(m, 1, ZORV_KIND_V, 4, kWrap, &gi); }},
        {"print count past the end", 10, [](ApiModel* m) { return zorv_print(m, "var", 1, INT32_MAX); }},
        {"print INT_MIN start", 10, [](ApiModel* m) { return zorv_print(m, "expr", INT32_MIN, INT32_MAX); }},
        {"add_sparse nnz INT64_MIN", ZORV_NEGATIVE_SIZE,
         [](ApiModel* m) { const int64_t i[] = {0}; return zorv_add_sparse(m, 1, kD3, INT64_MIN, i, kV3, &gi); }},
        {"get_slice chain middle", 0, [](ApiModel* m) { return zorv_get_slice(m, 0, &gi, grefs, gkinds, gdims); }},
        {"create from a directory", kAnyError,
         [](ApiModel*) {
             // A directory given where a file path is expected. Creation should report the error
             // and still hand out a model.
             ApiModel* other = nullptr;
             const int32_t code = zorv_create(&other, "a", "/tmp", nullptr);
             // Both halves are required: an error code and a handle. If no handle came back, 0 is
             // returned, which fails the kAnyError check. The caller owns the handle despite the
             // code and has to destroy it.
             const int32_t handed = other != nullptr ? code : 0;
             zorv_destroy(other);
             return handed;
         }},
        {"create from an empty path", kAnyError,
         [](ApiModel*) {
             ApiModel* other = nullptr;
             const int32_t code = zorv_create(&other, nullptr, "", "");
             // The same double condition as for the directory, here with two empty paths: a code
             // has to come back and a handle with it.
             const int32_t handed = other != nullptr ? code : 0;
             zorv_destroy(other);
             return handed;
         }},
        {"create from a file that is not compressed", kAnyError,
         [](ApiModel*) {
             // The file names end in .gz and .bz2 but the content is plain text, so that the
             // failure comes from the content and not from a missing file.
             const std::string gz = robustnessScratchPath("not_compressed.gz");
             const char* path = gz.c_str();
             FILE* f = fopen(path, "w");
             if (f == nullptr) return 1;
             fputs("not gzip at all\n", f);
             fclose(f);
             // Unlike the two cases above, this one does not ask whether a handle was given; it
             // destroys whatever came back.
             ApiModel* other = nullptr;
             const int32_t code = zorv_create(&other, nullptr, path, nullptr);
             zorv_destroy(other);
             const std::string bzPath = robustnessScratchPath("not_compressed.bz2");
             const char* bz = bzPath.c_str();
             f = fopen(bz, "w");
             if (f == nullptr) return 1;
             fputs("not bzip2 either\n", f);
             fclose(f);
             // Cleared because the first handle has already been destroyed. Had the second create
             // call left the variable alone, the next destroy would otherwise release the same
             // model twice.
             other = nullptr;
             const int32_t code2 = zorv_create(&other, nullptr, bz, nullptr);
             zorv_destroy(other);
             // Removed only after both create calls are done with them. path and bz point into the
             // two strings above, which live until the lambda returns.
             std::remove(path);
             std::remove(bz);
             // Either call reporting success makes the result 0, and with it the kAnyError check
             // fails. Both files have to be refused.
             return code != 0 && code2 != 0 ? code : 0;
         }},
        // model files
        {"model_read null path", kAnyError, [](ApiModel* m) { return zorv_model_read(m, nullptr); }},
        {"model_read into a non-empty model", kAnyError,
         [](ApiModel* m) { return zorv_model_read(m, "/nonexistent/model.txt"); }},
        {"model_write null path", kAnyError, [](ApiModel* m) { return zorv_model_write(m, nullptr); }},
        {"model_write unopenable path", ZORV_IO_ERROR,
         [](ApiModel* m) { return zorv_model_write(m, "/nonexistent/dir/model.txt"); }},
    };
    sweep(cases);
}

// Three groups run in a fixed order: bad operands through each builder, bad operator codes and
// function ids, then single cases. The order counts, because the basic-operator cases of the
// second group may store new expressions. The bad operand with expression index 4 is only past the
// end as long as nothing has been stored before it.
TEST_F(ExportRobustness, ExpressionExports) {
    std::vector<Case> cases;
    // Bad operands through each fixed-arity builder: (ref, kind, code).
    struct BadOperand {
        // The code is what the operand alone should produce, independent of the builder it is
        // given to, so one list serves them all.
        int32_t ref, kind, code;
    };
    // For the kinds that name a table, the list holds -1 and the first index past the end, which
    // follow from SetUp: 1 for sparse, dense and parameters, 2 for variables, 4 for expressions.
    // ZORV_KIND_R is a kind in the enumeration but not an operand of these builders, so it gives
    // the same code as a kind that does not exist.
    const std::vector<BadOperand> bad = {
        {0, 7, ZORV_BAD_ARG_TYPE},        {0, -1, ZORV_BAD_ARG_TYPE},         {0, INT32_MAX, ZORV_BAD_ARG_TYPE},
        {0, ZORV_KIND_R, ZORV_BAD_ARG_TYPE}, {-1, ZORV_KIND_A, ZORV_INTERNAL_ERROR},
        {9999, ZORV_KIND_A, ZORV_INTERNAL_ERROR}, {-1, ZORV_KIND_S, ZORV_SPARSE_NOT_FOUND},
        {1, ZORV_KIND_S, ZORV_SPARSE_NOT_FOUND}, {-1, ZORV_KIND_D, ZORV_DENSE_NOT_FOUND},
        {1, ZORV_KIND_D, ZORV_DENSE_NOT_FOUND}, {-1, ZORV_KIND_P, ZORV_PARAM_NOT_FOUND},
        {1, ZORV_KIND_P, ZORV_PARAM_NOT_FOUND}, {-1, ZORV_KIND_V, ZORV_VAR_NOT_FOUND},
        {2, ZORV_KIND_V, ZORV_VAR_NOT_FOUND},   {-1, ZORV_KIND_E, ZORV_EXPR_NOT_FOUND},
        {4, ZORV_KIND_E, ZORV_EXPR_NOT_FOUND},  {INT32_MIN, ZORV_KIND_E, ZORV_EXPR_NOT_FOUND},
    };
    // The lambdas run later, from sweep, when the loop is over. They therefore copy b and the
    // function pointer instead of holding references.
    for (const BadOperand& b : bad) {
        // Kind 7 and other codes outside 0..6 give BAD_ARG_TYPE, as zorv.h
        // states for every expression export.
        cases.push_back({"nop", b.code, [b](ApiModel* m) { return zorv_add_expr_nop(m, b.ref, b.kind, &gi); }});
        cases.push_back({"neg", b.code, [b](ApiModel* m) { return zorv_add_expr_neg(m, b.ref, b.kind, &gi); }});
        cases.push_back({"trans", b.code, [b](ApiModel* m) { return zorv_add_expr_trans(m, b.ref, b.kind, &gi); }});
        using Bin = int32_t (*)(ApiModel*, int32_t, int32_t, int32_t, int32_t, int32_t*);
        // These six exports share one signature, so a single pair of cases covers them all.
        const Bin bins[] = {zorv_add_expr_add, zorv_add_expr_sub, zorv_add_expr_mul,
                            zorv_add_expr_div, zorv_add_expr_matmul, zorv_add_expr_pow};
        for (Bin f : bins) {
            // With the bad operand on the left its own code is expected. The right operand is y,
            // variable 1, which is valid.
            cases.push_back({"binary lhs", b.code, [b, f](ApiModel* m) { return f(m, b.ref, b.kind, 1, ZORV_KIND_V, &gi); }});
            // With the bad operand on the right only an error is demanded, so these cases do not
            // fix which code the binary builders report for it.
            cases.push_back({"binary rhs", kAnyError, [b, f](ApiModel* m) { return f(m, 1, ZORV_KIND_V, b.ref, b.kind, &gi); }});
        }
        cases.push_back({"unary_fun", b.code, [b](ApiModel* m) { return zorv_add_unary_fun(m, 111, b.ref, b.kind, &gi); }});
        cases.push_back({"binary_fun", kAnyError,
                         [b](ApiModel* m) { return zorv_add_binary_fun(m, 201, 1, ZORV_KIND_V, b.ref, b.kind, &gi); }});
        cases.push_back({"variadic_fun", kAnyError, [b](ApiModel* m) {
                             // The bad operand comes second, behind a valid one, so a builder that
                             // looked only at the first would let it through.
                             const int32_t r[] = {1, b.ref}, k[] = {ZORV_KIND_V, b.kind};
                             return zorv_add_variadic_fun(m, 901, 2, r, k, &gi);
                         }});
        // The target shape {3} is valid by itself, and the operand's code is expected rather than
        // a shape error.
        cases.push_back({"reshape", b.code, [b](ApiModel* m) { return zorv_add_expr_reshape(m, b.ref, b.kind, 1, kD3, &gi); }});
        cases.push_back({"slice", b.code, [b](ApiModel* m) {
                             // Start 0, stop 1 and step 1 form a valid slice, which leaves the
                             // operand as the only reason to refuse.
                             const int32_t st[] = {0}, sp[] = {1}, sk[] = {1};
                             return zorv_add_expr_slice(m, b.ref, b.kind, 1, st, sp, sk, &gi);
                         }});
        // Had a constraint been stored here, the constraint count in state() would go from 3 to 4,
        // so these calls are checked both by their code and by the comparison afterwards.
        cases.push_back({"constr lhs", b.code, [b](ApiModel* m) {
                             return zorv_add_constr(m, b.ref, b.kind, ZORV_LE, 1, ZORV_KIND_V, &gi);
                         }});
        cases.push_back({"constr rhs", kAnyError, [b](ApiModel* m) {
                             return zorv_add_constr(m, 1, ZORV_KIND_V, ZORV_LE, b.ref, b.kind, &gi);
                         }});
    }
    // Operator codes and function ids outside what is registered.
    for (int32_t id : {11, 50, 99, -1, -100, INT32_MIN}) {
        // The operand is y and valid, so the id is what gets refused. The ids lie just past the
        // basic codes 0 to 10, in the gap below 100, and below zero.
        cases.push_back({"unary_fun invalid op", ZORV_INVALID_OP,
                         [id](ApiModel* m) { return zorv_add_unary_fun(m, id, 1, ZORV_KIND_V, &gi); }});
        cases.push_back({"binary_fun invalid op", ZORV_INVALID_OP, [id](ApiModel* m) {
                             return zorv_add_binary_fun(m, id, 1, ZORV_KIND_V, 1, ZORV_KIND_V, &gi);
                         }});
        cases.push_back({"ternary_fun invalid op", ZORV_INVALID_OP, [id](ApiModel* m) {
                             return zorv_add_ternary_fun(m, id, 1, ZORV_KIND_V, 1, ZORV_KIND_V, 1, ZORV_KIND_V, &gi);
                         }});
        cases.push_back({"variadic_fun invalid op", ZORV_INVALID_OP, [id](ApiModel* m) {
                             const int32_t r[] = {1, 1}, k[] = {ZORV_KIND_V, ZORV_KIND_V};
                             return zorv_add_variadic_fun(m, id, 2, r, k, &gi);
                         }});
        // For the user-function builder the table asks only for an error, without fixing which
        // one, as these ids are not user-defined ones.
        cases.push_back({"udf with a non-udf id", kAnyError, [id](ApiModel* m) {
                             const int32_t r[] = {1}, k[] = {ZORV_KIND_V};
                             return zorv_add_expr_udf(m, id, 1, r, k, nullptr, &gi);
                         }});
    }
    // Ids of the size that built-in functions have, up to 9999, the last one below the
    // user-defined range, but with nothing registered under them. Which code comes back is left
    // open, in contrast to the ids above.
    for (int32_t id : {100, 199, 999, 1000, 9999}) {
        cases.push_back({"unary_fun unregistered", kAnyError,
                         [id](ApiModel* m) { return zorv_add_unary_fun(m, id, 1, ZORV_KIND_V, &gi); }});
        cases.push_back({"variadic_fun unregistered", kAnyError, [id](ApiModel* m) {
                             const int32_t r[] = {1}, k[] = {ZORV_KIND_V};
                             return zorv_add_variadic_fun(m, id, 1, r, k, &gi);
                         }});
    }
    // Basic operator codes through the function builders: a binary operator
    // given one operand, a unary one given two.
    for (int32_t op = 0; op <= 10; ++op) {
        // Some basic operators may accept a single operand and store an expression, so the code is
        // left free. sweep allows this because rows appended to the tables pass its prefix
        // comparison.
        cases.push_back({"unary_fun with basic op", kNoCrash,
                         [op](ApiModel* m) { return zorv_add_unary_fun(m, op, 1, ZORV_KIND_V, &gi); }});
        cases.push_back({"variadic_fun basic op one operand", kNoCrash, [op](ApiModel* m) {
                             const int32_t r[] = {1}, k[] = {ZORV_KIND_V};
                             return zorv_add_variadic_fun(m, op, 1, r, k, &gi);
                         }});
        // Gives the user-function builder a basic operator code in place of an id. Again only
        // survival and an undamaged model are asked for.
        cases.push_back({"udf with basic op one operand", kNoCrash, [op](ApiModel* m) {
                             const int32_t r[] = {1}, k[] = {ZORV_KIND_V};
                             return zorv_add_expr_udf(m, op, 1, r, k, nullptr, &gi);
                         }});
    }
    // Most cases here use y, with shape {3}, as the valid operand. Reshaping it to 2 by 3 would
    // need 6 elements where it has 3, and slicing it over two axes asks for one more than it has.
    // In the broadcast case e2 is 3 by 2 and d has 3 elements, so 2 meets 3 on the last axis.
    const std::vector<Case> more = {
        {"unary_fun of a binary function", ZORV_BAD_ARG_NUM,
         [](ApiModel* m) { return zorv_add_unary_fun(m, 201, 1, ZORV_KIND_V, &gi); }},
        {"binary_fun of a unary function", ZORV_BAD_ARG_NUM,
         [](ApiModel* m) { return zorv_add_binary_fun(m, 101, 1, ZORV_KIND_V, 1, ZORV_KIND_V, &gi); }},
        {"variadic n 0", ZORV_BAD_ARG_NUM,
         [](ApiModel* m) { return zorv_add_variadic_fun(m, 901, 0, grefs, gkinds, &gi); }},
        {"variadic n -1", kAnyError,
         [](ApiModel* m) { return zorv_add_variadic_fun(m, 901, -1, grefs, gkinds, &gi); }},
        {"variadic n INT_MIN", kAnyError,
         [](ApiModel* m) { return zorv_add_variadic_fun(m, 901, INT32_MIN, grefs, gkinds, &gi); }},
        {"variadic null refs", kAnyError,
         [](ApiModel* m) { const int32_t k[] = {5, 5}; return zorv_add_variadic_fun(m, 901, 2, nullptr, k, &gi); }},
        {"variadic null kinds", kAnyError,
         [](ApiModel* m) { const int32_t r[] = {1, 1}; return zorv_add_variadic_fun(m, 901, 2, r, nullptr, &gi); }},
        {"udf unregistered", ZORV_UDF_NOT_FOUND,
         [](ApiModel* m) {
             // INT32_MAX falls in the user-defined range but is registered to nothing, so the
             // expected answer is that the function was not found, not that the operator is
             // invalid.
             const int32_t r[] = {1}, k[] = {ZORV_KIND_V};
             return zorv_add_expr_udf(m, INT32_MAX, 1, r, k, nullptr, &gi);
         }},
        {"udf n -1", kAnyError,
         [](ApiModel* m) {
             // The function is registered inside the case so that the id is a real one and the
             // argument count is what is wrong. Registration takes no model, so it does not touch
             // what sweep compares.
             int32_t id = -1;
             zorv_custom_udf("rv_f", valueCallback, nullptr, &id);
             return zorv_add_expr_udf(m, id, -1, grefs, gkinds, nullptr, &gi);
         }},
        {"udf n 0", kAnyError,
         [](ApiModel* m) {
             int32_t id = -1;
             zorv_custom_udf("rv_f", valueCallback, nullptr, &id);
             return zorv_add_expr_udf(m, id, 0, grefs, gkinds, nullptr, &gi);
         }},
        {"udf null refs", kAnyError,
         [](ApiModel* m) {
             // Here the count is 1 and the kinds are given, which leaves the null refs as the
             // missing piece; the next case swaps the two.
             int32_t id = -1;
             zorv_custom_udf("rv_f", valueCallback, nullptr, &id);
             const int32_t k[] = {5};
             return zorv_add_expr_udf(m, id, 1, nullptr, k, nullptr, &gi);
         }},
        {"udf null kinds", kAnyError,
         [](ApiModel* m) {
             int32_t id = -1;
             zorv_custom_udf("rv_f", valueCallback, nullptr, &id);
             const int32_t r[] = {1};
             return zorv_add_expr_udf(m, id, 1, r, nullptr, nullptr, &gi);
         }},
        {"reshape ndim -1", ZORV_NEGATIVE_SIZE,
         [](ApiModel* m) { return zorv_add_expr_reshape(m, 1, ZORV_KIND_V, -1, kD3, &gi); }},
        {"reshape null dims", kAnyError,
         [](ApiModel* m) { return zorv_add_expr_reshape(m, 1, ZORV_KIND_V, 1, nullptr, &gi); }},
        {"reshape negative extent", ZORV_NEGATIVE_SIZE,
         [](ApiModel* m) { return zorv_add_expr_reshape(m, 1, ZORV_KIND_V, 1, kNeg, &gi); }},
        {"reshape other numel", ZORV_SHAPE_MISMATCHED,
         [](ApiModel* m) { return zorv_add_expr_reshape(m, 1, ZORV_KIND_V, 2, kD23, &gi); }},
        {"slice count -1", ZORV_NEGATIVE_SIZE,
         [](ApiModel* m) { return zorv_add_expr_slice(m, 1, ZORV_KIND_V, -1, kD3, kD3, kD3, &gi); }},
        {"slice null starts", kAnyError,
         [](ApiModel* m) { return zorv_add_expr_slice(m, 1, ZORV_KIND_V, 1, nullptr, kD3, kD3, &gi); }},
        {"slice null stops", kAnyError,
         [](ApiModel* m) { return zorv_add_expr_slice(m, 1, ZORV_KIND_V, 1, kD3, nullptr, kD3, &gi); }},
        {"slice null steps", kAnyError,
         [](ApiModel* m) { return zorv_add_expr_slice(m, 1, ZORV_KIND_V, 1, kD3, kD3, nullptr, &gi); }},
        {"slice step 0", ZORV_BAD_SLICE,
         [](ApiModel* m) {
             // A step of 0 would never get from start to stop.
             const int32_t st[] = {0}, sp[] = {2}, sk[] = {0};
             return zorv_add_expr_slice(m, 1, ZORV_KIND_V, 1, st, sp, sk, &gi);
         }},
        {"slice more axes than the operand", ZORV_BAD_SLICE,
         [](ApiModel* m) {
             // Each pair of bounds would be valid on its own axis, but the operand has only one
             // axis.
             const int32_t st[] = {0, 0}, sp[] = {1, 1}, sk[] = {1, 1};
             return zorv_add_expr_slice(m, 1, ZORV_KIND_V, 2, st, sp, sk, &gi);
         }},
        {"slice count 0", kNoCrash,
         [](ApiModel* m) { return zorv_add_expr_slice(m, 1, ZORV_KIND_V, 0, nullptr, nullptr, nullptr, &gi); }},
        {"add broadcast mismatch", ZORV_SHAPE_MISMATCHED,
         [this](ApiModel* m) { return zorv_add_expr_add(m, e2, ZORV_KIND_E, d, ZORV_KIND_D, &gi); }},
        {"get_expr -1", ZORV_EXPR_NOT_FOUND,
         [](ApiModel* m) { return zorv_get_expr(m, -1, &gi, &gi2, gdims, &gi, grefs, gkinds, &gi2); }},
        {"get_expr past end", ZORV_EXPR_NOT_FOUND,
         [](ApiModel* m) { return zorv_get_expr(m, INT32_MAX, &gi, &gi2, gdims, &gi, grefs, gkinds, &gi2); }},
        {"get_expr outputs null", 0,
         [](ApiModel* m) {
             // Every output of this getter is optional. A caller that wants just one of them
             // passes null for the others.
             return zorv_get_expr(m, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
         }},
        {"get_expr_udfctx -1", ZORV_EXPR_NOT_FOUND, [](ApiModel* m) { return zorv_get_expr_udfctx(m, -1, &gptr); }},
        {"get_expr_udfctx past end", ZORV_EXPR_NOT_FOUND,
         [](ApiModel* m) { return zorv_get_expr_udfctx(m, INT32_MAX, &gptr); }},
        {"get_expr_udfctx null out", kNoCrash, [](ApiModel* m) { return zorv_get_expr_udfctx(m, 0, nullptr); }},
    };
    // Appended at the end, after the cases that may have stored expressions. None of these single
    // cases counts on index 4 being free; those past the end use INT32_MAX.
    cases.insert(cases.end(), more.begin(), more.end());
    sweep(cases);
}

// Constraint calls are the strictest of the tests, since state() prints the number of constraints
// and the content of each. Any add, remove or objective call that took effect in spite of its
// error would change that text.
TEST_F(ExportRobustness, ConstraintObjectiveAndSolutionExports) {
    std::vector<Case> cases;
    // The operands y and d are the ones SetUp uses for its first constraint, so they are known to
    // be accepted together and only the sense is wrong. 5 is the first value past the enumeration.
    for (int32_t sense : {5, 6, 99, -1, INT32_MIN, INT32_MAX}) {
        cases.push_back({"add_constr sense", ZORV_INVALID_OP, [sense](ApiModel* m) {
                             return zorv_add_constr(m, 1, ZORV_KIND_V, sense, 0, ZORV_KIND_D, &gi);
                         }});
    }
    // With three constraints, 3 is the first index past the end. The list cases {0, -1} and {3, 1}
    // mix a valid index with a bad one: nothing may be removed, so all indices have to be checked
    // before the first removal. In the range cases 1 + 3 = 4 passes the end, and 2 + INT32_MAX
    // does not fit in 32 bits and must not wrap to a small number. An empty range at 3 is
    // accepted.
    const std::vector<Case> more = {
        {"add_constr shape mismatch", ZORV_SHAPE_MISMATCHED,
         [this](ApiModel* m) { return zorv_add_constr(m, x, ZORV_KIND_V, ZORV_LE, d, ZORV_KIND_D, &gi); }},
        {"get_constr -1", ZORV_CONSTR_NOT_FOUND,
         [](ApiModel* m) { return zorv_get_constr(m, -1, &gi, &gi, &gi, &gi, &gi); }},
        {"get_constr past end", ZORV_CONSTR_NOT_FOUND,
         [](ApiModel* m) { return zorv_get_constr(m, 3, &gi, &gi, &gi, &gi, &gi); }},
        {"get_constr null lhs ref", kAnyError,
         [](ApiModel* m) { return zorv_get_constr(m, 0, nullptr, &gi, &gi, &gi, &gi); }},
        {"get_constr null lhs kind", kAnyError,
         [](ApiModel* m) { return zorv_get_constr(m, 0, &gi, nullptr, &gi, &gi, &gi); }},
        {"get_constr null sense", kAnyError,
         [](ApiModel* m) { return zorv_get_constr(m, 0, &gi, &gi, nullptr, &gi, &gi); }},
        {"get_constr null rhs ref", kAnyError,
         [](ApiModel* m) { return zorv_get_constr(m, 0, &gi, &gi, &gi, nullptr, &gi); }},
        {"get_constr null rhs kind", kAnyError,
         [](ApiModel* m) { return zorv_get_constr(m, 0, &gi, &gi, &gi, &gi, nullptr); }},
        {"remove_constr_list count -1", ZORV_NEGATIVE_SIZE,
         [](ApiModel* m) { const int32_t i[] = {0}; return zorv_remove_constr_list(m, i, -1); }},
        {"remove_constr_list null indices", kAnyError,
         [](ApiModel* m) { return zorv_remove_constr_list(m, nullptr, 2); }},
        {"remove_constr_list index -1", ZORV_CONSTR_NOT_FOUND,
         [](ApiModel* m) { const int32_t i[] = {0, -1}; return zorv_remove_constr_list(m, i, 2); }},
        {"remove_constr_list index past end", ZORV_CONSTR_NOT_FOUND,
         [](ApiModel* m) { const int32_t i[] = {3, 1}; return zorv_remove_constr_list(m, i, 2); }},
        {"remove_constr_list index INT_MIN", ZORV_CONSTR_NOT_FOUND,
         [](ApiModel* m) { const int32_t i[] = {INT32_MIN}; return zorv_remove_constr_list(m, i, 1); }},
        {"remove_constr_list count 0", 0, [](ApiModel* m) { return zorv_remove_constr_list(m, nullptr, 0); }},
        {"remove_constr_range first -1", ZORV_CONSTR_NOT_FOUND,
         [](ApiModel* m) { return zorv_remove_constr_range(m, -1, 1); }},
        {"remove_constr_range count -1", ZORV_CONSTR_NOT_FOUND,
         [](ApiModel* m) { return zorv_remove_constr_range(m, 0, -1); }},
        {"remove_constr_range past end", ZORV_CONSTR_NOT_FOUND,
         [](ApiModel* m) { return zorv_remove_constr_range(m, 1, 3); }},
        {"remove_constr_range overflow", ZORV_CONSTR_NOT_FOUND,
         [](ApiModel* m) { return zorv_remove_constr_range(m, 2, INT32_MAX); }},
        {"remove_constr_range INT_MAX both", ZORV_CONSTR_NOT_FOUND,
         [](ApiModel* m) { return zorv_remove_constr_range(m, INT32_MAX, INT32_MAX); }},
        {"remove_constr_range count 0", 0, [](ApiModel* m) { return zorv_remove_constr_range(m, 3, 0); }},
        {"set_objective past end", ZORV_EXPR_NOT_FOUND, [](ApiModel* m) { return zorv_set_objective(m, 4); }},
        {"set_objective INT_MAX", ZORV_EXPR_NOT_FOUND, [](ApiModel* m) { return zorv_set_objective(m, INT32_MAX); }},
        {"set_objective not one element", ZORV_SHAPE_MISMATCHED,
         [this](ApiModel* m) { return zorv_set_objective(m, e0); }},
        {"get_objective null out", kNoCrash, [](ApiModel* m) { return zorv_get_objective(m, nullptr); }},
        {"is_minsense", 1, [](ApiModel* m) { return zorv_is_minsense(m); }},
        {"get_int_attr null name", kAnyError, [](ApiModel* m) { return zorv_get_int_attr(m, nullptr, &gi); }},
        {"get_int_attr unknown", ZORV_INVALID_ATTR, [](ApiModel* m) { return zorv_get_int_attr(m, "nope", &gi); }},
        {"get_int_attr no solution", ZORV_NO_SOLUTION,
         [](ApiModel* m) { return zorv_get_int_attr(m, "status", &gi); }},
        {"get_int_attr null out", kNoCrash, [](ApiModel* m) { return zorv_get_int_attr(m, "numvars", nullptr); }},
        {"get_double_attr null name", kAnyError,
         [](ApiModel* m) { return zorv_get_double_attr(m, nullptr, &gd); }},
        {"get_double_attr no solution", ZORV_NO_SOLUTION,
         [](ApiModel* m) { return zorv_get_double_attr(m, "objval", &gd); }},
        {"get_double_attr null out", kNoCrash, [](ApiModel* m) { return zorv_get_double_attr(m, "objval", nullptr); }},
        {"get_var_solution no solution", ZORV_NO_SOLUTION,
         [](ApiModel* m) { return zorv_get_var_solution(m, 0, gvals); }},
        {"get_var_solution -1", kAnyError, [](ApiModel* m) { return zorv_get_var_solution(m, -1, gvals); }},
        {"get_var_solution null values", kAnyError, [](ApiModel* m) { return zorv_get_var_solution(m, 0, nullptr); }},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    // The kinds run from 0 to 6, so 7 is the first outside. The export returns nothing and the
    // lambda supplies the 0.
    for (int32_t kind : {7, -1, 100, INT32_MIN}) {
        cases.push_back({"list_entities bad kind", 0, [kind](ApiModel* m) {
                             zorv_list_entities(m, kind, &gi, &gi2, grefs);
                             return 0;
                         }});
    }
    cases.push_back({"list_entities outputs null", 0, [](ApiModel* m) {
                         // Goes through all seven kinds with each output left null, since the
                         // outputs are optional for every kind.
                         for (int32_t k = 0; k < 7; ++k) zorv_list_entities(m, k, nullptr, nullptr, nullptr);
                         return 0;
                     }});
    sweep(cases);
}

// Covers the option tables, option access by name, problem contexts, the refusals of optimize,
// user-function registration, and the text lookups. The optimize cases are all refused, so the
// model never gets a solution and its recorded text stays valid.
TEST_F(ExportRobustness, OptionAndOptimizeExports) {
    using Info = int32_t (*)(int32_t, const char**, int32_t*, int32_t*, int32_t*, int32_t*, const char**,
                             const char**);
    using DInfo = int32_t (*)(int32_t, const char**, int32_t*, double*, double*, double*, const char**,
                              const char**);
    std::vector<Case> cases;
    // Each info function is paired with the size of its own table, read when the test runs. The
    // first index past the end is thus right even after options are added.
    const std::pair<Info, int32_t> ints[] = {{zorv_get_int_opt_info, zorv_num_int_opts()},
                                             {zorv_get_int_hyper_info, zorv_num_int_hypers()}};
    const std::pair<DInfo, int32_t> doubles[] = {{zorv_get_double_opt_info, zorv_num_double_opts()},
                                                 {zorv_get_double_hyper_info, zorv_num_double_hypers()}};
    for (auto [f, n] : ints) {
        // n is the table's size and so the first invalid index; the extremes would show index
        // arithmetic that overflows.
        for (int32_t i : {-1, n, INT32_MIN, INT32_MAX}) {
            // The same scratch variable takes several outputs at once, which is harmless because a
            // refused call is judged by its code alone.
            cases.push_back({"int info outside", ZORV_OPT_NOT_FOUND, [f, i](ApiModel*) {
                                 return f(i, &gtext, &gi, &gi, &gi, &gi, &gtext, &gtext);
                             }});
        }
        // Index 0 has to exist for this to return 0, so the case also requires that none of the
        // tables is empty.
        cases.push_back({"int info outputs null", 0, [f](ApiModel*) {
                             return f(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
                         }});
    }
    for (auto [f, n] : doubles) {
        // The same four positions as for the integer tables; only the output types differ, which
        // is why the loop is written twice.
        for (int32_t i : {-1, n, INT32_MIN, INT32_MAX}) {
            cases.push_back({"double info outside", ZORV_OPT_NOT_FOUND, [f, i](ApiModel*) {
                                 return f(i, &gtext, &gi, &gd, &gd, &gd, &gtext, &gtext);
                             }});
        }
        cases.push_back({"double info outputs null", 0, [f](ApiModel*) {
                             return f(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
                         }});
    }
    // The option set to 123 in SetUp is the target of the out-of-bound case, so state() shows
    // whether a refused value was stored anyway. Cases that use the fixture's context capture it
    // and either pass a null name or leave out another argument of optimize, so no binding is
    // meant to stay in it.
    const std::vector<Case> more = {
        {"get_int_opt null name", ZORV_OPT_NOT_FOUND, [](ApiModel* m) { return zorv_get_int_opt(m, nullptr, &gi); }},
        {"get_int_opt null out", kNoCrash, [](ApiModel* m) { return zorv_get_int_opt(m, "zorv_max_iteration", nullptr); }},
        {"get_double_opt null name", ZORV_OPT_NOT_FOUND,
         [](ApiModel* m) { return zorv_get_double_opt(m, nullptr, &gd); }},
        {"get_double_opt null out", kNoCrash,
         [](ApiModel* m) {
             // Takes the name of the first double option from the table itself, so the case does
             // not depend on a particular option and reaches the null output with a name that
             // exists.
             const char* name = nullptr;
             zorv_get_double_opt_info(0, &name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
             return zorv_get_double_opt(m, name, nullptr);
         }},
        {"set_int_opt null name", ZORV_OPT_NOT_FOUND, [](ApiModel* m) { return zorv_set_int_opt(m, nullptr, 1); }},
        {"set_int_opt unknown", ZORV_OPT_NOT_FOUND, [](ApiModel* m) { return zorv_set_int_opt(m, "MAX_ITER", 1); }},
        {"set_int_opt below bound", ZORV_OPT_VAL_OUT_OF_BOUND,
         [](ApiModel* m) { return zorv_set_int_opt(m, "zorv_max_iteration", INT32_MIN); }},
        {"set_double_opt null name", ZORV_OPT_NOT_FOUND,
         [](ApiModel* m) { return zorv_set_double_opt(m, nullptr, 1.0); }},
        // problem contexts
        {"create_problem_ctx null out", ZORV_INTERNAL_ERROR, [](ApiModel*) { return zorv_create_problem_ctx(nullptr); }},
        {"destroy_problem_ctx null", 0, [](ApiModel*) { zorv_destroy_problem_ctx(nullptr); return 0; }},
        {"add_dense_binding null ctx", ZORV_INTERNAL_ERROR,
         [](ApiModel*) { return zorv_add_dense_binding(nullptr, "p", 3, kV3); }},
        {"add_dense_binding null name", ZORV_INVALID_NAME,
         [this](ApiModel*) { return zorv_add_dense_binding(ctx, nullptr, 3, kV3); }},
        {"add_sparse_binding null ctx", ZORV_INTERNAL_ERROR,
         [](ApiModel*) { const int64_t i[] = {0}; return zorv_add_sparse_binding(nullptr, "p", 1, i, kV3); }},
        {"add_sparse_binding null name", ZORV_INVALID_NAME,
         [this](ApiModel*) { const int64_t i[] = {0}; return zorv_add_sparse_binding(ctx, nullptr, 1, i, kV3); }},
        {"optimize null ctx", ZORV_INTERNAL_ERROR,
         [](ApiModel* m) { return zorv_optimize(m, nullptr, nullptr, nullptr, &gtext); }},
        {"optimize null message", ZORV_INTERNAL_ERROR,
         [this](ApiModel* m) { return zorv_optimize(m, ctx, nullptr, nullptr, nullptr); }},
        // Bindings the solve refuses before it touches the model.
        {"optimize unknown parameter", ZORV_PARAM_NOT_FOUND,
         [](ApiModel* m) {
             // A context of its own, because a binding stays in the context until it is destroyed
             // and would otherwise make the next optimize call fail for the wrong reason.
             ProblemCtx* c = nullptr;
             zorv_create_problem_ctx(&c);
             zorv_add_dense_binding(c, "nope", 3, kV3);
             // The code is kept before the context is destroyed. What the binding call returned is
             // not looked at: the point is that optimize itself refuses the unknown name.
             const int32_t code = zorv_optimize(m, c, nullptr, nullptr, &gtext);
             zorv_destroy_problem_ctx(c);
             return code;
         }},
        {"optimize dense binding of the wrong count", ZORV_SHAPE_MISMATCHED,
         [](ApiModel* m) {
             ProblemCtx* c = nullptr;
             zorv_create_problem_ctx(&c);
             // p has three elements, so -4 cannot match. The mismatch is expected from optimize,
             // where the binding first meets the parameter's shape.
             zorv_add_dense_binding(c, "p", -4, kV3);
             const int32_t code = zorv_optimize(m, c, nullptr, nullptr, &gtext);
             zorv_destroy_problem_ctx(c);
             return code;
         }},
        {"optimize sparse binding index -1", ZORV_SHAPE_MISMATCHED,
         [](ApiModel* m) {
             ProblemCtx* c = nullptr;
             zorv_create_problem_ctx(&c);
             // A position before the first element is reported as a shape mismatch here, while the
             // sparse builders of the model report ZORV_INVALID_IDX for the same position.
             const int64_t i[] = {-1};
             zorv_add_sparse_binding(c, "p", 1, i, kV3);
             const int32_t code = zorv_optimize(m, c, nullptr, nullptr, &gtext);
             zorv_destroy_problem_ctx(c);
             return code;
         }},
        {"optimize sparse binding index past numel", ZORV_SHAPE_MISMATCHED,
         [](ApiModel* m) {
             ProblemCtx* c = nullptr;
             zorv_create_problem_ctx(&c);
             // The elements of p are 0 to 2, so 3 is the first position past the end.
             const int64_t i[] = {3};
             zorv_add_sparse_binding(c, "p", 1, i, kV3);
             const int32_t code = zorv_optimize(m, c, nullptr, nullptr, &gtext);
             zorv_destroy_problem_ctx(c);
             return code;
         }},
        {"optimize attribute not met", ZORV_ATTR_NOT_MET,
         [](ApiModel* m) {
             ProblemCtx* c = nullptr;
             zorv_create_problem_ctx(&c);
             // The count is right and two of the values are fine; the single -1 is enough to break
             // the attribute given to p.
             const double v[] = {-1, 2, 3};
             zorv_add_dense_binding(c, "p", 3, v);
             const int32_t code = zorv_optimize(m, c, nullptr, nullptr, &gtext);
             zorv_destroy_problem_ctx(c);
             return code;
         }},
        // user functions
        {"custom_udf null name", ZORV_INVALID_NAME,
         [](ApiModel*) { return zorv_custom_udf(nullptr, valueCallback, nullptr, &gi); }},
        {"custom_udf_with_grad null name", ZORV_INVALID_NAME,
         [](ApiModel*) { return zorv_custom_udf_with_grad(nullptr, valueCallback, nullptr, &gi); }},
        {"custom_udf null id", kNoCrash, [](ApiModel*) { return zorv_custom_udf("rv_g", valueCallback, nullptr, nullptr); }},
        {"get_udf 9999", ZORV_UDF_NOT_FOUND, [](ApiModel*) { return zorv_get_udf(9999, &gtext, nullptr, &gptr); }},
        {"get_udf -1", ZORV_UDF_NOT_FOUND, [](ApiModel*) { return zorv_get_udf(-1, &gtext, nullptr, &gptr); }},
        {"get_udf INT_MIN", ZORV_UDF_NOT_FOUND, [](ApiModel*) { return zorv_get_udf(INT32_MIN, &gtext, nullptr, &gptr); }},
        {"get_udf INT_MAX", ZORV_UDF_NOT_FOUND, [](ApiModel*) { return zorv_get_udf(INT32_MAX, &gtext, nullptr, &gptr); }},
        {"get_udf_grad INT_MAX", ZORV_UDF_NOT_FOUND, [](ApiModel*) { return zorv_get_udf_grad(INT32_MAX, nullptr); }},
        {"get_udf_grad -1", ZORV_UDF_NOT_FOUND, [](ApiModel*) { return zorv_get_udf_grad(-1, nullptr); }},
        // codes and texts
        {"error_code null", -1, [](ApiModel*) { return zorv_error_code(nullptr); }},
        {"explain_err -1", 0, [](ApiModel*) { const char* t = zorv_explain_err(-1); return t && !*t ? 0 : 1; }},
        {"explain_err 37", 0, [](ApiModel*) { const char* t = zorv_explain_err(37); return t && !*t ? 0 : 1; }},
        {"explain_err INT_MIN", 0,
         [](ApiModel*) { const char* t = zorv_explain_err(INT32_MIN); return t && !*t ? 0 : 1; }},
        {"is_udf_opr negative", 0, [](ApiModel*) { return zorv_is_udf_opr(INT32_MIN); }},
    };
    // The info cases come first, then the single ones; unlike in the expression test nothing
    // depends on that order.
    cases.insert(cases.end(), more.begin(), more.end());
    sweep(cases);
}

// The tensor operations put their result into the first handle, so a call on t that succeeded
// would change it and the comparison of tensors() would fail. The cases therefore use t only where
// a refusal is expected or where the call merely reads it.
TEST_F(ExportRobustness, TensorAndShapeExports) {
    // ts is the sparse partner of t: asking it for dense values, or t for sparse ones, gives
    // ZORV_BAD_MAT_TYPE. A dense and a sparse tensor read from the model have index 0 each, so 1
    // is past the end for both.
    std::vector<Case> cases = {
        {"create_dense null out", kAnyError, [](ApiModel*) { return zorv_create_dense(nullptr, 1, kD3, kV3); }},
        {"create_dense ndim -1", ZORV_NEGATIVE_SIZE,
         [](ApiModel*) { Tensor* o = nullptr; return zorv_create_dense(&o, -1, kD3, kV3); }},
        {"create_dense negative extent", ZORV_NEGATIVE_SIZE,
         [](ApiModel*) { Tensor* o = nullptr; return zorv_create_dense(&o, 1, kNeg, kV3); }},
        {"create_dense null values", ZORV_INTERNAL_ERROR,
         [](ApiModel*) { Tensor* o = nullptr; return zorv_create_dense(&o, 1, kD3, nullptr); }},
        {"create_dense null dims", kAnyError,
         [](ApiModel*) { Tensor* o = nullptr; return zorv_create_dense(&o, 2, nullptr, kV3); }},
        {"create_sparse null out", kAnyError,
         [](ApiModel*) { const int64_t i[] = {0}; return zorv_create_sparse(nullptr, 1, kD3, 1, i, kV3); }},
        {"create_sparse nnz -1", kAnyError,
         [](ApiModel*) { Tensor* o = nullptr; const int64_t i[] = {0}; return zorv_create_sparse(&o, 1, kD3, -1, i, kV3); }},
        {"create_sparse index -1", ZORV_INVALID_IDX,
         [](ApiModel*) { Tensor* o = nullptr; const int64_t i[] = {-1}; return zorv_create_sparse(&o, 1, kD3, 1, i, kV3); }},
        {"create_sparse index past numel", ZORV_INVALID_IDX,
         [](ApiModel*) { Tensor* o = nullptr; const int64_t i[] = {3}; return zorv_create_sparse(&o, 1, kD3, 1, i, kV3); }},
        {"create_sparse null indices", kAnyError,
         [](ApiModel*) { Tensor* o = nullptr; return zorv_create_sparse(&o, 1, kD3, 1, nullptr, kV3); }},
        {"create_sparse null values", kAnyError,
         [](ApiModel*) { Tensor* o = nullptr; const int64_t i[] = {0}; return zorv_create_sparse(&o, 1, kD3, 1, i, nullptr); }},
        {"create_sparse ndim -1", ZORV_NEGATIVE_SIZE,
         [](ApiModel*) { Tensor* o = nullptr; const int64_t i[] = {0}; return zorv_create_sparse(&o, -1, kD3, 1, i, kV3); }},
        {"create_from_model null out", kAnyError, [](ApiModel* m) { return zorv_create_from_model(nullptr, m, 1, 0); }},
        {"create_from_model dense -1", ZORV_DENSE_NOT_FOUND,
         [](ApiModel* m) { Tensor* o = nullptr; return zorv_create_from_model(&o, m, 1, -1); }},
        {"create_from_model dense past end", ZORV_DENSE_NOT_FOUND,
         [](ApiModel* m) { Tensor* o = nullptr; return zorv_create_from_model(&o, m, 1, 1); }},
        {"create_from_model sparse -1", ZORV_SPARSE_NOT_FOUND,
         [](ApiModel* m) { Tensor* o = nullptr; return zorv_create_from_model(&o, m, 0, -1); }},
        {"create_from_model sparse past end", ZORV_SPARSE_NOT_FOUND,
         [](ApiModel* m) { Tensor* o = nullptr; return zorv_create_from_model(&o, m, 0, 1); }},
        {"destroy_tensor null", 0, [](ApiModel*) { return zorv_destroy_tensor(nullptr); }},
        {"tensor_copy null out", kAnyError, [this](ApiModel*) { return zorv_tensor_copy(nullptr, t); }},
        {"tensor_copy null tensor", kAnyError,
         [](ApiModel*) {
             // Destroyed whatever the code, so that a handle handed out in spite of the error
             // would not leak.
             Tensor* o = nullptr;
             const int32_t code = zorv_tensor_copy(&o, nullptr);
             zorv_destroy_tensor(o);
             return code;
         }},
        {"tensor_is_dense null", 0, [](ApiModel*) { return zorv_tensor_is_dense(nullptr); }},
        {"tensor_get_shape null", kAnyError, [](ApiModel*) { return zorv_tensor_get_shape(nullptr, &gi, gdims); }},
        {"tensor_get_shape outputs null", 0, [this](ApiModel*) { return zorv_tensor_get_shape(t, nullptr, nullptr); }},
        {"tensor_get_dense null", kAnyError, [](ApiModel*) { return zorv_tensor_get_dense(nullptr, gvals); }},
        {"tensor_get_dense null values", kNoCrash, [this](ApiModel*) { return zorv_tensor_get_dense(t, nullptr); }},
        {"tensor_get_dense of sparse", ZORV_BAD_MAT_TYPE, [this](ApiModel*) { return zorv_tensor_get_dense(ts, gvals); }},
        {"tensor_get_sparse null", kAnyError,
         [](ApiModel*) { return zorv_tensor_get_sparse(nullptr, &gl, gind, gvals); }},
        {"tensor_get_sparse of dense", ZORV_BAD_MAT_TYPE,
         [this](ApiModel*) { return zorv_tensor_get_sparse(t, &gl, gind, gvals); }},
        {"tensor_get_sparse outputs null", 0,
         [this](ApiModel*) { return zorv_tensor_get_sparse(ts, nullptr, nullptr, nullptr); }},
        {"tensor_toggle_type null", kAnyError, [](ApiModel*) { return zorv_tensor_toggle_type(nullptr); }},
        {"tensor_unary_op null", kAnyError, [](ApiModel*) { return zorv_tensor_unary_op(nullptr, ZORV_OP_NEG); }},
        {"tensor_binary_op null a", kAnyError,
         [this](ApiModel*) { return zorv_tensor_binary_op(nullptr, t, ZORV_OP_ADD); }},
        {"tensor_binary_op null b", kAnyError,
         [this](ApiModel*) { return zorv_tensor_binary_op(t, nullptr, ZORV_OP_ADD); }},
        {"tensor_binary_op mismatch", ZORV_SHAPE_MISMATCHED,
         [this](ApiModel*) { return zorv_tensor_binary_op(t, t, ZORV_OP_MML); }},
        {"tensor_binary_op zero divisor", ZORV_ALGEBRAIC_ERROR,
         [this](ApiModel*) { return zorv_tensor_binary_op(t, t, ZORV_OP_DIV); }},
        {"tensor_reshape_op null", kAnyError, [](ApiModel*) { return zorv_tensor_reshape_op(nullptr, 1, kD3); }},
        {"tensor_reshape_op ndim -1", kAnyError, [this](ApiModel*) { return zorv_tensor_reshape_op(t, -1, kD3); }},
        {"tensor_reshape_op null dims", kAnyError, [this](ApiModel*) { return zorv_tensor_reshape_op(t, 2, nullptr); }},
        {"tensor_reshape_op negative extents", kAnyError,
         [this](ApiModel*) { const int32_t dd[] = {-2, -3}; return zorv_tensor_reshape_op(t, 2, dd); }},
        {"tensor_reshape_op other numel", ZORV_SHAPE_MISMATCHED,
         [this](ApiModel*) { return zorv_tensor_reshape_op(t, 1, kD3); }},
        {"tensor_slice_op null", kAnyError,
         [this](ApiModel*) { return zorv_tensor_slice_op(nullptr, 1, kD3, kD3, kD3, t); }},
        {"tensor_slice_op null out", kAnyError,
         [this](ApiModel*) {
             // A valid slice of the first row, so that the missing output is the only fault.
             const int32_t st[] = {0}, sp[] = {1}, sk[] = {1};
             return zorv_tensor_slice_op(t, 1, st, sp, sk, nullptr);
         }},
        {"tensor_slice_op count -1", kAnyError,
         [this](ApiModel*) {
             Tensor* o = nullptr;
             // The slice writes into an existing handle, so one has to be made first. Zero
             // dimensions with null extents is a valid shape that holds one element, the first
             // value of kV3.
             zorv_create_dense(&o, 0, nullptr, kV3);
             const int32_t code = zorv_tensor_slice_op(t, -1, kD3, kD3, kD3, o);
             zorv_destroy_tensor(o);
             return code;
         }},
        {"tensor_slice_op null arrays", kAnyError,
         [this](ApiModel*) {
             Tensor* o = nullptr;
             zorv_create_dense(&o, 0, nullptr, kV3);
             // Asks for one axis without any bounds. The output handle is real, so the null arrays
             // are what has to be refused.
             const int32_t code = zorv_tensor_slice_op(t, 1, nullptr, nullptr, nullptr, o);
             zorv_destroy_tensor(o);
             return code;
         }},
        {"tensor_slice_op step 0", ZORV_SHAPE_MISMATCHED,
         [this](ApiModel*) {
             Tensor* o = nullptr;
             zorv_create_dense(&o, 0, nullptr, kV3);
             // A step of 0 is ZORV_SHAPE_MISMATCHED for the tensor operation, whereas the
             // expression builder answers ZORV_BAD_SLICE to the same bounds.
             const int32_t st[] = {0}, sp[] = {1}, sk[] = {0};
             const int32_t code = zorv_tensor_slice_op(t, 1, st, sp, sk, o);
             zorv_destroy_tensor(o);
             return code;
         }},
        {"tensor_slice_op into itself", kNoCrash,
         [this](ApiModel*) {
             Tensor* o = nullptr;
             // Source and output are one handle, and the call may well succeed, so it works on a
             // copy; run on t it could change the fixture's tensor. The handle is destroyed once
             // even though it was passed twice.
             zorv_tensor_copy(&o, t);
             const int32_t st[] = {0}, sp[] = {1}, sk[] = {1};
             const int32_t code = zorv_tensor_slice_op(o, 1, st, sp, sk, o);
             zorv_destroy_tensor(o);
             return code;
         }},
        {"tensor_unary_fun null", kAnyError, [](ApiModel*) { return zorv_tensor_unary_fun(111, nullptr); }},
        {"tensor_binary_fun null b", kAnyError, [this](ApiModel*) { return zorv_tensor_binary_fun(201, t, nullptr); }},
        {"tensor_binary_fun null a", kAnyError, [this](ApiModel*) { return zorv_tensor_binary_fun(201, nullptr, t); }},
        {"tensor_ternary_fun null", kAnyError,
         [this](ApiModel*) { return zorv_tensor_ternary_fun(301, t, nullptr, t); }},
        {"tensor_variadic_fun n -1", kAnyError,
         [this](ApiModel*) { Tensor* a[] = {t}; return zorv_tensor_variadic_fun(901, -1, a); }},
        {"tensor_variadic_fun n 0", kAnyError,
         [this](ApiModel*) { Tensor* a[] = {t}; return zorv_tensor_variadic_fun(901, 0, a); }},
        {"tensor_variadic_fun null array", kAnyError,
         [](ApiModel*) { return zorv_tensor_variadic_fun(901, 2, nullptr); }},
        {"tensor_variadic_fun null element", kAnyError,
         [this](ApiModel*) { Tensor* a[] = {t, nullptr}; return zorv_tensor_variadic_fun(901, 2, a); }},
        {"tensor_unary_fun of a binary function", ZORV_BAD_ARG_NUM,
         [](ApiModel*) {
             Tensor* o = nullptr;
             // A fresh tensor, used as the only argument of a function that takes two.
             zorv_create_dense(&o, 1, kD3, kV3);
             const int32_t code = zorv_tensor_unary_fun(201, o);
             zorv_destroy_tensor(o);
             return code;
         }},
        {"load_tensor_attrs null", 0, [](ApiModel*) { zorv_load_tensor_attrs(nullptr, nullptr); return 0; }},
        {"tensor_has_attr null", kNoCrash, [](ApiModel*) { return zorv_tensor_has_attr(nullptr, 1, &gi); }},
        {"tensor_has_attr null satisfied", kNoCrash, [this](ApiModel*) { return zorv_tensor_has_attr(t, -1, nullptr); }},
        {"tensor_is_ax null", kAnyError, [this](ApiModel*) { return zorv_tensor_is_ax(nullptr, t, &gd, &gi); }},
        {"tensor_is_ax null outputs", kNoCrash, [this](ApiModel*) { return zorv_tensor_is_ax(t, t, nullptr, nullptr); }},
        {"fun_info null id", 0,
         [](ApiModel*) { zorv_fun_info(nullptr, &gi, &gi, &gtext, &gtext, &gtext); return 0; }},
        {"fun_info unregistered id", 0,
         [](ApiModel*) {
             // An id that names no function is replaced by -1, which the case checks. This is also
             // how a caller can ask whether an id is registered.
             int32_t id = 150, next = 77;
             zorv_fun_info(&id, &next, nullptr, nullptr, nullptr, nullptr);
             return id == -1 ? 0 : 1;
         }},
        {"fun_info outputs null", 0,
         [](ApiModel*) {
             // Starting from -1 asks for the first registered function; here with every other
             // output left null.
             int32_t id = -1;
             zorv_fun_info(&id, nullptr, nullptr, nullptr, nullptr, nullptr);
             return 0;
         }},
    };
    // Operator codes the tensor operations do not take.
    for (int32_t op : {3, 4, 11, 50, 99, -1, INT32_MIN, INT32_MAX}) {
        // Only codes that are refused are listed. An accepted one, such as a negation, would
        // change t in place and break the comparison for all later cases.
        cases.push_back({"tensor_unary_op", ZORV_INVALID_OP, [this, op](ApiModel*) { return zorv_tensor_unary_op(t, op); }});
    }
    // Both operands are t, so the shapes agree and the operator code is what gets refused. The
    // list differs from the unary one by the codes 0, 1 and 2.
    for (int32_t op : {0, 1, 2, 3, 4, 11, 50, 99, -1, INT32_MIN}) {
        cases.push_back(
            {"tensor_binary_op", ZORV_INVALID_OP, [this, op](ApiModel*) { return zorv_tensor_binary_op(t, t, op); }});
    }
    // Function ids not registered, and basic operator codes.
    for (int32_t id : {-1, 0, 5, 11, 99, 150, 1000, 10000, INT32_MIN, INT32_MAX}) {
        // Each id goes through the tensor and the shape exports for one, two, three and a variable
        // number of arguments, eight cases per id, so that all of them refuse the same ids.
        cases.push_back({"tensor_unary_fun id", kAnyError, [this, id](ApiModel*) { return zorv_tensor_unary_fun(id, t); }});
        cases.push_back(
            {"tensor_binary_fun id", kAnyError, [this, id](ApiModel*) { return zorv_tensor_binary_fun(id, t, t); }});
        cases.push_back({"tensor_ternary_fun id", kAnyError,
                         [this, id](ApiModel*) { return zorv_tensor_ternary_fun(id, t, t, t); }});
        cases.push_back({"tensor_variadic_fun id", kAnyError, [this, id](ApiModel*) {
                             // The array holds the same handle twice, as the fixed-arity cases do.
                             // Since the id is refused, neither entry is written to.
                             Tensor* a[] = {t, t};
                             return zorv_tensor_variadic_fun(id, 2, a);
                         }});
        cases.push_back({"shape_unary_fun id", kAnyError,
                         [id](ApiModel*) { return zorv_shape_unary_fun(id, 1, kD3, &gi, gdims); }});
        cases.push_back({"shape_binary_fun id", kAnyError,
                         [id](ApiModel*) { return zorv_shape_binary_fun(id, 1, kD3, 1, kD3, &gi, gdims); }});
        cases.push_back({"shape_ternary_fun id", kAnyError, [id](ApiModel*) {
                             return zorv_shape_ternary_fun(id, 1, kD3, 1, kD3, 1, kD3, &gi, gdims);
                         }});
        cases.push_back({"shape_variadic_fun id", kAnyError, [id](ApiModel*) {
                             // One dimension count per argument, matched by position with the
                             // extent pointers on the next line.
                             const int32_t nd[] = {1, 1};
                             const int32_t* dd[] = {kD3, kD3};
                             return zorv_shape_variadic_fun(id, 2, nd, dd, &gi, gdims);
                         }});
    }
    // Shapes: negative ndims, null arrays, null outputs.
    using Two = int32_t (*)(int32_t, const int32_t*, int32_t, const int32_t*, int32_t*, int32_t*);
    // Both exports have the same signature and are expected to give the same codes for a negative
    // dimension count on either side.
    for (Two f : {zorv_shape_add, zorv_shape_mmul}) {
        cases.push_back({"shape two ndim1 -1", ZORV_NEGATIVE_SIZE, [f](ApiModel*) { return f(-1, kD3, 1, kD3, &gi, gdims); }});
        cases.push_back({"shape two ndim2 -1", ZORV_NEGATIVE_SIZE, [f](ApiModel*) { return f(1, kD3, -1, kD3, &gi, gdims); }});
        cases.push_back({"shape two null dims1", kAnyError, [f](ApiModel*) { return f(1, nullptr, 1, kD3, &gi, gdims); }});
        cases.push_back({"shape two null dims2", kAnyError, [f](ApiModel*) { return f(1, kD3, 1, nullptr, &gi, gdims); }});
        // The result would be valid, but there is nowhere to put it; whether the call reports that
        // is left open.
        cases.push_back({"shape two null outputs", kNoCrash, [f](ApiModel*) { return f(1, kD3, 1, kD3, nullptr, nullptr); }});
        // One dimension of extent -2. Only an error is asked for, since the two exports need not
        // agree on the code.
        cases.push_back({"shape two negative extent", kAnyError, [f](ApiModel*) { return f(1, kNeg, 1, kD3, &gi, gdims); }});
    }
    // These exports work on shapes alone, so the huge ones cost no memory. In the wrapping case
    // the four extents multiply to 0 in 64 bits and the other shape is {0}: the two counts would
    // look equal if the overflow went unnoticed, and the reshape would be allowed.
    const std::vector<Case> shapes = {
        {"shape_reshape ndim -1", ZORV_NEGATIVE_SIZE, [](ApiModel*) { return zorv_shape_reshape(-1, kD3, 1, kD3); }},
        {"shape_reshape ndim2 -1", ZORV_NEGATIVE_SIZE, [](ApiModel*) { return zorv_shape_reshape(1, kD3, -1, kD3); }},
        {"shape_reshape null dims", kAnyError, [](ApiModel*) { return zorv_shape_reshape(1, nullptr, 1, kD3); }},
        {"shape_reshape too many elements", kAnyError, [](ApiModel*) { return zorv_shape_reshape(3, kHuge, 3, kHuge); }},
        {"shape_reshape wrapping count", kAnyError,
         [](ApiModel*) { const int32_t z[] = {0}; return zorv_shape_reshape(4, kWrap, 1, z); }},
        {"shape_add huge", kNoCrash, [](ApiModel*) { return zorv_shape_add(3, kHuge, 4, kWrap, &gi, gdims); }},
        {"shape_mmul huge", kNoCrash, [](ApiModel*) { return zorv_shape_mmul(3, kHuge, 3, kHuge, &gi, gdims); }},
        {"shape_unary_fun huge", kNoCrash, [](ApiModel*) { return zorv_shape_unary_fun(111, 3, kHuge, &gi, gdims); }},
        {"create_dense too many elements", ZORV_INTERNAL_ERROR,
         [](ApiModel*) { Tensor* o = nullptr; return zorv_create_dense(&o, 3, kHuge, kV3); }},
        {"create_sparse too many elements", ZORV_INTERNAL_ERROR,
         [](ApiModel*) { Tensor* o = nullptr; const int64_t i[] = {0}; return zorv_create_sparse(&o, 3, kHuge, 1, i, kV3); }},
        {"tensor_reshape_op too many elements", kAnyError,
         [this](ApiModel*) { return zorv_tensor_reshape_op(t, 3, kHuge); }},
        {"tensor_reshape_op wrapping count", kAnyError,
         [this](ApiModel*) { return zorv_tensor_reshape_op(t, 4, kWrap); }},
        {"shape_slice ndim -1", ZORV_NEGATIVE_SIZE,
         [](ApiModel*) { return zorv_shape_slice(-1, kD3, 1, kD3, kD3, kD3, &gi, gdims); }},
        {"shape_slice count -1", kAnyError,
         [](ApiModel*) { return zorv_shape_slice(1, kD3, -1, kD3, kD3, kD3, &gi, gdims); }},
        {"shape_slice null arrays", kAnyError,
         [](ApiModel*) { return zorv_shape_slice(1, kD3, 1, nullptr, nullptr, nullptr, &gi, gdims); }},
        {"shape_slice null dims", kAnyError,
         [](ApiModel*) { return zorv_shape_slice(1, nullptr, 1, kD3, kD3, kD3, &gi, gdims); }},
        {"shape_slice count past ndim", ZORV_BAD_SLICE,
         [](ApiModel*) {
             // Two axes with valid bounds over a shape that has one axis.
             const int32_t a[] = {0, 0}, b[] = {1, 1}, c[] = {1, 1};
             return zorv_shape_slice(1, kD3, 2, a, b, c, &gi, gdims);
         }},
        {"shape_slice null outputs", kNoCrash,
         [](ApiModel*) {
             const int32_t a[] = {0}, b[] = {1}, c[] = {1};
             return zorv_shape_slice(1, kD3, 1, a, b, c, nullptr, nullptr);
         }},
        {"shape_t ndim -1", ZORV_NEGATIVE_SIZE, [](ApiModel*) { return zorv_shape_t(-1, kD3, &gi, gdims); }},
        {"shape_t null dims", kAnyError, [](ApiModel*) { return zorv_shape_t(2, nullptr, &gi, gdims); }},
        {"shape_t null outputs", kNoCrash, [](ApiModel*) { return zorv_shape_t(1, kD3, nullptr, nullptr); }},
        {"shape_unary_fun ndim -1", ZORV_NEGATIVE_SIZE,
         [](ApiModel*) { return zorv_shape_unary_fun(111, -1, kD3, &gi, gdims); }},
        {"shape_unary_fun null dims", kAnyError,
         [](ApiModel*) { return zorv_shape_unary_fun(111, 1, nullptr, &gi, gdims); }},
        {"shape_unary_fun null outputs", kNoCrash,
         [](ApiModel*) { return zorv_shape_unary_fun(111, 1, kD3, nullptr, nullptr); }},
        {"shape_unary_fun of a binary function", ZORV_BAD_ARG_NUM,
         [](ApiModel*) { return zorv_shape_unary_fun(201, 1, kD3, &gi, gdims); }},
        {"shape_binary_fun ndim -1", ZORV_NEGATIVE_SIZE,
         [](ApiModel*) { return zorv_shape_binary_fun(201, 1, kD3, -1, kD3, &gi, gdims); }},
        {"shape_ternary_fun ndim -1", ZORV_NEGATIVE_SIZE,
         [](ApiModel*) { return zorv_shape_ternary_fun(301, 1, kD3, 1, kD3, -1, kD3, &gi, gdims); }},
        {"shape_variadic_fun n -1", kAnyError,
         [](ApiModel*) { return zorv_shape_variadic_fun(901, -1, nullptr, nullptr, &gi, gdims); }},
        {"shape_variadic_fun null ndims", kAnyError,
         [](ApiModel*) {
             const int32_t* dd[] = {kD3};
             return zorv_shape_variadic_fun(901, 1, nullptr, dd, &gi, gdims);
         }},
        {"shape_variadic_fun null dims", kAnyError,
         [](ApiModel*) {
             const int32_t nd[] = {1};
             return zorv_shape_variadic_fun(901, 1, nd, nullptr, &gi, gdims);
         }},
        {"shape_variadic_fun null element", kAnyError,
         [](ApiModel*) {
             const int32_t nd[] = {1, 1};
             // The first pointer is good and the second null, so checking only the first entry
             // would not be enough.
             const int32_t* dd[] = {kD3, nullptr};
             return zorv_shape_variadic_fun(901, 2, nd, dd, &gi, gdims);
         }},
        {"shape_variadic_fun negative ndim", ZORV_NEGATIVE_SIZE,
         [](ApiModel*) {
             // The same idea for the counts: the negative one stands second and still has to be
             // found.
             const int32_t nd[] = {1, -1};
             const int32_t* dd[] = {kD3, kD3};
             return zorv_shape_variadic_fun(901, 2, nd, dd, &gi, gdims);
         }},
    };
    cases.insert(cases.end(), shapes.begin(), shapes.end());
    sweep(cases);
}

}  // namespace

namespace {

// User-function operands naming nothing (an expression past the end or the
// user-function expression itself, a kind outside the enumeration, a ref
// outside its table) would let the walks of the problem read past a table
// or loop; the builder refuses them with the operand's code and stores
// nothing.
class UdfOperands : public testing::Test {
protected:
    // Leaves exactly one expression, the negation with index 0. The next expression to be stored
    // would get index 1, which is how the test can name the index of an expression that does not
    // exist yet.
    void SetUp() override {
        ASSERT_EQ(zorv_create(&m, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(zorv_custom_udf("rv_bad_operands", valueCallback, nullptr, &udf), 0);
        const int32_t d3[] = {3};
        ASSERT_EQ(zorv_add_var(m, 1, d3, "x", 0, &x), 0);
        ASSERT_EQ(zorv_add_expr_neg(m, x, ZORV_KIND_V, &neg), 0);
    }
    void TearDown() override { zorv_destroy(m); }

    // Counts the stored expressions through the public export and asks for nothing else. If the
    // export wrote nothing, the -1 would not match any expected count.
    int32_t exprCount() {
        int32_t total = -1;
        zorv_list_entities(m, ZORV_KIND_E, &total, nullptr, nullptr);
        return total;
    }

    ApiModel* m = nullptr;
    // The id comes from the registration in SetUp; x and neg are row 0 of their tables.
    int32_t udf = -1, x = -1, neg = -1;
};

TEST_F(UdfOperands, RefusedWithTheOperandCode) {
    // refs and kinds run in parallel and must have equal length, since the call takes its count
    // from refs alone.
    struct Row {
        std::vector<int32_t> refs, kinds;
        int32_t code;
    };
    // In the first row the bad operand stands first, in the fourth it stands behind a valid one,
    // so every position has to be checked. ZORV_KIND_R gives ZORV_RANGE_NOT_FOUND here: this
    // builder takes it as a kind and looks for the slice, while the other expression builders
    // refuse the kind itself.
    const std::vector<Row> rows = {
        {{INT32_MAX, 0}, {ZORV_KIND_E, ZORV_KIND_V}, ZORV_EXPR_NOT_FOUND},
        {{-1}, {ZORV_KIND_E}, ZORV_EXPR_NOT_FOUND},
        {{1}, {ZORV_KIND_E}, ZORV_EXPR_NOT_FOUND},  // its own index
        {{0, 0}, {ZORV_KIND_V, 7}, ZORV_BAD_ARG_TYPE},
        {{0}, {-1}, ZORV_BAD_ARG_TYPE},
        {{-1}, {ZORV_KIND_R}, ZORV_RANGE_NOT_FOUND},
        {{99}, {ZORV_KIND_S}, ZORV_SPARSE_NOT_FOUND},
        {{-1}, {ZORV_KIND_D}, ZORV_DENSE_NOT_FOUND},
        {{99}, {ZORV_KIND_P}, ZORV_PARAM_NOT_FOUND},
        {{1}, {ZORV_KIND_V}, ZORV_VAR_NOT_FOUND},
    };
    for (const Row& r : rows) {
        // The trace shows the first ref only. Each row has at least one operand, so the access is
        // in range.
        SCOPED_TRACE(r.refs[0]);
        // -7 is neither an index nor the usual -1, so the check after the call shows that a
        // refusal leaves the output alone.
        int32_t e = -7;
        testing::internal::CaptureStderr();
        EXPECT_EQ(zorv_add_expr_udf(m, udf, static_cast<int32_t>(r.refs.size()), r.refs.data(), r.kinds.data(),
                                    nullptr, &e),
                  r.code);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(e, -7);
        // Still only the negation. A refused call that had stored its expression before checking
        // the operands would make this 2, and would turn index 1 into a valid operand for later
        // rows.
        EXPECT_EQ(exprCount(), 1);
    }
    // A well-formed one over the NEG expression and the variable.
    const int32_t refs[] = {neg, x}, kinds[] = {ZORV_KIND_E, ZORV_KIND_V};
    int32_t e = -1;
    ASSERT_EQ(zorv_add_expr_udf(m, udf, 2, refs, kinds, nullptr, &e), 0);
    ASSERT_EQ(zorv_set_objective(m, e), 0);
    // Eight places are more than enough for the two expressions expected, the negation and the
    // user function.
    int32_t total = -1, count = -1, indices[8] = {};
    zorv_list_entities(m, ZORV_KIND_E, &total, &count, indices);
    EXPECT_EQ(total, 2);
    EXPECT_EQ(count, 2);
    // The model now contains a user function as its objective, and writing such a model to a file
    // is expected to be refused with this code.
    EXPECT_EQ(zorv_model_write(m, robustnessScratchPath("udf_operands.txt").c_str()), ZORV_IO_BAD_FIELD);
}

}  // namespace

namespace {

// Every registered built-in function over awkward arguments: no elements,
// no dimensions, three dimensions, sparse without entries, mismatched
// shapes.  Any code may come back; nothing may crash, and a refused call
// leaves its first handle as it was.
TEST(BuiltinFunctionSweep, AwkwardArgumentsGiveCodes) {
    // One argument shape and whether it is stored dense or sparse.
    struct Arg {
        std::vector<int32_t> dims;
        bool dense;
    };
    // Twelve shapes: no dimensions (one element), shapes with an extent of 0 (no elements),
    // ordinary matrices, three and four dimensions, and three sparse ones. Their order matters
    // only in that neighbours are combined with each other below.
    const std::vector<Arg> shapes = {
        {{}, true},     {{0}, true},     {{0, 3}, true}, {{3, 0}, true},  {{2, 3}, true},  {{3, 3}, true},
        {{2, 2, 2}, true}, {{1}, true},  {{4}, false},   {{0}, false},    {{3, 3}, false}, {{1, 1, 1, 1}, true},
    };
    // Builds a new tensor for each call, and the caller has to destroy it. Separate handles are
    // needed because a function writes its result into its first argument.
    auto make = [](const Arg& a) {
        Tensor* t = nullptr;
        int64_t numel = 1;
        // Without any extents the product stays 1, the single element of a shape with no
        // dimensions; {0, 3} gives 0 and an empty value array.
        for (int32_t e : a.dims) numel *= e;
        std::vector<double> v(static_cast<size_t>(numel));
        // The values repeat as -0.5, 0.5, 1.5, so functions meet negative input as well as
        // positive.
        for (size_t k = 0; k < v.size(); ++k) v[k] = static_cast<double>(k % 3) - 0.5;
        const int32_t nd = static_cast<int32_t>(a.dims.size());
        if (a.dense) {
            EXPECT_EQ(zorv_create_dense(&t, nd, a.dims.data(), v.data()), 0);
        } else {
            std::vector<int64_t> ind;
            std::vector<double> val;
            // Fills every second position: a length of 4 gives entries at 0 and 2, a 3 by 3 matrix
            // gives 0, 2, 4, 6 and 8, and a length of 0 gives none.
            for (int64_t k = 0; k < numel; k += 2) {
                ind.push_back(k);
                val.push_back(1.5);
            }
            EXPECT_EQ(zorv_create_sparse(&t, nd, a.dims.data(), static_cast<int64_t>(ind.size()), ind.data(),
                                         val.data()),
                      0);
        }
        return t;
    };
    // Records the storage type and the shape but not the values, so the comparison after a refusal
    // does not cover changed elements.
    auto describe = [](Tensor* t) {
        std::ostringstream o;
        int32_t nd = -1, dims[8] = {};
        zorv_tensor_get_shape(t, &nd, dims);
        o << zorv_tensor_is_dense(t) << ' ' << nd;
        for (int32_t k = 0; k < nd; ++k) o << ' ' << dims[k];
        return o.str();
    };
    // -1 asks for the start of the list: the first call replaces id by the first registered
    // function. The loop below ends when next comes back as -1.
    int32_t id = -1, next = -1;
    zorv_fun_info(&id, &next, nullptr, nullptr, nullptr, nullptr);
    int evaluated = 0;
    for (; id != -1; id = next) {
        // The export may overwrite the id it is given, so it gets a copy and the loop keeps its
        // own. The call is there to fetch next for the current id.
        int32_t probe = id;
        zorv_fun_info(&probe, &next, nullptr, nullptr, nullptr, nullptr);
        // Each function is tried with one, two and three arguments whatever its own number, so
        // wrong counts are part of the sweep.
        for (size_t n = 1; n <= 3; ++n) {
            // Argument lists: the same shape n times, and shape k followed by
            // the next shapes in the list.
            for (size_t k = 0; k < shapes.size(); ++k) {
                for (int same = 0; same < 2; ++same) {
                    std::vector<Tensor*> args;
                    std::vector<int32_t> ndims;
                    std::vector<std::vector<int32_t>> dimStore;
                    for (size_t j = 0; j < n; ++j) {
                        // With same set, all n arguments have shape k. Otherwise they are
                        // neighbours in the list, starting over at its end: for k = 11 and j = 1,
                        // (11 + 1) % 12 = 0. With n = 1 both variants give the same call.
                        const Arg& a = shapes[same ? k : (k + j) % shapes.size()];
                        args.push_back(make(a));
                        ndims.push_back(static_cast<int32_t>(a.dims.size()));
                        dimStore.push_back(a.dims);
                    }
                    std::vector<const int32_t*> dimPtrs;
                    // The pointers are taken after the list is complete and stay valid because
                    // dimStore is not changed before the calls. For the shape without dimensions
                    // the pointer may be null, together with a count of 0.
                    for (auto& d : dimStore) dimPtrs.push_back(d.data());
                    SCOPED_TRACE(testing::Message() << "id " << id << " n " << n << " shape " << k << " same " << same);
                    // Only the first handle is described, as it is the one that receives the
                    // result.
                    const std::string before = describe(args[0]);
                    testing::internal::CaptureStderr();
                    const int32_t code = zorv_tensor_variadic_fun(id, static_cast<int32_t>(n), args.data());
                    int32_t ond = -1, odims[16] = {};
                    // The shape export gets the same ids and extents, but its answer is not
                    // compared with the tensor result; it only has to return. The 16 places leave
                    // room beyond the four dimensions of the largest argument.
                    zorv_shape_variadic_fun(id, static_cast<int32_t>(n), ndims.data(), dimPtrs.data(), &ond, odims);
                    testing::internal::GetCapturedStderr();
                    // A success may change the first handle, so the comparison is made only when
                    // the call was refused.
                    if (code != 0) { EXPECT_EQ(describe(args[0]), before); }
                    ++evaluated;
                    // Every entry was made separately, so each handle is destroyed once, after a
                    // refusal as well as after a success.
                    for (Tensor* t : args) zorv_destroy_tensor(t);
                }
            }
        }
    }
    // One function contributes 3 argument counts times 12 shapes times 2 variants, 72 calls, so
    // more than 100 needs at least two functions. Without this check the test would pass even if
    // the list of functions came back empty.
    EXPECT_GT(evaluated, 100);
}

// The same awkward shapes as variables under every built-in function in a
// model: a refusal stores no expression.
TEST(BuiltinFunctionSweep, ExpressionsOverAwkwardVariables) {
    ApiModel* m = nullptr;
    ASSERT_EQ(zorv_create(&m, nullptr, nullptr, nullptr), 0);
    // The dense shapes of the test above, except the one with four dimensions, and {4} in
    // addition.
    const std::vector<std::vector<int32_t>> shapes = {{}, {0}, {0, 3}, {3, 0}, {2, 3}, {3, 3}, {2, 2, 2}, {1}, {4}};
    std::vector<int32_t> vars;
    for (const auto& s : shapes) {
        int32_t v = -1;
        // Null names let the model generate one for each variable, so the nine cannot collide.
        ASSERT_EQ(zorv_add_var(m, static_cast<int32_t>(s.size()), s.data(), nullptr, 0, &v), 0);
        vars.push_back(v);
    }
    int32_t id = -1, next = -1;
    zorv_fun_info(&id, &next, nullptr, nullptr, nullptr, nullptr);
    // The same walk as in the tensor sweep: -1 gives the first id, and a copy of the id is used to
    // fetch the next.
    for (; id != -1; id = next) {
        int32_t probe = id;
        zorv_fun_info(&probe, &next, nullptr, nullptr, nullptr, nullptr);
        for (int32_t n = 1; n <= 3; ++n) {
            for (size_t k = 0; k < vars.size(); ++k) {
                std::vector<int32_t> refs, kinds;
                for (int32_t j = 0; j < n; ++j) {
                    // Takes n neighbouring variables and starts over at the end of the list, so
                    // for the last variable, k = 8, the next operand is number 0.
                    refs.push_back(vars[(k + static_cast<size_t>(j)) % vars.size()]);
                    kinds.push_back(ZORV_KIND_V);
                }
                int32_t before = -1, after = -1;
                // Counted anew for each call, because accepted expressions stay in the model and
                // the total grows throughout the test.
                zorv_list_entities(m, ZORV_KIND_E, &before, nullptr, nullptr);
                int32_t e = -1;
                testing::internal::CaptureStderr();
                const int32_t code = zorv_add_variadic_fun(m, id, n, refs.data(), kinds.data(), &e);
                testing::internal::GetCapturedStderr();
                zorv_list_entities(m, ZORV_KIND_E, &after, nullptr, nullptr);
                // A success stores exactly one expression, no matter how many operands it has, and
                // a refusal stores none. The id is printed since nothing else in the failure would
                // tell which function it was.
                EXPECT_EQ(after, before + (code == 0 ? 1 : 0)) << "id " << id;
            }
        }
    }
    zorv_destroy(m);
}

}  // namespace

namespace {

// Solution readers with a cached solution: variables outside the solve, created after
// it, null arrays, attribute names that are not attributes.
TEST(SolutionReaders, BadArgumentsAfterASolve) {
    // No solve runs here. The test builds a model, has the solution slots prepared directly, and
    // then reads from them, so it covers the readers without depending on a solver's result.
    ApiModel* m = nullptr;
    ASSERT_EQ(zorv_create(&m, nullptr, nullptr, nullptr), 0);
    const int32_t d3[] = {3};
    int32_t x = -1, unused = -1, d = -1, diff = -1, sq = -1, obj = -1;
    ASSERT_EQ(zorv_add_var(m, 1, d3, "x", 0, &x), 0);
    // Stored before the slots are prepared but used neither by the objective nor by a constraint,
    // so it is not part of the problem.
    ASSERT_EQ(zorv_add_var(m, 1, d3, "unused", 0, &unused), 0);
    ASSERT_EQ(zorv_add_dense(m, 1, d3, kV3, &d), 0);
    ASSERT_EQ(zorv_add_expr_sub(m, x, ZORV_KIND_V, d, ZORV_KIND_D, &diff), 0);
    ASSERT_EQ(zorv_add_unary_fun(m, 109, diff, ZORV_KIND_E, &sq), 0);
    ASSERT_EQ(zorv_add_unary_fun(m, 111, sq, ZORV_KIND_E, &obj), 0);
    ASSERT_EQ(zorv_set_objective(m, obj), 0);
    // The slots a solve fills, laid out as the solve preparation does.
    prepareSolutionSlots(m);
    int32_t later = -1;
    // Added after the slots were laid out, so the cached solution has no place for it although the
    // model knows the variable.
    ASSERT_EQ(zorv_add_var(m, 1, d3, "later", 0, &later), 0);
    double values[3] = {};
    // Only the code is checked. The slots exist but no solver has filled them, so the values read
    // here are not a solution to compare with.
    EXPECT_EQ(zorv_get_var_solution(m, x, values), 0);
    // Being a valid variable is not enough: outside the problem the answer is ZORV_NO_SOLUTION,
    // the same as for a variable added later. An index that names no variable is an error too, but
    // its code is left open.
    EXPECT_EQ(zorv_get_var_solution(m, unused, values), ZORV_NO_SOLUTION);
    EXPECT_EQ(zorv_get_var_solution(m, later, values), ZORV_NO_SOLUTION);
    EXPECT_NE(zorv_get_var_solution(m, -1, values), 0);
    EXPECT_NE(zorv_get_var_solution(m, INT32_MAX, values), 0);
    zorv_get_var_solution(m, x, nullptr);  // a null array: any code, no write
    double v = 0;
    EXPECT_NE(zorv_get_double_attr(m, nullptr, &v), 0);
    // The result is ignored; the call only has to survive the null output.
    zorv_get_double_attr(m, "objval", nullptr);
    EXPECT_EQ(zorv_get_double_attr(m, "nope", &v), ZORV_INVALID_ATTR);
    // Attribute names are accepted in either case, as the lower-case spelling just above and this
    // one show, unlike the names of the error codes.
    EXPECT_EQ(zorv_get_double_attr(m, "OBJVAL", &v), 0);
    int32_t iv = 0;
    zorv_get_int_attr(m, "status", nullptr);
    EXPECT_NE(zorv_get_int_attr(m, nullptr, &iv), 0);
    // The copy has no cached solution; the original keeps it.
    ApiModel* copy = zorv_copy(m);
    EXPECT_EQ(zorv_get_var_solution(copy, x, values), ZORV_NO_SOLUTION);
    zorv_destroy(copy);
    // Read once more after the copy was destroyed, which shows that the copy did not share the
    // cached solution with the original.
    EXPECT_EQ(zorv_get_var_solution(m, x, values), 0);
    zorv_destroy(m);
}

}  // namespace
