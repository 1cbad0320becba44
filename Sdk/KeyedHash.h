// A keyed 64-bit hash for tables fed with outside input.
//
// Names and constant values reach the model tables from callers and model
// files, so their hash must not let an outsider build many keys with one
// hash value (a plain h * 31 + c hash makes the blocks "Aa" and "BB"
// interchangeable and table inserts quadratic).  This is SipHash-1-3 under a
// 128-bit key drawn at random once per process: without the key, colliding
// inputs cannot be prepared in advance.  Hash values are therefore stable
// within one process only; never store them.
#pragma once

#include <cstddef>
#include <cstdint>

struct HashKey {
    uint64_t k0 = 0;
    uint64_t k1 = 0;
};

// The process-wide key (drawn on first use; safe from any thread).
const HashKey& processHashKey();

// Incremental SipHash-1-3 over a byte stream; words are taken as their 8
// little-endian bytes.
class KeyedHasher {
public:
    explicit KeyedHasher(const HashKey& key = processHashKey());

    void addBytes(const void* data, size_t n);
    void addWord(uint64_t word);
    // The hash of everything added so far (the hasher is left unusable).
    uint64_t finish();

private:
    void compress(uint64_t m);

    uint64_t v0_, v1_, v2_, v3_;
    uint64_t tail_ = 0;   // bytes not yet forming a whole word
    unsigned tailBytes_ = 0;
    uint64_t length_ = 0;  // bytes added
};

// The hash of a NUL-terminated text (its bytes, without the NUL).
uint64_t keyedTextHash(const char* text);
