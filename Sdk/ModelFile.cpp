/*
 * Reads and writes model files as plain, gzip or bzip2 data behind one File interface. The path's
 * suffix selects the implementation, after which callers use only read, write and close. A failed
 * open shows in isOpen, not at the call that opened the file; read gives 0 at the end of the data
 * and -1 on failure. Writers should call close themselves, because it reports whether buffered
 * output got through and the destructors discard that answer.
 */
#include "Sdk/ModelFile.h"

#include <bzlib.h>
#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace ZORV {

namespace {

// True when `path` is at least `minLength` characters long and ends in
// `suffix`, letter case ignored.
bool hasSuffix(const char* path, const char* suffix, size_t minLength) {
    size_t n = std::strlen(path);
    size_t k = std::strlen(suffix);
    if (n < minLength || n < k) return false;
    for (size_t i = 0; i < k; ++i) {
        // Only the path's letter is lowered, so the suffix has to be passed in lower case.
        if (std::tolower(static_cast<unsigned char>(path[n - k + i])) != suffix[i]) return false;
    }
    return true;
}

FILE* asFile(void* p) { return static_cast<FILE*>(p); }

}  // namespace

std::unique_ptr<File> File::open(const char* path, bool forReading) {
    if (path == nullptr) return std::make_unique<PlainFile>(nullptr, forReading);
    // The minimum length demands a character before the suffix: "a.gz" is opened as gzip, a bare
    // ".gz" as a plain file.
    if (hasSuffix(path, ".gz", 4)) return std::make_unique<GzFile>(path, forReading);
    if (hasSuffix(path, ".bz2", 5)) return std::make_unique<BzFile>(path, forReading);
    return std::make_unique<PlainFile>(path, forReading);
}

// Takes over fd for writing. The path only selects the format, but it is measured with strlen and
// so must not be null.
std::unique_ptr<File> File::adopt(int fd, const char* path) {
    if (hasSuffix(path, ".gz", 4)) return std::make_unique<GzFile>(fd);
    if (hasSuffix(path, ".bz2", 5)) return std::make_unique<BzFile>(fd);
    return std::make_unique<PlainFile>(fd);
}

// ---------------------------------------------------------------- plain --

PlainFile::PlainFile(int fd) {
    file = fdopen(fd, "w");
    // A failed fdopen leaves the descriptor open, and without a stream close() would have nothing
    // to close it through.
    if (file == nullptr) ::close(fd);
}

PlainFile::PlainFile(const char* path, bool forReading) {
    if (path != nullptr) file = std::fopen(path, forReading ? "r" : "w");
}

PlainFile::~PlainFile() { close(); }

bool PlainFile::isOpen() const { return file != nullptr; }

int32_t PlainFile::read(void* buffer, int32_t length) {
    if (file == nullptr || length < 0) return -1;
    size_t n = std::fread(buffer, 1, static_cast<size_t>(length), asFile(file));
    // An error after some bytes still returns their count; the stream's error flag stays set, so a
    // following call that gets nothing returns -1.
    if (n == 0 && std::ferror(asFile(file))) return -1;
    return static_cast<int32_t>(n);
}

int32_t PlainFile::write(const void* buffer, int32_t length) {
    if (file == nullptr || length < 0) return -1;
    size_t n = std::fwrite(buffer, 1, static_cast<size_t>(length), asFile(file));
    if (n == 0 && std::ferror(asFile(file))) return -1;
    return static_cast<int32_t>(n);
}

bool PlainFile::close() {
    if (file == nullptr) return true;
    // A write that failed before counts as a failed close.
    bool ok = !std::ferror(asFile(file));
    // fclose stands left of the && so that it runs even when ok is already false; the other way
    // round the stream would leak.
    ok = std::fclose(asFile(file)) == 0 && ok;
    file = nullptr;
    return ok;
}

// ----------------------------------------------------------------- gzip --

// zlib's own buffers, larger than its default, so that it reads and
// inflates in big steps.
constexpr unsigned kGzBufferBytes = 1u << 17;

GzFile::GzFile(const char* path, bool forReading) {
    handle = gzopen(path, forReading ? "r" : "w");
    // zlib accepts a new buffer size only before the first read or write.
    if (handle != nullptr) gzbuffer(static_cast<gzFile>(handle), kGzBufferBytes);
}

GzFile::GzFile(int fd) {
    handle = gzdopen(fd, "w");
    if (handle == nullptr) ::close(fd);
    else gzbuffer(static_cast<gzFile>(handle), kGzBufferBytes);
}

