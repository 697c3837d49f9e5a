// The file-browsing controls on Linux. Mounted volumes stand for drives; paths and names stay
// bytes from the directory scan to FileName, and are decoded only to be shown.
#include "platform/filectrl.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <unordered_map>

#include "platform/classes.h"

namespace {

constexpr int kDirRowHeight = 16;

// ---- Names and paths ------------------------------------------------------------------------

QString DisplayName(const std::string& bytes) {
  return QFile::decodeName(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

unsigned char Fold(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u;
}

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

// Makes `dir` the working directory and returns its full path as the system reports it.
std::string Enter(const std::string& dir) {
  int err = EnterError(dir);
  if (err == 0 && ::chdir(dir.c_str()) != 0) err = errno;
  if (err != 0) throw Exception(CannotOpen("ディレクトリ", dir, err));
  const std::string now = WorkingDirectory();
  return now.empty() ? dir : now;
}

// ---- Directory scans -------------------------------------------------------------------------

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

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

// One pattern of a mask: "*" is any run of characters, "?" one character, ASCII case ignored.
class Pattern {
 public:
  explicit Pattern(std::string_view text) {
    for (char c : text) folded_.push_back(static_cast<char>(Fold(c)));
    suffix_ = folded_.size() > 1 && folded_[0] == '*' && folded_.find_first_of("*?", 1) == std::string::npos;
  }

  bool Matches(std::string_view name) const {
    if (suffix_) return EndsWith(name, std::string_view(folded_).substr(1));
    return Wild(name);
  }

 private:
  // "*.mid" and its kind are nearly all there is to match: a suffix test, no backtracking.
  static bool EndsWith(std::string_view name, std::string_view tail) {
    if (name.size() < tail.size()) return false;
    const char* p = name.data() + (name.size() - tail.size());
    for (size_t i = 0; i < tail.size(); ++i) {
      if (Fold(p[i]) != static_cast<unsigned char>(tail[i])) return false;
    }
    return true;
  }

  bool Wild(std::string_view name) const {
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
  static size_t NextCharacter(std::string_view s, size_t i) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    return i;
  }

  std::string folded_;
  bool suffix_ = false;
};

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

// ---- Mounted volumes -------------------------------------------------------------------------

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

// ---- Text widths -----------------------------------------------------------------------------

// Widths of names in one font. Shaping a name costs microseconds, too much for 100 000 of them, so
// each width is first estimated from the advances of its characters and the kerning of each pair,
// learnt once per font. The widest candidates are then shaped for real; if any of them disagrees
// with its estimate, the font shapes in ways pairs do not capture and every name is shaped.
class TextWidths {
 public:
  explicit TextWidths(const QFont& font)
      : font_(font),
        exact_(font),
        metrics_(font),
        advance_(0x10000, kUnknown),
        ascii_kerning_(128 * 128, kUnknown) {}

  bool Serves(const QFont& font) const { return font == font_; }

  int Widest(const std::vector<std::string>& names) {
    struct Candidate {
      double estimate;
      size_t index;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(names.size());
    int widest = 0;
    for (size_t i = 0; i < names.size(); ++i) {
      const double e = Estimate(names[i]);
      if (e >= 0) {
        candidates.push_back({e, i});
      } else {
        widest = std::max(widest, exact_.horizontalAdvance(DisplayName(names[i])));
      }
    }
    const size_t checked = std::min(candidates.size(), kChecked);
    std::partial_sort(candidates.begin(), candidates.begin() + checked, candidates.end(),
                      [](const Candidate& a, const Candidate& b) { return a.estimate > b.estimate; });
    bool agrees = true;
    for (size_t k = 0; k < checked; ++k) {
      const int w = exact_.horizontalAdvance(DisplayName(names[candidates[k].index]));
      agrees = agrees && w == static_cast<int>(std::floor(candidates[k].estimate + 0.5));
      widest = std::max(widest, w);
    }
    if (!agrees) {
      for (size_t k = checked; k < candidates.size(); ++k) {
        widest = std::max(widest, exact_.horizontalAdvance(DisplayName(names[candidates[k].index])));
      }
    }
    return widest;
  }

 private:
  static constexpr float kUnknown = -1e9f;
  static constexpr size_t kChecked = 32;

  // The estimated width of a name as shown, or -1 where the estimate cannot serve (characters beyond 16
  // bits).
  double Estimate(const std::string& name) {
    // Nearly all names are ASCII, which is its own characters: no decoding needed.
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      return Sum(name);
    }
    const QString text = DisplayName(name);
    const std::u16string_view units(reinterpret_cast<const char16_t*>(text.utf16()),
                                    static_cast<size_t>(text.size()));
    if (std::any_of(units.begin(), units.end(), [](char16_t c) { return QChar::isSurrogate(c); })) return -1;
    return Sum(units);
  }

  template <typename Units>
  double Sum(const Units& units) {
    double sum = 0;
    char16_t previous = 0;  // no name holds a NUL
    for (const auto unit : units) {
      const auto c = static_cast<char16_t>(unit);
      sum += Advance(c);
      if (previous != 0) sum += Kerning(previous, c);
      previous = c;
    }
    return sum;
  }

  double Advance(char16_t c) {
    float& a = advance_[c];
    if (a == kUnknown) a = static_cast<float>(metrics_.horizontalAdvance(QChar(c)));
    return a;
  }

  double Kerning(char16_t a, char16_t b) {
    float* slot;
    if (a < 128 && b < 128) {
      slot = &ascii_kerning_[a * 128 + b];
    } else {
      auto [it, added] = other_kerning_.try_emplace((uint32_t{a} << 16) | b, kUnknown);
      slot = &it->second;
    }
    if (*slot == kUnknown) {
      const QChar pair[2] = {QChar(a), QChar(b)};
      *slot = static_cast<float>(metrics_.horizontalAdvance(QString(pair, 2)) - Advance(a) - Advance(b));
    }
    return *slot;
  }

  QFont font_;
  QFontMetrics exact_;
  QFontMetricsF metrics_;
  std::vector<float> advance_;
  std::vector<float> ascii_kerning_;
  std::unordered_map<uint32_t, float> other_kerning_;
};

// ---- The file list's model and drawing ---------------------------------------------------------

class FileListModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  // A reset: every row and the selection go.
  void SetNames(std::vector<std::string> names) {
    beginResetModel();
    names_ = std::move(names);
    endResetModel();
  }
  const std::vector<std::string>& Names() const { return names_; }

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(names_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return DisplayName(names_[static_cast<size_t>(index.row())]);
  }

 private:
  std::vector<std::string> names_;
};

// Rows as wide as the horizontal extent, each name drawn 2 px in from the left: the view's contents
// are then exactly the extent wide, and it scrolls sideways by the extent less its visible width.
class FileItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void SetWidth(int width) { width_ = width; }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return QSize(width_, option.fontMetrics.height() + 2);
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    opt.text.clear();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    const bool selected = opt.state & QStyle::State_Selected;
    painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(opt.font);
    painter->drawText(opt.rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      text);
  }

