// kp::BasicPFun: the separable function
//
//     f(x) = weight * sum_i c_i * h_kind(a_i * x_i - b_i)
//
// of one variable x with n elements, h_kind one of the seventeen element
// functions of BasicPFunKernels.h.  a (`scale`), b (`offset`) and c (`coef`)
// are shared values: a 1 x 1 value with its constant flag set stands for
// every element, otherwise element i is at(i, 0) once normalizeVar has made
// the variable a column.  Copies share the parameter values; setters replace
// a pointer and never change a value in place.
//
// The proximal operators (BasicPFunProx.cpp) copy weight * c and
// weight * c * a^2 when they are built and read a and b at every call.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "Model/ZORV/ProximalLib/BasicPFunKernels.h"
#include "Model/ZORV/ProximalLib/FixedValueMap.h"
#include "Model/ZORV/ProximalLib/ProximalFunction.h"

namespace kp {

class Linear;

class BasicPFun : public BatchScalarProxFun, public ProximalFunctionHelperMixin<BasicPFun> {
public:
    // Kind zero, a = 1, b = 0, c = 1, no variable.
    BasicPFun();
    explicit BasicPFun(int kind);
    // a, b and c are taken as matrices of their own (toMatrix: a matrix is
    // cloned, any other value converted; null stays null); the
    // variable list is left with one empty variable.
    BasicPFun(int kind, ValuePtr a, ValuePtr b, ValuePtr c);
    // a copied as above; the variable and a are brought to column form.
    BasicPFun(int kind, ValuePtr a, const Var& x);
    BasicPFun(int kind, const Var& x);
    BasicPFun(const BasicPFun& other);
    // The base is copied; the parameters are moved out of `other`.
    BasicPFun(BasicPFun&& other) noexcept;
    BasicPFun& operator=(const BasicPFun&) = default;
    ~BasicPFun() override;

    std::shared_ptr<ProximalFunction> clone() const override;
    std::string name() const override;
    void collectParams(std::set<ValuePtr>& params) const override;
    // Kinds identity and zero are convex; otherwise convex when no element
    // of weight * c is below 0 (a null c counts as convex; a NaN weight, as
    // for every function, does not).
    bool isConvex() const override;
    ProxOp proxOp() override;
    ValueOp valueOp() override;
    ProxOpF proxOpF() override;
    ValueOpF valueOpF() override;
    // A variable of several columns becomes one column; every parameter
    // that is not 1 x 1 is laid out as that column (column-major);
    // kp::DimConsistentException when its element count differs.
    void normalizeVar() override;
    std::ostream& print(std::ostream& os, const DumpOptions* mode) const override;
    // The value operators and the per-element-step operators of
    // BasicPFunValueOps.h.
    BatchProxOp batchProxOp() override;
    BatchProxOpF batchProxOpF() override;
    // c := c .* s (a 1 x 1 operand broadcast; two scalars fold into one).
    // A null s, or a null c, leaves the function as it is.
    void scaleWeight(ValuePtr s) override;

    void setScale(ValuePtr&& a);
    void setScaleValue(double a);
    // A value that is not 1 x 1 and not of the variable's shape is laid out
    // in the variable's shape when the element counts agree, else tiled.
    void setOffset(ValuePtr b);
    void setOffsetValue(double b);
    void setCoef(ValuePtr&& c);
    void setCoefValue(double c);
    // a = 1, b = 0, c = 1.
    void setDefaultParams();

    // Operators of a one-element function (BasicPFunValueOps.h): the
    // subgradient at x nearest to y, and the value and proximal operators as
    // plain scalar functions.
    std::function<double(double y, double x)> subgradOp() const;
    std::function<float(float y, float x)> subgradOpF() const;
    std::function<double(double x)> scalarValueOp();
    std::function<float(float x)> scalarValueOpF();
    std::function<double(double t, double x)> scalarProxOp();
    std::function<float(float t, float x)> scalarProxOpF();

    // Model-side operations (BasicPFunModelOps.cpp).  Like the operators
    // they take the weight as a factor of c.
    //
    // The function as a linear form, for an affine function only (else
    // kp::OpMisMatchException): (w c .* a)' x - w c'b for the identity kind,
    // the constant w sum_i c_i h(-b_i) for a zero a, nothing for the zero
    // kind or a zero c.  The form is 1 x 1: its value is f(x).
    Linear toLinear() const;
    // The part of the value fixed by known elements: w sum over the fixed
    // elements k of c_k h(a_k v_k - b_k).
    double valueAtFixed(const FixedValueMap& fixed) const;
    // Restricts the function to its elements that are not fixed.  True when
    // every element is fixed (the function is left as it is; the caller
    // drops it).
    bool dropFixedElements(const FixedValueMap& fixed);
    // For the identity kind: b := 0 (the caller keeps affineConstant).
    void dropOffset();

    // The largest of the variable's rows and the parameters' rows.
    int rows() const;
    // Parameters well formed and variable-free, a valid variable, every
    // non-scalar parameter of the variable's shape, and c >= 0 for the
    // indicator kinds (and for unknown codes).
    bool isValid() const;
    // Identically 0 (judged from a, b and the kind; c is not looked at).
    bool isZero() const;
    // 0 wherever finite, judged from the parameters alone.
    bool isStructurallyZero() const;
    bool isAffine() const;
    // For the identity kind: -weight * sum_i c_i b_i over the variable's
    // elements; 0 for every other kind.
    double affineConstant() const;
    // For the identity kind: weight * c_i * a_i per element (rows * cols of
    // the variable, column-major); zeros otherwise.
    std::vector<double> linearCoefficients() const;
    // The same without the weight: c_i * a_i.
    std::vector<double> elementCoefficients() const;

    std::int32_t kind = kZeroKind;
    ValuePtr scale;
    ValuePtr offset;
    ValuePtr coef;
};

using BasicPFunPtr = std::shared_ptr<BasicPFun>;

std::shared_ptr<BasicPFun> makeSharedBasicPFun(const BasicPFun& f);

// A function of kind zero on a copy of other's first variable.
BasicPFun makeZeroPFunLike(const BasicPFun& other);
// v itself when 1 x 1, else a new count x 1 dense column of v's elements
// (i, 0) at the given positions.
ValuePtr selectElements(const ValuePtr& v, const std::vector<int>& positions);

// 1 x 1 with the constant flag set: stands for every element.
bool isScalarParam(const Value& v);

// Pieces of the text form (BasicPFunPrint.cpp).  kindText renders h of a
// kind around the argument text; squareText the square kind ("x^2", or
// "x^T*x" for several elements; a text that is not a variable name is
// parenthesised).  printCoefficient writes a plain coefficient before the
// argument: nothing for 1 (" +" once something is written), " -" for -1,
// and clears `first` whenever it writes a number or a sign of its own.
std::string kindText(bool scalar, int kind, const std::string& arg);
std::string squareText(bool scalar, const std::string& arg);
std::ostream& printCoefficient(std::ostream& out, double x, bool& first);

}  // namespace kp
