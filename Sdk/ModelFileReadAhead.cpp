/*
 * Runs the source's reads on one worker thread that fills a ring of blocks while the caller drains
 * them in the same order. The mutex guards the ring's counters and flags, but block bytes are
 * filled and copied outside it, so a slow source read does not hold up a reader that still has
 * blocks. The source must outlive the worker, which is joined on close or destruction.
 */
#include "Sdk/ModelFileReadAhead.h"

#include <algorithm>
#include <cstring>

namespace ZORV {

ReadAheadFile::ReadAheadFile(File& source, int32_t blockSize, int blocks)
    : source(source), opened(source.isOpen()), blockSize(std::max(blockSize, 1)), ring(static_cast<size_t>(std::max(blocks, 2))) {
    for (Block& b : ring) b.data.reset(new char[static_cast<size_t>(this->blockSize)]);
    // Started last, since work() uses the ring and its buffers at once.
    worker = std::thread([this] { work(); });
}

ReadAheadFile::~ReadAheadFile() { stopWorker(); }

void ReadAheadFile::stopWorker() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex, so the worker cannot miss it between testing its wait condition and
        // going to sleep.
        stopping = true;
    }
    freed.notify_all();
    if (worker.joinable()) worker.join();
}

bool ReadAheadFile::close() {
    stopWorker();
    return true;
}

void ReadAheadFile::work() {
    for (;;) {
        size_t slot = 0;
        {
            std::unique_lock<std::mutex> lock(mutex);
            freed.wait(lock, [this] { return stopping || count < ring.size(); });
            if (stopping) return;
            // With 4 blocks, head 3 and count 2, the slot is (3 + 2) % 4 = 1.
            slot = (head + count) % ring.size();
        }
        // The slot is not counted yet, so the reader leaves it alone.  It is
        // filled whole unless the source ends or fails first.
        char* data = ring[slot].data.get();
        int32_t got = 0, n = 1;
        while (got < blockSize) {
            n = source.read(data + got, blockSize - got);
            if (n <= 0) break;
            got += std::min(n, blockSize - got);
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (got > 0) {
                ring[slot].size = got;
                ++count;
            }
            if (n <= 0) {
                finished = true;
                lastResult = n < 0 ? -1 : 0;
            }
        }
        filled.notify_one();
        if (n <= 0) return;
    }
}

int32_t ReadAheadFile::read(void* buffer, int32_t length) {
    if (length <= 0) return length < 0 ? -1 : 0;
    Block* block = nullptr;
    int32_t from = 0;
    {
        std::unique_lock<std::mutex> lock(mutex);
        filled.wait(lock, [this] { return count > 0 || finished || stopping; });
        // Filled blocks go out first; the end or an error shows only once the ring is empty.
        if (count == 0) return stopping && !finished ? -1 : lastResult;
        block = &ring[head];
        from = offset;
    }
    // A counted block belongs to the reader until it is given back.
    const int32_t n = std::min(length, block->size - from);
    std::memcpy(buffer, block->data.get() + from, static_cast<size_t>(n));
    bool giveBack = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        offset += n;
        if (offset == block->size) {
            offset = 0;
            head = (head + 1) % ring.size();
            --count;
            giveBack = true;
        }
    }
    if (giveBack) freed.notify_one();
    return n;
}

}  // namespace ZORV
