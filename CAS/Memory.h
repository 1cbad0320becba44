// Storage blocks of decision variables.
//
// The elements of every variable live in a kp::Memory: a named, numbered
// block identified by its value key.  Identity and order are the key alone
// (type code first, then id part, both unsigned), whatever the names, sizes
// and object ids; this is the comparator of every Memory-keyed ordered map.
//
// Type codes of a block: 4 (graph-form model block), 5 (one element),
// 6 (several elements), 7 (copy or auxiliary block) mark real storage; the
// key kNoStorageKey (code 10, no id) marks the absence of storage.
//
// Every constructor except the copy constructor draws a new object id from
// valueIdCounter, so blocks are built on one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "CAS/IdAble.h"

namespace kp {

class Value;

class Memory : public IdAbleMixin<Value> {
public:
    // No storage: empty name, 0 elements, key kNoStorageKey.  Draws an id.
    Memory();
    // A variable block: key id x 1024 + 5 when size is 1, else + 6.  An empty
    // name becomes "$<id>" (size 1) or "_<id>" (other sizes).
    Memory(std::string name, int size);
    // As (name, rows x cols), then the key replaced by the given one.
    Memory(valueKey key, std::string name, int rows, int cols);
    // Empty name, the given key and size; a block of type code 7 is named
    // "_<id part>".
    Memory(valueKey key, int size);
    // Size 1, empty name, key (typeCode & 0x3FF) + idPart x 1024.
    // Note: pass an unsigned type code and a 64-bit id part; (key, int size)
    // is the other two-number constructor.
    Memory(unsigned typeCode, std::uint64_t idPart);
    // Renumbering: other's name, size and copy flag, other's type code with
    // the new id part (sign-extended).
    Memory(const Memory& other, int idPart);

    Memory(const Memory&) = default;             // keeps the id
    Memory& operator=(const Memory&) = default;  // copies all five fields
    ~Memory() override;

    // Display name: "$<id part>" for an empty base name; base name +
    // "_copy" + id part for a copy; else the base name.
    std::string name() const;

    // Real storage (code 4-7 with an id) with an acceptable name: except for
    // code 7, a block of more than one element needs a name, and a name must
    // be an identifier (a leading '$' counts as '_').
    bool isValid() const;

    // An auxiliary copy: a new block named after this block's display name,
    // of the same size, flagged as a copy, with key i x 1024 + 7.  Its display
    // name is name() + "_copy" + i.
    Memory auxCopy(int i) const;

    unsigned typeCode() const { return keyTypeCode(key); }
    valueKey idPart() const { return keyIdPart(key); }

    bool operator==(const Memory& o) const { return sameKey(key, o.key); }
    bool operator!=(const Memory& o) const { return !sameKey(key, o.key); }
    bool operator<(const Memory& o) const { return keyLess(key, o.key); }

    // Fields after the inherited object id.
    bool isCopy = false;
    std::string baseName;
    std::int64_t size = 0;
    valueKey key = kNoStorageKey;
};

// The process-wide block of no storage (built on first use, thread-safe
// construction, never destroyed before unload).
const Memory& defaultMemory();

}  // namespace kp

template <>
struct std::hash<kp::Memory> {
    std::size_t operator()(const kp::Memory& m) const noexcept { return std::hash<kp::valueKey>()(m.key); }
};
