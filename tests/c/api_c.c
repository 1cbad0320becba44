/* Compiled as C: the public header must be valid C and link as C.  The
 * program walks the path a C caller takes: build a model, set options,
 * optimize, read the answer, and round-trip the model through a file. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zorv.h"

/* Runs one model through the C interface and counts checks instead of stopping at the first
   failure. main passes a Tour along: build fills it with the model and the ids of its parts, then
   options, optimize and model_file work on that same model, so build must come first. tensors
   needs no model. The two counters are shared by the functions through CHECK and decide the exit
   status. */
static int checks = 0, failures = 0;
/* The condition is evaluated once, so a call with side effects may stand inside it. The do-while
   makes the macro a single statement. */
#define CHECK(cond)                                                                       \
    do {                                                                                  \
        ++checks;                                                                         \
        if (!(cond)) {                                                                    \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);     \
            ++failures;                                                                   \
        }                                                                                 \
    } while (0)
#define OK(call) CHECK((call) == ZORV_OKAY)

static void codes_and_version(void) {
    char major[16];
    CHECK(zorv_error_code("OKAY") == ZORV_OKAY);
    /* The lookup is case sensitive, and an unknown name gives -1. */
    CHECK(zorv_error_code("okay") == -1);
    CHECK(strcmp(zorv_explain_err(ZORV_IO_BAD_SHAPE), "IO_BAD_SHAPE") == 0);
    /* A number without a name yields an empty string and not a null pointer, so strcmp can take it
       directly. */
    CHECK(strcmp(zorv_explain_err(37), "") == 0);
    CHECK(zorv_is_udf_opr(10000) == 1);
    /* The dot belongs to the prefix: without it, major version 1 would also match a text starting
       with 12. */
    snprintf(major, sizeof major, "%d.", ZORV_VERSION_MAJOR);
    CHECK(strncmp(ZORV_VERSION_TEXT, major, strlen(major)) == 0);
}

/* x (3), W (2 x 3), c dense (3), S sparse (2 x 3); E0 = x - c, E1 =
 * norm2(E0), E2 = W @ x, E3 = E2 + S[:, 0]. */
struct Tour {
    /* Created in build and destroyed at the end of main. */
    ApiModel* model;
    /* Ids handed back by the add calls. An operand is passed as an id together with its ZORV_KIND_
       value. */
    int32_t x, w, c, s, e0, e1, e2, col, e3, k0, k1;
};

