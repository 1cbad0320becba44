/*
 * Defines the shared tolerance and a setter whose result lets callers restore it.
 */
#include "tensor/TensorEpsilon.h"

constinit double tensorEpsilon = kDefaultTensorEpsilon;

double setTensorEpsilon(double value) {
    const double previous = tensorEpsilon;
    tensorEpsilon = value;
    return previous;
}