 private:
  int width_ = 0;
};

}  // namespace

// ---- Volumes ---------------------------------------------------------------------------------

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

// ---- Drive combo box -------------------------------------------------------------------------

TDriveComboBox::TDriveComboBox(QWidget* parent, std::shared_ptr<Volumes> volumes)
    : QComboBox(parent), volumes_(std::move(volumes)) {
  LoadEntries();
  const std::string cwd = WorkingDirectory();
  ShowDriveQuietly(volumes_->DriveOf(cwd.empty() ? "/" : cwd));
  connect(this, &QComboBox::activated, this, [this](int i) { Application->Dispatch([&] { Pick(i); }); });
}

void TDriveComboBox::LoadEntries() {
  clear();
  roots_.clear();
  for (const Volume& v : volumes_->List()) {
    QString text = DisplayName(v.root);
    if (!v.label.empty()) text += " [" + DisplayName(v.label) + "]";
    addItem(text);
    roots_.push_back(v.root);
  }
  setCurrentIndex(IndexOfDrive(drive_));
}

void TDriveComboBox::showPopup() {
  LoadEntries();
  QComboBox::showPopup();
}

int TDriveComboBox::IndexOfDrive(const std::string& drive) const {
  auto it = std::find(roots_.begin(), roots_.end(), drive);
  return it == roots_.end() ? -1 : static_cast<int>(it - roots_.begin());
}

