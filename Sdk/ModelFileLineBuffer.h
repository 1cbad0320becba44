// The line holder of the model reader, with its token readers.
#pragma once

#include <cstdint>
#include <vector>

namespace ZORV {

// One line of input (without its line end), read token by token from a
// cursor.  The line is either a view of the input stream's buffer (valid
// until the stream reads on) or text appended here; it is not
// zero-terminated, and numbers are converted in place.
class LineBuffer {
public:
    LineBuffer();
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;

    // Empties the line: length and cursor 0.
    void clear();
    // Shows `length` bytes at `line` (borrowed), cursor 0.
    void view(const char* line, int32_t length);
    // Appends one character (a viewed line is copied first).
    void push(char c);
    // Removes the last character, when there is one.
    void dropLast();

    const char* data() const { return text; }
    int32_t size() const { return length; }
    int32_t position() const { return cursor; }
    void setPosition(int32_t p) { cursor = p; }

    // A character is blank when isspace or iscntrl of the C locale is true
    // for it: the bytes up to the blank, and DEL.
    static bool isBlank(char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return u <= ' ' || u == 0x7f;
    }

    // The cursor is at or past the end of the line.
    bool atEnd() const { return cursor >= length; }
    // Position of the first non-blank character at or after the cursor, or
    // the line length; the cursor stays.
    int32_t indentEnd() const;
    // Moves the cursor over blanks.
    void skipBlanks() {
        while (cursor < length && isBlank(text[cursor])) ++cursor;
    }
    // The character at the cursor, cursor one further; false at the end.
    bool readChar(char& c);
    // The characters at the cursor begin with `prefix` (letter case ignored
    // when asked); false when fewer remain.  The cursor stays.
    bool startsWith(const char* prefix, bool ignoreCase) const;
    // Skips blanks; false at the end; otherwise the address and length of the
    // run of non-blank characters, cursor past it and the blanks after it.
    bool readWord(const char*& word, int32_t& wordLength);

    // Strict integers: optional sign, digits, then a blank or the end of the
    // line.  On false the cursor is back at the start of the token.
    bool readInt(int32_t& value);
    bool readInt64(int64_t& value);
    // As readInt, but whatever follows the digits stays for the next read.
    bool readIntLoose(int32_t& value);
    // A number ("inf" in any case, optionally signed; digits with an optional
    // point and a lowercase exponent) followed by a blank or the end of the
    // line.
    bool readDouble(double& value);
    // Up to `capacity` numbers as readDouble reads them, up to the end of the
    // line: their count, or -1 at a token that is no number (the cursor
    // then at its start).
    int32_t readDoubles(double* values, int32_t capacity);
    // Length of the number token at the cursor, 0 when there is none.
    int32_t scanNumber() const;

private:
    bool readInteger(int64_t& value, int64_t lo, int64_t hi, bool strict);
    // Makes the line's text the own copy, so that it can grow.
    void own();

    std::vector<char> storage;
    const char* text = nullptr;
    int32_t length = 0;
    int32_t cursor = 0;
};

}  // namespace ZORV
