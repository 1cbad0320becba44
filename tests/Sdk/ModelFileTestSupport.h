// Scratch files and in-memory streams shared by the model file tests.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "Sdk/ModelFileStream.h"

namespace modelfile_test {

// A scratch directory removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zorv-modelfile-XXXXXX").string();
        if (char* d = mkdtemp(tmpl.data())) dir = d;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path(const std::string& name) const { return dir + "/" + name; }

private:
    std::string dir;
};

inline std::string readRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeRaw(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Input over a text held in memory, handed out in blocks of blockSize bytes.
class TextIStream : public ZORV::IStream {
public:
    explicit TextIStream(std::string t, int32_t blockSize = 4096) : IStream(blockSize), text(std::move(t)) {}

protected:
    int32_t fill(char* into, int32_t capacity) override {
        const size_t n = std::min(text.size() - at, static_cast<size_t>(capacity));
        text.copy(into, n, at);
        at += n;
        return static_cast<int32_t>(n);
    }

private:
    std::string text;
    size_t at = 0;
};

// Output into a string (call flush() before reading `text`; writeModelFile
// flushes).
class TextOStream : public ZORV::OStream {
public:
    int32_t write(const char* bytes, int32_t length) override {
        text.append(bytes, static_cast<size_t>(length));
        return length;
    }
    std::string text;
};

}  // namespace modelfile_test
