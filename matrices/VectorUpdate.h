// The y := (product) + b * y step shared by the structured matrix classes.
#pragma once

namespace trelm {

// y[0..n) := b * y: skipped when b is 1, zero-filled without reading y when
// b is 0 (so a NaN in y does not survive a zero factor).
void scaleVector(double* y, int n, double b);
void scaleVector(float* y, int n, float b);

// product + b * y with the product formed in double, b * y in the vector's
// precision and the sum rounded once; y is not read when b is 0.
template <class V>
inline V addScaled(double product, V b, V y) {
    if (b == 0) return static_cast<V>(product);
    return static_cast<V>(product + static_cast<double>(b * y));
}

}  // namespace trelm
