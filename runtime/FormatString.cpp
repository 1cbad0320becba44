/*
 * Formats in one pass on the stack when the text fits, and otherwise in a second pass on the heap.
 */
#include "runtime/FormatString.h"

#include <cstdio>
#include <vector>

std::string formatStringV(const char* format, va_list args) {
    char buffer[256];
    va_list again;
    // The first vsnprintf uses args up, so the second pass needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (length <= 0) {
        va_end(again);
        return std::string();
    }
    if (length <= 255) {
        va_end(again);
        return std::string(buffer, static_cast<size_t>(length));
    }
    // The extra byte holds the terminator, which the returned string leaves out.
    std::vector<char> heap(static_cast<size_t>(length) + 1);
    std::vsnprintf(heap.data(), heap.size(), format, again);
    va_end(again);
    return std::string(heap.data(), static_cast<size_t>(length));
}

std::string formatString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatStringV(format, args);
    va_end(args);
    return text;
}
