// Writing a model file without ever damaging the file that was there.
#pragma once

#include <cstdint>
#include <functional>

namespace ZORV {

class File;

// Runs `write` on a channel for `path` (kind by its suffix) and returns its
// code, or 33 IO_ERROR when the file cannot be made, closed or put in place.
//
// A regular file (or a new one) is written as a fresh file beside it in
// the same directory (created exclusively under an unpredictable name,
// never following a link), synced, and renamed over the target only when
// `write` returned 0 and everything was closed; on any failure the fresh
// file is removed and the target is as it was.  The fresh file takes the
// old file's permission bits.  A link is followed to the file it names.
// Anything else that exists at `path` (a device, a pipe) is written in
// place, as it cannot be replaced.
int32_t writeReplacing(const char* path, const std::function<int32_t(File&)>& write);

}  // namespace ZORV
