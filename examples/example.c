/* A tour of the zorv C interface. */
#include <stdio.h>

#include "zorv.h"

int main(void) {
    int32_t code;
    printf("zorv %s\n", ZORV_VERSION_TEXT);
    printf("error codes:\n");
    for (code = 0; code <= ZORV_OPTIMIZER_ERROR; ++code)
        printf("  %2d %s\n", (int)code, zorv_explain_err(code));
    return 0;
}
