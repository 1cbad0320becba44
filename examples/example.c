/* A tour of the zorv C interface: build a small model and print its tables,
 * write and read it as a model file, then build and solve a small quadratic
 * programme and print its status, objective and solution.
 *
 * The model: a variable x of shape [3], a 2 x 3 variable W, a dense
 * constant c = (1, 2, 3), a sparse 2 x 3 constant S with two entries, and
 * the expressions
 *   E0 = x - c
 *   E1 = norm2(E0)             (built-in function NM2, id 104)
 *   E2 = W @ x                 (matrix product, shape [2])
 *   E3 = E2 + S[:, 0]          (slice of the sparse constant, broadcast add)
 * The tables go to the standard error stream, as zorv_print writes them. */
#include <stdio.h>

#include "zorv.h"

#define CHECK(call)                                                                  \
    do {                                                                             \
        int32_t code_ = (call);                                                      \
        if (code_ != ZORV_OKAY) {                                                    \
            fprintf(stderr, "%s failed: %s\n", #call, zorv_explain_err(code_));     \
            zorv_destroy(model);                                                     \
            return 1;                                                                \
        }                                                                            \
    } while (0)

/* Builds and solves
 *   minimise 0.5 * x'x - [1, 1] x   subject to   [1, 1] x <= 1,
 * whose optimum is x = (0.5, 0.5) with value -0.75, and prints the status,
 * the objective and the solution.  The solver writes its iteration log to
 * the standard output while it runs.  A failed solve is printed, not fatal:
 * the example shows what the library answers. */
static int solve_small_qp(void) {
    ApiModel* model = NULL;
    ProblemCtx* ctx = NULL;
    const char* message = NULL;
    const int32_t vec2[] = {2};
    const int32_t no_dims[1] = {0};
    const double ones[] = {1.0, 1.0}, half[] = {0.5}, one[] = {1.0};
    int32_t x, xt, xx, h, hxx, o, ox, obj, rhs, k, result, status = -1, iterations = -1;
    double objective = 0.0, values[2] = {0.0, 0.0};

    printf("\nsolving: minimise 0.5 * x'x - [1, 1] x  subject to  [1, 1] x <= 1\n");
    fflush(stdout);
    CHECK(zorv_create(&model, "small_qp", NULL, NULL));
    CHECK(zorv_add_var(model, 1, vec2, "x", 0, &x));
    CHECK(zorv_add_expr_trans(model, x, ZORV_KIND_V, &xt));
    CHECK(zorv_add_expr_matmul(model, xt, ZORV_KIND_E, x, ZORV_KIND_V, &xx));
    CHECK(zorv_add_dense(model, 0, no_dims, half, &h));
    CHECK(zorv_add_expr_mul(model, h, ZORV_KIND_D, xx, ZORV_KIND_E, &hxx));
    CHECK(zorv_add_dense(model, 1, vec2, ones, &o));
    CHECK(zorv_add_expr_matmul(model, o, ZORV_KIND_D, x, ZORV_KIND_V, &ox));
    CHECK(zorv_add_expr_sub(model, hxx, ZORV_KIND_E, ox, ZORV_KIND_E, &obj));
    CHECK(zorv_set_objective(model, obj));
    CHECK(zorv_add_dense(model, 0, no_dims, one, &rhs));
    CHECK(zorv_add_constr(model, ox, ZORV_KIND_E, ZORV_LE, rhs, ZORV_KIND_D, &k));

    CHECK(zorv_create_problem_ctx(&ctx));
    result = zorv_optimize(model, ctx, NULL, NULL, &message);
    zorv_destroy_problem_ctx(ctx);
    fflush(stdout);
    printf("zorv_optimize: %d %s (\"%s\")\n", (int)result, zorv_explain_err(result), message ? message : "");
    zorv_get_int_attr(model, "status", &status);
    printf("solve status %d\n", (int)status);
    if (result == ZORV_OKAY && zorv_get_double_attr(model, "objval", &objective) == ZORV_OKAY &&
        zorv_get_var_solution(model, x, values) == ZORV_OKAY) {
        zorv_get_int_attr(model, "numiters", &iterations);
        printf("objective %.6f after %d iterations\n", objective, (int)iterations);
        printf("x = (%.6f, %.6f)\n", values[0], values[1]);
    }
    zorv_destroy(model);
    return 0;
}

int main(void) {
    static const char* const tables[] = {"shape", "slice", "entry",   "sparse", "data",
                                         "dense", "param", "var",     "operand", "expr"};
    ApiModel* model = NULL;
    int32_t code, i;
    int32_t x, w, c, s, e0, e1, e2, e3, col;
    const int32_t vec3[] = {3};
    const int32_t mat23[] = {2, 3};
    const double cvals[] = {1.0, 2.0, 3.0};
    const int64_t sidx[] = {0, 5};
    const double svals[] = {4.0, -1.5};
    const int32_t starts[] = {0, 0}, stops[] = {2, -1}, steps[] = {1, 1};

    printf("zorv %s\n", ZORV_VERSION_TEXT);
    printf("error codes:\n");
    for (code = 0; code <= ZORV_OPTIMIZER_ERROR; ++code) printf("  %2d %s\n", (int)code, zorv_explain_err(code));

    CHECK(zorv_create(&model, "tour", NULL, NULL));
    CHECK(zorv_add_var(model, 1, vec3, "x", 0, &x));
    CHECK(zorv_add_var(model, 2, mat23, "W", 0, &w));
    CHECK(zorv_add_dense(model, 1, vec3, cvals, &c));
    CHECK(zorv_add_sparse(model, 2, mat23, 2, sidx, svals, &s));
    CHECK(zorv_add_expr_sub(model, x, ZORV_KIND_V, c, ZORV_KIND_D, &e0));
    CHECK(zorv_add_unary_fun(model, 104, e0, ZORV_KIND_E, &e1));
    CHECK(zorv_add_expr_matmul(model, w, ZORV_KIND_V, x, ZORV_KIND_V, &e2));
    CHECK(zorv_add_expr_slice(model, s, ZORV_KIND_S, 2, starts, stops, steps, &col));
    CHECK(zorv_add_expr_add(model, e2, ZORV_KIND_E, col, ZORV_KIND_E, &e3));

    printf("model \"%s\": expressions %d, %d, %d, %d, %d (tables on stderr)\n", zorv_get_model_name(model),
           (int)e0, (int)e1, (int)e2, (int)col, (int)e3);
    fflush(stdout);
    for (i = 0; i < 10; ++i) zorv_print(model, tables[i], 0, 100);

    /* ---- constraints and objective ----
     * Minimise E1 = norm2(x - c) subject to E3 <= 0 and x <= ub, where ub is
     * a non-negative parameter of shape [3]; the model file below keeps the
     * parameter unbound. */
    {
        const int32_t zero_dims[1] = {0};
        const double zero[] = {0.0};
        int32_t ub, z, k0, k1, nconstrs = 0;

        CHECK(zorv_add_param(model, 1, vec3, "ub", 0x1 /* nonneg */, &ub));
        CHECK(zorv_add_dense(model, 0, zero_dims, zero, &z));
        CHECK(zorv_add_constr(model, e3, ZORV_KIND_E, ZORV_LE, z, ZORV_KIND_D, &k0));
        CHECK(zorv_add_constr(model, x, ZORV_KIND_V, ZORV_LE, ub, ZORV_KIND_P, &k1));
        CHECK(zorv_set_objective(model, e1));
        zorv_set_minsense(model, 1);
        CHECK(zorv_get_int_attr(model, "numconstrs", &nconstrs));
        printf("constraints %d and %d of %d; objective E%d, sense %+d\n", (int)k0, (int)k1, (int)nconstrs, (int)e1,
               (int)zorv_model_sense(model));
    }

    /* Model file round trip through a gzip-compressed file. */
    {
        const char* path = "example_model.gz";
        ApiModel* copy = NULL;
        int32_t written = zorv_model_write(model, path);
        int32_t read = written == ZORV_OKAY ? zorv_create(&copy, NULL, path, NULL) : written;
        int32_t vars = -1, constrs = -1;
        if (read == ZORV_OKAY) {
            zorv_get_int_attr(copy, "numvars", &vars);
            zorv_get_int_attr(copy, "numconstrs", &constrs);
        }
        printf("model file %s: write %s, read %s (%d variables, %d constraints)\n", path,
               zorv_explain_err(written), zorv_explain_err(read), (int)vars, (int)constrs);
        zorv_destroy(copy);
        remove(path);
    }

    zorv_destroy(model);
    return solve_small_qp();
}
