#include "engine/media_file.h"

#include <fcntl.h>
#include <glib.h>

#include <cerrno>
#include <filesystem>

#include "engine/gst_handles.h"

namespace {

constexpr const char* kNotAFileText = "通常のファイルではないため再生できません";
constexpr const char* kCannotOpenText = "ファイルを開けません: ";

EMCIDeviceError CannotOpen(const char* why) {
  return EMCIDeviceError(kCannotOpenText + std::string(why ? why : ""));
}

// Anything but a regular file can block the reader (a FIFO waits for a writer in open()) or never
// end (a device), and the engine's source opens it on the GUI thread.
int OpenRegular(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw CannotOpen(g_strerror(errno));
  if (!S_ISREG(st.st_mode)) throw EMCIDeviceError(kNotAFileText);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throw CannotOpen(g_strerror(errno));
  return fd;
}

}  // namespace

MediaFile::MediaFile(const std::string& path) : fd_(OpenRegular(path)) {
  // The name may have changed between the look and the open.
  if (::fstat(fd_.get(), &st_) != 0) throw CannotOpen(g_strerror(errno));
  if (!S_ISREG(st_.st_mode)) throw EMCIDeviceError(kNotAFileText);
  std::error_code ec;
  const std::string absolute = std::filesystem::absolute(path, ec).string();
  path_ = ec ? path : absolute;
  GError* raw = nullptr;
  GCharPtr uri(g_filename_to_uri(path_.c_str(), nullptr, &raw));
  GErrorPtr error(raw);
  if (!uri) throw CannotOpen(error ? error->message : nullptr);
  uri_ = uri.get();
}

bool MediaFile::Changed() const {
  struct stat now {};
  if (::fstat(fd_.get(), &now) != 0) return true;
  return now.st_size != st_.st_size || now.st_mtim.tv_sec != st_.st_mtim.tv_sec ||
         now.st_mtim.tv_nsec != st_.st_mtim.tv_nsec;
}

void MediaFile::Accept() {
  ::fstat(fd_.get(), &st_);
}

std::string MediaFile::RestartUri() const {
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0 && st.st_dev == st_.st_dev && st.st_ino == st_.st_ino) return uri_;
  return "file:///proc/self/fd/" + std::to_string(fd_.get());
}
