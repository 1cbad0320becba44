#include "Sdk/ModelFileStream.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "Sdk/ModelFile.h"
#include "Sdk/ModelFileLineBuffer.h"

namespace ZORV {

// ---------------------------------------------------------------- input --

bool IStream::readLine(LineBuffer& line) {
    line.clear();
    char c = 0;
    bool any = false;
    while (readByte(c)) {
        any = true;
        if (c == '\n') break;
        line.push(c);
    }
    if (!any) return false;
    // Drop the carriage return of a CR LF line end.
    if (line.size() > 0 && line.data()[line.size() - 1] == '\r') line.dropLast();
    return true;
}

IFileStream::IFileStream(File& file, int32_t bufferSize)
    : buffer(new char[bufferSize > 0 ? bufferSize : 1]), bufferSize(bufferSize > 0 ? bufferSize : 1), file(file) {}

IFileStream::~IFileStream() { delete[] buffer; }

bool IFileStream::readByte(char& byte) {
    if (position >= filled) {
        int32_t n = file.read(buffer, bufferSize);
        if (n <= 0) {
            filled = 0;
            position = 0;
            if (n < 0) failedFlag = true;
            return false;
        }
        filled = n > bufferSize ? bufferSize : n;
        position = 0;
    }
    byte = buffer[position++];
    return true;
}

// --------------------------------------------------------------- output --

int32_t OFileStream::write(const char* bytes, int32_t length) {
    int32_t n = file.write(bytes, length);
    if (n < length) failedFlag = true;
    return n;
}

bool OStream::writeText(const char* text, int32_t length) {
    if (length < 0) length = static_cast<int32_t>(std::strlen(text));
    if (length > 0) write(text, length);
    return !failedFlag;
}

bool OStream::writeLine(const char* text, int32_t length) {
    writeText(text, length);
    write("\n", 1);
    return !failedFlag;
}

bool OStream::writeSpaces(int32_t n) {
    static const char blanks[] = "                                ";
    const int32_t chunk = static_cast<int32_t>(sizeof(blanks) - 1);
    while (n > 0) {
        int32_t k = n < chunk ? n : chunk;
        write(blanks, k);
        n -= k;
    }
    return !failedFlag;
}

bool OStream::writeIndented(const char* text, int32_t n, int32_t length) {
    writeSpaces(n);
    return writeText(text, length);
}

bool OStream::writeInt(int32_t value) {
    char text[16];
    auto r = std::to_chars(text, text + sizeof text, value);
    write(text, static_cast<int32_t>(r.ptr - text));
    return !failedFlag;
}

bool OStream::writeInt64(int64_t value) {
    char text[32];
    auto r = std::to_chars(text, text + sizeof text, value);
    write(text, static_cast<int32_t>(r.ptr - text));
    return !failedFlag;
}

// to_chars with a precision in general form converts as printf's "%.<p>g"
// does in the C locale (here "%.12lg" and "%.9lg"), independent of the
// process locale and without a format parse per number.
bool OStream::writeDouble(double value) {
    char text[64];
    char* p = text;
    if (value < 0) {
        *p++ = '-';
        value = -value;
    }
    int exponent = 0;
    std::frexp(value, &exponent);
    // min(12, 22 - log10(value)) digits from 1 up to 2^31, which is 12 all
    // through that range (log10 stays below 9.4); 9 digits elsewhere.
    int precision = exponent >= 1 && exponent <= 31 ? 12 : 9;
    auto r = std::to_chars(p, text + sizeof text, value, std::chars_format::general, precision);
    write(text, static_cast<int32_t>(r.ptr - text));
    return !failedFlag;
}

}  // namespace ZORV
