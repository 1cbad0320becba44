#include "Sdk/ModelFileStream.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "Sdk/ModelFile.h"
#include "Sdk/ModelFileLineBuffer.h"

namespace ZORV {

// ---------------------------------------------------------------- input --

IStream::IStream(int32_t blockSize)
    : buffer(new char[static_cast<size_t>(std::max(blockSize, 1))]), capacity(std::max(blockSize, 1)) {}

IStream::~IStream() = default;

bool IStream::refill() {
    if (atEnd) return false;
    if (begin > 0) {
        std::memmove(buffer.get(), buffer.get() + begin, static_cast<size_t>(end - begin));
        end -= begin;
        begin = 0;
    }
    nextNewline = -1;
    if (end == capacity) {
        // Only a line longer than the buffer gets here; the line limit caps
        // the growth.
        const int32_t grown = static_cast<int32_t>(std::min<int64_t>(int64_t(capacity) * 2, kMaxModelLineLength + 2));
        if (grown <= capacity) return false;
        std::unique_ptr<char[]> bigger(new char[static_cast<size_t>(grown)]);
        std::memcpy(bigger.get(), buffer.get(), static_cast<size_t>(end));
        buffer = std::move(bigger);
        capacity = grown;
    }
    const int32_t n = fill(buffer.get() + end, capacity - end);
    if (n <= 0) {
        atEnd = true;
        if (n < 0) failedFlag = true;
        return false;
    }
    end += std::min(n, capacity - end);
    return true;
}

bool IStream::readByte(char& byte) {
    if (begin >= end && !refill()) return false;
    byte = buffer[static_cast<size_t>(begin++)];
    return true;
}

bool IStream::readLine(LineBuffer& line) {
    line.clear();
    if (tooLong) return false;
    for (;;) {
        if (skipNewline && begin < end) {
            if (buffer[static_cast<size_t>(begin)] == '\n') ++begin;
            skipNewline = false;
        }
        if (!skipNewline) {
            const char* base = buffer.get();
            if (nextNewline < begin) {
                const void* p = std::memchr(base + begin, '\n', static_cast<size_t>(end - begin));
                nextNewline = p != nullptr ? static_cast<int32_t>(static_cast<const char*>(p) - base) : end;
            }
            const void* cr = std::memchr(base + begin, '\r', static_cast<size_t>(nextNewline - begin));
            const int32_t stop = cr != nullptr ? static_cast<int32_t>(static_cast<const char*>(cr) - base) : nextNewline;
            if (stop < end) {
                if (stop - begin > kMaxModelLineLength) break;
                line.view(base + begin, stop - begin);
                skipNewline = base[stop] == '\r';
                begin = stop + 1;
                return true;
            }
            if (end - begin > kMaxModelLineLength) break;
        }
        if (!refill()) {
            // The last line may go without a line end.
            skipNewline = false;
            if (begin >= end) return false;
            line.view(buffer.get() + begin, end - begin);
            begin = end;
            return true;
        }
    }
    tooLong = true;
    return false;
}

IFileStream::IFileStream(File& file, int32_t bufferSize) : IStream(bufferSize), file(file) {}

int32_t IFileStream::fill(char* into, int32_t capacity) { return file.read(into, capacity); }

// --------------------------------------------------------------- output --

OStream::OStream() : buffer(new char[kBlock]) {}

OStream::~OStream() = default;

int32_t OFileStream::write(const char* bytes, int32_t length) {
    int32_t n = file.write(bytes, length);
    if (n < length) failedFlag = true;
    return n;
}

bool OStream::flush() {
    if (used > 0) {
        const int32_t n = used;
        used = 0;
        write(buffer.get(), n);
    }
    return !failedFlag;
}

char* OStream::room(int32_t n) {
    if (used + n > kBlock) flush();
    return buffer.get() + used;
}

void OStream::put(const char* text, int32_t n) {
    if (n <= 0) return;
    if (n > kBlock - used) {
        flush();
        if (n >= kBlock) {
            write(text, n);
            return;
        }
    }
    std::memcpy(buffer.get() + used, text, static_cast<size_t>(n));
    used += n;
}

bool OStream::writeText(const char* text, int32_t length) {
    if (length < 0) length = static_cast<int32_t>(std::strlen(text));
    put(text, length);
    return !failedFlag;
}

bool OStream::writeLine(const char* text, int32_t length) {
    writeText(text, length);
    put("\n", 1);
    return !failedFlag;
}

bool OStream::writeSpaces(int32_t n) {
    while (n > 0) {
        const int32_t k = std::min(n, kRoom);
        std::memset(room(k), ' ', static_cast<size_t>(k));
        used += k;
        n -= k;
    }
    return !failedFlag;
}

bool OStream::writeIndented(const char* text, int32_t n, int32_t length) {
    writeSpaces(n);
    return writeText(text, length);
}

bool OStream::writeInt(int32_t value) {
    char* p = room(kRoom);
    used += static_cast<int32_t>(std::to_chars(p, p + kRoom, value).ptr - p);
    return !failedFlag;
}

bool OStream::writeInt64(int64_t value) {
    char* p = room(kRoom);
    used += static_cast<int32_t>(std::to_chars(p, p + kRoom, value).ptr - p);
    return !failedFlag;
}

// to_chars with a precision in general form converts as printf's "%.<p>g"
// does in the C locale (here "%.12lg" and "%.9lg"), independent of the
// process locale and without a format parse per number.
bool OStream::writeDouble(double value) {
    char* const start = room(kRoom);
    char* p = start;
    if (value < 0) {
        *p++ = '-';
        value = -value;
    }
    int exponent = 0;
    std::frexp(value, &exponent);
    // min(12, 22 - log10(value)) digits from 1 up to 2^31, which is 12 all
    // through that range (log10 stays below 9.4); 9 digits elsewhere.
    const int precision = exponent >= 1 && exponent <= 31 ? 12 : 9;
    p = std::to_chars(p, start + kRoom, value, std::chars_format::general, precision).ptr;
    used += static_cast<int32_t>(p - start);
    return !failedFlag;
}

}  // namespace ZORV
