#include "app/instance_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/unique_fd.h"

namespace {

constexpr const char* kLockName = "NVks2";

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The fallback directory is ours to make; its parent (~/.cache) too when missing. An existing one is
// judged by what it is, below, never by who we hope made it.
void MakePrivateDir(const std::string& dir) {
  const auto slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0) ::mkdir(dir.substr(0, slash).c_str(), 0700);
  ::mkdir(dir.c_str(), 0700);
}

// A directory this user owns and no one else may write to, opened; else -1 and why not.
int OpenPrivateDir(const std::string& dir, std::string& why) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
    why = dir + ": " + std::strerror(errno);
    return -1;
  }
  if (st.st_uid != ::geteuid()) {
    why = dir + ": owned by uid " + std::to_string(st.st_uid);
    return -1;
  }
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    why = dir + ": writable by others";
    return -1;
  }
  return fd.Release();
}

}  // namespace

std::vector<LockDir> InstanceLockDirs() {
  std::vector<LockDir> dirs;
  if (const std::string runtime = Env("XDG_RUNTIME_DIR"); !runtime.empty()) dirs.push_back({runtime, false});
  std::string cache = Env("XDG_CACHE_HOME");
  if (cache.empty() && !Env("HOME").empty()) cache = Env("HOME") + "/.cache";
  if (!cache.empty()) dirs.push_back({cache + "/kestrune2", true});
  return dirs;
}

InstanceLock AcquireInstanceLock(const std::vector<LockDir>& dirs) {
  std::string why;
  for (const auto& [dir_path, make] : dirs) {
    if (make) MakePrivateDir(dir_path);
    std::string reason;
    UniqueFd dir(OpenPrivateDir(dir_path, reason));
    if (dir.get() < 0) {
      why += (why.empty() ? "" : "; ") + reason;
      continue;
    }
    // O_NONBLOCK: a FIFO planted under the name must not hang the start.
    UniqueFd fd(::openat(dir.get(), kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    struct stat st {};
    const std::string path = dir_path + "/" + kLockName;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
      why += (why.empty() ? "" : "; ") + path + ": " + std::strerror(errno);
      continue;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
      why += (why.empty() ? "" : "; ") + path + ": not this user's own file";
      continue;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
      fd.Release();  // stays open for the life of the process
      return InstanceLock::kAcquired;
    }
    if (errno == EWOULDBLOCK) return InstanceLock::kHeld;
    why += (why.empty() ? "" : "; ") + path + ": " + std::strerror(errno);
  }
  std::fprintf(stderr, "ks2: starting without the single-instance lock (%s)\n",
               why.empty() ? "no directory for it" : why.c_str());
  return InstanceLock::kUnavailable;
}
