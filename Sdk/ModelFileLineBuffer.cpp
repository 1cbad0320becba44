#include "Sdk/ModelFileLineBuffer.h"

#include <clocale>
#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <new>
#include <string>

namespace ZORV {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// strtod in the C locale, whatever the process locale.
double parseCLocale(const char* text) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return cLocale != static_cast<locale_t>(nullptr) ? strtod_l(text, nullptr, cLocale) : std::strtod(text, nullptr);
}

}  // namespace

LineBuffer::LineBuffer() : text(storage.data()) {}

void LineBuffer::clear() {
    storage.clear();
    text = storage.data();
    length = 0;
    cursor = 0;
}

void LineBuffer::view(const char* line, int32_t n) {
    text = line;
    length = n;
    cursor = 0;
}

void LineBuffer::own() {
    if (text == storage.data()) return;
    std::vector<char> copy(text, text + length);
    storage.swap(copy);
    text = storage.data();
}

void LineBuffer::push(char c) {
    if (length == std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
    own();
    storage.push_back(c);
    text = storage.data();
    ++length;
}

void LineBuffer::dropLast() {
    if (length > 0) --length;
    if (cursor > length) cursor = length;
}

int32_t LineBuffer::indentEnd() const {
    int32_t p = cursor;
    while (p < length && isBlank(text[p])) ++p;
    return p < length ? p : length;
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

// Optional sign, decimal digits (from_chars on the text in place, which
// also finds the token's end), then, when strict, a blank or the line's end.
bool LineBuffer::readInteger(int64_t& value, int64_t lo, int64_t hi, bool strict) {
    skipBlanks();
    if (atEnd()) return false;
    const char* first = text + cursor;
    const char* last = text + length;
    const char* digits = first;
    if (*digits == '+' || *digits == '-') ++digits;
    if (digits == last || !isDigit(*digits)) return false;
    long long v = 0;
    const auto r = std::from_chars(*first == '+' ? digits : first, last, v);
    if (r.ec != std::errc() || v < lo || v > hi) return false;
    if (strict && r.ptr != last && !isBlank(*r.ptr)) return false;
    value = v;
    cursor = static_cast<int32_t>(r.ptr - text);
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

namespace {

// One pass: from_chars finds the token's end and converts it, then the
// forms it takes but the format does not are refused: a sign in front of a
// point, nan, inf spelled longer, an upper-case exponent.  The plain form
// is tried first; only a token that goes on after it (an exponent, or no
// number) is looked at again in the general form.  The token starts at
// `first` (not a blank); false, or true with the value and the token's end.
bool parseNumber(const char* first, const char* last, const char*& stop, double& value) {
    const char* body = first;
    if (*body == '+' || *body == '-') ++body;
    if (body == last) return false;
    const char lead = *body;
    const bool infinity = lead == 'i' || lead == 'I';
    if (!(isDigit(lead) || infinity || (lead == '.' && body == first))) return false;
    const char* from = *first == '+' ? body : first;
    double v = 0;
    auto r = std::from_chars(from, last, v, std::chars_format::fixed);
    if (r.ec == std::errc() && r.ptr != last && *r.ptr == 'e')
        r = std::from_chars(from, last, v, std::chars_format::general);
    if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) return false;
    if (r.ptr != last && !LineBuffer::isBlank(*r.ptr)) return false;
    if (infinity && r.ptr - body != 3) return false;
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond the double range: infinity or zero, as the C conversion.
        std::string token(first, r.ptr);
        v = parseCLocale(token.c_str());
    }
    value = v;
    stop = r.ptr;
    return true;
}

}  // namespace

bool LineBuffer::readDouble(double& value) {
    skipBlanks();
    if (atEnd()) return false;
    const char* stop = nullptr;
    if (!parseNumber(text + cursor, text + length, stop, value)) return false;
    cursor = static_cast<int32_t>(stop - text);
    return true;
}

int32_t LineBuffer::readDoubles(double* values, int32_t capacity) {
    const char* last = text + length;
    int32_t n = 0;
    for (;;) {
        skipBlanks();
        if (atEnd() || n == capacity) return n;
        const char* stop = nullptr;
        if (!parseNumber(text + cursor, last, stop, values[n])) return -1;
        ++n;
        cursor = static_cast<int32_t>(stop - text);
    }
}

}  // namespace ZORV
