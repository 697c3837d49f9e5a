// A medium's file as it was opened: its descriptor keeps the data readable after the name is gone.
#pragma once

#include <glib.h>
#include <sys/stat.h>

#include <string>

#include "platform/media_device.h"
#include "platform/unique_fd.h"

class MediaFile {
 public:
  // Opens a regular file for reading. Throws EMCIDeviceError with the text the user sees.
  explicit MediaFile(const std::string& path);

  const std::string& Uri() const { return uri_; }
  // Its size when it was opened or last accepted, in bytes.
  gint64 Size() const { return st_.st_size; }
  // Whether the data under the descriptor is no longer what was opened or last accepted (cut, rewritten).
  bool Changed() const;
  // Takes the data as it is now for the file's own, once the engine has started over on it.
  void Accept();
  // The file's name while it still names the open file; else the open file itself, through the
  // descriptor.
  std::string RestartUri() const;

 private:
  UniqueFd fd_;
  struct stat st_ {};
  std::string path_;
  std::string uri_;
};
