/*
 * Keeps a process-wide, append-only list of user functions and gives each an id, kFirstUdfId plus
 * its position. The exports register an entry or look one up by id, and every access to the list
 * takes its mutex. Lookups return a pointer that is read after the mutex is released; this works
 * because entries are never moved, changed or removed here.
 */
#include "Sdk/UserFunctions.h"

#include <climits>
#include <deque>
#include <mutex>

#include "Sdk/ApiTypes.h"

namespace {

// A deque keeps every entry (and its name text) in place as the list grows.
struct UdfList {
    std::mutex lock;
    std::deque<UdfEntry> entries;
};

UdfList& udfList() {
    // Built on first use, which C++ makes thread-safe, so registration also works during static
    // initialisation.
    static UdfList list;
    return list;
}

}  // namespace

int32_t registerUdf(UdfEntry entry) {
    UdfList& list = udfList();
    std::lock_guard<std::mutex> guard(list.lock);
    // Keeps the id below from overflowing int32.
    if (list.entries.size() >= static_cast<size_t>(INT32_MAX - kFirstUdfId)) return -1;
    list.entries.push_back(std::move(entry));
    // Computed under the same lock as the push, so no other registration can shift the position.
    return kFirstUdfId + static_cast<int32_t>(list.entries.size() - 1);
}

int32_t udfCount() {
    UdfList& list = udfList();
    std::lock_guard<std::mutex> guard(list.lock);
    return static_cast<int32_t>(list.entries.size());
}

const UdfEntry* findUdf(int32_t id) {
    if (id < kFirstUdfId) return nullptr;
    // Widened to 64 bits before the range test; id kFirstUdfId + 2 gives k = 2, found once three
    // entries exist.
    const int64_t k = static_cast<int64_t>(id) - kFirstUdfId;
    UdfList& list = udfList();
    std::lock_guard<std::mutex> guard(list.lock);
    if (k >= static_cast<int64_t>(list.entries.size())) return nullptr;
    return &list.entries[static_cast<size_t>(k)];
}

extern "C" {

ZORV_API int32_t zorv_custom_udf(const char* name, zorv_udf_value_fn function, void* context, int32_t* id) {
    if (name == nullptr) return INVALID_NAME;
    try {
        // Names are not checked for duplicates: the same name twice yields two ids. Only the
        // context pointer is stored, so its target must outlive its use.
        const int32_t newId = registerUdf(UdfEntry{name, function, context, nullptr});
        if (newId < 0) return INTERNAL_ERROR;
        if (id != nullptr) *id = newId;
        return OKAY;
    } catch (...) {
        return INTERNAL_ERROR;
    }
}

ZORV_API int32_t zorv_custom_udf_with_grad(const char* name, zorv_udf_value_fn function,
                                           zorv_udf_grad_fn gradient, int32_t* id) {
    if (name == nullptr) return INVALID_NAME;
    try {
        const int32_t newId = registerUdf(UdfEntry{name, function, nullptr, gradient});
        if (newId < 0) return INTERNAL_ERROR;
        if (id != nullptr) *id = newId;
        return OKAY;
    } catch (...) {
        return INTERNAL_ERROR;
    }
}

ZORV_API int32_t zorv_get_udf(int32_t id, const char** name, zorv_udf_value_fn* function, void** context) {
    const UdfEntry* e = findUdf(id);
    if (e == nullptr) return UDF_NOT_FOUND;
    // The text belongs to the list; callers must not free it.
    if (name != nullptr) *name = e->name.c_str();
    if (function != nullptr) *function = e->function;
    if (context != nullptr) *context = e->context;
    return OKAY;
}

ZORV_API int32_t zorv_get_udf_grad(int32_t id, zorv_udf_grad_fn* gradient) {
    const UdfEntry* e = findUdf(id);
    if (e == nullptr) return UDF_NOT_FOUND;
    // Null, still with OKAY, for functions registered without a gradient.
    if (gradient != nullptr) *gradient = e->gradient;
    return OKAY;
}

}  // extern "C"
