/*
 * Sizes one new storage block for a list of variables, adding up their element counts in 64 bits
 * before narrowing to int.
 */
#include "CAS/storage/AuxMemory.h"

#include <cstdint>
#include <string>

namespace kp {

Memory makeAuxMemory(const std::vector<Var>& vars) {
    std::int64_t size = 0;
    for (const Var& v : vars)
        if (v.view) size += static_cast<std::int64_t>(v.view->rows()) * v.view->cols();
    std::string name = "aux_x" + std::to_string(valueIdCounter + 1);
    return Memory(std::move(name), static_cast<int>(size));
}

}  // namespace kp
