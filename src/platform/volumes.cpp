// Mounted volumes: what stands for a drive.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string_view>

#include "platform/dir_scan.h"
#include "platform/filectrl.h"
#include "platform/unique_fd.h"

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

constexpr const char* kLabelsDir = "/dev/disk/by-label";

// Device node -> label, for the devices that have one.
std::map<std::string, std::string> Labels() {
  std::map<std::string, std::string> labels;
  const std::string dir = kLabelsDir;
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

// The whole mount table, read from the start of the open file (or opened anew when it is not open).
std::string MountTable(int fd) {
  UniqueFd own(fd < 0 ? ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC) : -1);
  if (fd < 0) fd = own.get();
  std::string text;
  if (fd < 0 || ::lseek(fd, 0, SEEK_SET) != 0) return text;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

// The next field of a mountinfo line, separated by spaces (which the file writes escaped in names).
std::string_view NextField(std::string_view& line) {
  const size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return line = {};
  const size_t end = line.find(' ', start);
  const std::string_view field = line.substr(start, end - start);
  line = end == std::string_view::npos ? std::string_view() : line.substr(end);
  return field;
}

std::vector<Volume> ReadVolumes(int fd) {
  std::map<std::string, std::string> sources;  // mount point -> device; a later mount hides an earlier one
  const std::string table = MountTable(fd);
  std::string_view rest = table;
  while (!rest.empty()) {
    const size_t eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    // id parent major:minor root mount-point options [optional...] - type source super-options
    for (int i = 0; i < 4; ++i) NextField(line);
    const std::string mount_point = UnescapeOctal(std::string(NextField(line)));
    for (std::string_view f = NextField(line); !f.empty() && f != "-"; f = NextField(line)) {
    }
    const std::string type(NextField(line));
    const std::string source(NextField(line));
    if (!mount_point.empty() && IsUserMountPoint(mount_point) &&
        (mount_point == "/" || !IsPseudoFileSystem(type))) {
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

}  // namespace

std::string Volumes::DriveOf(const std::string& path) const {
  std::string best = "/";
  for (const Volume& v : List()) {
    if (v.root.size() > best.size() && IsUnder(path, v.root)) best = v.root;
  }
  return best;
}

// The open mount table tells, by poll, whether mounts changed since it was last looked at; the
// labels' folder, by its modification time, whether a label came or went.
struct MountedVolumes::Cache {
  std::mutex lock;  // a directory scan may ask from its own thread
  UniqueFd mountinfo{::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)};
  bool read = false;
  timespec labels_time{};
  std::vector<Volume> volumes;
};

MountedVolumes::MountedVolumes() : cache_(std::make_unique<Cache>()) {}
MountedVolumes::~MountedVolumes() = default;

std::vector<Volume> MountedVolumes::List() const {
  Cache& c = *cache_;
  const std::lock_guard<std::mutex> hold(c.lock);
  bool stale = !c.read || c.mountinfo.get() < 0;
  if (c.mountinfo.get() >= 0) {
    pollfd p{c.mountinfo.get(), POLLPRI, 0};
    if (::poll(&p, 1, 0) != 0) stale = true;  // a change, or a failure to ask: read it anew
  }
  struct stat st {};
  const timespec labels_time = ::stat(kLabelsDir, &st) == 0 ? st.st_mtim : timespec{};
  if (labels_time.tv_sec != c.labels_time.tv_sec || labels_time.tv_nsec != c.labels_time.tv_nsec)
    stale = true;
  if (!stale) return c.volumes;
  c.labels_time = labels_time;
  c.volumes = ReadVolumes(c.mountinfo.get());
  c.read = true;
  return c.volumes;
}
