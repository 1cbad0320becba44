#include "CAS/AST/converters/ConversionProblem.h"

namespace kp {

namespace {

// Per thread: two optimize runs on two threads convert separate problems.
thread_local const ASTProblem* currentProblem = nullptr;

}  // namespace

ConversionProblemScope::ConversionProblemScope(const ASTProblem& problem) : previous(currentProblem) {
    currentProblem = &problem;
}

ConversionProblemScope::~ConversionProblemScope() { currentProblem = previous; }

const ASTProblem* conversionProblem() { return currentProblem; }

}  // namespace kp
