// Mounted volumes: what stands for a drive.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string_view>

#include "platform/dir_scan.h"
#include "platform/filectrl.h"

using dirscan::DirHandle;
using dirscan::IsUnder;

namespace {
// Replaces each escape, `prefix` and then `digits` digits in `base`, by the byte it stands for:
// "\\ooo" in /proc/self/mountinfo, "\\xhh" in /dev/disk/by-label. Anything else stays as it is.
std::string Unescape(const std::string& s, std::string_view prefix, size_t digits, int base) {
  auto is_digit = [base](char c) {
    return base == 8 ? c >= '0' && c <= '7' : std::isxdigit(static_cast<unsigned char>(c));
  };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const size_t start = i + prefix.size();
    if (s.compare(i, prefix.size(), prefix) == 0 && start + digits <= s.size() &&
        std::all_of(s.begin() + start, s.begin() + start + digits, is_digit)) {
      out.push_back(static_cast<char>(std::stoi(s.substr(start, digits), nullptr, base)));
      i = start + digits - 1;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string UnescapeOctal(const std::string& s) {
  return Unescape(s, "\\", 3, 8);
}
std::string UnescapeHex(const std::string& s) {
  return Unescape(s, "\\x", 2, 16);
}

std::string RealPath(const std::string& path) {
  char* p = ::realpath(path.c_str(), nullptr);
  if (!p) return path;
  std::string out(p);
  std::free(p);
  return out;
}

// Device node -> label, for the devices that have one.
std::map<std::string, std::string> Labels() {
  std::map<std::string, std::string> labels;
  const std::string dir = "/dev/disk/by-label";
  DirHandle d(::opendir(dir.c_str()));
  if (!d) return labels;
  while (const dirent* e = ::readdir(d.get())) {
    if (e->d_name[0] != '.') labels[RealPath(dir + "/" + e->d_name)] = UnescapeHex(e->d_name);
  }
  return labels;
}

bool IsUserMountPoint(const std::string& mp) {
  return mp == "/" || mp == "/home" || IsUnder(mp, "/media") || IsUnder(mp, "/run/media") ||
         IsUnder(mp, "/mnt");
}

bool IsPseudoFileSystem(const std::string& type) {
  static const std::set<std::string> pseudo = {
      "autofs", "binfmt_misc", "bpf",        "cgroup",     "cgroup2",   "configfs", "debugfs",
      "devpts", "devtmpfs",    "efivarfs",   "fusectl",    "hugetlbfs", "mqueue",   "nsfs",
      "proc",   "pstore",      "rpc_pipefs", "securityfs", "selinuxfs", "sysfs",    "tracefs"};
  return pseudo.count(type) > 0;
}

}  // namespace

std::string Volumes::DriveOf(const std::string& path) const {
  std::string best = "/";
  for (const Volume& v : List()) {
    if (v.root.size() > best.size() && IsUnder(path, v.root)) best = v.root;
  }
  return best;
}

std::vector<Volume> MountedVolumes::List() const {
  std::map<std::string, std::string> sources;  // mount point -> device; a later mount hides an earlier one
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::istringstream fields(line);
    std::string id, parent, dev, root, mount_point, field;
    fields >> id >> parent >> dev >> root >> mount_point;
    while (fields >> field && field != "-") {
    }
    std::string type, source;
    fields >> type >> source;
    mount_point = UnescapeOctal(mount_point);
    if (IsUserMountPoint(mount_point) && (mount_point == "/" || !IsPseudoFileSystem(type))) {
      sources[mount_point] = UnescapeOctal(source);
    }
  }
  sources.try_emplace("/", "");
  const std::map<std::string, std::string> labels = Labels();
  std::vector<Volume> volumes;
  for (const auto& [mount_point, source] : sources) {
    auto label = source.starts_with("/dev/") ? labels.find(RealPath(source)) : labels.end();
    volumes.push_back({mount_point, label != labels.end() ? label->second : std::string()});
  }
  return volumes;
}
