// Conversion of one function node of the expression tree into proximal
// functions over linear forms plus a plain number.
//
// There is one converter class per function kind; makeENodeConverter picks
// it.  A converter linearises the node's arguments, checks them, replaces
// arguments that no proximal function can take by auxiliary variables of
// the raw model, calls the kind's builder and applies the caller's scale and
// coefficient to what the builder made.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kp {

class ENode;
class ProximalFunction;
class RawModel;
class Value;
struct SliceRange;

// The proximal functions of a conversion and its constant part.  A null
// function in the list marks a conversion that failed.
struct ConversionResult {
    std::vector<std::shared_ptr<ProximalFunction>> functions;
    double constant = 0.0;
};

class ENodeConverterAble {
public:
    virtual ~ENodeConverterAble() = default;

    // Converts `node` (its elements in `slice`) scaled by `scale` and, when
    // `coef` is not null, weighted element by element by it.  `isSum` says
    // the node's value enters a sum, so it need not be scalar.  Auxiliary
    // variables are added to `model`, numbered from `nextVarId` on, which
    // goes up by one for each.  True when converted: the result is then in
    // functions() and constant().
    virtual bool convert(bool isSum, double scale, std::shared_ptr<Value> coef, const ENode* node,
                         const SliceRange& slice, RawModel& model, int& nextVarId) = 0;

    virtual const std::vector<std::shared_ptr<ProximalFunction>>& functions() const = 0;
    virtual double constant() const = 0;
    // Why the last convert() gave false, in the caller's words (the
    // function, the argument and the reason); empty after a success.
    virtual std::string refusal() const { return {}; }
};

// The built-in function a function node stands for, as a caller names it:
// "max (id 118)", "norm(x, 1) (id 103)", "user-defined function 'f'".
std::string functionLabel(const ENode* node);

// A new converter for a function kind; kinds without one (30 to 37,
// negative, above 41) raise kp::CPythonGetError.
std::shared_ptr<ENodeConverterAble> makeENodeConverter(int kind);

}  // namespace kp
