/* Logistic regression with an L2 term.
 *
 *   minimise  sum_i log(1 + exp(-y_i a_i'x)) + (mu / 2) * ||x||^2
 *
 * over the weights x of 4 features (the last one a constant 1, the
 * intercept), for 40 labelled samples (y_i = +1 or -1) and mu = 0.1.  The
 * loss is the built-in LGT (id 204, "logistic(x, const b=1)"), whose value
 * is log(b + exp(x)) element by element: with b = 1 and x = -y_i a_i'x it
 * is the logistic loss.  The argument b must be passed (a one-argument call
 * is refused with 6 BAD_ARG_NUM).  The program prints the objective, the
 * weights and how many samples the fit classifies correctly. */
#include <math.h>
#include <stdio.h>

#include "zorv.h"

#define M 40
#define N 4

#define CHECK(call)                                                              \
    do {                                                                         \
        int32_t code_ = (call);                                                  \
        if (code_ != ZORV_OKAY) {                                                \
            fprintf(stderr, "%s failed: %s\n", #call, zorv_explain_err(code_)); \
            return 1;                                                            \
        }                                                                        \
    } while (0)

/* Samples a_i with labels y_i from a deterministic rule: the label is the
 * sign of a fixed linear score, flipped for every seventh sample (noise). */
static void make_data(double* a, double* y) {
    int i, j;
    for (i = 0; i < M; ++i) {
        double score = 0.2;
        for (j = 0; j < N - 1; ++j) a[i * N + j] = sin(1.3 * (i + 1) * (j + 1) + 0.5 * j);
        a[i * N + N - 1] = 1.0;
        score += 1.5 * a[i * N] - 1.0 * a[i * N + 1] + 0.5 * a[i * N + 2];
        y[i] = (score >= 0.0) == (i % 7 != 3) ? 1.0 : -1.0;
    }
}

int main(void) {
    double a[M * N], y[M], minus_ya[M * N], w[N], objective = 0.0;
    const int32_t dims_a[] = {M, N}, dims_x[] = {N}, no_dims[1] = {0};
    const double one = 1.0, half_mu = 0.05;
    ApiModel* model = NULL;
    ProblemCtx* ctx = NULL;
    const char* message = NULL;
    int32_t x, D, b, z, loss, total, x2, sx2, m, reg, obj, status = -1, correct = 0, i, j, code;

    make_data(a, y);
    for (i = 0; i < M * N; ++i) minus_ya[i] = -y[i / N] * a[i];

    CHECK(zorv_create(&model, "logistic_regression", NULL, NULL));
    CHECK(zorv_add_var(model, 1, dims_x, "w", 0, &x));
    CHECK(zorv_add_dense(model, 2, dims_a, minus_ya, &D));
    CHECK(zorv_add_dense(model, 0, no_dims, &one, &b));
    CHECK(zorv_add_dense(model, 0, no_dims, &half_mu, &m));
    CHECK(zorv_add_expr_matmul(model, D, ZORV_KIND_D, x, ZORV_KIND_V, &z));              /* -y_i a_i'w */
    CHECK(zorv_add_binary_fun(model, 204, z, ZORV_KIND_E, b, ZORV_KIND_D, &loss));      /* log(1+e^z) */
    CHECK(zorv_add_unary_fun(model, 111, loss, ZORV_KIND_E, &total));
    CHECK(zorv_add_unary_fun(model, 109, x, ZORV_KIND_V, &x2));
    CHECK(zorv_add_unary_fun(model, 111, x2, ZORV_KIND_E, &sx2));
    CHECK(zorv_add_expr_mul(model, m, ZORV_KIND_D, sx2, ZORV_KIND_E, &reg));
    CHECK(zorv_add_expr_add(model, total, ZORV_KIND_E, reg, ZORV_KIND_E, &obj));
    CHECK(zorv_set_objective(model, obj));

    CHECK(zorv_create_problem_ctx(&ctx));
    code = zorv_optimize(model, ctx, NULL, NULL, &message);
    zorv_destroy_problem_ctx(ctx);
    zorv_get_int_attr(model, "status", &status);
    printf("zorv_optimize: %s, status = %d\n", zorv_explain_err(code), (int)status);
    CHECK(code);
    CHECK(zorv_get_double_attr(model, "objval", &objective));
    CHECK(zorv_get_var_solution(model, x, w));
    printf("objective = %.8f\n", objective);
    for (j = 0; j < N; ++j) printf("w[%d] = %.6f\n", (int)j, w[j]);
    for (i = 0; i < M; ++i) {
        double score = 0.0;
        for (j = 0; j < N; ++j) score += a[i * N + j] * w[j];
        if ((score >= 0.0) == (y[i] > 0.0)) ++correct;
    }
    printf("classified correctly = %d of %d\n", (int)correct, M);
    zorv_destroy(model);
    return status == 1 ? 0 : 1;
}
