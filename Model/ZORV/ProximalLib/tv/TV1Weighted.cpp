// The taut string with one tube half-width per difference: w_i after sample
// i, and 0 after the last sample (the string ends on the running sum).
#include <algorithm>

#include "Model/ZORV/ProximalLib/tv/TV1Routines.h"

namespace {

struct WeightedScan {
    const double* y;
    const double* w;
    double* x;
    int n;
    int last = -1;
    double lo = 0, hi = 0, hLo = 0, hHi = 0;
    int kLo = 0, kHi = 0, i = 0;

    void write(int to, double v) { std::fill(x + last + 1, x + to + 1, v); }

    // A new segment at k after a fixed one that ended at the bottom
    // (entry = +w_{k-1}) or at the top (entry = -w_{k-1}) of the tube;
    // `half` is the half-width of the tube after sample k.
    void restart(int k, double entry, double half) {
        last = k - 1;
        lo = y[k] + entry - half;
        hi = y[k] + entry + half;
        kLo = kHi = k;
    }

    void innerStep() {
        double wi = w[i];
        hLo += lo - y[i];
        if (hLo > wi) {
            write(kLo, lo);
            int k = kLo + 1;
            restart(k, w[k - 1], w[k]);
            hLo = -w[k];
            hHi = w[k];
            i = k + 1;
            return;
        }
        double h = hHi + hi - y[i];
        if (h < -wi) {
            write(kHi, hi);
            int k = kHi + 1;
            restart(k, -w[k - 1], w[k]);
            hLo = -w[k];
            hHi = w[k];
            i = k + 1;
            return;
        }
        if (h >= wi) {
            hi += (wi - h) / (i - last);
            hHi = wi;
            kHi = i;
        } else {
            hHi = h;
        }
        if (hLo <= -wi) {
            lo += (-wi - hLo) / (i - last);
            hLo = -wi;
            kLo = i;
        }
        ++i;
    }

    double halfAfter(int k) const { return k < n - 1 ? w[k] : 0.0; }

    // Returns true when the string is complete.
    bool lastStep() {
        hLo += lo - y[n - 1];
        if (hLo > 1e-10) {
            write(kLo, lo);
            int k = kLo + 1;
            restart(k, w[k - 1], halfAfter(k));
            hLo = hHi = -w[k - 1];
            i = k;
            return false;
        }
        hHi += hi - y[n - 1];
        if (hHi < -1e-10) {
            write(kHi, hi);
            int k = kHi + 1;
            restart(k, -w[k - 1], halfAfter(k));
            hLo = hHi = w[k - 1];
            i = k;
            return false;
        }
        if (hLo <= 0) lo -= hLo / (n - 1 - last);
        return true;
    }

    void run() {
        lo = y[0] - w[0];
        hi = y[0] + w[0];
        for (;;) {
            while (i < n - 1) innerStep();
            if (lastStep()) break;
        }
        write(n - 1, lo);
    }
};

}  // namespace

int TV1w_directSolve(const double* y, const double* w, double* x, int n) {
    if (n <= 0) return 1;
    if (n == 1) {
        x[0] = y[0];
        return 1;
    }
    WeightedScan scan{y, w, x, n};
    scan.run();
    return 1;
}
