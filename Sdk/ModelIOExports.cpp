// Exports that write and read model files.
#include <exception>
#include <system_error>

#include "Sdk/ApiModel.h"
#include "Sdk/ModelFile.h"
#include "Sdk/ModelFileReadAhead.h"
#include "Sdk/ModelFileReplace.h"
#include "Sdk/ModelFileStream.h"
#include "Sdk/ModelIO.h"
#include "Sdk/zorv.h"

namespace {

// Input is pulled in blocks of this many bytes and split into lines in place.
constexpr int32_t kReadBlockSize = 1 << 18;
// Blocks a compressed file is decompressed ahead of the parser.
constexpr int kReadAheadBlocks = 4;

}  // namespace

extern "C" ZORV_API int32_t zorv_model_read(ApiModel* model, const char* path) {
    try {
        if (model == nullptr || !model->store) return INTERNAL_ERROR;
        std::unique_ptr<ZORV::File> file = ZORV::File::open(path, true);
        if (!file->isOpen()) return IO_ERROR;
        // A compressed file is decompressed ahead on a second thread while
        // the text is parsed; without a thread it is read directly.
        std::unique_ptr<ZORV::ReadAheadFile> ahead;
        if (dynamic_cast<ZORV::PlainFile*>(file.get()) == nullptr) {
            try {
                ahead = std::make_unique<ZORV::ReadAheadFile>(*file, kReadBlockSize, kReadAheadBlocks);
            } catch (const std::system_error&) {
                ahead.reset();
            }
        }
        ZORV::IFileStream in(ahead ? static_cast<ZORV::File&>(*ahead) : *file, kReadBlockSize);
        // Clears the cached solution once the model is found empty.
        return readModelFile(model, in);
    } catch (...) {
        return INTERNAL_ERROR;
    }
}

extern "C" ZORV_API int32_t zorv_model_write(ApiModel* model, const char* path) {
    try {
        if (model == nullptr || !model->store) return INTERNAL_ERROR;
        if (path == nullptr) return IO_ERROR;
        // A model the format cannot carry is refused before any file is
        // touched.
        if (int32_t code = checkModelWritable(model); code != OKAY) return code;
        return ZORV::writeReplacing(path, [model](ZORV::File& file) {
            ZORV::OFileStream out(file);
            return writeModelFile(model, out);
        });
    } catch (...) {
        return INTERNAL_ERROR;
    }
}
