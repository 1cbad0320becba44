// Buffered byte input and byte output over a model file channel, with the
// line reader and the number and text writers of the model file format.
#pragma once

#include <cstdint>
#include <memory>

namespace ZORV {

class File;
class LineBuffer;

// The longest line the reader takes, in bytes without the line end.  The
// writer never produces a longer one (it refuses names and operand lists
// that would); a longer line in a file is refused without being buffered
// whole.
constexpr int32_t kMaxModelLineLength = 1 << 20;

// Byte input, pulled from a source in blocks and split into lines in place.
class IStream {
public:
    virtual ~IStream();
    IStream(const IStream&) = delete;
    IStream& operator=(const IStream&) = delete;

    // The next byte; false at the end of the input (and after an error, which
    // also sets the failed flag).
    bool readByte(char& byte);
    // Reads one line into `line` (which then shows the stream's buffer until
    // the next read), up to a line end (not stored): a newline, a carriage
    // return and newline, or a carriage return alone.  False when not a
    // single byte was available, and for a line longer than
    // kMaxModelLineLength (lineTooLong() tells).
    bool readLine(LineBuffer& line);
    bool failed() const { return failedFlag; }
    bool lineTooLong() const { return tooLong; }

protected:
    // blockSize: the bytes asked of the source at a time (at least 1).
    explicit IStream(int32_t blockSize);
    // Fills at most `capacity` bytes: the count, 0 at the end, -1 on an error.
    virtual int32_t fill(char* into, int32_t capacity) = 0;

    bool failedFlag = false;

private:
    // Keeps [begin, end), reads more behind it; false at the end or on an
    // error.
    bool refill();

    std::unique_ptr<char[]> buffer;
    int32_t capacity;
    int32_t begin = 0, end = 0;
    // Where the next newline is at or after begin (end when none).
    int32_t nextNewline = -1;
    bool atEnd = false;
    bool skipNewline = false;  // the last line ended in a carriage return
    bool tooLong = false;
};

// Input pulled from a File (borrowed) in blocks of bufferSize bytes.
class IFileStream final : public IStream {
public:
    IFileStream(File& file, int32_t bufferSize);

protected:
    int32_t fill(char* into, int32_t capacity) override;

private:
    File& file;
};

// Byte output, formatted into a buffer and handed on in whole blocks.  Each
// writer returns true while the failed flag is clear; a failure is sticky.
// flush() must be called before the sink is closed.
class OStream {
public:
    OStream();
    virtual ~OStream();
    OStream(const OStream&) = delete;
    OStream& operator=(const OStream&) = delete;

    // The sink: writes the bytes; a result below `length` sets the failed
    // flag.  Called with whole blocks.
    virtual int32_t write(const char* bytes, int32_t length) = 0;
    bool failed() const { return failedFlag; }
    // Hands what is buffered to the sink.
    bool flush();

    // The text; a negative length means up to the terminator.
    bool writeText(const char* text, int32_t length = -1);
    // The text as above, then "\n".
    bool writeLine(const char* text, int32_t length = -1);
    bool writeSpaces(int32_t n);
    // n blanks, then the text.
    bool writeIndented(const char* text, int32_t n, int32_t length = -1);
    bool writeInt(int32_t value);
    bool writeInt64(int64_t value);
    // The shortest text that reads back to the same double, in printf's
    // "%g" form (see the definition); inf and -inf for the infinities.
    bool writeDouble(double value);

protected:
    bool failedFlag = false;

private:
    // Room for n more bytes in the buffer (n at most kRoom).
    char* room(int32_t n);
    void put(const char* text, int32_t n);
    void pass(const char* bytes, int32_t n);

    static constexpr int32_t kBlock = 1 << 16;
    static constexpr int32_t kRoom = 64;
    std::unique_ptr<char[]> buffer;
    int32_t used = 0;
};

// Output to a File (borrowed); the file's own layer buffers as well.
class OFileStream final : public OStream {
public:
    explicit OFileStream(File& file) : file(file) {}
    int32_t write(const char* bytes, int32_t length) override;

private:
    File& file;
};

}  // namespace ZORV
