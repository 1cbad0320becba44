/*
 * Builds and frees scratch records and serves work arrays from their two pools. A pool starts as
 * an empty slot table and grows by one array when a take finds none free; rewinding resets the
 * in-use counts and keeps the memory. Creation and destruction share one path, since the free
 * routines accept partly built records.
 */
#include "Model/ZORV/ProximalLib/tv/TVScratch.h"

#include <new>

namespace {

template <class T>
T* zeroArray(int n) {
    // A request of zero or fewer entries still yields a non-null pointer, so the n - 1 dual
    // entries of a record with n = 0 or 1 are not mistaken for a failed allocation.
    return new (std::nothrow) T[n > 0 ? n : 0]();
}

// Slots below inUse are handed out, and those from inUse up to allocated are free for reuse. With
// allocated = 3 and inUse = 1 the take returns slots[1]; at inUse = 3 it first allocates slots[3].
// Both counters move after the allocation has succeeded, so inUse never passes allocated here.
template <class T>
T* takeFromPool(T** slots, int& allocated, int& inUse, int n) {
    if (inUse >= kTVScratchSlots) return nullptr;
    if (inUse == allocated) {
        T* fresh = zeroArray<T>(n);
        if (!fresh) return nullptr;
        slots[allocated++] = fresh;
    }
    return slots[inUse++];
}

template <class T>
void freePool(T** slots, int allocated) {
    if (!slots) return;
    for (int i = 0; i < allocated; ++i) delete[] slots[i];
    delete[] slots;
}

}  // namespace

TVScratch* newTVScratch(int n) {
    if (n < 0) return nullptr;
    // The braces zero every pointer and counter, which lets freeTVScratch run on a record whose
    // later allocations failed.
    TVScratch* ws = new (std::nothrow) TVScratch{};
    if (!ws) return nullptr;
    ws->arrayLength = n;
    ws->in = zeroArray<double>(n);
    ws->out = zeroArray<double>(n);
    ws->doubleArrays = new (std::nothrow) double*[kTVScratchSlots]();
    ws->intArrays = new (std::nothrow) int*[kTVScratchSlots]();
    ws->warmDual = zeroArray<double>(n - 1);
    if (!ws->in || !ws->out || !ws->doubleArrays || !ws->intArrays || !ws->warmDual) {
        freeTVScratch(ws);
        return nullptr;
    }
    return ws;
}

TVScratch** newTVScratchArray(int n, int k) {
    if (k < 1) return nullptr;
    TVScratch** table = new (std::nothrow) TVScratch*[k]();
    if (!table) return nullptr;
    for (int i = 0; i < k; ++i) {
        table[i] = newTVScratch(n);
        if (!table[i]) {
            // Entry i is null and the i records before it are complete, so passing i as the count
            // frees exactly what was built.
            freeTVScratchArray(table, i);
            return nullptr;
        }
    }
    return table;
}

void freeTVScratch(TVScratch* ws) {
    if (!ws) return;
    delete[] ws->in;
    delete[] ws->out;
    freePool(ws->doubleArrays, ws->doubleAllocated);
    freePool(ws->intArrays, ws->intAllocated);
    delete[] ws->warmDual;
    delete ws;
}

void freeTVScratchArray(TVScratch** table, int k) {
    if (!table) return;
    for (int i = 0; i < k; ++i) freeTVScratch(table[i]);
    delete[] table;
}

double* takeDoubleBuffer(TVScratch* ws) {
    return takeFromPool(ws->doubleArrays, ws->doubleAllocated, ws->doubleInUse, ws->arrayLength);
}

int* takeIntBuffer(TVScratch* ws) {
    return takeFromPool(ws->intArrays, ws->intAllocated, ws->intInUse, ws->arrayLength);
}

// Pointers taken earlier stay valid memory but will be handed out again, so their holders must be
// finished with them.
void rewindTVScratch(TVScratch* ws) {
    ws->doubleInUse = 0;
    ws->intInUse = 0;
}
