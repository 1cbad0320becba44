/* Compiled as C: the public header must be valid C and link as C. */
#include <stdio.h>
#include <string.h>

#include "zorv.h"

static int failures = 0;
#define CHECK(cond)                                                   \
    do {                                                              \
        if (!(cond)) {                                                \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                               \
        }                                                             \
    } while (0)

int main(void) {
    CHECK(zorv_error_code("OKAY") == ZORV_OKAY);
    CHECK(strcmp(zorv_explain_err(ZORV_IO_BAD_SHAPE), "IO_BAD_SHAPE") == 0);
    CHECK(zorv_is_udf_opr(10000) == 1);
    printf("%d passed, %d failed\n", failures ? 0 : 1, failures ? 1 : 0);
    return failures ? 1 : 0;
}
