// Only one copy runs per user: an exclusive lock on a well-known file, held until the process ends.
#pragma once

#include <string>

// The lock file: $XDG_RUNTIME_DIR/NVks2, else /tmp/NVks2-<uid>.
std::string InstanceLockPath();

// Takes the lock; false when another process holds it (or it cannot be taken at all).
// The descriptor is deliberately never closed: the kernel releases the lock however the process ends.
bool AcquireInstanceLock(const std::string& path);
