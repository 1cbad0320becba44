// What the interval bounds of a node leave unsaid about its ends: whether
// some point reaches an end, and whether the end was worked out without
// rounding.
//
// bounds() encloses the values of a node in closed intervals, and the
// truth test of a constraint forgives a miss by a rounding tolerance.  Two
// kinds of constraint slip through: one whose argument only tends to the
// bound (exp(x) <= 0: exp(x) is never 0, though its lower end is), and one
// that misses the bound by less than the tolerance but by an exact amount
// (square(x) <= -1e-300).  endFacts answers for a node, for every element at
// once:
//  - lowerOpen / upperOpen: no point within the variable boxes (and the
//    functions' domains) makes an element equal the end bounds() gives it;
//  - lowerExact / upperExact: that end is a true bound of the element, not
//    one rounding may have moved past values the element takes.
// A fact that no rule shows is false, so every answer errs on the side of
// "may hold".  The rules cover leaves, sums, differences, negations and
// scalings, the moves of elements (slices, transposes, reshapes), sums of
// elements, and the element functions exp, log, logistic, sqrt, -v^(1/q),
// square and abs.  A tree deeper than a fixed limit gets no facts.
#pragma once

namespace kp {

class ASTProblem;
struct ENode;

struct EndFacts {
    bool lowerOpen = false;
    bool upperOpen = false;
    bool lowerExact = false;
    bool upperExact = false;
};

EndFacts endFacts(const ASTProblem& problem, const ENode* node);

// A ">= 0" constraint, or an equality with a one-element constant side
// (g == t), with a non-linear argument that some element can never meet
// because an end of the argument is out of reach or misses 0 (or t) by an
// exact amount.  Other constraints, and any that a rule
// cannot decide, give false.
bool neverHoldsAtAnEnd(const ASTProblem& problem, const ENode* constraint);

}  // namespace kp
