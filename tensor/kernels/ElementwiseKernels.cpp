/*
 * Defines the element-wise built-ins as small functions on one element or on one tuple of
 * broadcast operands. mapKernel, binaryKernel and ternaryKernel check the argument shapes first
 * and then run the function through Tensor::map or runElementKernel. An element function writes
 * its value to out and returns false for an operand outside its domain, which becomes
 * ALGEBRAIC_ERROR. Some functions pass their value through cutOff, so tiny results turn into exact
 * zeros.
 */
#include "tensor/kernels/ElementwiseKernels.h"

#include <cmath>
#include <limits>

#include "runtime/ApiCodes.h"
#include "tensor/TensorEpsilon.h"

namespace kernels {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// One-tensor kernels: the map of argument 0 into the result.
int32_t mapKernel(ArgList& args, Tensor& result, const ElementFn& fn, bool canFail) {
    // The shape is computed for its error code alone; the result takes its shape from map.
    TensorShape shape;
    if (const int32_t code = sameShape(argumentShapes(args), shape); code != OKAY) return code;
    TensorResult mapped = args[0]->map(fn);
    if (canFail && !mapped.ok) return ALGEBRAIC_ERROR;
    result = std::move(mapped.value);
    return OKAY;
}

// flagB is the only-nonzeros flag of the second operand; the first operand's is true. fill is the
// value given to positions the walk does not visit, and 0.0 suits functions such as huber that map
// zero operands to 0.
int32_t binaryKernel(ArgList& args, Tensor& result, ElementKernelFn fn, bool flagB, double fill = 0.0) {
    TensorShape shape;
    if (const int32_t code = broadcastShape(argumentShapes(args), shape); code != OKAY) return code;
    const bool flags[2] = {true, flagB};
    return runElementKernel(args, result, fn, flags, fill);
}

int32_t ternaryKernel(ArgList& args, Tensor& result, ElementKernelFn fn, double fill) {
    TensorShape shape;
    if (const int32_t code = broadcastShape3(argumentShapes(args), shape); code != OKAY) return code;
    const bool flags[3] = {true, true, true};
    return runElementKernel(args, result, fn, flags, fill);
}

}  // namespace

int32_t evalAbs(ArgList& args, Tensor& result) {
    return mapKernel(args, result, [](double& out, double x) { out = std::fabs(x); return true; }, false);
}

int32_t evalExp(ArgList& args, Tensor& result) {
    return mapKernel(args, result, [](double& out, double x) { out = std::exp(x); return true; }, false);
}

int32_t evalEntropy(ArgList& args, Tensor& result) {
    return mapKernel(args, result,
                     [](double& out, double x) {
                         // Zero is rejected along with negative numbers. A NaN compares false,
                         // passes the test and yields NaN.
                         if (x <= 0.0) return false;
                         out = x * std::log(x);
                         return true;
                     },
                     true);
}

int32_t evalLog(ArgList& args, Tensor& result) {
    return mapKernel(args, result,
                     [](double& out, double x) {
                         if (x <= 0.0) return false;
                         // Arguments very close to 1 have a logarithm within tensorEpsilon of 0
                         // and give exactly 0.
                         out = cutOff(std::log(x));
                         return true;
                     },
                     true);
}

int32_t evalSquare(ArgList& args, Tensor& result) {
    return mapKernel(args, result, [](double& out, double x) { out = cutOff(x * x); return true; }, false);
}

int32_t evalSqrt(ArgList& args, Tensor& result) {
    return mapKernel(args, result,
                     [](double& out, double x) {
                         if (x < 0.0) return false;
                         out = std::sqrt(x);
                         return true;
                     },
                     true);
}

int32_t evalSquaredHinge(ArgList& args, Tensor& result) {
    return mapKernel(args, result,
                     [](double& out, double x) {
                         // x = -1 gives d = 2 and the value 4; x = 3 gives d = -2, which is
                         // clamped to 0.
                         const double d = 1.0 - x;
                         const double m = d > 0.0 ? d : 0.0;  // 0 for a NaN too
                         out = cutOff(m * m);
                         return true;
                     },
                     false);
}

