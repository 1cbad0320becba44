// A reusable workspace for the procedural total-variation and Lp routines.
//
// A routine that solves many inner problems (a line-by-line 2-D solver, an
// iterative method with an inner projection) passes one record down so that
// the inner calls take their work arrays from its pools instead of
// allocating.  Users alternate rewind and take: a rewind makes every pooled
// array free again, and the same sequence of takes then hands out the same
// arrays in the same order, with whatever their previous user left in them.
//
// A record is not thread-safe; each concurrent solver needs its own.
#pragma once

#include <cstdint>

inline constexpr int kTVScratchSlots = 100;

struct TVScratch {
    int arrayLength;          // n: length of every pooled array and of in/out
    double** doubleArrays;    // kTVScratchSlots slots; leading ones filled
    int doubleAllocated;      // slots of doubleArrays that hold an array
    int doubleInUse;          // double arrays handed out since the last rewind
    int** intArrays;          // kTVScratchSlots slots; leading ones filled
    int intAllocated;
    int intInUse;
    double* in;               // input line buffer (n doubles)
    double* out;              // output line buffer (n doubles)
    std::int16_t warm;        // nonzero: warmDual/warmLambda start the order-2 solver
    double* warmDual;         // n - 1 doubles
    double warmLambda;
};

// A record whose arrays have n entries (n >= 0); null when n < 0 or an
// allocation fails (nothing is then left allocated).
TVScratch* newTVScratch(int n);
// A table of k records of array length n; null (and nothing allocated) on
// any failure or when k < 1.
TVScratch** newTVScratchArray(int n, int k);
// Frees the record and every array it ever allocated; null is ignored.
void freeTVScratch(TVScratch* ws);
// Frees each of the k records and the table; null is ignored.
void freeTVScratchArray(TVScratch** table, int k);

// The next pooled array (zero-filled when first allocated), or null when
// 100 are in use or the allocation fails; a failed take changes nothing.
double* takeDoubleBuffer(TVScratch* ws);
int* takeIntBuffer(TVScratch* ws);
// Makes every pooled array free for reuse; warm state is kept.
void rewindTVScratch(TVScratch* ws);
