// Only one copy runs per user: an exclusive lock on a well-known file, held until the process ends.
#pragma once

#include <string>
#include <vector>

enum class InstanceLock {
  kAcquired,     // this copy holds the lock
  kHeld,         // a running copy holds it: refuse to start
  kUnavailable,  // no trustworthy place for it: start without it rather than lock the user out
};

// A directory the lock file may live in; `make`: ours to create when missing.
struct LockDir {
  std::string path;
  bool make = false;
  bool operator==(const LockDir&) const = default;
};

// Where the lock file may live, in order of preference: $XDG_RUNTIME_DIR, then
// ${XDG_CACHE_HOME:-$HOME/.cache}/kestrune2 (created when missing).
std::vector<LockDir> InstanceLockDirs();

// Takes the lock file NVks2 in the first of `dirs` that is this user's own and writable by no one
// else, skipping a lock file that is not this user's own regular file: anyone else's file there
// must not decide whether this user's copy starts. The descriptor is deliberately never closed:
// the kernel releases the lock however the process ends. kUnavailable is also told on stderr.
InstanceLock AcquireInstanceLock(const std::vector<LockDir>& dirs);
