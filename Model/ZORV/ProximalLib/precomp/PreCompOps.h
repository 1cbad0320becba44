// The affine maps around an inner operator that the pre-composition
// wrappers hand out (PreComp.h), written once for every wrapped class.
// Private to the proximal library.
#pragma once

#include <vector>

#include "Model/ZORV/ProximalLib/ProximalFunction.h"

namespace kp::precomp {

// pass-through: a == 1 exactly and no offset; shift: a == 1 and an offset;
// scale: a != 1 (NaN included) and no offset; affine: both.
enum class Variant : int { PassThrough = 0, Shift = 1, Scale = 2, Affine = 3 };

Variant variantOf(double a, const std::vector<double>& b);

// The offset a wrapper keeps: empty for none (or when F has no elements),
// else the n values; any other length raises kp::DimConsistentException.
std::vector<double> copyOffsets(const std::vector<double>* b, int n);

// Each returns a new operator that owns `inner` and, where it needs one, a
// work buffer of n elements (made here, so a call never allocates).
ProxOp wrapProx(Variant v, double a, const std::vector<double>& b, int n, ProxOp inner);
ValueOp wrapValue(Variant v, double a, const std::vector<double>& b, int n, ValueOp inner);
BatchProxOp wrapBatchProx(Variant v, double a, const std::vector<double>& b, int n, BatchProxOp inner);
ProxOpF wrapProxF(Variant v, double a, const std::vector<double>& b, int n, ProxOpF inner);
ValueOpF wrapValueF(Variant v, double a, const std::vector<double>& b, int n, ValueOpF inner);
BatchProxOpF wrapBatchProxF(Variant v, double a, const std::vector<double>& b, int n, BatchProxOpF inner);

}  // namespace kp::precomp
