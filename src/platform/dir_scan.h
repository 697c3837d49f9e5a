// Directory scans and the byte-string path helpers of the file-browsing controls. Paths and names
// stay bytes; they are decoded only to be shown.
#pragma once

#include <dirent.h>

#include <QString>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dirscan {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// ASCII letters in lower case; every other byte as it is.
inline unsigned char Fold(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u;
}

// A name as the user reads it; bytes that are not UTF-8 are decoded the way the system decodes file names.
QString DisplayName(const std::string& bytes);

// Alphabetical without regard to ASCII case; the bytes decide between names that differ only in case.
void SortNames(std::vector<std::string>& names);

// Whether `path` lies on or below `root`, on a path-component boundary.
bool IsUnder(const std::string& path, const std::string& root);
std::string Join(const std::string& dir, const std::string& name);
// A full path without "." and ".." steps or a trailing delimiter; relative paths start at `base`.
std::string Normalise(const std::string& path, const std::string& base);

// The user-visible text for a directory or drive that cannot be opened.
std::string CannotOpen(const char* what, const std::string& path, int err);
// The process's working directory; empty when it cannot be read.
std::string WorkingDirectory();
// 0 when the directory can be both listed and made current, else why not (an errno value).
int EnterError(const std::string& dir);
// Where the process was started; a working directory that is gone or unreadable gives the root.
std::string StartDirectory();
// Checks that `dir` can be listed and entered and returns its full path as the system resolves it,
// leaving the working directory alone; throws Exception.
std::string Enter(const std::string& dir);

// Subdirectory names, hidden ones ("." first) left out, sorted; empty when the directory cannot be read.
std::vector<std::string> Subdirectories(const std::string& dir);

// One pattern of a mask: "*" is any run of characters, "?" one character, ASCII case ignored.
class Pattern {
 public:
  explicit Pattern(std::string_view text);
  bool Matches(std::string_view name) const;

 private:
  static bool EndsWith(std::string_view name, std::string_view tail);
  bool Wild(std::string_view name) const;
  static size_t NextCharacter(std::string_view s, size_t i);

  std::string folded_;
  bool suffix_ = false;
};

// The mask split at each ";"; empty patterns (as after the final ";") name nothing and are dropped.
std::vector<Pattern> Patterns(const std::string& mask);

// The regular files of `dir` (links to them included) whose names match, once per matching pattern,
// in alphabetical order. Throws Exception when the directory cannot be read.
std::vector<std::string> MatchingFiles(const std::string& dir, const std::vector<Pattern>& patterns);

}  // namespace dirscan
