/*
 * Picks the one-dimensional solver for the norm order p: direct for p = 1, trust region for p = 2,
 * and the general one otherwise.
 */
#include <algorithm>

#include "Model/ZORV/ProximalLib/tv/TV1Routines.h"
#include "Model/ZORV/ProximalLib/tv/TVSupport.h"
#include "Model/ZORV/ProximalLib/tv/TVpRoutines.h"

int TVopt(const double* y, double lambda, double* x, double* info, int n, double p,
          TVScratch* ws) {
    // Written as a negation so that a NaN p is refused too; p < 1 would let it through.
    if (!(p >= 1)) {
        tvReport("TVopt", "TV only works for norms p >= 1");
        tvSetStatus(info, kTVStatusError);
        // A refused line keeps its input rather than stale contents.
        if (n > 0) std::copy(y, y + n, x);
        return 0;
    }
    if (p == 1) {
        TV1_directSolve(y, n, lambda, x);
        tvSetInfo(info, 0, 0, 0);
        return 1;
    }
    if (p == 2)
        more_TV2(y, lambda, x, info, n, ws);
    else
        GPFW_TVp(y, lambda, x, info, n, p, ws);
    return 1;
}
