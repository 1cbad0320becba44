// Normalisation and per-constraint rewrites of kp::Constraint.
#include <stdexcept>

#include "CAS/Constraint.h"

namespace kp {

namespace {

// Throws std::logic_error with the name put before the fixed text, so notYet("Linear::vectorize")
// reads "Linear::vectorize: not available yet". The [[noreturn]] matters: callers with a non-void
// result have no return statement and rely on control not coming back.
[[noreturn]] void notYet(const char* name) { throw std::logic_error(std::string(name) + ": not available yet"); }

}  // namespace

// The default constructor runs to its end first, so the object counts as constructed when the body
// throws, and its destructor runs during unwinding. The vector is not moved from, so the caller
// still holds its terms afterwards.
Constraint::Constraint(std::vector<LinTerm>&&, int, double) : Constraint() { notYet("Constraint"); }
Constraint::Constraint(ValuePtr, std::vector<LinTerm>&&, ValuePtr) : Constraint() { notYet("Constraint"); }
// Throws before touching a member, so the constraint stays as it was.
void Constraint::normalize() { notYet("Constraint::normalize"); }
void Constraint::vectorize() { notYet("Constraint::vectorize"); }
std::vector<Constraint> Constraint::split() const { notYet("Constraint::split"); }
Constraint Constraint::transposed() const { notYet("Constraint::transposed"); }
std::vector<Constraint> Constraint::toScalarConstraints() const { notYet("Constraint::toScalarConstraints"); }
bool Constraint::moveConstantToBounds(const FixedValueMap&) { notYet("Constraint::moveConstantToBounds"); }
bool Constraint::tightenByVarBounds(const VarIntervalMap&) { notYet("Constraint::tightenByVarBounds"); }
void Constraint::normalizeByMaxCoefficient() { notYet("Constraint::normalizeByMaxCoefficient"); }
void Constraint::scale(double) { notYet("Constraint::scale"); }
void Constraint::negate() { notYet("Constraint::negate"); }
void Constraint::broadcastBounds() { notYet("Constraint::broadcastBounds"); }
Constraint Constraint::moveVarEntries(const Var&, const Var&) const { notYet("Constraint::moveVarEntries"); }
Linear Linear::vectorize() const { notYet("Linear::vectorize"); }
std::vector<Linear> Linear::elementForms(bool) const { notYet("Linear::elementForms"); }
double Linear::maxAbsCoefficient() const { notYet("Linear::maxAbsCoefficient"); }
std::vector<LinTerm> LinTerm::elementTerms(bool) const { notYet("LinTerm::elementTerms"); }

}  // namespace kp
