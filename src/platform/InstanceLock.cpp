/*
 * Opens or creates the lock file and takes a non-blocking flock on it. The open descriptor itself
 * carries the lock, so it stays in fd_ until the destructor.
 */
#include "platform/InstanceLock.h"

#include "platform/Files.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

InstanceLock::InstanceLock(const std::string& folder, const std::string& name)
    : path_(files::AddBackslash(folder) + name) {
    files::EnsureFolder(folder);
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // an advisory lock dies with its holder, so a crashed run leaves no stale lock
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Read before close, which may overwrite errno; any other flock failure leaves both states
        // false.
        heldElsewhere_ = errno == EWOULDBLOCK;
        ::close(fd);
        return;
    }
    fd_ = fd;
}

InstanceLock::~InstanceLock() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
}

std::string InstanceLock::RuntimeFolder(const std::string& fallback) {
    if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && r[0] == '/') return r;
    return fallback;
}
