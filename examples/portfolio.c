/* A long-only portfolio under a factor risk model.
 *
 *   maximise  mu'x - gamma * (||f||^2 + sum_i d_i x_i^2)
 *   subject to  f = F'x,  sum(x) = 1,  x >= 0
 *
 * for 8 assets whose returns depend on 2 factors: F (8 x 2) holds the
 * assets' factor loadings, d their own (idiosyncratic) variances, so the
 * covariance of the returns is F F' + diag(d).  The factor exposures f are
 * variables of their own, tied to x by an equality constraint: the risk then
 * stays a sum of squares of 2 + 8 terms instead of a dense 8 x 8 quadratic
 * form.  The program prints the optimal return, risk and weights. */
#include <stdio.h>

#include "zorv.h"

#define N 8
#define K 2

#define CHECK(call)                                                              \
    do {                                                                         \
        int32_t code_ = (call);                                                  \
        if (code_ != ZORV_OKAY) {                                                \
            fprintf(stderr, "%s failed: %s\n", #call, zorv_explain_err(code_)); \
            return 1;                                                            \
        }                                                                        \
    } while (0)

int main(void) {
    static const double mu[N] = {0.08, 0.10, 0.12, 0.07, 0.15, 0.09, 0.11, 0.06};
    static const double loadings_t[K * N] = {/* F', one row per factor */
                                             0.30, 0.40, 0.50, 0.20, 0.60, 0.30, 0.45, 0.10,
                                             0.10, -0.20, 0.30, 0.05, -0.10, 0.40, 0.00, 0.20};
    static const double d[N] = {0.010, 0.020, 0.030, 0.010, 0.050, 0.020, 0.025, 0.005};
    const double gamma = 1.0, one = 1.0, zero = 0.0;
    const int32_t dims_n[] = {N}, dims_k[] = {K}, dims_ft[] = {K, N}, no_dims[1] = {0};
    double x_opt[N], f_opt[K], ret = 0.0, risk = 0.0, objective = 0.0;
    ApiModel* model = NULL;
    ProblemCtx* ctx = NULL;
    const char* message = NULL;
    int32_t x, f, Mu, Ft, Dv, G, One, Zero, ftx, mux, f2, sf2, x2, dx2, sdx2, var, gvar, obj, sx, k;
    int32_t status = -1, code, i;

    CHECK(zorv_create(&model, "portfolio", NULL, NULL));
    CHECK(zorv_add_var(model, 1, dims_n, "x", 0, &x));
    CHECK(zorv_add_var(model, 1, dims_k, "f", 0, &f));
    CHECK(zorv_add_dense(model, 1, dims_n, mu, &Mu));
    CHECK(zorv_add_dense(model, 2, dims_ft, loadings_t, &Ft));
    CHECK(zorv_add_dense(model, 1, dims_n, d, &Dv));
    CHECK(zorv_add_dense(model, 0, no_dims, &gamma, &G));
    CHECK(zorv_add_dense(model, 0, no_dims, &one, &One));
    CHECK(zorv_add_dense(model, 0, no_dims, &zero, &Zero));

    /* risk = ||f||^2 + sum(d .* x.^2) */
    CHECK(zorv_add_unary_fun(model, 109, f, ZORV_KIND_V, &f2));
    CHECK(zorv_add_unary_fun(model, 111, f2, ZORV_KIND_E, &sf2));
    CHECK(zorv_add_unary_fun(model, 109, x, ZORV_KIND_V, &x2));
    CHECK(zorv_add_expr_mul(model, Dv, ZORV_KIND_D, x2, ZORV_KIND_E, &dx2));
    CHECK(zorv_add_unary_fun(model, 111, dx2, ZORV_KIND_E, &sdx2));
    CHECK(zorv_add_expr_add(model, sf2, ZORV_KIND_E, sdx2, ZORV_KIND_E, &var));
    CHECK(zorv_add_expr_mul(model, G, ZORV_KIND_D, var, ZORV_KIND_E, &gvar));
    /* objective: mu'x - gamma * risk, maximised */
    CHECK(zorv_add_expr_matmul(model, Mu, ZORV_KIND_D, x, ZORV_KIND_V, &mux));
    CHECK(zorv_add_expr_sub(model, mux, ZORV_KIND_E, gvar, ZORV_KIND_E, &obj));
    CHECK(zorv_set_objective(model, obj));
    zorv_set_minsense(model, 0);
    /* constraints */
    CHECK(zorv_add_expr_matmul(model, Ft, ZORV_KIND_D, x, ZORV_KIND_V, &ftx));
    CHECK(zorv_add_constr(model, f, ZORV_KIND_V, ZORV_EQ, ftx, ZORV_KIND_E, &k));
    CHECK(zorv_add_unary_fun(model, 111, x, ZORV_KIND_V, &sx));
    CHECK(zorv_add_constr(model, sx, ZORV_KIND_E, ZORV_EQ, One, ZORV_KIND_D, &k));
    CHECK(zorv_add_constr(model, x, ZORV_KIND_V, ZORV_GE, Zero, ZORV_KIND_D, &k));

    CHECK(zorv_create_problem_ctx(&ctx));
    code = zorv_optimize(model, ctx, NULL, NULL, &message);
    zorv_destroy_problem_ctx(ctx);
    zorv_get_int_attr(model, "status", &status);
    printf("zorv_optimize: %s, status = %d\n", zorv_explain_err(code), (int)status);
    CHECK(code);
    CHECK(zorv_get_double_attr(model, "objval", &objective));
    CHECK(zorv_get_var_solution(model, x, x_opt));
    CHECK(zorv_get_var_solution(model, f, f_opt));
    for (i = 0; i < N; ++i) {
        ret += mu[i] * x_opt[i];
        risk += d[i] * x_opt[i] * x_opt[i];
    }
    for (i = 0; i < K; ++i) risk += f_opt[i] * f_opt[i];
    printf("objective = %.8f\n", objective);
    printf("expected return = %.6f\n", ret);
    printf("risk = %.6f\n", risk);
    for (i = 0; i < N; ++i) printf("x[%d] = %.6f\n", (int)i, x_opt[i]);
    zorv_destroy(model);
    return status == 1 ? 0 : 1;
}
