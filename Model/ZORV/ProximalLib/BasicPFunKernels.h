// The element functions h(v) of the seventeen basic kinds and the scalar
// kernels their proximal maps need where no closed form exists.
//
// Every kernel is a pure function of its arguments: no state, no
// allocation, no failure reporting; non-finite results propagate as values.
// The proximal kernels exist in double and single precision (same argument
// order); lambertWExp and the element values exist in double only.
#pragma once

#include <cstdint>

namespace kp {

// Kind codes of kp::BasicPFun; 5 to 8 are the indicator kinds.
enum BasicPFunKind : std::int32_t {
    kAbsKind = 0,
    kExpKind = 1,
    kHuberKind = 2,
    kSquaredHingeKind = 3,
    kIdentityKind = 4,
    kIndBox01Kind = 5,
    kIndEq0Kind = 6,
    kIndGe0Kind = 7,
    kIndLe0Kind = 8,
    kLogisticKind = 9,
    kMaxPos0Kind = 10,
    kMinNeg0Kind = 11,
    kNegEntrKind = 12,
    kNegLogKind = 13,
    kReciprKind = 14,
    kSquareKind = 15,
    kZeroKind = 16
};

inline constexpr int kBasicKindCount = 17;

// True exactly for the codes 5, 6, 7 and 8.
bool isIndicatorKind(int kind);
// "abs" ... "zero"; "unknown" for any other code.
const char* basicKindName(int kind);

// h(v) of a kind; 0 for a code outside 0..16.  Indicator kinds and negLog
// give +infinity outside their sets; recipr gives 1e30 where v <= 0.
double scalarKindValue(std::int32_t kind, double v);
// |v| < 1: v^2 / 2; else |v| - 1/2.
double huberScalar(double v);
// max(1 - v, 0)^2.
double squaredHingeScalar(double v);
// v log v for v > 0, else 0.
double scalarXLogX(double v);
// 1 / max(0, v), or 1e30 where that is not positive.
double reciprScalar(double v);

// W(e^x): the real w with w e^w = e^x.
double lambertWExp(double x);

// Minimisers of phi(z) = w h(a z - b) + (rho / 2)(z - x0)^2 for the kind's
// h.  For w a^2 >= 0, Newton's method started at x0 (at most 40 steps, no
// bracketing or domain clamp).  For w a^2 < 0, where phi need not be
// convex, the global minimiser of BasicPFunNegative.h: the least phi among
// the stationary points and domain ends, or the limit (+-infinity, or the
// domain end of negLog and recipr) where phi has no minimum.
double huberProxNewton(double w, double a, double b, double rho, double x0);
double squaredHingeProxNewton(double w, double a, double b, double rho, double x0);
double negLogProxNewton(double w, double a, double b, double rho, double x0);
double reciprProxNewton(double w, double a, double b, double rho, double x0);
double squareProxNewton(double w, double a, double b, double rho, double x0);
float huberProxNewton(float w, float a, float b, float rho, float x0);
float squaredHingeProxNewton(float w, float a, float b, float rho, float x0);
float negLogProxNewton(float w, float a, float b, float rho, float x0);
float reciprProxNewton(float w, float a, float b, float rho, float x0);
float squareProxNewton(float w, float a, float b, float rho, float x0);

// argmin over u of t log(1 + e^u) + (u - v)^2 / 2 (safeguarded Newton, then
// bisection to a bracket of 1e-10, 1e-5 in single precision).
double logisticProxScalar(double t, double v);
float logisticProxScalar(float t, float v);

// The root u of u^3 - v u^2 - s = 0 used by the reciprocal kind (for s > 0
// the positive one): closed form when 27 s^2 + 4 s v^3 >= 0, else Newton.
double reciprProxCubic(double s, double v);
float reciprProxCubic(float s, float v);

}  // namespace kp
