/*
 * Writes a file through a caller's function so that the target name switches to the new content in
 * one rename, after that content is synced. The target is resolved first; what exists but is not a
 * regular file is written directly, the rest goes through a temporary sibling. One result code
 * runs through the steps, and the first failure skips the later ones and removes the sibling.
 */
#include "Sdk/ModelFileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "Sdk/ApiTypes.h"
#include "Sdk/ModelFile.h"

namespace ZORV {

namespace {

// Writes in place: for what exists and is not a regular file.
int32_t writeInPlace(const char* path, const std::function<int32_t(File&)>& write) {
    std::unique_ptr<File> file = File::open(path, false);
    if (!file->isOpen()) return IO_ERROR;
    const int32_t code = write(*file);
    const bool closed = file->close();
    // An error from the callback wins over a failed close.
    return code == OKAY && !closed ? IO_ERROR : code;
}

std::string directoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // "m.gz" gives ".", "/m.gz" gives "/" and "a/m.gz" gives "a".
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new file in `dir`, opened exclusively under a random name; -1 when
// none can be made.
int createFresh(const std::string& dir, const std::string& base, std::string& name) {
    std::random_device entropy;
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string suffix;
        for (int i = 0; i < 12; ++i) suffix += kDigits[entropy() % 36];
        name = dir + "/." + base + ".tmp-" + suffix;
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) return fd;
        // Only a name already taken is worth another try; other errors would repeat.
        if (errno != EEXIST) return -1;
    }
    return -1;
}

}  // namespace

int32_t writeReplacing(const char* path, const std::function<int32_t(File&)>& write) {
    if (path == nullptr || *path == '\0') return IO_ERROR;
    std::string target = path;
    struct stat link {};
    // lstat looks at the link itself; renaming over the link would replace it instead of the file
    // it names.
    if (::lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* real = ::realpath(path, nullptr)) {
            target = real;
            std::free(real);
        }
    }
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) return writeInPlace(target.c_str(), write);

    std::string fresh;
    const int fd = createFresh(directoryOf(target), baseOf(target), fresh);
    if (fd < 0) return IO_ERROR;
    // The mode given to open is cut by the umask, so the old bits are set explicitly.
    if (exists) (void)::fchmod(fd, old.st_mode & 07777);
    // Kept to sync the data once the channel has closed its descriptor.
    const int syncFd = ::dup(fd);
    int32_t code = OKAY;
    {
        // The target's name picks the compression, as the temporary name ends in a random suffix.
        std::unique_ptr<File> file = File::adopt(fd, target.c_str());
        if (!file->isOpen()) {
            code = IO_ERROR;
        } else {
            code = write(*file);
            const bool closed = file->close();
            if (code == OKAY && !closed) code = IO_ERROR;
        }
    }
    // Synced before the rename, so the target name does not come to stand for data not yet written
    // out.
    if (code == OKAY && (syncFd < 0 || ::fsync(syncFd) != 0)) code = IO_ERROR;
    if (syncFd >= 0) ::close(syncFd);
    if (code == OKAY && std::rename(fresh.c_str(), target.c_str()) != 0) code = IO_ERROR;
    if (code != OKAY) ::unlink(fresh.c_str());
    return code;
}

}  // namespace ZORV
