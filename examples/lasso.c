/* Lasso: a sparse least-squares fit.
 *
 *   minimise  0.5 * ||A x - b||^2 + lambda * norm(x, 1)
 *
 * with A a 30 x 10 data matrix, b = A x_true + noise for an x_true with four
 * non-zero coefficients, and lambda = 2.  The l1 norm is the built-in
 * function NM1 (id 103, "norm(x, ord:1)"); the squared residual is
 * sum(square(A x - b)) (SUM 111 of SQR 109).  The solve drives most
 * coefficients to zero; the program prints the objective, the coefficients
 * and how many are non-zero. */
#include <math.h>
#include <stdio.h>

#include "zorv.h"

#define M 30
#define N 10

#define CHECK(call)                                                              \
    do {                                                                         \
        int32_t code_ = (call);                                                  \
        if (code_ != ZORV_OKAY) {                                                \
            fprintf(stderr, "%s failed: %s\n", #call, zorv_explain_err(code_)); \
            return 1;                                                            \
        }                                                                        \
    } while (0)

/* The data: smooth, deterministic entries (no random generator, so every
 * platform builds the same problem). */
static void make_data(double* a, double* b) {
    static const double x_true[N] = {3.0, 0.0, 0.0, -2.0, 0.0, 0.0, 1.5, 0.0, 0.0, 0.5};
    int i, j;
    for (i = 0; i < M; ++i) {
        b[i] = 0.3 * sin(2.1 * i + 0.4); /* noise */
        for (j = 0; j < N; ++j) {
            a[i * N + j] = sin(0.37 * (i + 1) * (j + 1) + 0.11 * j) + (i % (j + 2) == 0 ? 0.5 : 0.0);
            b[i] += a[i * N + j] * x_true[j];
        }
    }
}

int main(void) {
    double a[M * N], b[M], x_opt[N], objective = 0.0;
    const int32_t dims_a[] = {M, N}, dims_b[] = {M}, dims_x[] = {N}, no_dims[1] = {0};
    const double half = 0.5, lambda = 2.0;
    ApiModel* model = NULL;
    ProblemCtx* ctx = NULL;
    const char* message = NULL;
    int32_t x, A, B, ax, r, r2, fit, hfit, l1, lam, pen, obj, h, status = -1, nonzero = 0, j, code;

    make_data(a, b);
    CHECK(zorv_create(&model, "lasso", NULL, NULL));
    CHECK(zorv_add_var(model, 1, dims_x, "x", 0, &x));
    CHECK(zorv_add_dense(model, 2, dims_a, a, &A));
    CHECK(zorv_add_dense(model, 1, dims_b, b, &B));
    CHECK(zorv_add_dense(model, 0, no_dims, &half, &h));
    CHECK(zorv_add_dense(model, 0, no_dims, &lambda, &lam));
    CHECK(zorv_add_expr_matmul(model, A, ZORV_KIND_D, x, ZORV_KIND_V, &ax)); /* A x      */
    CHECK(zorv_add_expr_sub(model, ax, ZORV_KIND_E, B, ZORV_KIND_D, &r));    /* A x - b  */
    CHECK(zorv_add_unary_fun(model, 109, r, ZORV_KIND_E, &r2));              /* square   */
    CHECK(zorv_add_unary_fun(model, 111, r2, ZORV_KIND_E, &fit));            /* sum      */
    CHECK(zorv_add_expr_mul(model, h, ZORV_KIND_D, fit, ZORV_KIND_E, &hfit));
    CHECK(zorv_add_unary_fun(model, 103, x, ZORV_KIND_V, &l1));              /* norm(x,1)*/
    CHECK(zorv_add_expr_mul(model, lam, ZORV_KIND_D, l1, ZORV_KIND_E, &pen));
    CHECK(zorv_add_expr_add(model, hfit, ZORV_KIND_E, pen, ZORV_KIND_E, &obj));
    CHECK(zorv_set_objective(model, obj));

    CHECK(zorv_create_problem_ctx(&ctx));
    code = zorv_optimize(model, ctx, NULL, NULL, &message);
    zorv_destroy_problem_ctx(ctx);
    zorv_get_int_attr(model, "status", &status);
    printf("zorv_optimize: %s, status = %d\n", zorv_explain_err(code), (int)status);
    CHECK(code);
    CHECK(zorv_get_double_attr(model, "objval", &objective));
    CHECK(zorv_get_var_solution(model, x, x_opt));
    printf("objective = %.8f\n", objective);
    for (j = 0; j < N; ++j) {
        printf("x[%d] = %.6f\n", (int)j, x_opt[j]);
        if (fabs(x_opt[j]) > 1e-4) ++nonzero;
    }
    printf("non-zero coefficients = %d\n", (int)nonzero);
    zorv_destroy(model);
    return status == 1 ? 0 : 1;
}
