// The callbacks of a user-defined function and the calls the solver makes
// through them.  Internal to the proximal library (kp::UDFProxFun).
//
// A call hands the callbacks the values of all variables one after the
// other, each variable's rows x cols block in row-major order, while the
// solver's arrays hold each block in column-major order.  Every callback
// returns 0 on success.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kp {

// Writes f(x) into *value.
using UDFValueCallback = std::int32_t (*)(void* userData, std::int32_t nvars, std::int32_t* ndims,
                                          std::int32_t* dims, double* x, double* value);
// Replaces x, in place, by the minimiser of t f(z) + |z - x|^2 / 2.
using UDFArgminCallback = std::int32_t (*)(void* userData, double t, std::int32_t nvars, std::int32_t* ndims,
                                           std::int32_t* dims, double* x);
// Writes the gradient of f at x into grad (one entry per entry of x).
using UDFGradientCallback = std::int32_t (*)(void* userData, std::int32_t nvars, std::int32_t* ndims,
                                             std::int32_t* dims, double* x, double* grad);

namespace detail {

struct UDFBlock {
    int rows = 0;
    int cols = 0;
};

// What every call of one function needs; never changed after it is made,
// so operators on several threads may share it.
struct UDFDefinition {
    std::string name;  // the function's name, for the failure messages
    void* userData = nullptr;
    UDFValueCallback value = nullptr;
    UDFArgminCallback argmin = nullptr;
    UDFGradientCallback gradient = nullptr;
    std::vector<std::int32_t> ndims;
    std::vector<std::int32_t> dims;
    std::vector<UDFBlock> blocks;
    int total = 0;  // sum of rows * cols over the blocks
};

// One operator's working state: the row-major copy handed to the callbacks
// and its own copies of the shape arrays.  Each operator object owns one,
// so operators of one function run independently on different threads.
class UDFCaller {
public:
    explicit UDFCaller(std::shared_ptr<const UDFDefinition> def);

    // f(x); kp::UDFArgminError when the callback fails, kp::NaNFoundError
    // when it hands back NaN.
    double value(const double* x);
    // x := argmin t f(z) + |z - x|^2 / 2 through the argmin callback; on a
    // failure or a non-finite result, kp::UDFArgminError with x unchanged.
    void argminProx(double t, double* x);
    // The same by gradient steps with a backtracking line search (at most
    // 100 iterations, stop when |grad F|^2 < 1e-20, sufficient decrease
    // 1e-4, step halved at most 19 times and the 20th trial taken as it
    // is).  A failing callback or a non-finite gradient raises
    // kp::UDFArgminError; x then holds the last accepted iterate.
    void gradientProx(double t, double* x);

private:
    void toWork(const double* x);
    void fromWork(double* x) const;
    double valueOfWork();

    std::shared_ptr<const UDFDefinition> def_;
    std::vector<std::int32_t> ndims_, dims_;
    std::vector<double> work_, grad_, gradCol_, start_, trial_;
};

}  // namespace detail

}  // namespace kp
