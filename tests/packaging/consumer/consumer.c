/*
 * Calls two zorv functions from plain C, returning 1 when either answer differs.
 */
#include <stdio.h>
#include <string.h>
#include <zorv.h>

int main(void) {
    if (strcmp(zorv_explain_err(ZORV_SHAPE_MISMATCHED), "SHAPE_MISMATCHED") != 0) return 1;
    if (zorv_error_code("OPTIMIZER_ERROR") != 36) return 1;
    printf("consumer linked against zorv\n");
    return 0;
}
