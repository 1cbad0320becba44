// The two process-wide information tables that the option exports serve:
// optionInfo (the solver options: int entries are the integer options then
// the boolean options, double entries the real-valued options; all
// settable) and hyperInfo (the tunable hyper-parameters then the read-only
// metrics, split by type; metrics are not settable).  Both are built while
// the library is loaded and never change afterwards.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

// The name hash of the tables: h = 31 * h + byte, bytes taken as signed.
struct OptionNameHash {
    size_t operator()(std::string_view name) const noexcept;
};

struct OptionInfoTable {
    using NameIndex = std::unordered_map<std::string_view, int32_t, OptionNameHash>;

    // Reads every entry of the group (0 options, 1 hyper-parameters and
    // metrics) through getOptionCount / getOptionInfo.
    static OptionInfoTable build(int group);

    int32_t intCount() const { return static_cast<int32_t>(intIndex.size()); }
    int32_t doubleCount() const { return static_cast<int32_t>(doubleIndex.size()); }
    // The entry index of a name (byte for byte), or -1.
    int32_t findInt(const char* name) const;
    int32_t findDouble(const char* name) const;
    // Whether entry i may take the value: 22 OPT_VAL_OUT_OF_BOUND below lo
    // or above hi (a NaN passes), then 23 OPT_READONLY when the entry is not
    // settable, else 0.
    int32_t checkInt(int32_t i, int32_t value) const;
    int32_t checkDouble(int32_t i, double value) const;

    std::vector<int32_t> intLo, intHi, intDefault;
    std::vector<double> doubleLo, doubleHi, doubleDefault;
    std::vector<const char*> intName, doubleName;  // borrowed
    std::vector<int32_t> intSettable, doubleSettable;
    NameIndex intIndex, doubleIndex;
    std::vector<const char*> intEnglish, intChinese, doubleEnglish, doubleChinese;  // borrowed
};

const OptionInfoTable& optionInfo();
const OptionInfoTable& hyperInfo();

struct ApiModel;
// Copies the defaults of optionInfo into the model's value arrays
// (initOptionValues, declared with the model handle, does the same).
void resetOptionValues(ApiModel* model);
