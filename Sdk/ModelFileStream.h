// Buffered byte input and byte output over a model file channel, with the
// line reader and the number and text writers of the model file format.
#pragma once

#include <cstdint>

namespace ZORV {

class File;
class LineBuffer;

// Byte input.
class IStream {
public:
    virtual ~IStream() = default;
    // The next byte; false at the end of the input (and after an error, which
    // also sets the failed flag).
    virtual bool readByte(char& byte) = 0;
    // Reads one line into `line` (emptied first), up to a newline (not
    // stored) or the end of the input; a carriage return ending a non-empty
    // line is dropped.  False only when not a single byte was available.
    bool readLine(LineBuffer& line);
    bool failed() const { return failedFlag; }

protected:
    bool failedFlag = false;
};

// Input pulled through one buffer from a File (borrowed).
class IFileStream final : public IStream {
public:
    IFileStream(File& file, int32_t bufferSize);
    ~IFileStream() override;
    IFileStream(const IFileStream&) = delete;
    IFileStream& operator=(const IFileStream&) = delete;
    bool readByte(char& byte) override;

private:
    char* buffer;
    int32_t bufferSize;
    int32_t filled = 0;
    int32_t position = 0;
    File& file;
};

// Byte output.  Each writer returns true while the failed flag is clear; a
// failure is sticky.
class OStream {
public:
    virtual ~OStream() = default;
    // Writes the bytes; a result below `length` sets the failed flag.
    virtual int32_t write(const char* bytes, int32_t length) = 0;
    bool failed() const { return failedFlag; }

    // The text; a negative length means up to the terminator.
    bool writeText(const char* text, int32_t length = -1);
    // The text as above, then "\n".
    bool writeLine(const char* text, int32_t length = -1);
    bool writeSpaces(int32_t n);
    // n blanks, then the text.
    bool writeIndented(const char* text, int32_t n, int32_t length = -1);
    bool writeInt(int32_t value);
    bool writeInt64(int64_t value);
    // A sign for negative values, then the magnitude with 12 significant
    // digits when its binary exponent is 1..31, else with 9.
    bool writeDouble(double value);

protected:
    bool failedFlag = false;
};

// Output passed straight to a File (borrowed); the file's own layer buffers.
class OFileStream final : public OStream {
public:
    explicit OFileStream(File& file) : file(file) {}
    int32_t write(const char* bytes, int32_t length) override;

private:
    File& file;
};

}  // namespace ZORV
