/*
 * Loads option metadata into parallel arrays, one set for int entries and one for double entries,
 * and answers lookups from them. A caller gets an entry number from findInt or findDouble, then
 * uses it to index the arrays or to ask checkInt or checkDouble about a value. Each of the two
 * tables is a function-local static, filled by build on first use and handed out as const.
 */
#include "Sdk/OptionInfoTable.h"

#include "Interface/OptionInfo.h"

// The sum runs in uint32_t, where it wraps; signed overflow would be undefined. For "ab" h goes 0,
// 97, 97 * 31 + 98 = 3105.
size_t OptionNameHash::operator()(std::string_view name) const noexcept {
    int32_t h = 0;
    for (char c : name)
        h = static_cast<int32_t>(31u * static_cast<uint32_t>(h) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c))));
    return static_cast<size_t>(static_cast<uint32_t>(h));
}

OptionInfoTable OptionInfoTable::build(int group) {
    OptionInfoTable t;
    const int ints = getOptionCount(group, 0);
    const int doubles = getOptionCount(group, 1);
    for (int i = 0; i < ints; ++i) {
        int32_t lo = 0, hi = 0, def = 0, settable = 0;
        const char *name = nullptr, *zh = nullptr, *en = nullptr;
        getOptionInfo(group, 0, i, &lo, &hi, &def, &name, &zh, &en, &settable);
        t.intLo.push_back(lo);
        t.intHi.push_back(hi);
        t.intDefault.push_back(def);
        t.intName.push_back(name);
        t.intChinese.push_back(zh);
        t.intEnglish.push_back(en);
        t.intSettable.push_back(settable);
        // The index borrows the characters of the name, so the text has to stay in place as long
        // as the table does.
        t.intIndex.emplace(std::string_view(name), i);  // the first entry of a name keeps it
    }
    for (int i = 0; i < doubles; ++i) {
        double lo = 0, hi = 0, def = 0;
        int32_t settable = 0;
        const char *name = nullptr, *zh = nullptr, *en = nullptr;
        getOptionInfo(group, 1, i, &lo, &hi, &def, &name, &zh, &en, &settable);
        t.doubleLo.push_back(lo);
        t.doubleHi.push_back(hi);
        t.doubleDefault.push_back(def);
        t.doubleName.push_back(name);
        t.doubleChinese.push_back(zh);
        t.doubleEnglish.push_back(en);
        t.doubleSettable.push_back(settable);
        t.doubleIndex.emplace(std::string_view(name), i);
    }
    return t;
}

int32_t OptionInfoTable::findInt(const char* name) const {
    if (name == nullptr) return -1;
    auto it = intIndex.find(std::string_view(name));
    return it == intIndex.end() ? -1 : it->second;
}

int32_t OptionInfoTable::findDouble(const char* name) const {
    if (name == nullptr) return -1;
    auto it = doubleIndex.find(std::string_view(name));
    return it == doubleIndex.end() ? -1 : it->second;
}

// i must be a valid entry number: the -1 of a failed find would turn into a huge index. Both
// bounds are allowed values, and the range is tested first, so an out-of-range value for a
// read-only entry gives 22, not 23.
int32_t OptionInfoTable::checkInt(int32_t i, int32_t value) const {
    const size_t k = static_cast<size_t>(i);
    if (value < intLo[k] || value > intHi[k]) return 22;
    if (intSettable[k] == 0) return 23;
    return 0;
}

int32_t OptionInfoTable::checkDouble(int32_t i, double value) const {
    const size_t k = static_cast<size_t>(i);
    if (value < doubleLo[k] || value > doubleHi[k]) return 22;
    if (doubleSettable[k] == 0) return 23;
    return 0;
}

const OptionInfoTable& optionInfo() {
    static const OptionInfoTable table = OptionInfoTable::build(0);
    return table;
}

const OptionInfoTable& hyperInfo() {
    static const OptionInfoTable table = OptionInfoTable::build(1);
    return table;
}

namespace {
// Both tables exist before any export runs.
[[maybe_unused]] const bool kTablesBuiltAtLoad = (optionInfo(), hyperInfo(), true);
}  // namespace
