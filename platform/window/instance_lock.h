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

// Takes the lock ahead of the window: the library does so before it opens its log, so that a
// copy that is not the only one never touches the running copy's Log.txt. 0, or -1 (logged)
// as above. The next AcquireInstanceLock of the same name takes the claimed descriptor over
// instead of locking anew (a second flock of the file from this process would be refused).
int ClaimInstanceLock(const char* className);
// Releases a claim nobody took over; nothing when there is none.
void DropInstanceClaim();

}  // namespace window
