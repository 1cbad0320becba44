// The taut-string scan for the order-1 TV prox.  The string is the running
// sum of x, kept within lambda of the running sum of y and ending on it.  The
// current segment carries two candidate levels: `lo`, the level of a string
// that runs along the bottom of the tube, and `hi`, along the top; their
// heights are the string's height above the running sum of y.  A level that
// leaves the tube fixes the segment up to its last touch point, and the scan
// restarts just after it.
#include <algorithm>
#include <cmath>

#include "Model/ZORV/ProximalLib/tv/TV1Routines.h"

namespace {

struct TautScan {
    const double* y;
    double* x;
    int n;
    double lam;
    double budget;
    long steps = 0;
    int last = -1;
    double lo = 0, hi = 0, hLo = 0, hHi = 0;
    int kLo = 0, kHi = 0, i = 0;

    void write(int to, double v) { std::fill(x + last + 1, x + to + 1, v); }

    // After a segment ending at k - 1 is fixed with the string at the bottom
    // (dual -lambda) or the top (+lambda) of the tube.
    void restartAfterLow(int k) {
        last = k - 1;
        lo = y[k];
        hi = y[k] + 2 * lam;
        kLo = kHi = k;
    }
    void restartAfterHigh(int k) {
        last = k - 1;
        hi = y[k];
        lo = y[k] - 2 * lam;
        kLo = kHi = k;
    }
    // Past the work budget, the rest after `touch` goes to the linear solver.
    bool handOver(int touch, double offset) {
        if (!(steps > budget) || touch + 2 >= n) return false;
        TV1_segmentFallback(y + touch + 1, n - touch - 1, lam, x + touch + 1, offset);
        return true;
    }

    // Returns true when the scan is complete (handed over).
    bool innerStep() {
        hLo += lo - y[i];
        if (hLo > lam) {  // the bottom string leaves the tube at the top
            write(kLo, lo);
            if (handOver(kLo, -lam)) return true;
            restartAfterLow(kLo + 1);
            hLo = -lam;
            hHi = lam;
            i = kLo + 1;
            return false;
        }
        double h = hHi + hi - y[i];
        if (h < -lam) {  // the top string leaves the tube at the bottom
            write(kHi, hi);
            if (handOver(kHi, lam)) return true;
            restartAfterHigh(kHi + 1);
            hLo = -lam;
            hHi = lam;
            i = kHi + 1;
            return false;
        }
        if (h >= lam) {
            hi += (lam - h) / (i - last);
            hHi = lam;
            kHi = i;
        } else {
            hHi = h;
        }
        if (hLo <= -lam) {
            lo += (-lam - hLo) / (i - last);
            hLo = -lam;
            kLo = i;
        }
        ++i;
        return false;
    }

    enum class End { Done, Rescan, HandedOver };

    // The last sample, where the string must end on the running sum.
    End lastStep() {
        hLo += lo - y[n - 1];
        if (hLo > 1e-10) {
            write(kLo, lo);
            if (handOver(kLo, -lam)) return End::HandedOver;
            int k = kLo + 1;
            restartAfterLow(k);
            hLo = hHi = -lam;
            i = k;
            return End::Rescan;
        }
        hHi += hi - y[n - 1];
        if (hHi < -1e-10) {
            write(kHi, hi);
            if (handOver(kHi, lam)) return End::HandedOver;
            int k = kHi + 1;
            restartAfterHigh(k);
            hLo = hHi = lam;
            i = k;
            return End::Rescan;
        }
        if (hLo <= 0) lo -= hLo / (n - 1 - last);
        return End::Done;
    }

    void run() {
        lo = y[0] - lam;
        hi = y[0] + lam;
        while (i < n) {
            for (; i < n - 1; ++steps)
                if (innerStep()) return;
            End e = lastStep();
            if (e == End::HandedOver) return;
            if (e == End::Done) break;
        }
        write(n - 1, lo);
    }
};

}  // namespace

void TV1_directSolveBudget(const double* y, int n, double lambda, double* x, double e) {
    if (n <= 0) return;  // nothing to read, not even y[0]
    if (n == 1 || !(lambda > 0)) {
        std::copy(y, y + n, x);
        return;
    }
    TautScan scan{y, x, n, lambda, std::pow(static_cast<double>(n), e)};
    scan.run();
}

void TV1_directSolve(const double* y, int n, double lambda, double* x) {
    TV1_directSolveBudget(y, n, lambda, x, 1.05);
}
