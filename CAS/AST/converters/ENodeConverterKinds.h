// The converter classes behind makeENodeConverter: one class per function
// kind, kp::ENodeConverter<N>, sharing the fields and the conversion
// protocol of kp::ENodeConverterBase and differing in their builder.
//
// The protocol (ENodeConverterBase::run): linearise every child over the
// window, test validity (ENodeConverterValid.cpp), replace every argument
// that no proximal function takes directly by an auxiliary variable (except
// for "gquad" and "indicator_SOC", which treat their forms themselves), call
// the kind's builder, then apply the caller's scale and coefficient to each
// function made.  Builders never read the scale.
//
// The builders live in several files (ENodeConverterElementary.cpp,
// ENodeConverterNorms.cpp, ENodeConverterScalar.cpp, ENodeConverterMaxSum.cpp,
// ENodeConverterMatrix.cpp, ENodeConverterMisc.cpp), each an explicit
// specialisation of ENodeConverter<N>::build declared below.
#pragma once

#include <memory>
#include <vector>

#include "CAS/AST/ENodeConverter.h"
#include "CAS/Linear.h"
#include "CAS/Value.h"

namespace kp {

class BasicPFun;

class ENodeConverterBase : public ENodeConverterAble {
public:
    // Resets every field, stores the inputs and runs the protocol.
    bool convert(bool isSum, double scale, std::shared_ptr<Value> coef, const ENode* node,
                 const SliceRange& slice, RawModel& model, int& nextVarId) final;
    const std::vector<std::shared_ptr<ProximalFunction>>& functions() const final { return functionList; }
    double constant() const final { return constantPart; }
    std::string refusal() const final { return succeeded ? std::string() : refusalText; }

    // The protocol on the stored inputs; the same for every kind.
    bool run(const SliceRange& slice, RawModel& model, int& nextVarId);

    // The function kind of the class.
    virtual int kind() const = 0;
    // Whether the stored node, flags and arguments can be converted; writes
    // the "[valid] " diagnostics of the structural checks to stderr.
    virtual bool valid() const = 0;
    // The kind's functions over the normalised arguments.
    virtual ConversionResult build(RawModel& model, int& nextVarId) = 0;