GzFile::~GzFile() { close(); }

bool GzFile::isOpen() const { return handle != nullptr; }

int32_t GzFile::read(void* buffer, int32_t length) {
    if (handle == nullptr || length < 0) return -1;
    gzFile gz = static_cast<gzFile>(handle);
    int n = gzread(gz, buffer, static_cast<unsigned>(length));
    if (n != 0) return n;
    // gzread gives 0 at the end of the data but also for a stream that is cut off, so the error
    // code has to decide.
    int err = Z_OK;
    gzerror(gz, &err);
    return err == Z_OK || err == Z_STREAM_END ? 0 : -1;
}

int32_t GzFile::write(const void* buffer, int32_t length) {
    if (handle == nullptr || length < 0) return -1;
    gzFile gz = static_cast<gzFile>(handle);
    int n = gzwrite(gz, buffer, static_cast<unsigned>(length));
    if (n != 0) return n;
    // gzwrite answers 0 for a failure and also for a length of 0; the error code tells them apart.
    int err = Z_OK;
    gzerror(gz, &err);
    return err == Z_OK ? 0 : -1;
}

bool GzFile::close() {
    if (handle == nullptr) return true;
    bool ok = gzclose(static_cast<gzFile>(handle)) == Z_OK;
    handle = nullptr;
    return ok;
}

// ---------------------------------------------------------------- bzip2 --

BzFile::BzFile(const char* path, bool forReading) : forReading(forReading) {
    file = std::fopen(path, forReading ? "rb" : "wb");
    openStream();
}

BzFile::BzFile(int fd) : forReading(false) {
    file = fdopen(fd, "wb");
    if (file == nullptr) ::close(fd);
    openStream();
}

// Relies on the member forReading being set by the constructor beforehand. If bzlib cannot start,
// handle stays null while file remains open for close() to release.
void BzFile::openStream() {
    if (file == nullptr) return;
    int err = BZ_OK;
    BZFILE* bz = forReading ? BZ2_bzReadOpen(&err, asFile(file), 0, 0, nullptr, 0)
                            : BZ2_bzWriteOpen(&err, asFile(file), 9, 0, 30);
    if (err != BZ_OK && bz != nullptr) {
        int ignored;
        if (forReading) BZ2_bzReadClose(&ignored, bz);
        else BZ2_bzWriteClose(&ignored, bz, 1, nullptr, nullptr);
        bz = nullptr;
    }
    handle = bz;
}

BzFile::~BzFile() { close(); }

bool BzFile::isOpen() const { return handle != nullptr; }

int32_t BzFile::read(void* buffer, int32_t length) {
    if (handle == nullptr || !forReading || length < 0 || broken) return -1;
    if (atEnd || length == 0) return 0;
    int err = BZ_OK;
    int n = BZ2_bzRead(&err, static_cast<BZFILE*>(handle), buffer, length);
    if (err == BZ_STREAM_END) {
        // The last bytes can arrive together with the end of the stream, so n is still returned.
        // The flag makes the next call answer 0, since bzlib treats reading past the end as an
        // error.
        atEnd = true;
        return n;
    }
    if (err == BZ_OK) return n;
    broken = true;  // damaged or truncated stream, or a read error
    return -1;
}

int32_t BzFile::write(const void* buffer, int32_t length) {
    if (handle == nullptr || forReading || length < 0 || broken) return -1;
    if (length == 0) return 0;
    int err = BZ_OK;
    BZ2_bzWrite(&err, static_cast<BZFILE*>(handle), const_cast<void*>(buffer), length);
    if (err == BZ_OK) return length;
    // From here on writes are refused, and close() abandons the stream and reports failure.
    broken = true;
    return -1;
}

bool BzFile::close() {
    bool ok = true;
    if (handle != nullptr) {
        int err = BZ_OK;
        if (forReading) {
            BZ2_bzReadClose(&err, static_cast<BZFILE*>(handle));
        } else {
            // An intact stream is finished here, which writes its last block through file, so this
            // must come before fclose. The abandon argument 1 skips that for a broken one.
            BZ2_bzWriteClose(&err, static_cast<BZFILE*>(handle), broken ? 1 : 0, nullptr, nullptr);
            ok = err == BZ_OK && !broken;
        }
        handle = nullptr;
    }
    // Tested apart from handle, because file can be open without a stream when openStream failed.
    if (file != nullptr) {
        if (std::fclose(asFile(file)) != 0 && !forReading) ok = false;
        file = nullptr;
    }
    return ok;
}

}  // namespace ZORV
