#include "Interface/LinearQuadPieces.h"

#include <stdexcept>

namespace kp {

// Placeholders until the piece builders land.
ConversionResult linearToPieces(Linear form) { throw std::logic_error("linearToPieces: not available"); }

QuadExpansion expandProducts(double scale, const ProductAccumulator& acc) {
    throw std::logic_error("expandProducts: not available");
}

ConversionResult buildQuadraticPieces(double scale, const ProductAccumulator& acc) {
    throw std::logic_error("buildQuadraticPieces: not available");
}

}  // namespace kp
