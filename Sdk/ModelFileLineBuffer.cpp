#include "Sdk/ModelFileLineBuffer.h"

#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace ZORV {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

LineBuffer::LineBuffer() : text(static_cast<char*>(std::malloc(8))), capacity(8) {
    if (text == nullptr) throw std::bad_alloc();
}

LineBuffer::~LineBuffer() { std::free(text); }

void LineBuffer::clear() {
    length = 0;
    cursor = 0;
}

void LineBuffer::reserve(int32_t needed) {
    if (needed <= capacity) return;
    int64_t grown = capacity;
    while (grown < needed) grown *= 2;
    if (grown > std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
    char* bigger = static_cast<char*>(std::realloc(text, static_cast<size_t>(grown)));
    if (bigger == nullptr) throw std::bad_alloc();
    text = bigger;
    capacity = static_cast<int32_t>(grown);
}

void LineBuffer::push(char c) {
    if (length == std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
    reserve(length + 1);
    text[length++] = c;
}

void LineBuffer::dropLast() {
    if (length > 0) --length;
    if (cursor > length) cursor = length;
}

bool LineBuffer::isBlank(char c) {
    int u = static_cast<unsigned char>(c);
    return std::isspace(u) || std::iscntrl(u);
}

bool LineBuffer::atEnd() const { return cursor >= length; }

int32_t LineBuffer::indentEnd() const {
    int32_t p = cursor;
    while (p < length && isBlank(text[p])) ++p;
    return p < length ? p : length;
}

void LineBuffer::skipBlanks() {
    while (cursor < length && isBlank(text[cursor])) ++cursor;
}

bool LineBuffer::readChar(char& c) {
    if (cursor >= length) return false;
    c = text[cursor++];
    return true;
}

bool LineBuffer::startsWith(const char* prefix, bool ignoreCase) const {
    int32_t n = static_cast<int32_t>(std::strlen(prefix));
    if (cursor < 0 || length - cursor < n) return false;
    for (int32_t i = 0; i < n; ++i) {
        char a = text[cursor + i];
        char b = prefix[i];
        if (ignoreCase ? lower(a) != lower(b) : a != b) return false;
    }
    return true;
}

bool LineBuffer::readWord(const char*& word, int32_t& wordLength) {
    skipBlanks();
    if (atEnd()) return false;
    int32_t start = cursor;
    while (cursor < length && !isBlank(text[cursor])) ++cursor;
    word = text + start;
    wordLength = cursor - start;
    skipBlanks();
    return true;
}

int32_t LineBuffer::scanInteger(int32_t from) const {
    int32_t p = from;
    if (p < length && (text[p] == '+' || text[p] == '-')) ++p;
    int32_t digits = p;
    while (p < length && isDigit(text[p])) ++p;
    return p == digits ? 0 : p - from;
}

bool LineBuffer::readInteger(int64_t& value, int64_t lo, int64_t hi, bool strict) {
    skipBlanks();
    if (atEnd()) return false;
    int32_t start = cursor;
    int32_t n = scanInteger(start);
    if (n == 0) return false;
    int32_t end = start + n;
    if (strict && end < length && !isBlank(text[end])) return false;
    // Convert with a terminator behind the token; a value outside the
    // target type is no number.
    reserve(end + 1);
    char saved = end < length ? text[end] : '\0';
    text[end] = '\0';
    errno = 0;
    char* stop = nullptr;
    long long v = std::strtoll(text + start, &stop, 10);
    bool ok = errno == 0 && stop == text + end && v >= lo && v <= hi;
    if (end < length) text[end] = saved;
    if (!ok) return false;
    value = v;
    cursor = end;
    return true;
}

bool LineBuffer::readInt(int32_t& value) {
    int64_t v = 0;
    if (!readInteger(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), true))
        return false;
    value = static_cast<int32_t>(v);
    return true;
}

bool LineBuffer::readInt64(int64_t& value) {
    return readInteger(value, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), true);
}

bool LineBuffer::readIntLoose(int32_t& value) {
    int64_t v = 0;
    if (!readInteger(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), false))
        return false;
    value = static_cast<int32_t>(v);
    return true;
}

int32_t LineBuffer::scanNumber() const {
    int32_t p = cursor;
    if (p < 0 || p >= length) return 0;
    // "inf" in any letter case, with an optional sign in front (so that a
    // written negative infinity reads back).
    int32_t q = p;
    if (text[q] == '+' || text[q] == '-') ++q;
    if (length - q >= 3 && lower(text[q]) == 'i' && lower(text[q + 1]) == 'n' && lower(text[q + 2]) == 'f')
        return q + 3 - p;

    int32_t i = p;
    if (text[i] == '+' || text[i] == '-') {
        // A sign counts only in front of a digit.
        if (i + 1 >= length || !isDigit(text[i + 1])) return 0;
        ++i;
    }
    int32_t intDigits = 0;
    while (i < length && isDigit(text[i])) { ++i; ++intDigits; }
    int32_t fracDigits = 0;
    if (i < length && text[i] == '.') {
        int32_t j = i + 1;
        while (j < length && isDigit(text[j])) { ++j; ++fracDigits; }
        if (intDigits > 0 || fracDigits > 0) i = j;
    }
    if (intDigits == 0 && fracDigits == 0) return 0;
    if (i < length && text[i] == 'e') {
        int32_t j = i + 1;
        if (j < length && (text[j] == '+' || text[j] == '-')) ++j;
        int32_t expDigits = 0;
        while (j < length && isDigit(text[j])) { ++j; ++expDigits; }
        if (expDigits == 0) return 0;
        i = j;
    }
    return i - p;
}

bool LineBuffer::readDouble(double& value) {
    skipBlanks();
    int32_t n = scanNumber();
    if (n == 0) return false;
    int32_t start = cursor;
    int32_t end = start + n;
    if (end < length && !isBlank(text[end])) return false;
    // The token is a plain decimal number or inf (checked above), which
    // from_chars converts as "%lg" does, whatever the process locale.
    const char* first = text + start;
    if (*first == '+') ++first;
    double v = 0;
    auto r = std::from_chars(first, text + end, v);
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond the double range: as the C conversion, infinity or zero.
        reserve(end + 1);
        char saved = end < length ? text[end] : '\0';
        text[end] = '\0';
        v = std::strtod(text + start, nullptr);
        if (end < length) text[end] = saved;
    } else if (r.ec != std::errc() || r.ptr != text + end) {
        return false;
    }
    value = v;
    cursor = end;
    return true;
}

}  // namespace ZORV
