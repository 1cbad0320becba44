// The line holder of the model reader, with its token readers.
#pragma once

#include <cstdint>

namespace ZORV {

// One line of input (without its newline), read token by token from a
// cursor.  The text is not zero-terminated; a terminator is put behind a token
// only while it is converted.  The buffer starts at 8 bytes and doubles when
// a character or a terminator does not fit; it never shrinks.
class LineBuffer {
public:
    LineBuffer();
    ~LineBuffer();
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;

    // Empties the line: length and cursor 0.
    void clear();
    // Appends one character.
    void push(char c);
    // Removes the last character, when there is one.
    void dropLast();

    const char* data() const { return text; }
    int32_t size() const { return length; }
    int32_t position() const { return cursor; }
    void setPosition(int32_t p) { cursor = p; }

    // A character is blank when isspace or iscntrl is true for it.
    static bool isBlank(char c);

    // The cursor is at or past the end of the line.
    bool atEnd() const;
    // Position of the first non-blank character at or after the cursor, or
    // the line length; the cursor stays.
    int32_t indentEnd() const;
    // Moves the cursor over blanks.
    void skipBlanks();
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
    // Length of the number token at the cursor, 0 when there is none.
    int32_t scanNumber() const;

private:
    void reserve(int32_t needed);
    // Length of "[+-]digits" at `from`, 0 when there are no digits.
    int32_t scanInteger(int32_t from) const;
    bool readInteger(int64_t& value, int64_t lo, int64_t hi, bool strict);

    char* text;
    int32_t capacity;
    int32_t length = 0;
    int32_t cursor = 0;
};

}  // namespace ZORV
