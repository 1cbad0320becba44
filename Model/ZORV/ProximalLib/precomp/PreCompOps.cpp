// The four variants of each wrapper operator.  Loops run over the wrapper's
// n elements in ascending order; a loop before the inner call finishes
// before it, a loop after it starts when the inner operator has returned
// (an exception from it skips the map back).  Products and sums are rounded
// one by one: the build uses ISO C++, so nothing is contracted into a fused
// multiply-add.
#include "Model/ZORV/ProximalLib/precomp/PreCompOps.h"

#include <cstddef>
#include <utility>

#include "runtime/Exception.h"

namespace kp::precomp {

namespace {

using Offs = std::vector<double>;

// Zero and negative counts both give 0, so the loops do not run and the buffers are empty; a bare
// cast of a negative n would give a huge size.
std::size_t count(int n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

double wide(float v) { return static_cast<double>(v); }
float narrow(double v) { return static_cast<float>(v); }

}  // namespace

// Only the presence of an offset counts, not its entries: a == 1 with b = {0, 0} is still Shift,
// and a == -1 without an offset is Scale.
Variant variantOf(double a, const std::vector<double>& b) {
    const bool unit = a == 1.0;
    if (b.empty()) return unit ? Variant::PassThrough : Variant::Scale;
    return unit ? Variant::Shift : Variant::Affine;
}

std::vector<double> copyOffsets(const std::vector<double>* b, int n) {
    // This test comes before the length check, so a function without elements accepts an offset of
    // any length. With n = 3, an empty but non-null vector passes this line and raises below.
    if (b == nullptr || n <= 0) return {};
    if (b->size() != count(n))
        ZORV_RAISE(kp::DimConsistentException, "Model/ZORV/ProximalLib/PreComp", 61,
                   "a matrix function's offset has " + std::to_string(b->size()) + " elements where its argument has " +
                       std::to_string(count(n)));
    return *b;
}

// ---- double precision ----

ProxOp wrapProx(Variant v, double a, const std::vector<double>& b, int n, ProxOp inner) {
    const std::size_t m = count(n);
    switch (v) {
    case Variant::PassThrough:
        // No arithmetic touches x or t here, so the inner operator sees the caller's exact bits.
        return [inner = std::move(inner)](double t, double* x) { inner(t, x); };
    case Variant::Shift:
        return [inner = std::move(inner), b = Offs(b), m](double t, double* x) {
            for (std::size_t i = 0; i < m; ++i) x[i] = x[i] + b[i];
            inner(t, x);
            // Undoing the shift is subject to rounding: with x = 1 and b = 1e16 the sum rounds to
            // 1e16, and an inner operator that changes nothing leaves 0, not 1.
            for (std::size_t i = 0; i < m; ++i) x[i] = x[i] - b[i];
        };
    case Variant::Scale:
        return [inner = std::move(inner), a, m](double t, double* x) {
            for (std::size_t i = 0; i < m; ++i) x[i] = a * x[i];
            // With y = a * x, the squared distance in y is a * a times that in x, so the inner
            // step must grow by the same factor to keep the balance between function and distance.
            inner((a * a) * t, x);
            for (std::size_t i = 0; i < m; ++i) x[i] = x[i] / a;
        };
    case Variant::Affine:
        // Leaves the switch for the return below, which also serves as the path for a value
        // outside the enum.
        break;
    }
    // For a = 2, b = 3, t = 0.5 and x = 1 the inner operator gets the point 5 and the step 2; if
    // it returns 4, x becomes (4 - 3) / 2 = 0.5. The offset has to be taken off before the
    // division, in reverse order of the map in.
    return [inner = std::move(inner), a, b = Offs(b), m](double t, double* x) {
        for (std::size_t i = 0; i < m; ++i) x[i] = a * x[i] + b[i];
        inner((a * a) * t, x);
        for (std::size_t i = 0; i < m; ++i) x[i] = (x[i] - b[i]) / a;
    };
}

ValueOp wrapValue(Variant v, double a, const std::vector<double>& b, int n, ValueOp inner) {
    const std::size_t m = count(n);
    // Reads the caller's array directly, so this variant makes no work buffer.
    if (v == Variant::PassThrough) return [inner = std::move(inner)](const double* x) { return inner(x); };
    // The variants differ only in how the buffer is filled; a == 1 and an
    // empty offset leave out their operation.
    return [inner = std::move(inner), v, a, b = Offs(b), m, buf = std::vector<double>(m)](const double* x) mutable {
        // x is const, so the mapped point goes into buf. The buffer belongs to the operator object
        // and is overwritten by each call, which is why the lambda is mutable and one object must
        // not run on two threads at once.
        switch (v) {
        case Variant::Shift:
            for (std::size_t i = 0; i < m; ++i) buf[i] = x[i] + b[i];
            break;
        case Variant::Scale:
            for (std::size_t i = 0; i < m; ++i) buf[i] = a * x[i];
            break;
        default:
            for (std::size_t i = 0; i < m; ++i) buf[i] = a * x[i] + b[i];
            break;
        }
        // There is no division by a in a value, so a == 0 is usable here: the inner function is
        // then evaluated at b, or at zero without an offset, when x is finite.
        return inner(buf.data());
    };
}

BatchProxOp wrapBatchProx(Variant v, double a, const std::vector<double>& b, int n, BatchProxOp inner) {
    const std::size_t m = count(n);
    switch (v) {
    case Variant::PassThrough:
        return [inner = std::move(inner)](const double* t, double* x) { inner(t, x); };
    case Variant::Shift:
        // The steps are the caller's own: a == 1 leaves them as they are.
        return [inner = std::move(inner), b = Offs(b), m](const double* t, double* x) {
            for (std::size_t i = 0; i < m; ++i) x[i] = x[i] + b[i];
            inner(t, x);
            for (std::size_t i = 0; i < m; ++i) x[i] = x[i] - b[i];
        };
    case Variant::Scale:
        return [inner = std::move(inner), a, m, steps = std::vector<double>(m)](const double* t, double* x) mutable {
            for (std::size_t i = 0; i < m; ++i) {
                // The caller's steps are const, so the scaled ones go to the operator's own array.
                // For a = 3 and t = {1, 2} the inner operator gets {9, 18}.
                steps[i] = (a * a) * t[i];
                x[i] = a * x[i];
            }
            inner(steps.data(), x);
            for (std::size_t i = 0; i < m; ++i) x[i] = x[i] / a;
        };
    case Variant::Affine:
        break;
    }
    return [inner = std::move(inner), a, b = Offs(b), m, steps = std::vector<double>(m)](const double* t,
                                                                                          double* x) mutable {
        // One pass prepares both the points and the steps; the inner call must wait for its end
        // because it reads both arrays whole.
        for (std::size_t i = 0; i < m; ++i) {
            x[i] = a * x[i] + b[i];
            steps[i] = (a * a) * t[i];
        }
        inner(steps.data(), x);
        for (std::size_t i = 0; i < m; ++i) x[i] = (x[i] - b[i]) / a;
    };
}

// ---- single precision: a and b stay double, one rounding per store ----

ProxOpF wrapProxF(Variant v, double a, const std::vector<double>& b, int n, ProxOpF inner) {
    const std::size_t m = count(n);
    switch (v) {
    case Variant::PassThrough:
        return [inner = std::move(inner)](float t, float* x) { inner(t, x); };
    case Variant::Shift:
        return [inner = std::move(inner), b = Offs(b), m](float t, float* x) {
            // The sum is formed in double and rounded once on the store, so b is not first cut to
            // float. The inner operator then works on the rounded value.
            for (std::size_t i = 0; i < m; ++i) x[i] = narrow(wide(x[i]) + b[i]);
            inner(t, x);
            for (std::size_t i = 0; i < m; ++i) x[i] = narrow(wide(x[i]) - b[i]);
        };
    case Variant::Scale:
        return [inner = std::move(inner), a, m](float t, float* x) {
            for (std::size_t i = 0; i < m; ++i) x[i] = narrow(wide(x[i]) * a);
            // The product is formed in double but must fit a float: a = 1e20 with t = 1 gives
            // 1e40, beyond the float range.
            inner(narrow((a * a) * wide(t)), x);
            for (std::size_t i = 0; i < m; ++i) x[i] = narrow(wide(x[i]) / a);
        };
    case Variant::Affine:
        break;
    }
    return [inner = std::move(inner), a, b = Offs(b), m](float t, float* x) {
        for (std::size_t i = 0; i < m; ++i) x[i] = narrow(wide(x[i]) * a + b[i]);
        inner(narrow((a * a) * wide(t)), x);
        // Subtraction and division both happen in double before the single rounding; storing the
        // difference first would round twice.
        for (std::size_t i = 0; i < m; ++i) x[i] = narrow((wide(x[i]) - b[i]) / a);
    };
}

ValueOpF wrapValueF(Variant v, double a, const std::vector<double>& b, int n, ValueOpF inner) {
    const std::size_t m = count(n);
    if (v == Variant::PassThrough) return [inner = std::move(inner)](const float* x) { return inner(x); };
    // The buffer is float because the inner operator reads floats, while the captured a and b keep
    // their double precision.
    return [inner = std::move(inner), v, a, b = Offs(b), m, buf = std::vector<float>(m)](const float* x) mutable {
        switch (v) {
        case Variant::Shift:
            for (std::size_t i = 0; i < m; ++i) buf[i] = narrow(wide(x[i]) + b[i]);
            break;
        case Variant::Scale:
            for (std::size_t i = 0; i < m; ++i) buf[i] = narrow(wide(x[i]) * a);
            break;
        // Affine lands here, as PassThrough has already returned above.
        default:
            for (std::size_t i = 0; i < m; ++i) buf[i] = narrow(wide(x[i]) * a + b[i]);
            break;
        }
        return inner(buf.data());
    };
}

BatchProxOpF wrapBatchProxF(Variant v, double a, const std::vector<double>& b, int n, BatchProxOpF inner) {
    const std::size_t m = count(n);
    switch (v) {
    case Variant::PassThrough:
        return [inner = std::move(inner)](const float* t, float* x) { inner(t, x); };
    case Variant::Shift:
        return [inner = std::move(inner), b = Offs(b), m](const float* t, float* x) {
            for (std::size_t i = 0; i < m; ++i) x[i] = narrow(wide(x[i]) + b[i]);
            // The caller's step array is passed on unchanged, so this variant needs no array of
            // its own.
            inner(t, x);
            for (std::size_t i = 0; i < m; ++i) x[i] = narrow(wide(x[i]) - b[i]);
        };
    case Variant::Scale:
        return [inner = std::move(inner), a, m, steps = std::vector<float>(m)](const float* t, float* x) mutable {
            for (std::size_t i = 0; i < m; ++i) {
                // Uses the same grouping and rounding as the one-step operator, so equal entries
                // in t give the step that wrapProxF would compute.
                steps[i] = narrow((a * a) * wide(t[i]));
                x[i] = narrow(wide(x[i]) * a);
            }
            inner(steps.data(), x);
            for (std::size_t i = 0; i < m; ++i) x[i] = narrow(wide(x[i]) / a);
        };
    case Variant::Affine:
        break;
    }
    return [inner = std::move(inner), a, b = Offs(b), m, steps = std::vector<float>(m)](const float* t,
                                                                                         float* x) mutable {
        for (std::size_t i = 0; i < m; ++i) {
            x[i] = narrow(wide(x[i]) * a + b[i]);
            steps[i] = narrow((a * a) * wide(t[i]));
        }
        // steps is rewritten in full before this call, so nothing carries over from an earlier
        // call.
        inner(steps.data(), x);
        for (std::size_t i = 0; i < m; ++i) x[i] = narrow((wide(x[i]) - b[i]) / a);
    };
}

}  // namespace kp::precomp
