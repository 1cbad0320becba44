// Identity of values and storage blocks: ids, value keys and their order.
//
// Every value and every storage block carries a 32-bit id drawn from one
// process-wide counter, and a 64-bit key that packs the id with a type code:
//
//   bits 0-9   type code (unsigned)
//   bits 10-63 id part: the owner's id sign-extended to 64 bits, shifted left
//
// Keys order by type code first, then by id part (both unsigned), so all
// scalar values (code 0) come before all matrix values (code 1), then the
// storage blocks (codes 4-7), then operator nodes and the "no storage" key
// (code 10).
#pragma once

#include <cstdint>
#include <string_view>

namespace kp {

// A value key: (id part << 10) | type code.
using valueKey = std::uint64_t;

// Type codes of the low 10 bits of a key.
enum ValueTypeCode : unsigned {
    kScalarValueCode = 0,    // scalar values and 1 x 1 matrices
    kMatrixValueCode = 1,    // column values and matrices of other shapes
    kModelBlockCode = 4,     // storage block of the graph-form linear-algebra model
    kSingleVarCode = 5,      // storage of a variable with one element
    kMultiVarCode = 6,       // storage of a variable with several elements
    kAuxStorageCode = 7,     // copy or auxiliary storage block
    kOperatorValueCode = 10  // operator nodes and the default storage block
};

inline constexpr unsigned kTypeCodeBits = 10;
inline constexpr valueKey kTypeCodeMask = 0x3FF;
// The id part meaning "no id" (2^52 - 1), and the key of the default storage
// block: no id, type code 10.
inline constexpr valueKey kNoIdPart = (valueKey(1) << 52) - 1;
inline constexpr valueKey kNoStorageKey = 0x3FFFFFFFFFFFFC0AULL;

// The key of an owner with this id and type code (the id is sign-extended).
constexpr valueKey makeValueKey(std::int32_t id, unsigned typeCode) {
    return (static_cast<valueKey>(static_cast<std::int64_t>(id)) << kTypeCodeBits) |
           (static_cast<valueKey>(typeCode) & kTypeCodeMask);
}
// The key of an id part given as it stands (already a 54-bit number).
constexpr valueKey makeValueKeyFromPart(valueKey idPart, unsigned typeCode) {
    return (idPart << kTypeCodeBits) | (static_cast<valueKey>(typeCode) & kTypeCodeMask);
}
constexpr unsigned keyTypeCode(valueKey k) { return static_cast<unsigned>(k & kTypeCodeMask); }
// The id part: the key shifted right by 10 bits.
constexpr valueKey keyIdPart(valueKey k) { return k >> kTypeCodeBits; }
// True when the key carries an id (its id part is not the "no id" part).
constexpr bool keyHasId(valueKey k) { return (k & ~kTypeCodeMask) < 0x3FFFFFFFFFFFFC00ULL; }

// All 64 bits equal.
constexpr bool sameKey(valueKey a, valueKey b) { return a == b; }
// Type code first, then id part, both unsigned; equal keys are not less.
constexpr bool keyLess(valueKey a, valueKey b) {
    const unsigned ca = keyTypeCode(a), cb = keyTypeCode(b);
    if (ca != cb) return ca < cb;
    return keyIdPart(a) < keyIdPart(b);
}
constexpr bool keyGreater(valueKey a, valueKey b) { return keyLess(b, a); }

// Comparator of ordered containers keyed by value keys.
struct KeyLess {
    constexpr bool operator()(valueKey a, valueKey b) const { return keyLess(a, b); }
};

// The process-wide id counter of values and storage blocks: 0 when the
// library is loaded, set back to 0 at the start of every optimize call.  A
// plain global without a lock: values are built on one thread at a time.
extern std::int64_t valueIdCounter;

// Takes the next id: the counter's current value (its low 32 bits), then
// adds 1 to the counter.
std::int32_t takeValueId();
// Sets the counter back to 0 (start of an optimize call).
void resetValueIdCounter();

// Interface of objects identified by a value key.
class IDAable {
public:
    virtual ~IDAable();
    virtual valueKey key() const = 0;
};

// Holds the object id.  Every constructor except the copy constructor draws
// a new id from valueIdCounter; copies keep their source's id.
template <class T>
class IdAbleMixin {
public:
    IdAbleMixin() : id(takeValueId()) {}
    IdAbleMixin(const IdAbleMixin&) = default;
    IdAbleMixin& operator=(const IdAbleMixin&) = default;
    virtual ~IdAbleMixin() = default;

    virtual void setId(int newId) { id = newId; }

    std::int32_t id;
};

// True when the text is not empty, starts with '_' or a letter, and every
// other character is '_', a digit or a letter (current locale).
bool isValidIdentifier(std::string_view text);

}  // namespace kp
