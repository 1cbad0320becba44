/*
 * Turns a byte stream into a 64-bit value under a key drawn once per process. The hasher seeds
 * four state words from the key, gathers bytes into little-endian words and mixes each full word
 * into the state; finish adds the leftover bytes and the length. How the input is split between
 * calls does not change the result.
 */
#include "Sdk/KeyedHash.h"

#include <chrono>
#include <cstring>
#include <random>

namespace {

// b must lie in 1 to 63: with 0 the right shift would be by 64, which is undefined.
uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void sipRound(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
}

uint64_t splitMix(uint64_t& state) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

HashKey drawKey() {
    uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    try {
        std::random_device device;
        seed ^= (static_cast<uint64_t>(device()) << 32) ^ device();
        uint64_t more = (static_cast<uint64_t>(device()) << 32) ^ device();
        HashKey key{splitMix(seed), splitMix(more)};
        return key;
    } catch (...) {
        // No entropy source: the clock and an address still vary per run.
        static int anchor = 0;
        seed ^= reinterpret_cast<uintptr_t>(&anchor);
        // Each splitMix call advances seed, so one seed yields two different halves.
        return HashKey{splitMix(seed), splitMix(seed)};
    }
}

}  // namespace

const HashKey& processHashKey() {
    static const HashKey key = drawKey();
    return key;
}

KeyedHasher::KeyedHasher(const HashKey& key)
    : v0_(key.k0 ^ 0x736f6d6570736575ull),
      v1_(key.k1 ^ 0x646f72616e646f6dull),
      v2_(key.k0 ^ 0x6c7967656e657261ull),
      v3_(key.k1 ^ 0x7465646279746573ull) {}

void KeyedHasher::compress(uint64_t m) {
    v3_ ^= m;
    sipRound(v0_, v1_, v2_, v3_);
    v0_ ^= m;
}

void KeyedHasher::addBytes(const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    length_ += n;
    // Completes a word begun by an earlier call. With 3 bytes pending and 10 added, 5 fill the
    // word and the other 5 become the new tail.
    while (n > 0 && tailBytes_ != 0) {
        tail_ |= static_cast<uint64_t>(*p++) << (8 * tailBytes_);
        --n;
        if (++tailBytes_ == 8) {
            compress(tail_);
            tail_ = 0;
            tailBytes_ = 0;
        }
    }
    for (; n >= 8; n -= 8, p += 8) {
        uint64_t m = 0;
        for (int b = 0; b < 8; ++b) m |= static_cast<uint64_t>(p[b]) << (8 * b);
        compress(m);
    }
    // Bytes left here imply an empty tail, and fewer than 8 remain, so tailBytes_ ends at 7 or
    // less.
    for (; n > 0; --n) tail_ |= static_cast<uint64_t>(*p++) << (8 * tailBytes_++);
}

void KeyedHasher::addWord(uint64_t word) {
    if (tailBytes_ == 0) {
        length_ += 8;
        compress(word);
        return;
    }
    unsigned char bytes[8];
    for (int b = 0; b < 8; ++b) bytes[b] = static_cast<unsigned char>(word >> (8 * b));
    addBytes(bytes, sizeof bytes);
}

uint64_t KeyedHasher::finish() {
    // The tail takes at most the low 56 bits, which leaves the top byte for the length modulo 256.
    // After 11 bytes the tail holds 3 and the top byte is 11.
    compress(tail_ | (length_ << 56));
    v2_ ^= 0xff;
    for (int r = 0; r < 3; ++r) sipRound(v0_, v1_, v2_, v3_);
    return v0_ ^ v1_ ^ v2_ ^ v3_;
}

uint64_t keyedTextHash(const char* text) {
    KeyedHasher h;
    h.addBytes(text, std::strlen(text));
    return h.finish();
}
