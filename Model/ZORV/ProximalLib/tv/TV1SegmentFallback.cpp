// The linear-time taut string.  Two stacks hold the hulls of the tube's
// boundaries seen from the last fixed point of the string: L the least
// concave majorant of the lower boundary, U the greatest convex minorant of
// the upper one, as runs of equal slope (count, sum, mean).  When the hulls
// cross at their first runs, the shorter first run is part of the string; it
// is written out, and the other hull restarts as one straight run from the
// new fixed point to its current end.
#include <algorithm>
#include <new>

#include "Model/ZORV/ProximalLib/tv/TV1Routines.h"
#include "Model/ZORV/ProximalLib/tv/TVSupport.h"

namespace {

struct Run {
    int count;
    double sum;
    double mean;
};

Run makeRun(int count, double sum) {
    return {count, sum, sum / count};
}

// A buffer of runs pushed and popped at the back and taken at the front.
class SegmentStack {
public:
    explicit SegmentStack(Run* buffer) : buf_(buffer) {}
    bool empty() const { return front_ == back_; }
    int size() const { return back_ - front_; }
    const Run& front() const { return buf_[front_]; }
    Run takeFront() { return buf_[front_++]; }
    void reset(Run r) {
        front_ = 0;
        back_ = 1;
        buf_[0] = r;
    }
    // Merges the new increment v into the back runs while `keepMerging`
    // says the back run and the merged run are out of order.
    template <class Cmp>
    void push(double v, Cmp keepMerging) {
        Run r = makeRun(1, v);
        while (!empty() && keepMerging(buf_[back_ - 1].mean, r.mean)) {
            const Run& b = buf_[--back_];
            r = makeRun(r.count + b.count, r.sum + b.sum);
        }
        buf_[back_++] = r;
    }
    const Run* begin() const { return buf_ + front_; }
    const Run* end() const { return buf_ + back_; }

private:
    Run* buf_;
    int front_ = 0;
    int back_ = 0;
};

void pushLower(SegmentStack& L, double v) {
    L.push(v, [](double back, double merged) { return back < merged; });
}

void pushUpper(SegmentStack& U, double v) {
    U.push(v, [](double back, double merged) { return back > merged; });
}

double* writeRun(double* out, const Run& r) {
    return std::fill_n(out, r.count, r.mean);
}

}  // namespace

int TV1_segmentFallback(const double* y, int n, double lambda, double* x, double offset) {
    if (n <= 0) return 1;
    if (n == 1 || !(lambda > 0)) {
        // No interior difference can carry a dual: only the entry height
        // moves the first sample.
        std::copy(y, y + n, x);
        x[0] -= offset;
        return 1;
    }
    Run* lowBuf = new (std::nothrow) Run[n];
    Run* upBuf = new (std::nothrow) Run[n];
    if (!lowBuf || !upBuf) {
        delete[] lowBuf;
        delete[] upBuf;
        tvReport("TV1_segmentFallback", "out of memory");
        return 0;
    }
    SegmentStack L(lowBuf), U(upBuf);
    L.reset(makeRun(1, y[0] - offset - lambda));
    U.reset(makeRun(1, y[0] - offset + lambda));
    double s = y[0];
    int written = 0, seen = 1;
    double* out = x;
    for (int j = 1; j < n - 1; ++j) {
        pushLower(L, y[j]);
        pushUpper(U, y[j]);
        ++seen;
        s += y[j];
        while (!L.empty() && !U.empty() && U.front().mean < L.front().mean) {
            Run F;
            if (U.front().count < L.front().count) {
                F = U.takeFront();
                L.reset(makeRun(seen - written - F.count, (s - lambda - offset) - F.sum));
            } else {
                F = L.takeFront();
                U.reset(makeRun(seen - written - F.count, (s + lambda - offset) - F.sum));
            }
            out = writeRun(out, F);
            offset += F.sum;
            written += F.count;
        }
    }
    pushLower(L, y[n - 1] + lambda);
    pushUpper(U, y[n - 1] - lambda);
    const SegmentStack& rest = L.size() > U.size() ? L : U;
    for (const Run& r : rest) out = writeRun(out, r);
    delete[] lowBuf;
    delete[] upBuf;
    return 1;
}
