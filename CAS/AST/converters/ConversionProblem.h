// The problem whose function nodes are being converted, for the few
// converters that must know more of an argument than its linear form: "^"
// with an exponent that is not an even integer needs the argument's
// interval bounds, since the power class works on |x|.
//
// The raw-model build opens a ConversionProblemScope around the objective
// conversion; conversionProblem() is then that problem on the same thread,
// and null outside any scope (a converter must then assume nothing is
// known).  Scopes nest; each restores the previous problem when it ends.
#pragma once

namespace kp {

class ASTProblem;

class ConversionProblemScope {
public:
    explicit ConversionProblemScope(const ASTProblem& problem);
    ~ConversionProblemScope();
    ConversionProblemScope(const ConversionProblemScope&) = delete;
    ConversionProblemScope& operator=(const ConversionProblemScope&) = delete;

private:
    const ASTProblem* previous;
};

// The problem of the innermost open scope on this thread, or null.
const ASTProblem* conversionProblem();

}  // namespace kp