static void build(struct Tour* t) {
    /* zero_dims has one element because standard C has no empty arrays. It is passed with a
       dimension count of 0 to make a scalar. */
    const int32_t vec3[] = {3}, mat23[] = {2, 3}, zero_dims[1] = {0};
    const double cvals[] = {1.0, 2.0, 3.0}, svals[] = {4.0, -1.5}, zero[] = {0.0};
    /* Flat positions in the 2 x 3 matrix: 0 is row 0, column 0, and 5 = 1 * 3 + 2 is row 1, column
       2. */
    const int64_t sidx[] = {0, 5};
    /* The first dimension takes rows 0 and 1. In the second, a stop of -1 picks the single index
       0, so the slice is the column 4.0, 0.0. */
    const int32_t starts[] = {0, 0}, stops[] = {2, -1}, steps[] = {1, 1};
    int32_t ndim = -1, dims[4] = {0}, z, ub, opr = -1;
    const char* name = NULL;

    OK(zorv_create(&t->model, "tour", NULL, NULL));
    CHECK(strcmp(zorv_get_model_name(t->model), "tour") == 0);
    OK(zorv_add_var(t->model, 1, vec3, "x", 0, &t->x));
    OK(zorv_add_var(t->model, 2, mat23, "W", 0, &t->w));
    CHECK(zorv_add_var(t->model, 1, vec3, "x", 0, &z) == ZORV_NAME_DUPLICATED);
    OK(zorv_add_dense(t->model, 1, vec3, cvals, &t->c));
    OK(zorv_add_sparse(t->model, 2, mat23, 2, sidx, svals, &t->s));
    OK(zorv_add_expr_sub(t->model, t->x, ZORV_KIND_V, t->c, ZORV_KIND_D, &t->e0));
    OK(zorv_add_unary_fun(t->model, 104, t->e0, ZORV_KIND_E, &t->e1));
    OK(zorv_add_expr_matmul(t->model, t->w, ZORV_KIND_V, t->x, ZORV_KIND_V, &t->e2));
    OK(zorv_add_expr_slice(t->model, t->s, ZORV_KIND_S, 2, starts, stops, steps, &t->col));
    OK(zorv_add_expr_add(t->model, t->e2, ZORV_KIND_E, t->col, ZORV_KIND_E, &t->e3));
    /* The parameter is added further down, so at this point no id is valid with ZORV_KIND_P and
       the sum must be refused. */
    CHECK(zorv_add_expr_add(t->model, t->w, ZORV_KIND_V, t->c, ZORV_KIND_P, &z) != ZORV_OKAY);

    OK(zorv_get_var(t->model, t->w, &ndim, dims, &name, NULL));
    CHECK(ndim == 2 && dims[0] == 2 && dims[1] == 3 && strcmp(name, "W") == 0);
    /* Outputs that are not wanted may be null. A 2 x 3 matrix times a vector of 3 leaves one
       dimension of 2. */
    OK(zorv_get_expr(t->model, t->e2, &opr, &ndim, dims, NULL, NULL, NULL, NULL));
    CHECK(opr == ZORV_OP_MML && ndim == 1 && dims[0] == 2);

    OK(zorv_add_param(t->model, 1, vec3, "ub", 0x1 /* nonneg */, &ub));
    OK(zorv_add_dense(t->model, 0, zero_dims, zero, &z));
    /* The right side is the scalar 0 and applies to both rows of E3. */
    OK(zorv_add_constr(t->model, t->e3, ZORV_KIND_E, ZORV_LE, z, ZORV_KIND_D, &t->k0));
    OK(zorv_add_constr(t->model, t->x, ZORV_KIND_V, ZORV_LE, ub, ZORV_KIND_P, &t->k1));
    OK(zorv_set_objective(t->model, t->e1));
    CHECK(zorv_set_minsense(t->model, 1) == 1);
    CHECK(zorv_is_minsense(t->model) == 1);
}

static void options(ApiModel* model) {
    int32_t iters = 0;
    double value = 0.0;
    const char* name = NULL;
    /* These totals have to be changed here whenever an option is added or removed. */
    CHECK(zorv_num_int_opts() == 29 && zorv_num_double_opts() == 22);
    OK(zorv_get_int_opt_info(0, &name, NULL, NULL, NULL, NULL, NULL, NULL));
    CHECK(name != NULL && name[0] != '\0');
    /* Stays in force for the later solve, since optimize gets the same model. */
    OK(zorv_set_int_opt(model, "zorv_max_iteration", 500));
    OK(zorv_get_int_opt(model, "zorv_max_iteration", &iters));
    CHECK(iters == 500);
    CHECK(zorv_set_int_opt(model, "zorv_max_iteration", -1) == ZORV_OPT_VAL_OUT_OF_BOUND);
    CHECK(zorv_set_int_opt(model, "no_such_option", 1) == ZORV_OPT_NOT_FOUND);
    OK(zorv_get_double_opt_info(0, &name, NULL, NULL, NULL, &value, NULL, NULL));
    /* Writes back the number just reported for this option, which the setter must accept whatever
       the option's range is. */
    OK(zorv_set_double_opt(model, name, value));
}

/* Whatever optimize answers, the caller can read a status, and solution
 * values only come with a usable one. */
