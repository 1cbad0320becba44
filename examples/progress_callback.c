/* Watching a solve: the progress callback.
 *
 * zorv_optimize calls the callback once per iteration with the solver's
 * metrics: one table of int entries and one of double entries, in the order
 * of zorv_get_int_hyper_info and zorv_get_double_hyper_info.  A flag of 1
 * marks a tunable hyper-parameter (the callback may change its value), 0 a
 * read-only metric.  This program looks the entries up by name once, then
 * prints the iteration, the objective and the primal and dual residuals
 * every 25 iterations while it projects a point onto the probability
 * simplex:
 *
 *   minimise  ||x - c||^2   subject to  sum(x) = 1,  x >= 0.
 *
 * The solver's own log (every "solver_message_print_interval" iterations,
 * 1000 by default) is switched off so that only the callback prints.
 *
 * Installing a callback hands the penalty to it: for that solve the solver's
 * own penalty and over-relaxation strategies are off, and the penalty
 * changes only when the callback writes a new "constr_penalty" (or
 * "over_relaxation_alpha"; writes to the metrics are ignored).  A callback
 * that only printed would leave the penalty at its start value, which some
 * solves (a lasso, a badly scaled LP) pay for with many more iterations.  So
 * this one also balances the residuals every 25 iterations: it raises the
 * penalty when the primal residual is far above the dual one and lowers it
 * in the opposite case. */
#include <stdio.h>
#include <string.h>

#include "zorv.h"

#define N 6

#define CHECK(call)                                                              \
    do {                                                                         \
        int32_t code_ = (call);                                                  \
        if (code_ != ZORV_OKAY) {                                                \
            fprintf(stderr, "%s failed: %s\n", #call, zorv_explain_err(code_)); \
            return 1;                                                            \
        }                                                                        \
    } while (0)

/* Where the printed metrics sit in the callback's tables. */
struct progress {
    int32_t iteration;                         /* int entry */
    int32_t objective, primal, dual, penalty;  /* double entries */
    int32_t constr_penalty;                    /* the tunable penalty (double entry) */
    int32_t calls;
};

static int32_t find_entry(int is_int, const char* wanted) {
    int32_t count = is_int ? zorv_num_int_hypers() : zorv_num_double_hypers(), i;
    for (i = 0; i < count; ++i) {
        const char* name = NULL;
        if (is_int) zorv_get_int_hyper_info(i, &name, NULL, NULL, NULL, NULL, NULL, NULL);
        else zorv_get_double_hyper_info(i, &name, NULL, NULL, NULL, NULL, NULL, NULL);
        if (name != NULL && strcmp(name, wanted) == 0) return i;
    }
    return -1;
}

static void on_iteration(void* user_data, int32_t* int_flags, int32_t* double_flags, int32_t* int_values,
                         double* double_values) {
    struct progress* p = (struct progress*)user_data;
    const int32_t iteration = int_values[p->iteration];
    (void)int_flags;
    if (p->calls++ == 0) printf("%9s %14s %12s %12s %10s\n", "iteration", "objective", "primal res", "dual res", "penalty");
    if (iteration % 25 != 0) return;
    printf("%9d %14.6f %12.3e %12.3e %10.4f\n", (int)iteration, double_values[p->objective],
           double_values[p->primal], double_values[p->dual], double_values[p->penalty]);
    /* Residual balancing: keep the two residuals within a factor 10. */
    if (iteration > 0 && double_flags[p->constr_penalty]) {
        const double primal = double_values[p->primal], dual = double_values[p->dual];
        if (primal > 10.0 * dual) double_values[p->constr_penalty] *= 2.0;
        else if (dual > 10.0 * primal) double_values[p->constr_penalty] *= 0.5;
    }
}

int main(void) {
    static const double c[N] = {0.9, 0.4, -0.3, 0.7, 0.05, -1.0};
    const double one = 1.0, zero = 0.0;
    const int32_t dims[] = {N}, no_dims[1] = {0};
    struct progress progress;
    double x_opt[N], objective = 0.0;
    ApiModel* model = NULL;
    ProblemCtx* ctx = NULL;
    const char* message = NULL;
    int32_t x, C, One, Zero, d, d2, obj, sx, k, status = -1, iterations = 0, code, i;

    progress.iteration = find_entry(1, "ITER_NUM");
    progress.objective = find_entry(0, "PRIMAL_OBJ");
    progress.primal = find_entry(0, "PRIMAL_INF");
    progress.dual = find_entry(0, "DUAL_INF");
    progress.penalty = find_entry(0, "RHO");
    progress.constr_penalty = find_entry(0, "constr_penalty");
    progress.calls = 0;
    if (progress.iteration < 0 || progress.objective < 0 || progress.primal < 0 || progress.dual < 0 ||
        progress.penalty < 0 || progress.constr_penalty < 0) {
        fprintf(stderr, "a metric is missing from the hyper-parameter tables\n");
        return 1;
    }

    CHECK(zorv_create(&model, "progress_callback", NULL, NULL));
    CHECK(zorv_add_var(model, 1, dims, "x", 0, &x));
    CHECK(zorv_add_dense(model, 1, dims, c, &C));
    CHECK(zorv_add_dense(model, 0, no_dims, &one, &One));
    CHECK(zorv_add_dense(model, 0, no_dims, &zero, &Zero));
    CHECK(zorv_add_expr_sub(model, x, ZORV_KIND_V, C, ZORV_KIND_D, &d));
    CHECK(zorv_add_unary_fun(model, 109, d, ZORV_KIND_E, &d2));
    CHECK(zorv_add_unary_fun(model, 111, d2, ZORV_KIND_E, &obj));
    CHECK(zorv_set_objective(model, obj));
    CHECK(zorv_add_unary_fun(model, 111, x, ZORV_KIND_V, &sx));
    CHECK(zorv_add_constr(model, sx, ZORV_KIND_E, ZORV_EQ, One, ZORV_KIND_D, &k));
    CHECK(zorv_add_constr(model, x, ZORV_KIND_V, ZORV_GE, Zero, ZORV_KIND_D, &k));
    CHECK(zorv_set_int_opt(model, "solver_verbosity_level", 3));

    CHECK(zorv_create_problem_ctx(&ctx));
    code = zorv_optimize(model, ctx, on_iteration, &progress, &message);
    zorv_destroy_problem_ctx(ctx);
    zorv_get_int_attr(model, "status", &status);
    printf("zorv_optimize: %s, status = %d\n", zorv_explain_err(code), (int)status);
    CHECK(code);
    CHECK(zorv_get_int_attr(model, "numiters", &iterations));
    CHECK(zorv_get_double_attr(model, "objval", &objective));
    CHECK(zorv_get_var_solution(model, x, x_opt));
    printf("callback calls = %d\n", (int)progress.calls);
    printf("iterations = %d\n", (int)iterations);
    printf("objective = %.8f\n", objective);
    for (i = 0; i < N; ++i) printf("x[%d] = %.6f\n", (int)i, x_opt[i]);
    zorv_destroy(model);
    return status == 1 && progress.calls > 0 ? 0 : 1;
}
