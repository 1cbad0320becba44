// Fuzzes the model file reader through zorv_model_read, on plain, gzip and
// bzip2 files.
//
// The input is the file: bytes starting with the gzip magic are read as a
// .gz file and bytes starting with "BZh" as a .bz2 file (so the decompressors
// meet damaged streams), anything else as plain text.  A first byte of 0x01
// or 0x02 instead asks the harness to compress the rest itself (gzip or
// bzip2), so the reader sees well-formed compressed text.
//
// Every read must end in a code without crash or leak.  A model that reads
// must write and read back, and its text must be stable from the first
// write on.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Sdk/ApiModel.h"
#include "Sdk/ModelFile.h"
#include "Sdk/zorv.h"

namespace {

std::string tempPath(const char* suffix) {
    static const std::string base = [] {
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(dir) + "/zorv-fuzz-" + std::to_string(getpid());
    }();
    return base + suffix;
}

bool putFile(const std::string& path, const uint8_t* data, size_t size, bool viaChannel) {
    if (viaChannel) {
        auto f = ZORV::File::open(path.c_str(), false);
        if (!f->isOpen()) return false;
        if (size > 0 && f->write(data, static_cast<int32_t>(size)) != static_cast<int32_t>(size)) return false;
        return f->close();
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

std::string readAll(const std::string& path) {
    std::string s;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

// Writes `model` to `path` and reads it back into a new model; aborts when
// either fails.
ApiModel* writeAndReadBack(ApiModel* model, const std::string& path) {
    int32_t w = zorv_model_write(model, path.c_str());
    if (w != 0) {
        std::fprintf(stderr, "a model that was read does not write: code %d\n", w);
        std::abort();
    }
    ApiModel* back = nullptr;
    zorv_create(&back, nullptr, nullptr, nullptr);
    int32_t r = zorv_model_read(back, path.c_str());
    if (r != 0) {
        std::fprintf(stderr, "a written model does not read back: code %d\n%s\n", r, readAll(path).c_str());
        std::abort();
    }
    return back;
}

// Every file the writer produces reads back, and the text is stable.  The
// first write may differ from the input (it leaves out what nothing reaches
// and writes each value in its shortest form), but values read back exactly,
// so from the first write on the text must not change.
void checkRoundTrip(ApiModel* model) {
    const std::string a = tempPath("-a.txt"), b = tempPath("-b.txt"), c = tempPath("-c.txt");
    ApiModel* once = writeAndReadBack(model, a);
    ApiModel* twice = writeAndReadBack(once, b);
    ApiModel* thrice = writeAndReadBack(twice, c);
    for (const std::string* later : {&b, &c}) {
        if (readAll(a) != readAll(*later)) {
            std::fprintf(stderr, "a written model reads back different:\n%s\n----\n%s\n", readAll(a).c_str(),
                         readAll(*later).c_str());
            std::abort();
        }
    }
    zorv_destroy(thrice);
    zorv_destroy(twice);
    zorv_destroy(once);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::string path;
    bool viaChannel = false;
    if (size >= 2 && data[0] == 0x1f && data[1] == 0x8b) {
        path = tempPath(".gz");
    } else if (size >= 3 && std::memcmp(data, "BZh", 3) == 0) {
        path = tempPath(".bz2");
    } else if (size >= 1 && (data[0] == 0x01 || data[0] == 0x02)) {
        path = tempPath(data[0] == 0x01 ? ".gz" : ".bz2");
        viaChannel = true;
        ++data;
        --size;
    } else {
        path = tempPath(".txt");
    }
    if (!putFile(path, data, size, viaChannel)) return 0;

    ApiModel* model = nullptr;
    zorv_create(&model, nullptr, nullptr, nullptr);
    int32_t code = zorv_model_read(model, path.c_str());
    if (code < 0 || code > 36) {
        std::fprintf(stderr, "code outside the table: %d\n", code);
        std::abort();
    }
    if (code == 0) checkRoundTrip(model);
    zorv_destroy(model);
    return 0;
}
