/* Total-variation denoising of a small image.
 *
 *   minimise  0.5 * ||X - Y||_F^2 + lambda * tv2d(X, 1)
 *
 * Y is an 8 x 8 picture of a bright square on a dark background with a
 * deterministic speckle added; lambda = 0.15.  tv2d (id 223, "tv2d(x,
 * const p=1)") with p = 1 is the anisotropic total variation: the sum of
 * |X[i][j+1] - X[i][j]| and |X[i+1][j] - X[i][j]| over all horizontal and
 * vertical neighbours.  (p = 2 is the isotropic form; p must be passed.)
 * Minimising it flattens the speckle while the edges of the square stay
 * sharp.  The program prints the noisy and the denoised image and the
 * objective. */
#include <math.h>
#include <stdio.h>

#include "zorv.h"

#define R 8
#define C 8

#define CHECK(call)                                                              \
    do {                                                                         \
        int32_t code_ = (call);                                                  \
        if (code_ != ZORV_OKAY) {                                                \
            fprintf(stderr, "%s failed: %s\n", #call, zorv_explain_err(code_)); \
            return 1;                                                            \
        }                                                                        \
    } while (0)

static void print_image(const char* title, const double* v) {
    int i, j;
    printf("%s\n", title);
    for (i = 0; i < R; ++i) {
        for (j = 0; j < C; ++j) printf(" %5.2f", v[i * C + j]);
        printf("\n");
    }
}

int main(void) {
    double y[R * C], x_opt[R * C], objective = 0.0;
    const double half = 0.5, lambda = 0.15, p = 1.0;
    const int32_t dims[] = {R, C}, no_dims[1] = {0};
    ApiModel* model = NULL;
    ProblemCtx* ctx = NULL;
    const char* message = NULL;
    int32_t x, Y, H, L, P, diff, d2, fit, hfit, tv, ltv, obj, status = -1, code, i, j;

    for (i = 0; i < R; ++i)
        for (j = 0; j < C; ++j)
            y[i * C + j] = (i >= 2 && i < 6 && j >= 2 && j < 6 ? 1.0 : 0.0) + 0.2 * sin(12.9898 * i + 78.233 * j);

    CHECK(zorv_create(&model, "tv_denoise", NULL, NULL));
    CHECK(zorv_add_var(model, 2, dims, "X", 0, &x));
    CHECK(zorv_add_dense(model, 2, dims, y, &Y));
    CHECK(zorv_add_dense(model, 0, no_dims, &half, &H));
    CHECK(zorv_add_dense(model, 0, no_dims, &lambda, &L));
    CHECK(zorv_add_dense(model, 0, no_dims, &p, &P));
    CHECK(zorv_add_expr_sub(model, x, ZORV_KIND_V, Y, ZORV_KIND_D, &diff));
    CHECK(zorv_add_unary_fun(model, 109, diff, ZORV_KIND_E, &d2));
    CHECK(zorv_add_unary_fun(model, 111, d2, ZORV_KIND_E, &fit));
    CHECK(zorv_add_expr_mul(model, H, ZORV_KIND_D, fit, ZORV_KIND_E, &hfit));
    CHECK(zorv_add_binary_fun(model, 223, x, ZORV_KIND_V, P, ZORV_KIND_D, &tv)); /* tv2d(X, 1) */
    CHECK(zorv_add_expr_mul(model, L, ZORV_KIND_D, tv, ZORV_KIND_E, &ltv));
    CHECK(zorv_add_expr_add(model, hfit, ZORV_KIND_E, ltv, ZORV_KIND_E, &obj));
    CHECK(zorv_set_objective(model, obj));

    CHECK(zorv_create_problem_ctx(&ctx));
    code = zorv_optimize(model, ctx, NULL, NULL, &message);
    zorv_destroy_problem_ctx(ctx);
    zorv_get_int_attr(model, "status", &status);
    printf("zorv_optimize: %s, status = %d\n", zorv_explain_err(code), (int)status);
    CHECK(code);
    CHECK(zorv_get_double_attr(model, "objval", &objective));
    CHECK(zorv_get_var_solution(model, x, x_opt));
    print_image("noisy image:", y);
    print_image("denoised image:", x_opt);
    printf("objective = %.8f\n", objective);
    printf("centre pixel = %.6f\n", x_opt[3 * C + 3]);
    printf("corner pixel = %.6f\n", x_opt[0]);
    zorv_destroy(model);
    return status == 1 ? 0 : 1;
}
