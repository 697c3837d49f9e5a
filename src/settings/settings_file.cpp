#include "settings/settings_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "platform/unique_fd.h"

namespace {

// Removes the temporary file unless the rename has taken it over.
class TempFileGuard {
 public:
  explicit TempFileGuard(std::string path) : path_(std::move(path)) {}
  ~TempFileGuard() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  void Keep() { path_.clear(); }

 private:
  std::string path_;
};

const char kWriteError[] = "ストリームの書き込みエラー";

std::string CreateErrorText(const std::string& path) {
  return "ファイル " + path + " を作成できません";
}

bool Writable(const std::string& path, const struct stat& st) {
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return false;
  return ::geteuid() != 0 || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

std::string ParentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates dir and any missing parents, private to the user as configuration directories are.
bool MakeDirectories(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::string parent = ParentOf(dir);
  if (parent != dir && !MakeDirectories(parent)) return false;
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string ConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return xdg;  // a relative value is to be ignored
  std::string home;
  if (const char* h = std::getenv("HOME"); h && h[0]) {
    home = h;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  }
  return home + "/.config";
}

// The pid in a temporary file's name "<target name>.tmp-<pid>"; 0 when the name is not one.
pid_t TempFilePid(const std::string& name, const std::string& prefix) {
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return 0;
  long long pid = 0;
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9' || pid > INT_MAX / 10) return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

// Removes the temporary files that saves killed between their write and their rename left beside
// the target: regular files of the temporary name whose process is gone, or that are older than a
// save could ever take and not this process's. Anything else stays, and nothing here can fail the
// save that has already happened.
void RemoveLeftovers(const std::string& dir, const std::string& target) {
  constexpr time_t kStale = 60;  // seconds; a save takes milliseconds
  const std::string prefix = target.substr(target.rfind('/') + 1) + ".tmp-";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  const time_t now = ::time(nullptr);
  while (const dirent* e = ::readdir(d)) {
    const pid_t pid = TempFilePid(e->d_name, prefix);
    if (pid == 0 || pid == ::getpid()) continue;
    struct stat st;
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    const bool gone = ::kill(pid, 0) != 0 && errno == ESRCH;
    if (gone || now - st.st_mtime > kStale) ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

}  // namespace

SettingsDecisions DecideSettings(const TStringList& lines) {
  SettingsDecisions d;
  try {
    // The decisions look at the exact text; the fields get the numbers.
    const std::string& line1 = lines.Strings(0);
    d.start_dir_mode = StrToInt(line1);
    d.restore_directory = line1 != "1";
    if (d.restore_directory) d.directory = lines.Strings(1);
    d.repeat = lines.Strings(2) == "1";
    const std::string& line4 = lines.Strings(3);
    d.filter_mode = StrToInt(line4);
    d.default_filter = line4 == "0";
    d.filter_entry = StrToInt(lines.Strings(4));
  } catch (const Exception&) {
    // A missing line or a line that is no number: the steps decided so far stand.
  }
  return d;
}

TStringList SettingsLines(const SettingsValues& v) {
  static const char kLineBreaks[] = {'\r', '\n', '\0'};
  const bool one_line = v.directory.find_first_of(kLineBreaks, 0, sizeof kLineBreaks) == std::string::npos;
  TStringList lines;
  lines.Add(IntToStr(v.start_dir_mode));
  lines.Add(one_line ? v.directory : std::string());
  lines.Add(v.repeat ? "1" : "0");
  lines.Add(IntToStr(v.filter_mode));
  lines.Add(IntToStr(v.filter_entry));
  return lines;
}

bool DirectoryWritable(const std::string& dir) {
  struct stat st;
  if (dir.empty() || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return Writable(dir, st);
}

std::string SettingsFilePath(const std::string& app_dir) {
  if (DirectoryWritable(app_dir)) return app_dir + kSettingsFileName;
  return ConfigHome() + "/kestrune2/" + kSettingsFileName;
}

void ReplaceFile(const std::string& path, const std::string& text) {
  // Replace what a symbolic link points at, not the link.
  std::string target = path;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }

  struct stat old;
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && !Writable(target, old)) throw EFCreateError(CreateErrorText(path));
  const std::string dir = ParentOf(target);
  if (!MakeDirectories(dir)) throw EFCreateError(CreateErrorText(path));

  const std::string temp = target + ".tmp-" + std::to_string(::getpid());
  ::unlink(temp.c_str());  // a leftover of an earlier run that died with this pid
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.get() < 0) throw EFCreateError(CreateErrorText(path));
  TempFileGuard guard(temp);
  if (exists) ::fchmod(fd.get(), old.st_mode & 07777);  // keep the permissions the user gave it

  if (!WriteAll(fd.get(), text) || ::fsync(fd.get()) != 0 || !fd.Close()) throw EWriteError(kWriteError);
  if (::rename(temp.c_str(), target.c_str()) != 0) throw EFCreateError(CreateErrorText(path));
  guard.Keep();

  // Make the rename itself durable. The new file is in place either way, so a failure here is
  // no reason to tell the user the save failed.
  UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() >= 0) ::fsync(dir_fd.get());
  RemoveLeftovers(dir, target);
}