std::string TDriveComboBox::Drive() const {
  return drive_;
}

void TDriveComboBox::SetDrive(const std::string& drive) {
  if (has_selection_ && drive == drive_) return;
  ShowDriveQuietly(drive);
  NotifyChange();
}

void TDriveComboBox::ShowDriveQuietly(const std::string& drive) {
  drive_ = drive;
  if (IndexOfDrive(drive) < 0) LoadEntries();  // mounted since the list was read
  setCurrentIndex(IndexOfDrive(drive));
  has_selection_ = currentIndex() >= 0;
}

void TDriveComboBox::NotifyChange() {
  if (OnChange) OnChange(this);
}

void TDriveComboBox::Pick(int i) {
  if (i >= 0 && i < static_cast<int>(roots_.size())) SetDrive(roots_[static_cast<size_t>(i)]);
}

void TDriveComboBox::SetDirList(TDirectoryListBox* dl) {
  dir_list_ = dl;
  if (dl) dl->SetDriveComboBox(this);
}

// ---- Directory list --------------------------------------------------------------------------

struct TDirectoryListBox::Impl {
  QStandardItemModel* model = nullptr;  // owned by the list box
  std::vector<std::string> paths;       // of the entries
  int current = -1;
  std::map<std::string, std::string> last_shown;  // drive -> the last directory shown on it
};

TDirectoryListBox::TDirectoryListBox(QWidget* parent, std::shared_ptr<Volumes> volumes)
    : QListView(parent), impl_(std::make_unique<Impl>()), volumes_(std::move(volumes)) {
  impl_->model = new QStandardItemModel(this);  // owned by the list box
  setModel(impl_->model);
  setEditTriggers(NoEditTriggers);
  setSelectionMode(SingleSelection);
  setUniformItemSizes(true);
  setIconSize(QSize(kDirRowHeight - 4, kDirRowHeight - 4));  // the rows of the layout are 16 px
  connect(this, &QListView::doubleClicked, this,
          [this](const QModelIndex& i) { Application->Dispatch([&] { OpenEntry(i.row()); }); });

  ShowDirectory(StartDirectory());
  BuildEntries();
}

TDirectoryListBox::~TDirectoryListBox() = default;

std::string TDirectoryListBox::Drive() const {
  return volumes_->DriveOf(directory_);
}

void TDirectoryListBox::SetFileList(TFileListBox* fl) {
  file_list_ = fl;
  if (!fl) return;
  try {
    fl->SetDirectory(directory_);
  } catch (const Exception&) {
    // Linked while the window is built, where nothing could report it: the list stays empty
    // until the next directory change or refresh, which do report.
  }
}

void TDirectoryListBox::SetDirectory(const std::string& path) {
  if (path.empty()) return;
  const std::string target = Normalise(path, directory_);
  if (target == directory_) return;
  const std::string entered = Enter(target);
  if (entered == directory_) return;  // another name of the directory shown
  const bool other_drive = volumes_->DriveOf(entered) != Drive();
  ShowDirectory(entered);
  if (other_drive && drive_combo_) {
    // The box shows the new drive before it tells anyone, so its handler finds both on one drive.
    drive_combo_->ShowDriveQuietly(Drive());
    drive_combo_->NotifyChange();
  }
  BuildEntries();
  Change();
}

