// A private copy of the registered options, one list per option class, that
// travels with a solve inside the solver parameters.
//
// The exported interface sets values by position in these lists (the
// position follows registration order within each class); the solver core
// asks for options by category and key.  Changing a set never touches the
// registered options or other sets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/Option.h"

namespace op {

class OptionSet {
public:
    OptionSet() = default;

    // A copy of every option of the process-wide list, by kind.
    static OptionSet fromOptionList();

    // Lookups by (category, key), exact texts, first match in list order.
    bool hasBool(const char* category, const char* key) const;
    bool hasDouble(const char* category, const char* key) const;
    bool hasInt(const char* category, const char* key) const;
    bool hasString(const char* category, const char* key) const;
    bool getBool(const char* category, const char* key) const;            // false when absent
    double getDouble(const char* category, const char* key) const;        // 0.0 when absent
    int32_t getInt(const char* category, const char* key) const;          // 0 when absent
    std::string getString(const char* category, const char* key) const;   // "" when absent

    // Positional access; i must be below the size of the list concerned.
    IntOption& intAt(size_t i) { return ints[i]; }
    BoolOption& boolAt(size_t i) { return bools[i]; }
    DoubleOption& doubleAt(size_t i) { return doubles[i]; }
    const IntOption& intAt(size_t i) const { return ints[i]; }
    const BoolOption& boolAt(size_t i) const { return bools[i]; }
    const DoubleOption& doubleAt(size_t i) const { return doubles[i]; }
    double doubleValueAt(size_t i) const { return doubles[i].value; }
    // Store the value only: no range check, default and range unchanged.
    void setInt(size_t i, int32_t v) { ints[i].value = v; }
    void setBool(size_t i, bool v) { bools[i].value = v; }
    void setDouble(size_t i, double v) { doubles[i].value = v; }

    // Replace the option of the same category and key, or append a copy.
    void putBool(const BoolOption& option);
    void putDouble(const DoubleOption& option);
    void putInt(const IntOption& option);

    // The seven lists, in this order.
    std::vector<DoubleOption> doubles;
    std::vector<IntOption> ints;
    std::vector<Int64Option> int64s;
    std::vector<StringOption> strings;
    std::vector<BoolOption> bools;
    std::vector<EnumOption> enums;
    std::vector<StringVectorOption> stringVectors;
};

}  // namespace op
