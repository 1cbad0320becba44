// The process-wide list of user-defined functions.
//
// A caller registers a value callback (optionally a gradient callback) and a
// context; entry k gets the id 10000 + k, valid in every model.  Entries are
// only appended, never removed or changed, and keep their addresses, so the
// names handed out stay valid for the life of the process.  Registration
// and lookup are safe from any thread at any time: the list is guarded by a
// lock, and an entry, once appended, is never written again, so the address
// a lookup returns may be read without the lock.
#pragma once

#include <cstdint>
#include <string>

#include "Sdk/zorv.h"

struct UdfEntry {
    std::string name;
    zorv_udf_value_fn function = nullptr;
    void* context = nullptr;
    zorv_udf_grad_fn gradient = nullptr;
};

// Appends an entry and returns its id, or -1 when no id is left.
int32_t registerUdf(UdfEntry entry);
// The number of registered functions.
int32_t udfCount();
// The entry of a user-function id, or null when none has that id.
const UdfEntry* findUdf(int32_t id);
