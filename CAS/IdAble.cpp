/*
 * Draws ids from one unlocked counter and checks identifier text. After a reset, ids repeat, so
 * keys made before and after it can be equal.
 */
#include "CAS/IdAble.h"

#include <cctype>

namespace kp {

std::int64_t valueIdCounter = 0;

std::int32_t takeValueId() {
    const std::int64_t current = valueIdCounter++;
    // Keeps the low 32 bits: a counter of 2^32 gives id 0 again.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(current)));
}

void resetValueIdCounter() { valueIdCounter = 0; }

IDAable::~IDAable() = default;

bool isValidIdentifier(std::string_view text) {
    if (text.empty()) return false;
    // The cast is needed because std::isalpha is undefined for negative char values.
    const auto first = static_cast<unsigned char>(text.front());
    if (first != '_' && !std::isalpha(first)) return false;
    for (std::size_t k = 1; k < text.size(); ++k) {
        const auto c = static_cast<unsigned char>(text[k]);
        if (c != '_' && !std::isalnum(c)) return false;
    }
    return true;
}

}  // namespace kp
