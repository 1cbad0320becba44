// kp::UDFProxFun: a function f of several variables defined by the caller's
// callbacks: a value callback (required), and an argmin callback (the
// proximal map of f) or a gradient callback (the proximal map is then found
// by gradient steps with a backtracking line search).  See UDFCallbacks.h
// for the callback types and the row-major layout they receive.
//
// The weight w multiplies the value and turns a step t into w * t.  Every
// operator handed out owns its own work array and copies of the shapes, and
// shares only the immutable callbacks and shapes: two operators of one
// function may run on two threads, and operators stay usable after the
// function is destroyed.  A failing callback raises kp::UDFArgminError
// (UDFArgminError.h).  Without an argmin and a gradient callback there is no
// proximal map: proxOp hands out an empty callable (w = 1) or one that
// raises std::bad_function_call.  The single-precision operators convert
// to double around the double-precision ones.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Model/ZORV/ProximalLib/ProximalFunction.h"
#include "Model/ZORV/ProximalLib/udf/UDFCallbacks.h"

namespace kp {

class UDFProxFun : public ProximalFunction {
public:
    // One variable per operand; ndims and dims describe the operands'
    // shapes in the model and are handed to the callbacks unchanged.  A
    // null value callback is refused (kp::UDFArgminError): every operator
    // would have to call it.
    UDFProxFun(const std::string& name, void* userData, std::vector<Var> vars, std::vector<int> ndims,
               std::vector<int> dims, UDFValueCallback value, UDFArgminCallback argmin,
               UDFGradientCallback gradient);
    UDFProxFun(const UDFProxFun& other);
    ~UDFProxFun() override;

    std::shared_ptr<ProximalFunction> clone() const override;
    // The registered name.
    std::string name() const override;
    void collectParams(std::set<ValuePtr>& params) const override;
    ProxOp proxOp() override;
    ValueOp valueOp() override;
    ProxOpF proxOpF() override;
    ValueOpF valueOpF() override;
    // name "(" the variables' dumps separated by ", " ")".
    std::ostream& print(std::ostream& os, const DumpOptions* mode) const override;

    void* userData = nullptr;
    std::string udfName;
    // Built by the constructor; each call of an operator works on a copy.
    ValueOp valueFunction;
    ProxOp proxFunction;  // empty without argmin and gradient callbacks
    std::vector<std::int32_t> ndims;
    std::vector<std::int32_t> dims;
    UDFValueCallback valueCallback = nullptr;
    UDFArgminCallback argminCallback = nullptr;
    UDFGradientCallback gradientCallback = nullptr;

private:
    void buildFunctions();
};

}  // namespace kp
