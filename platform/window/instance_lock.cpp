#include "window/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "window/window_refusal.h"

namespace window {

std::string InstanceLockPath(const char* className) {
    // The runtime directory is already per user; the shared /tmp fallback gets the uid in the
    // name so that two users never block each other.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (runtime && *runtime && stat(runtime, &info) == 0 && S_ISDIR(info.st_mode))
        return std::string(runtime) + "/" + className + ".lock";
    return "/tmp/" + std::string(className) + "-" + std::to_string(getuid()) + ".lock";
}

namespace {
// A lock taken ahead of the window by ClaimInstanceLock, waiting for the window to take it over.
struct Claim {
    std::string path;
    int fd = -1;
};
Claim gClaim;

int TakeLock(const std::string& path, const char* className) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return core::Fail(core::LogArea::Window, WindowRefusal::LockUnopenable, "[%s] {}: %s",
                          path.c_str(), std::strerror(errno));
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        close(fd);
        if (err == EWOULDBLOCK)
            return core::Fail(core::LogArea::Window, WindowRefusal::AnotherCopyRunning, "[%s] {}",
                              className);
        return core::Fail(core::LogArea::Window, WindowRefusal::LockRefused, "[%s] {}: %s",
                          path.c_str(), std::strerror(err));
    }
    return fd;
}
}  // namespace

int AcquireInstanceLock(const char* className) {
    const std::string path = InstanceLockPath(className);
    if (gClaim.fd >= 0 && gClaim.path == path) {
        const int fd = gClaim.fd;
        gClaim = Claim{};
        return fd;
    }
    return TakeLock(path, className);
}

int ClaimInstanceLock(const char* className) {
    DropInstanceClaim();
    const std::string path = InstanceLockPath(className);
    const int fd = TakeLock(path, className);
    if (fd < 0) return -1;
    gClaim = Claim{path, fd};
    return 0;
}

void DropInstanceClaim() {
    if (gClaim.fd >= 0) close(gClaim.fd);
    gClaim = Claim{};
}

void ReleaseInstanceLock(int fd) {
    if (fd >= 0) close(fd);  // closing the only descriptor drops the flock
}

}  // namespace window