int32_t evalMaximum(ArgList& args, Tensor& result) {
    return binaryKernel(args, result, [](double& out, const double* v) {
        // A comparison with NaN is false, so v[1] is the result whenever either operand is NaN.
        out = v[0] > v[1] ? v[0] : v[1];
        return true;
    }, true);
}

int32_t evalMinimum(ArgList& args, Tensor& result) {
    return binaryKernel(args, result, [](double& out, const double* v) {
        out = v[0] < v[1] ? v[0] : v[1];
        return true;
    }, true);
}

int32_t evalPower(ArgList& args, Tensor& result) {
    return binaryKernel(args, result, [](double& out, const double* v) {
        out = std::pow(v[0], v[1]);
        // The exponent passes false as its only-nonzeros flag because a zero exponent does not
        // mean a zero result: pow(5, 0) is 1.
        return true;
    }, false);
}

int32_t evalLogistic(ArgList& args, Tensor& result) {
    return binaryKernel(args, result, [](double& out, const double* v) {
        const double t = std::exp(v[0]) + v[1];
        // The sum can reach 0 or below only through a negative v[1]: v = (0, -1) gives t = 0 and
        // fails, while v = (0, 1) gives log(2).
        if (t <= 0.0) return false;
        out = std::log(t);
        return true;
    }, true);
}

int32_t evalHuber(ArgList& args, Tensor& result) {
    return binaryKernel(args, result, [](double& out, const double* v) {
        const double x = v[0], delta = v[1];
        const double a = std::fabs(x);
        // The quadratic and linear branches meet at a = delta with 0.5 * delta^2. For delta = 1, x
        // = 0.5 gives 0.125 and x = 3 gives 3 - 0.5 = 2.5.
        out = a <= delta ? 0.5 * std::pow(x, 2) : a * delta - 0.5 * std::pow(delta, 2);
        return true;
    }, true);
}

int32_t evalKlDiv(ArgList& args, Tensor& result) {
    return binaryKernel(args, result, [](double& out, const double* v) {
        const double p = v[0], q = v[1];
        // A p or q that is not positive yields infinity as a value, not an error, so the walk
        // continues.
        out = (p > 0.0 && q > 0.0) ? p * std::log(p / q) : kInf;
        return true;
    }, true);
}

int32_t evalBathtub(ArgList& args, Tensor& result) {
    return binaryKernel(args, result, [](double& out, const double* v) {
        // The value is 0 while |x| stays within v[1]; x = -3 with v[1] = 1 gives 2.
        const double d = std::fabs(v[0]) - v[1];
        out = cutOff(d > 0.0 ? d : 0.0);
        return true;
    }, true);
}

int32_t evalSquaredBathtub(ArgList& args, Tensor& result) {
    return binaryKernel(args, result, [](double& out, const double* v) {
        const double d = std::fabs(v[0]) - v[1];
        // Half the square of the excess: x = -3 with v[1] = 1 gives 0.5 * 4 = 2.
        out = cutOff(d > 0.0 ? 0.5 * std::pow(d, 2) : 0.0);
        return true;
    }, true);
}

int32_t evalInrange(ArgList& args, Tensor& result) {
    return ternaryKernel(args, result, [](double& out, const double* v) {
        const double x = v[0], lb = v[1], ub = v[2];
        // Both bounds are widened by tensorEpsilon, so rounding at a bound does not produce
        // infinity. A NaN fails the comparisons and gives infinity.
        out = (x - lb >= -tensorEpsilon && ub - x >= -tensorEpsilon) ? 0.0 : kInf;
        return true;
    }, kInf);
}

int32_t evalScalene(ArgList& args, Tensor& result) {
    return ternaryKernel(args, result, [](double& out, const double* v) {
        const double x = v[0], a = v[1], b = v[2];
        // With a = 3 and b = 5, x = -2 gives -6 and x = 2 gives 10. The separate case for 0 keeps
        // an infinite slope from turning 0 * infinity into NaN.
        out = cutOff(x < 0.0 ? a * x : (x == 0.0 ? 0.0 : b * x));
        return true;
    }, 0.0);
}

}  // namespace kernels
