// printf-style formatting into a new string.
#pragma once

#include <cstdarg>
#include <string>

// The formatted text; "" when the formatting itself fails.  Texts up to 255
// bytes are formatted in a stack buffer, longer ones in an exact-size heap
// buffer.
std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatStringV(const char* format, va_list args);