static void optimize(struct Tour* t) {
    ProblemCtx* ctx = NULL;
    const char* message = NULL;
    const double ubvals[] = {5.0, 5.0, 5.0};
    /* NAN makes a value that was never written fail the isfinite checks. */
    double xs[3] = {NAN, NAN, NAN};
    int32_t result, status = -1, nconstrs = 0, nvars = 0;

    OK(zorv_get_int_attr(t->model, "numconstrs", &nconstrs));
    OK(zorv_get_int_attr(t->model, "numvars", &nvars));
    /* The parameter ub and the constants c and S do not count as variables. */
    CHECK(nconstrs == 2 && nvars == 2);
    OK(zorv_create_problem_ctx(&ctx));
    /* The values are bound by the parameter's name in the context, not in the model, and must
       match its three elements. */
    OK(zorv_add_dense_binding(ctx, "ub", 3, ubvals));
    /* The message pointer is required. This refused call comes before the real run and must not
       spoil it. */
    CHECK(zorv_optimize(t->model, ctx, NULL, NULL, NULL) == ZORV_INTERNAL_ERROR);
    result = zorv_optimize(t->model, ctx, NULL, NULL, &message);
    zorv_destroy_problem_ctx(ctx);
    /* The message is read after the context is gone, so it must not depend on the context's
       lifetime. */
    CHECK(message != NULL);
    /* Both answers are accepted: W @ x multiplies two variables, which makes the constraint
       nonconvex. */
    CHECK(result == ZORV_OKAY || result == ZORV_OPTIMIZER_ERROR);
    OK(zorv_get_int_attr(t->model, "status", &status));
    if (result == ZORV_OKAY) {
        OK(zorv_get_var_solution(t->model, t->x, xs));
        CHECK(isfinite(xs[0]) && isfinite(xs[1]) && isfinite(xs[2]));
    } else {
        CHECK(status == 8);
        CHECK(message[0] != '\0');
    }
}

static void model_file(ApiModel* model) {
    char path[] = "api_c_model.txt.gz";
    ApiModel* copy = NULL;
    int32_t vars = -1, constrs = -1, objective = -1;
    OK(zorv_model_write(model, path));
    /* Passing the path at creation loads the file into the new model, whose counts must equal
       those of the one written. */
    OK(zorv_create(&copy, NULL, path, NULL));
    OK(zorv_get_int_attr(copy, "numvars", &vars));
    OK(zorv_get_int_attr(copy, "numconstrs", &constrs));
    OK(zorv_get_objective(copy, &objective));
    CHECK(vars == 2 && constrs == 2 && objective >= 0);
    CHECK(zorv_model_read(copy, path) != ZORV_OKAY); /* only an empty model reads a file */
    zorv_destroy(copy);
    remove(path);
}

static void tensors(void) {
    const int32_t dims[] = {2, 2};
    const double a[] = {1.0, 2.0, 3.0, 4.0};
    double out[4] = {0};
    Tensor *t = NULL, *u = NULL;
    OK(zorv_create_dense(&t, 2, dims, a));
    OK(zorv_tensor_copy(&u, t));
    /* The sum goes into t: adding its copy doubles each value, so 1 becomes 2 and 4 becomes 8. */
    OK(zorv_tensor_binary_op(t, u, ZORV_OP_ADD));
    OK(zorv_tensor_get_dense(t, out));
    CHECK(out[0] == 2.0 && out[3] == 8.0);
    OK(zorv_destroy_tensor(u));
    OK(zorv_destroy_tensor(t));
}

int main(void) {
    struct Tour tour;
    memset(&tour, 0, sizeof tour);
    codes_and_version();
    build(&tour);
    options(tour.model);
    optimize(&tour);
    model_file(tour.model);
    tensors();
    zorv_destroy(tour.model);
    printf("c_api: %d passed, %d failed\n", checks - failures, failures);
    /* Any failed check makes the exit status nonzero, which is how a test runner sees it. */
    return failures ? 1 : 0;
}
