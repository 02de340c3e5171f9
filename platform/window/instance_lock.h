// instance_lock.h: one copy of the program per user, the Linux form of a registered window class.
//
// The lock is an flock on "<runtime dir>/<class name>.lock". The kernel drops it when the last
// descriptor closes, so it vanishes with the process however that ends, kill -9 included.
#pragma once

#include <string>

namespace window {

std::string InstanceLockPath(const char* className);
// The locked descriptor, or -1 (logged) when another process holds the lock or the file
// cannot be opened.
int AcquireInstanceLock(const char* className);
void ReleaseInstanceLock(int fd);

}  // namespace window
