// Reading a compressed model file ahead: a second thread decompresses the
// next blocks while the reader parses the current one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Sdk/ModelFile.h"

namespace ZORV {

// Input from `source` (borrowed; only the worker thread calls it), through
// a ring of `blocks` buffers of blockSize bytes that the worker fills in
// order.  The data, the end and an error arrive as the source gave them.
// Reading only; destruction stops the worker (after the block it is on).
class ReadAheadFile final : public File {
public:
    // Throws std::system_error when no thread can be started.
    ReadAheadFile(File& source, int32_t blockSize, int blocks);
    ~ReadAheadFile() override;
    bool isOpen() const override { return opened; }
    int32_t read(void* buffer, int32_t length) override;
    int32_t write(const void*, int32_t) override { return -1; }
    bool close() override;

private:
    struct Block {
        std::unique_ptr<char[]> data;
        int32_t size = 0;
    };
    void work();
    void stopWorker();

    File& source;
    const bool opened;
    const int32_t blockSize;
    std::vector<Block> ring;
    size_t head = 0;      // oldest filled block
    size_t count = 0;     // filled blocks
    int32_t offset = 0;   // bytes of the head block already handed out
    bool finished = false;
    int32_t lastResult = 0;  // 0 at the end, -1 after an error
    bool stopping = false;
    std::mutex mutex;
    std::condition_variable filled, freed;
    std::thread worker;
};

}  // namespace ZORV
