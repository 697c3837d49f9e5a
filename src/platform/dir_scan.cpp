#include "platform/dir_scan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/classes.h"

namespace dirscan {

QString DisplayName(const std::string& bytes) {
  return QFile::decodeName(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

namespace {

// Length of the run of equal bytes at the start, eight at a time: names in one directory tend to
// share long beginnings, and sorting 100 000 of them is mostly walking through those.
size_t CommonPrefix(const char* a, const char* b, size_t n) {
  size_t i = 0;
  for (uint64_t x, y; i + 8 <= n; i += 8) {
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) break;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Alphabetical without regard to ASCII case; the bytes decide between names that differ only in case.
bool NameLess(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = CommonPrefix(a.data(), b.data(), n);
  while (i < n) {
    const unsigned char x = Fold(a[i]), y = Fold(b[i]);
    if (x != y) return x < y;
    ++i;  // the same letter in the other case
    i += CommonPrefix(a.data() + i, b.data() + i, n - i);
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

}  // namespace

void SortNames(std::vector<std::string>& names) {
  // A lambda, not the function's address, so the comparison is inlined into the sort.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return NameLess(a, b); });
}

bool IsUnder(const std::string& path, const std::string& root) {
  if (root == "/") return path.starts_with('/');
  return path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/');
}

std::string Join(const std::string& dir, const std::string& name) {
  return dir.ends_with('/') ? dir + name : dir + "/" + name;
}

// A full path without "." and ".." steps or a trailing delimiter; relative paths start at `base`.
std::string Normalise(const std::string& path, const std::string& base) {
  std::filesystem::path p(path);
  if (p.is_relative()) p = std::filesystem::path(base) / p;
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string WorkingDirectory() {
  std::vector<char> buf(PATH_MAX);
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

std::string CannotOpen(const char* what, const std::string& path, int err) {
  return std::string(what) + " " + path + " を開けません (" + std::strerror(err) + ")";
}

// 0 when the directory can be both listed and made current, else why not (an errno value).
int EnterError(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return errno;
  ::closedir(d);
  return ::access(dir.c_str(), X_OK) == 0 ? 0 : errno;
}

// Where the process was started; a working directory that is gone or unreadable gives the root.
std::string StartDirectory() {
  const std::string cwd = WorkingDirectory();
  if (!cwd.empty() && EnterError(cwd) == 0) return cwd;
  if (::chdir("/") != 0) {
    // Not even the root can be entered: it is still what the list shows, and the error comes
    // with the first read.
  }
  return std::string(1, '/');
}

// The directory's full path as the system resolves it. The working directory stays where it is: a
// directory the browser only shows must not keep its disk from being unmounted.
std::string Enter(const std::string& dir) {
  int err = EnterError(dir);
  std::unique_ptr<char, decltype(&std::free)> real(err == 0 ? ::realpath(dir.c_str(), nullptr) : nullptr,
                                                   &std::free);
  if (err == 0 && !real) err = errno;
  if (err != 0) throw Exception(CannotOpen("ディレクトリ", dir, err));
  return real.get();
}

namespace {

enum class Kind { kFile, kDirectory, kOther };

// The kind from the directory entry where the file system says; a link counts as what it points to.
Kind KindOf(DIR* dir, const dirent* e) {
  if (e->d_type == DT_REG) return Kind::kFile;
  if (e->d_type == DT_DIR) return Kind::kDirectory;
  if (e->d_type != DT_UNKNOWN && e->d_type != DT_LNK) return Kind::kOther;
  struct stat st;
  if (::fstatat(::dirfd(dir), e->d_name, &st, 0) != 0) return Kind::kOther;  // a dangling link
  return S_ISREG(st.st_mode) ? Kind::kFile : S_ISDIR(st.st_mode) ? Kind::kDirectory : Kind::kOther;
}

// Subdirectory names, hidden ones ("." first) left out; empty when the directory cannot be read.

}  // namespace

std::vector<std::string> Subdirectories(const std::string& dir) {
  std::vector<std::string> names;
  DirHandle d(::opendir(dir.c_str()));
  if (!d) return names;
  while (const dirent* e = ::readdir(d.get())) {
    if (e->d_name[0] != '.' && KindOf(d.get(), e) == Kind::kDirectory) names.emplace_back(e->d_name);
  }
  SortNames(names);
  return names;
}

// The mask split at each ";"; empty patterns (as after the final ";") name nothing and are dropped.
// A pattern that cannot name a file (one with a "/") needs no test: no name ever matches it.
std::vector<Pattern> Patterns(const std::string& mask) {
  std::vector<Pattern> out;
  size_t start = 0;
  while (start <= mask.size()) {
    size_t end = mask.find(';', start);
    if (end == std::string::npos) end = mask.size();
    if (end > start) out.emplace_back(std::string_view(mask).substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The regular files of `dir` (links to them included) whose names match, once per matching pattern,
// in alphabetical order. Throws when the directory cannot be read.
std::vector<std::string> MatchingFiles(const std::string& dir, const std::vector<Pattern>& patterns) {
  DirHandle d(::opendir(dir.c_str()));
  if (!d) throw Exception(CannotOpen("ディレクトリ", dir, errno));
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d.get())) {
    if (e->d_type == DT_DIR) continue;
    const std::string_view name(e->d_name);
    size_t hits = 0;
    for (const Pattern& p : patterns) hits += p.Matches(name);
    // Matching first: only names that match may cost a stat.
    if (hits > 0 && KindOf(d.get(), e) == Kind::kFile) names.insert(names.end(), hits, std::string(name));
  }
  SortNames(names);
  return names;
}

Pattern::Pattern(std::string_view text) {
  for (char c : text) folded_.push_back(static_cast<char>(Fold(c)));
  suffix_ = folded_.size() > 1 && folded_[0] == '*' && folded_.find_first_of("*?", 1) == std::string::npos;
}

bool Pattern::Matches(std::string_view name) const {
  if (suffix_) return EndsWith(name, std::string_view(folded_).substr(1));
  return Wild(name);
}

// "*.mid" and its kind are nearly all there is to match: a suffix test, no backtracking.
bool Pattern::EndsWith(std::string_view name, std::string_view tail) {
  if (name.size() < tail.size()) return false;
  const char* p = name.data() + (name.size() - tail.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    if (Fold(p[i]) != static_cast<unsigned char>(tail[i])) return false;
  }
  return true;
}

bool Pattern::Wild(std::string_view name) const {
  const std::string_view pat = folded_;
  size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pat.size() && pat[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pat.size() && (pat[p] == '?' || static_cast<unsigned char>(pat[p]) == Fold(name[n]))) {
      n = pat[p] == '?' ? NextCharacter(name, n) : n + 1;
      ++p;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

// "?" stands for a whole UTF-8 character, not one of its bytes.
size_t Pattern::NextCharacter(std::string_view s, size_t i) {
  ++i;
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  return i;
}

}  // namespace dirscan
