// Exports that write and read model files.
#include <exception>

#include "Sdk/ApiModel.h"
#include "Sdk/ModelFile.h"
#include "Sdk/ModelFileStream.h"
#include "Sdk/ModelIO.h"
#include "Sdk/zorv.h"

namespace {

// Input is pulled through a buffer of this many bytes.
constexpr int32_t kReadBufferSize = 256;

}  // namespace

extern "C" ZORV_API int32_t zorv_model_read(ApiModel* model, const char* path) {
    try {
        if (model == nullptr || !model->store) return INTERNAL_ERROR;
        std::unique_ptr<ZORV::File> file = ZORV::File::open(path, true);
        if (!file->isOpen()) return IO_ERROR;
        ZORV::IFileStream in(*file, kReadBufferSize);
        // Clears the cached solution once the model is found empty.
        return readModelFile(model, in);
    } catch (...) {
        return INTERNAL_ERROR;
    }
}

extern "C" ZORV_API int32_t zorv_model_write(ApiModel* model, const char* path) {
    try {
        if (model == nullptr || !model->store) return INTERNAL_ERROR;
        std::unique_ptr<ZORV::File> file = ZORV::File::open(path, false);
        if (!file->isOpen()) return IO_ERROR;
        ZORV::OFileStream out(*file);
        int32_t code = writeModelFile(model, out);
        // What the stdio or compression layer still holds is written on
        // close; a failure there is a failed write too.
        bool closed = file->close();
        return code == OKAY && !closed ? IO_ERROR : code;
    } catch (...) {
        return INTERNAL_ERROR;
    }
}