void TDirectoryListBox::SetDrive(const std::string& drive) {
  if (drive == Drive()) return;
  if (int err = EnterError(drive)) throw Exception(CannotOpen("ドライブ", drive, err));
  auto last = impl_->last_shown.find(drive);
  std::string dir = last != impl_->last_shown.end() ? last->second : drive;
  if (EnterError(dir) != 0) dir = drive;  // the directory last shown there is gone: its root
  SetDirectory(dir);
}

void TDirectoryListBox::Update() {
  BuildEntries();
  Change();
}

std::vector<std::string> TDirectoryListBox::EntryPaths() const {
  return impl_->paths;
}

int TDirectoryListBox::CurrentEntry() const {
  return impl_->current;
}

void TDirectoryListBox::OpenEntry(int i) {
  if (i >= 0 && i < static_cast<int>(impl_->paths.size())) SetDirectory(impl_->paths[static_cast<size_t>(i)]);
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    const int row = currentIndex().row();
    Application->Dispatch([&] { OpenEntry(row); });
    e->accept();
    return;
  }
  QListView::keyPressEvent(e);
}

void TDirectoryListBox::ShowDirectory(const std::string& dir) {
  directory_ = dir;
  impl_->last_shown[Drive()] = dir;
}

// The drive's root, the directories on the way down, the current one, then its subdirectories.
void TDirectoryListBox::BuildEntries() {
  const std::string root = Drive();
  std::vector<std::string> paths{root};
  for (size_t pos = root.size(); pos < directory_.size();) {
    if (directory_[pos] == '/') ++pos;
    size_t end = directory_.find('/', pos);
    if (end == std::string::npos) end = directory_.size();
    paths.push_back(directory_.substr(0, end));
    pos = end;
  }
  const int current = static_cast<int>(paths.size()) - 1;
  for (const std::string& name : Subdirectories(directory_)) paths.push_back(Join(directory_, name));

  impl_->model->clear();
  const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed = style()->standardIcon(QStyle::SP_DirIcon);
  for (int i = 0; i < static_cast<int>(paths.size()); ++i) {
    const std::string& p = paths[static_cast<size_t>(i)];
    const int depth = std::min(i, current + 1);
    const QString name = i == 0 ? DisplayName(p) : DisplayName(p.substr(p.rfind('/') + 1));
    auto* item = new QStandardItem(i <= current ? open : closed,  // owned by the model once appended
                                   QString(2 * depth, QChar(' ')) + name);
    item->setSizeHint(QSize(0, kDirRowHeight));
    impl_->model->appendRow(item);
  }
  impl_->paths = std::move(paths);
  impl_->current = current;
  setCurrentIndex(impl_->model->index(current, 0));
}

// The file list follows first, then whoever listens.
void TDirectoryListBox::Change() {
  if (file_list_) file_list_->SetDirectory(directory_);
  if (OnChange) OnChange(this);
}

// ---- File list -------------------------------------------------------------------------------

struct TFileListBox::Impl {
  FileListModel* model = nullptr;        // owned by the list box
  FileItemDelegate* delegate = nullptr;  // owned by the list box
  std::unique_ptr<TextWidths> widths;    // of the last font measured in
};

