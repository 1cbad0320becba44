/*
 * Builds per-class copies of the registered options and then serves lookups and replacements from
 * those copies alone. The option's kind picks the list in fromOptionList, and appendCopy confirms
 * the class before copying. Reads share one linear search, and the put methods match on the same
 * category and key. Nothing here removes or reorders entries, so a position stays with its option.
 */
#include "runtime/OptionSet.h"

#include <cstring>

namespace op {

namespace {

// Two null texts are equal and a null never equals a real text, so strcmp receives no null.
bool textEquals(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return std::strcmp(a, b) == 0;
}

// The result points into the list itself, so it is valid only until that list reallocates.
template <class T>
const T* findIn(const std::vector<T>& list, const char* category, const char* key) {
    for (const T& option : list)
        if (textEquals(option.category(), category) && textEquals(option.key(), key)) return &option;
    return nullptr;
}

template <class T>
void putInto(std::vector<T>& list, const T& option) {
    for (T& listed : list) {
        if (textEquals(listed.category(), option.category()) && textEquals(listed.key(), option.key())) {
            // Overwrites value, default, range and texts in place, so the option keeps its
            // position; only an unmatched option is appended.
            listed = option;
            return;
        }
    }
    list.push_back(option);
}

template <class T>
void appendCopy(std::vector<T>& list, const Option* option) {
    // The kind comes from tag text, and an unknown tag gives kDoubleKind. An IntOption with such a
    // tag is therefore tried as a DoubleOption, the cast yields null, and it is left out of the
    // set.
    if (const T* typed = dynamic_cast<const T*>(option)) list.push_back(*typed);
}

}  // namespace

OptionSet OptionSet::fromOptionList() {
    OptionSet set;
    for (const Option* option : optionList()) {
        switch (option->kind()) {
            case kDoubleKind: appendCopy(set.doubles, option); break;
            case kInt32Kind: appendCopy(set.ints, option); break;
            case kInt64Kind: appendCopy(set.int64s, option); break;
            case kStringKind: appendCopy(set.strings, option); break;
            case kBoolKind: appendCopy(set.bools, option); break;
            case kEnumKind: appendCopy(set.enums, option); break;
            case kStringVectorKind: appendCopy(set.stringVectors, option); break;
        }
    }
    return set;
}

bool OptionSet::hasBool(const char* c, const char* k) const { return findIn(bools, c, k) != nullptr; }
bool OptionSet::hasDouble(const char* c, const char* k) const { return findIn(doubles, c, k) != nullptr; }
bool OptionSet::hasInt(const char* c, const char* k) const { return findIn(ints, c, k) != nullptr; }
bool OptionSet::hasString(const char* c, const char* k) const { return findIn(strings, c, k) != nullptr; }

bool OptionSet::getBool(const char* c, const char* k) const {
    const BoolOption* o = findIn(bools, c, k);
    // An absent option reads the same as a stored false; hasBool tells the two apart.
    return o != nullptr && o->value;
}

double OptionSet::getDouble(const char* c, const char* k) const {
    const DoubleOption* o = findIn(doubles, c, k);
    return o != nullptr ? o->value : 0.0;
}

int32_t OptionSet::getInt(const char* c, const char* k) const {
    const IntOption* o = findIn(ints, c, k);
    return o != nullptr ? o->value : 0;
}

std::string OptionSet::getString(const char* c, const char* k) const {
    const StringOption* o = findIn(strings, c, k);
    return o != nullptr ? o->value : std::string();
}

void OptionSet::putBool(const BoolOption& option) { putInto(bools, option); }
void OptionSet::putDouble(const DoubleOption& option) { putInto(doubles, option); }
void OptionSet::putInt(const IntOption& option) { putInto(ints, option); }

}  // namespace op
