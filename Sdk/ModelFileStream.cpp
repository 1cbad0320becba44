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

namespace {

// Lays out the shortest digits of a positive finite value as printf's
// "%.<p>g" does, with p the larger of `precision` and the digit count:
// fixed notation for decimal exponents from -4 up to p - 1, without
// trailing zeros or a bare point, else the exponent form ("1e+20", "1e-07").
// `sci` is the value's shortest scientific form from to_chars.
char* layOutShortest(char* p, const char* sci, const char* sciEnd, int precision) {
    const char* e = static_cast<const char*>(std::memchr(sci, 'e', static_cast<size_t>(sciEnd - sci)));
    char digits[20];
    int count = 0;
    for (const char* q = sci; q != e; ++q)
        if (*q != '.') digits[count++] = *q;
    int exponent = 0;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), sciEnd, exponent);
    if (exponent < -4 || exponent >= std::max(precision, count)) {
        std::memcpy(p, sci, static_cast<size_t>(sciEnd - sci));
        return p + (sciEnd - sci);
    }
    if (exponent < 0) {
        *p++ = '0';
        *p++ = '.';
        for (int i = -1; i > exponent; --i) *p++ = '0';
        std::memcpy(p, digits, static_cast<size_t>(count));
        return p + count;
    }
    const int whole = exponent + 1;
    for (int i = 0; i < whole; ++i) *p++ = i < count ? digits[i] : '0';
    if (count > whole) {
        *p++ = '.';
        std::memcpy(p, digits + whole, static_cast<size_t>(count - whole));
        p += count - whole;
    }
    return p;
}

}  // namespace

// The text is the shortest that reads back to the same double (17
// significant digits at most), laid out as printf's "%.12lg" for magnitudes
// from 1 up to 2^31 and as "%.9lg" elsewhere, the precision raised to the
// digit count where more digits are needed.  A value those conversions
// already carried exactly keeps the text they give: 0.1, 100, 1e+20,
// 2147483647, 1e-07.  Infinities come out as inf and -inf.
bool OStream::writeDouble(double value) {
    char* const start = room(kRoom);
    char* p = start;
    if (std::signbit(value) && !std::isnan(value)) {
        *p++ = '-';
        value = -value;
    }
    if (!std::isfinite(value) || value == 0) {
        // inf, 0, and nan (which the model writer refuses before it gets here)
        p = std::to_chars(p, start + kRoom, value).ptr;
    } else {
        int exponent = 0;
        std::frexp(value, &exponent);
        const int precision = exponent >= 1 && exponent <= 31 ? 12 : 9;
        char sci[32];
        const char* sciEnd = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific).ptr;
        p = layOutShortest(p, sci, sciEnd, precision);
    }
    used += static_cast<int32_t>(p - start);
    return !failedFlag;
}

}  // namespace ZORV
