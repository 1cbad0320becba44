/* One model, five solves: a parameter swept over five values.
 *
 *   minimise  0.5 * ||A x - b||^2 + lambda * norm(x, 1)
 *
 * lambda is a parameter of the model (zorv_add_param), not a constant: the
 * model is built once, and each solve binds a value to it in a problem
 * context (zorv_add_dense_binding).  The same handle is solved for
 * lambda = 0.1, 0.5, 1, 2 and 5; the program prints the objective and the
 * number of non-zero coefficients of each, which falls as lambda grows. */
#include <math.h>
#include <stdio.h>

#include "zorv.h"

#define M 20
#define N 6

#define CHECK(call)                                                              \
    do {                                                                         \
        int32_t code_ = (call);                                                  \
        if (code_ != ZORV_OKAY) {                                                \
            fprintf(stderr, "%s failed: %s\n", #call, zorv_explain_err(code_)); \
            return 1;                                                            \
        }                                                                        \
    } while (0)

int main(void) {
    static const double lambdas[5] = {0.1, 0.5, 1.0, 2.0, 5.0};
    static const double x_true[N] = {1.0, 0.0, -0.8, 0.0, 0.3, 0.0};
    double a[M * N], b[M], x_opt[N], objective = 0.0;
    const double half = 0.5;
    const int32_t dims_a[] = {M, N}, dims_b[] = {M}, dims_x[] = {N}, no_dims[1] = {0};
    ApiModel* model = NULL;
    int32_t x, A, B, H, lam, ax, r, r2, fit, hfit, l1, pen, obj, status, nonzero, code, i, j, s;

    for (i = 0; i < M; ++i) {
        b[i] = 0.1 * cos(3.7 * i);
        for (j = 0; j < N; ++j) {
            a[i * N + j] = cos(0.9 * (i + 1) * (j + 1)) + (i == j ? 1.0 : 0.0);
            b[i] += a[i * N + j] * x_true[j];
        }
    }

    CHECK(zorv_create(&model, "parameter_sweep", NULL, NULL));
    CHECK(zorv_add_var(model, 1, dims_x, "x", 0, &x));
    CHECK(zorv_add_param(model, 0, no_dims, "lambda", 0x1 /* nonneg */, &lam));
    CHECK(zorv_add_dense(model, 2, dims_a, a, &A));
    CHECK(zorv_add_dense(model, 1, dims_b, b, &B));
    CHECK(zorv_add_dense(model, 0, no_dims, &half, &H));
    CHECK(zorv_add_expr_matmul(model, A, ZORV_KIND_D, x, ZORV_KIND_V, &ax));
    CHECK(zorv_add_expr_sub(model, ax, ZORV_KIND_E, B, ZORV_KIND_D, &r));
    CHECK(zorv_add_unary_fun(model, 109, r, ZORV_KIND_E, &r2));
    CHECK(zorv_add_unary_fun(model, 111, r2, ZORV_KIND_E, &fit));
    CHECK(zorv_add_expr_mul(model, H, ZORV_KIND_D, fit, ZORV_KIND_E, &hfit));
    CHECK(zorv_add_unary_fun(model, 103, x, ZORV_KIND_V, &l1));
    CHECK(zorv_add_expr_mul(model, lam, ZORV_KIND_P, l1, ZORV_KIND_E, &pen));
    CHECK(zorv_add_expr_add(model, hfit, ZORV_KIND_E, pen, ZORV_KIND_E, &obj));
    CHECK(zorv_set_objective(model, obj));
    /* The solver's iteration log is left out: only the sweep's table shows. */
    CHECK(zorv_set_int_opt(model, "solver_verbosity_level", 3));

    for (s = 0; s < 5; ++s) {
        ProblemCtx* ctx = NULL;
        const char* message = NULL;
        CHECK(zorv_create_problem_ctx(&ctx));
        CHECK(zorv_add_dense_binding(ctx, "lambda", 1, &lambdas[s]));
        code = zorv_optimize(model, ctx, NULL, NULL, &message);
        zorv_destroy_problem_ctx(ctx);
        status = -1;
        zorv_get_int_attr(model, "status", &status);
        CHECK(code);
        if (status != 1) {
            fprintf(stderr, "lambda = %g: status %d\n", lambdas[s], (int)status);
            return 1;
        }
        CHECK(zorv_get_double_attr(model, "objval", &objective));
        CHECK(zorv_get_var_solution(model, x, x_opt));
        for (nonzero = 0, j = 0; j < N; ++j)
            if (fabs(x_opt[j]) > 1e-4) ++nonzero;
        printf("lambda = %-4g objective[%d] = %.8f  non-zero = %d\n", lambdas[s], (int)s, objective,
               (int)nonzero);
    }
    zorv_destroy(model);
    return 0;
}
