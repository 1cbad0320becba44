// Giving a function argument a variable of its own.
//
// A proximal function works on whole variable blocks, so an argument that
// is an affine form but not exactly one variable (a term 1 * x, nothing
// else) is replaced by a new auxiliary variable v tied to it by the
// constraint form - v == 0 in the raw model.  The variable is named
// "new_var" followed by the running counter's value, which then goes up by
// one; the counter is the one every conversion of an optimize call shares.
//
// A form counts as exactly one variable when its constant is exactly 0 (a
// NaN is not 0) and it has one term, of kind 1, with a valid variable,
// coefficient exactly 1 and neither a left nor a right operand.  A scale
// hidden in a matrix operand (1 * L * x) is not a bare variable, whatever
// L's first entry is.
#pragma once

namespace kp {

class Linear;
class RawModel;

// True when the form is 1 * x for one valid variable x and constant 0.
bool isUnitBareVariable(const Linear& form);

class SubstituteAuxVar {
public:
    // Both references must outlive the object.
    SubstituteAuxVar(RawModel& model, int& nextVarId) : model_(model), nextVarId_(nextVarId) {}

    // Leaves a bare variable alone; otherwise adds the auxiliary variable
    // and its constraint and makes the form 1 * v.  A failure of the raw
    // model passes through with the form and the counter unchanged.
    void operator()(Linear& form) const;

private:
    RawModel& model_;
    int& nextVarId_;
};

// One substitution without keeping the function object.
void substituteAuxVar(Linear& form, RawModel& model, int& nextVarId);

}  // namespace kp
