/*
 * Gives storage blocks their keys and names, and judges whether a block stands for real storage. A
 * constructor takes the key from the new object id or from what the caller supplies; name() and
 * isValid() then read the key and base name as they stand. A default name is fixed at construction
 * from the object id, so it does not follow a key that is replaced afterwards.
 */
#include "CAS/Memory.h"

namespace kp {

namespace {

std::string defaultBlockName(std::string name, int size, std::int32_t id) {
    if (!name.empty()) return name;
    return std::string(size == 1 ? "$" : "_").append(std::to_string(id));
}

}  // namespace

Memory::Memory() : Memory(std::string(), 0) {
    // The delegated constructor has already made a multi-element key and a "_<id>" name, so both
    // are undone here.
    key = kNoStorageKey;
    baseName.clear();
}

Memory::Memory(std::string name, int size)
    : baseName(defaultBlockName(std::move(name), size, id)),
      size(size),
      key(makeValueKey(id, size == 1 ? kSingleVarCode : kMultiVarCode)) {}

Memory::Memory(valueKey key, std::string name, int rows, int cols)
    : Memory(std::move(name), static_cast<int>(std::int64_t(rows) * cols)) {
    this->key = key;
}

Memory::Memory(valueKey key, int size) : size(size), key(key) {
    if (keyTypeCode(key) == kAuxStorageCode) baseName = std::string("_").append(std::to_string(keyIdPart(key)));
}

Memory::Memory(unsigned typeCode, std::uint64_t idPart)
    : size(1), key(makeValueKeyFromPart(idPart, typeCode)) {}

Memory::Memory(const Memory& other, int idPart)
    : isCopy(other.isCopy),
      baseName(other.baseName),
      size(other.size),
      key(makeValueKey(idPart, keyTypeCode(other.key))) {}

Memory::~Memory() = default;

std::string Memory::name() const {
    if (baseName.empty()) return std::string("$").append(std::to_string(keyIdPart(key)));
    if (isCopy) return baseName + "_copy" + std::to_string(keyIdPart(key));
    return baseName;
}

bool Memory::isValid() const {
    const unsigned code = keyTypeCode(key);
    if (code != kAuxStorageCode) {
        // The unsigned cast makes a negative size count as more than one element, so it needs a
        // name too.
        if (static_cast<std::uint64_t>(size) > 1 && baseName.empty()) return false;
        if (!baseName.empty()) {
            std::string tested = baseName;
            // The swap is made on a copy, so a default name such as "$12" passes the identifier
            // test and baseName keeps its '$'.
            if (tested.front() == '$') tested.front() = '_';
            if (!isValidIdentifier(tested)) return false;
        }
    }
    if (code < kModelBlockCode || code > kAuxStorageCode) return false;
    return keyHasId(key);
}

Memory Memory::auxCopy(int i) const {
    // The display name is used, so copies of copies stay distinct: auxCopy(3) of "x" has key 3079
    // and shows as "x_copy3", and auxCopy(5) of that shows as "x_copy3_copy5".
    Memory copy(name(), static_cast<int>(size));
    copy.isCopy = true;
    copy.key = makeValueKey(i, kAuxStorageCode);
    return copy;
}

const Memory& defaultMemory() {
    // Held through a pointer so that it outlives every static that may still
    // read it while the library unloads.
    static const Memory* const block = new Memory();
    return *block;
}

}  // namespace kp
