/*
 * Keeps one window per program folder through an exclusive flock on window.lock. Acquire opens the
 * file through OpenOwn and keeps its descriptor in Fd until Release or the destructor closes it.
 * SetAddress overwrites the file with the holder's socket address, and HolderAddress lets another
 * process read that address without taking the lock. SetAddress does nothing until Acquire has
 * succeeded.
 */
#include "core/storage/instancelock.h"

#include "core/storage/paths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string LockPath(const std::string& folder) {
    return folder + "/" + WindowLockName;
}

// Opens the lock file without following a link, and only when it is a regular
// file of ours: somebody else's file there must not steer what we lock or read.
int OpenOwn(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

} // namespace

TInstanceLock::~TInstanceLock() {
    Release();
}

TInstanceLock::TResult TInstanceLock::Acquire(const std::string& folder) {
    // A second Acquire on the same object first drops the lock it held, so the earlier descriptor
    // is not leaked.
    Release();
    const int fd = OpenOwn(LockPath(folder), O_RDWR | O_CREAT);
    if (fd < 0)
        return TResult::Unusable;
    for (;;) {
        // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK, reported as Busy,
        // instead of waiting. EINTR retries.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            break;
        if (errno == EINTR)
            continue;
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? TResult::Busy : TResult::Unusable;
    }
    ::fchmod(fd, 0600);
    Fd = fd;
    return TResult::Acquired;
}

void TInstanceLock::SetAddress(const std::string& address) {
    if (Fd < 0)
        return;
    // Truncating first drops a longer address written earlier, so the file holds exactly the new
    // one.
    if (::ftruncate(Fd, 0) != 0)
        return;
    std::size_t written = 0;
    while (written < address.size()) {
        // pwrite at offset written does not depend on the descriptor's file position.
        const ssize_t n = ::pwrite(Fd, address.data() + written, address.size() - written, static_cast<off_t>(written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        written += static_cast<std::size_t>(n);
    }
}

void TInstanceLock::Release() {
    if (Fd >= 0) {
        ::close(Fd); // ends the flock
        Fd = -1;
    }
}

std::string TInstanceLock::HolderAddress(const std::string& folder) {
    const int fd = OpenOwn(LockPath(folder), O_RDONLY);
    if (fd < 0)
        return std::string();
    std::string address;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        address.append(buffer, static_cast<std::size_t>(n));
        if (address.size() > 4096)
            break; // no socket path is this long: not ours
    }
    ::close(fd);
    // Content over 4096 bytes, or content holding a zero byte, reads as no holder.
    if (address.size() > 4096 || address.find('\0') != std::string::npos)
        return std::string();
    return address;
}
