#include "window/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/log.h"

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

int AcquireInstanceLock(const char* className) {
    const std::string path = InstanceLockPath(className);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return core::Fail(core::LogArea::Window, "[%s] cannot open the instance lock: %s",
                          path.c_str(), std::strerror(errno));
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        close(fd);
        if (err == EWOULDBLOCK)
            return core::Fail(core::LogArea::Window, "[%s] another copy is already running",
                              className);
        return core::Fail(core::LogArea::Window, "[%s] cannot take the instance lock: %s",
                          path.c_str(), std::strerror(err));
    }
    return fd;
}

void ReleaseInstanceLock(int fd) {
    if (fd >= 0) close(fd);  // closing the only descriptor drops the flock
}

}  // namespace window