    bool succeeded = false;
    // The proximal functions of the last conversion (read through
    // functions()).
    std::vector<std::shared_ptr<ProximalFunction>> functionList;
    // The plain-number part of the last conversion (read through constant()).
    double constantPart = 0.0;
    const ENode* node = nullptr;
    bool isSum = false;
    double scale = 1.0;
    ValuePtr coef;
    std::vector<Linear> args;
    // Why the last conversion failed (refusal()).
    std::string refusalText;

private:
    void normalizeArguments(RawModel& model, int& nextVarId);
    // Per argument: a variable's form repeated over the node (a smaller
    // operand broadcast), which no builder can take as it is.
    std::vector<bool> repeated;
    bool takeResult(ConversionResult&& result);
    // The weight handed to one built function, read over its variable.
    std::shared_ptr<Value> coefficientFor(const ProximalFunction& f) const;
};

template <int N>
class ENodeConverter final : public ENodeConverterBase {
public:
    int kind() const override { return N; }
    bool valid() const override;
    ConversionResult build(RawModel& model, int& nextVarId) override;
};

// The validity test of kind `kind` on a converter's fields
// (ENodeConverterValid.cpp).
bool validConversion(const ENodeConverterBase& c, int kind);
// Why a conversion of kind `kind` on these fields is refused, in the
// caller's words: after a failed validity test the condition that failed,
// after a builder that made no function the likely cause
// (ENodeConverterRefusal.cpp).
std::string conversionRefusal(const ENodeConverterBase& c, int kind, bool built);
// Non-empty when an operand of the node has more than two axes of more
// than one element and `slice` does not pick one matrix of it: the forms
// of such an operand hold one matrix, so no function takes it whole.
std::string stackedOperandRefusal(const ENode* node, const SliceRange& slice);

template <int N>
bool ENodeConverter<N>::valid() const {
    return validConversion(*this, N);
}

#define ZORV_CONVERTER_BUILD(N) \
    template <>             \
    ConversionResult ENodeConverter<N>::build(RawModel& model, int& nextVarId);
ZORV_CONVERTER_BUILD(0)
ZORV_CONVERTER_BUILD(1)
ZORV_CONVERTER_BUILD(2)
ZORV_CONVERTER_BUILD(3)
ZORV_CONVERTER_BUILD(4)
ZORV_CONVERTER_BUILD(5)
ZORV_CONVERTER_BUILD(6)
ZORV_CONVERTER_BUILD(7)
ZORV_CONVERTER_BUILD(8)
ZORV_CONVERTER_BUILD(9)
ZORV_CONVERTER_BUILD(10)
ZORV_CONVERTER_BUILD(11)
ZORV_CONVERTER_BUILD(12)
ZORV_CONVERTER_BUILD(13)
ZORV_CONVERTER_BUILD(14)
ZORV_CONVERTER_BUILD(15)
ZORV_CONVERTER_BUILD(16)
ZORV_CONVERTER_BUILD(17)
ZORV_CONVERTER_BUILD(18)
ZORV_CONVERTER_BUILD(19)
ZORV_CONVERTER_BUILD(20)
ZORV_CONVERTER_BUILD(21)
ZORV_CONVERTER_BUILD(22)
ZORV_CONVERTER_BUILD(23)
ZORV_CONVERTER_BUILD(24)
ZORV_CONVERTER_BUILD(25)
ZORV_CONVERTER_BUILD(26)
ZORV_CONVERTER_BUILD(27)
ZORV_CONVERTER_BUILD(28)
ZORV_CONVERTER_BUILD(29)
ZORV_CONVERTER_BUILD(38)
ZORV_CONVERTER_BUILD(39)
ZORV_CONVERTER_BUILD(40)
ZORV_CONVERTER_BUILD(41)
#undef ZORV_CONVERTER_BUILD

// ---- shared by the builders (ENodeConverterSupport.cpp) ----

// The form itself when it holds no variable or is a single bare variable;
// otherwise the form 1 * v of a new auxiliary variable v tied to it (every
// L * x * R term first gets an inner auxiliary variable of its own).
Linear makeAuxVariable(const Linear& form, RawModel& model, int& nextVarId);
// The auxiliary variable for the whole form, whatever the form is.
Var auxVariableOf(const Linear& form, RawModel& model, int& nextVarId);

// Per-element values of v over x's elements (column-major): v's element
// (0, 0) everywhere when the shapes differ, else v's elements.
std::vector<double> elementCoefficients(const Var& x, const ValuePtr& v);

// The affine split a * x + o of a normalised argument form.
struct ArgumentSplit {
    bool hasVar = false;  // false: a form without variable; the rest unset
    Var x;
    ValuePtr a;
    ValuePtr o;
    bool offsetZero = true;
    // a(0, 0).
    double alpha() const;
};
ArgumentSplit splitArgument(const Linear& form);
// The split is the variable itself: no offset and a factor of 1.
bool isBare(const ArgumentSplit& s);
// The elements of the split's offset over x, or none (`none` set) when the
// offset is absent or its value is zero.
std::vector<double> offsetsOrNone(const ArgumentSplit& s, bool& none);

// A builder's result of one function (and a plain-number part).
ConversionResult single(std::shared_ptr<ProximalFunction> f, double constant = 0.0);
// The result of a builder that cannot convert its node: one null function.
ConversionResult refused();

// The basic function of `kind` over the form's variable, per element
// c * h(a * x + o); null for a form without variable, with the summed value
// of the kind's scalar function at the form's constant elements stored in
// *value when value is not null.
std::shared_ptr<BasicPFun> makeScalarBasicPFun(int kind, const Linear& form, double* value);

// The scale and coefficient rules applied after a builder.
void applyConversionScale(ProximalFunction& f, double s);
void applyConversionCoefficient(ProximalFunction& f, const ValuePtr& coef);

}  // namespace kp
