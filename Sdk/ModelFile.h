// Byte channels under the model files: a plain, a gzip-compressed and a
// bzip2-compressed file, chosen by the file name's suffix.
#pragma once

#include <cstdint>
#include <memory>

namespace ZORV {

// An open (or failed-to-open) file, read or written as a stream of bytes.
class File {
public:
    // The underlying handle exists.
    virtual bool isOpen() const = 0;
    // Fills at most `length` bytes; the count, 0 at the end of the data, -1 on
    // an error.
    virtual int32_t read(void* buffer, int32_t length) = 0;
    // The count written, -1 on an error.
    virtual int32_t write(const void* buffer, int32_t length) = 0;
    // Closes the handle (flushing what the compression or stdio layer still
    // holds); false when that fails.  Later calls answer true and do nothing.
    virtual bool close() = 0;
    virtual ~File() = default;

    // The channel for `path`: ".gz" (at least 4 characters, any letter case)
    // gives gzip, else ".bz2" (at least 5 characters) gives bzip2, anything
    // else a plain file.  Always returns an object; ask isOpen.
    static std::unique_ptr<File> open(const char* path, bool forReading);
    // A channel for writing over the open descriptor fd (taken over, closed
    // with the channel), of the kind `path` names.
    static std::unique_ptr<File> adopt(int fd, const char* path);
};

// stdio stream.
class PlainFile final : public File {
public:
    PlainFile(const char* path, bool forReading);
    // Writing to fd (taken over).
    explicit PlainFile(int fd);
    ~PlainFile() override;
    bool isOpen() const override;
    int32_t read(void* buffer, int32_t length) override;
    int32_t write(const void* buffer, int32_t length) override;
    bool close() override;

private:
    void* file = nullptr;  // FILE*
};

// zlib gz file.
class GzFile final : public File {
public:
    GzFile(const char* path, bool forReading);
    // Writing to fd (taken over).
    explicit GzFile(int fd);
    ~GzFile() override;
    bool isOpen() const override;
    int32_t read(void* buffer, int32_t length) override;
    int32_t write(const void* buffer, int32_t length) override;
    bool close() override;

private:
    void* handle = nullptr;  // gzFile
};

// bzip2 stream over a stdio stream.  A damaged stream and a write error give
// -1, so that the stream above records the failure.
class BzFile final : public File {
public:
    BzFile(const char* path, bool forReading);
    // Writing to fd (taken over).
    explicit BzFile(int fd);
    ~BzFile() override;
    bool isOpen() const override;
    int32_t read(void* buffer, int32_t length) override;
    int32_t write(const void* buffer, int32_t length) override;
    bool close() override;

private:
    void openStream();

    void* file = nullptr;    // FILE*
    void* handle = nullptr;  // BZFILE*
    bool forReading;
    bool atEnd = false;      // the end of the compressed stream was met
    bool broken = false;     // a bzip2 call failed; nothing more is done
};

}  // namespace ZORV