TFileListBox::TFileListBox(QWidget* parent) : QListView(parent), impl_(std::make_unique<Impl>()) {
  impl_->model = new FileListModel(this);        // owned by the list box
  impl_->delegate = new FileItemDelegate(this);  // owned by the list box
  setModel(impl_->model);
  setItemDelegate(impl_->delegate);
  setUniformItemSizes(true);  // one row measured, not 100 000
  setEditTriggers(NoEditTriggers);
  setSelectionMode(SingleSelection);
  setHorizontalScrollMode(ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  connect(this, &QListView::doubleClicked, this, [this](const QModelIndex&) {
    if (OnDblClick) Application->Dispatch([&] { OnDblClick(this); });
  });
}

TFileListBox::~TFileListBox() = default;

void TFileListBox::SetDirectory(const std::string& dir) {
  if (dir != directory_) Read(dir, mask_);
}

void TFileListBox::SetMask(const std::string& mask) {
  if (mask == mask_) return;
  if (directory_.empty()) {
    mask_ = mask;  // nothing to read yet
    return;
  }
  Read(directory_, mask);
}

void TFileListBox::Update() {
  if (!directory_.empty()) Read(directory_, mask_);
}

// Both become the list's only when the directory could be read; a failure changes nothing.
void TFileListBox::Read(const std::string& dir, const std::string& mask) {
  std::vector<std::string> names = MatchingFiles(dir, Patterns(mask));
  directory_ = dir;
  mask_ = mask;
  impl_->model->SetNames(std::move(names));
  if (OnChange) OnChange(this);
}

int TFileListBox::Count() const {
  return impl_->model->rowCount();
}

std::string TFileListBox::Item(int i) const {
  return impl_->model->Names().at(static_cast<size_t>(i));
}

int TFileListBox::ItemIndex() const {
  const QModelIndexList rows = selectionModel()->selectedIndexes();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void TFileListBox::SetItemIndex(int i) {
  if (i >= 0 && i < Count()) {
    selectionModel()->setCurrentIndex(impl_->model->index(i), QItemSelectionModel::ClearAndSelect);
  } else {
    selectionModel()->clear();
  }
}

std::string TFileListBox::FileName() const {
  const int i = ItemIndex();
  return i < 0 ? std::string() : Join(directory_, Item(i));
}

void TFileListBox::SetHorizontalExtent(int px) {
  extent_ = px;
  impl_->delegate->SetWidth(px);
  scheduleDelayedItemsLayout();
}

int TFileListBox::WidestEntryWidth(const QFont& font) const {
  if (!impl_->widths || !impl_->widths->Serves(font)) impl_->widths = std::make_unique<TextWidths>(font);
  return impl_->widths->Widest(impl_->model->Names());
}

// ---- Filter combo box ------------------------------------------------------------------------

namespace {

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Fold(x) == Fold(y); });
}

}  // namespace

TFilterComboBox::TFilterComboBox(QWidget* parent) : QComboBox(parent) {
  connect(this, &QComboBox::activated, this, [this](int i) { Application->Dispatch([&] { Pick(i); }); });
}

void TFilterComboBox::SetFilter(const std::string& filter) {
  if (EqualIgnoringCase(filter, filter_)) return;
  filter_ = filter;
  clear();
  masks_.clear();
  shown_ = -1;
  // caption "|" mask, repeated; a caption with no "|" after it is dropped.
  std::string rest = filter;
  for (size_t bar = rest.find('|'); bar != std::string::npos; bar = rest.find('|')) {
    addItem(QString::fromStdString(rest.substr(0, bar)));
    rest.erase(0, bar + 1);
    const size_t end = rest.find('|');
    masks_.push_back(rest.substr(0, end));
    rest.erase(0, end == std::string::npos ? rest.size() : end + 1);
  }
  Pick(0);
}

void TFilterComboBox::SetItemIndex(int n) {
  Show(n >= 0 && n < count() ? n : -1);
}

std::string TFilterComboBox::Mask() const {
  const int i = currentIndex();
  return i < 0 ? std::string() : masks_[static_cast<size_t>(i)];
}

void TFilterComboBox::Pick(int i) {
  if (i < 0 || i >= count()) {
    Show(-1);
    return;
  }
  const int before = shown_;
  Show(i);
  if (!file_list_) return;
  try {
    file_list_->SetMask(masks_[static_cast<size_t>(i)]);
  } catch (...) {
    Show(before);  // the list keeps the old mask: show its entry again
    throw;
  }
}

void TFilterComboBox::Show(int i) {
  setCurrentIndex(i);
  shown_ = i;
}
