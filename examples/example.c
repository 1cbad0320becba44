/* A tour of the zorv C interface: build a small model and print its tables.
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

    zorv_destroy(model);
    return 0;
}
