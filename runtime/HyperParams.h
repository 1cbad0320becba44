// Registries of named numeric quantities: the tunable hyper-parameters that
// a caller may change while a solve runs (through the optimize callback),
// and the read-only metrics that the solver reports.  The exported
// interface lists both; the solver core registers its metrics and looks
// quantities up by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

struct HyperParamDesc {
    std::string name;
    int32_t isInt = 0;   // 1: integer quantity, 0: floating quantity
    int32_t index = 0;   // registration position, set by the registry
    double defaultValue = 0.0;  // also for integer quantities
    double lower = 0.0;
    double upper = 0.0;
    std::string zhText;
    std::string enText;
};

// Two lists by value, the integer list and the floating list; a name occurs
// at most once across both.  Entries never move once added (their texts may
// be handed out for the life of the process).
class HyperParamRegistry {
public:
    // Ignored when the name is present in either list; otherwise the entry's
    // index becomes the number of entries held, and it joins the integer
    // list when isInt is non-zero, else the floating list.
    void add(const HyperParamDesc& desc);
    void addMoved(HyperParamDesc&& desc);

    bool contains(const std::string& name) const;

    size_t intCount() const { return intList.size(); }
    size_t doubleCount() const { return doubleList.size(); }
    const HyperParamDesc& intAt(size_t i) const { return intList[i]; }
    const HyperParamDesc& doubleAt(size_t i) const { return doubleList[i]; }

    std::deque<HyperParamDesc> intList;
    std::deque<HyperParamDesc> doubleList;
};

// The tunable registry and the metric registry, created on first use.
HyperParamRegistry& hyperParamRegistry();
HyperParamRegistry& metricRegistry();

// Adds to the tunable registry, taking the descriptor's texts over.
void addHyperParam(HyperParamDesc&& desc);

// Registers "constr_penalty" and "over_relaxation_alpha" on the first call.
void defineHyperParams();
