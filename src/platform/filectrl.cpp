// The file-browsing controls on Linux. Mounted volumes stand for drives; paths and names stay
// bytes from the directory scan to FileName, and are decoded only to be shown.
#include "platform/filectrl.h"

#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cerrno>

#include "platform/classes.h"
#include "platform/dir_scan.h"
#include "platform/resource_image.h"
#include "platform/text_widths.h"

using namespace dirscan;  // the scans and path helpers are this file's vocabulary

namespace {

constexpr int kDirRowHeight = 16;
constexpr int kFileRowHeight = 12;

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

// Rows 12 px high and as wide as the horizontal extent, each name drawn 2 px in from the left: the
// view's contents are then exactly the extent wide, and it scrolls sideways by the extent less its
// visible width.
class FileItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void SetWidth(int width) { width_ = width; }

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return QSize(width_, kFileRowHeight);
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
    // A row is as high as a Latin line from the tops of capitals to the ends of descenders, so the
    // baseline goes where the descenders end on its last device pixel; only the faint top edge of
    // the tallest (CJK) glyphs can reach a pixel above.
    const qreal pixel = 1 / painter->device()->devicePixelRatioF();
    const qreal baseline = opt.rect.top() + opt.rect.height() - pixel - QFontMetrics(opt.font).descent();
    painter->drawText(QPointF(opt.rect.left() + 2, baseline), text);
  }

 private:
  int width_ = 0;
};

}  // namespace

// ---- Drive combo box -------------------------------------------------------------------------

TDriveComboBox::TDriveComboBox(QWidget* parent, std::shared_ptr<Volumes> volumes)
    : QComboBox(parent), volumes_(std::move(volumes)) {
  LoadEntries();
  const std::string cwd = WorkingDirectory();
  ShowDriveQuietly(volumes_->DriveOf(cwd.empty() ? "/" : cwd));
  connect(this, &QComboBox::activated, this,
          [this](int i) { Application->Dispatch([=, this] { Pick(i); }); });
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
    : TListBox(parent), impl_(std::make_unique<Impl>()), volumes_(std::move(volumes)) {
  impl_->model = new QStandardItemModel(this);  // owned by the list box
  setModel(impl_->model);
  setEditTriggers(NoEditTriggers);
  setSelectionMode(SingleSelection);
  setUniformItemSizes(true);
  setIconSize(QSize(kDirRowHeight - 4, kDirRowHeight - 4));  // the rows of the layout are 16 px
  connect(this, &QListView::doubleClicked, this,
          [this](const QModelIndex& i) { Application->Dispatch([this, row = i.row()] { OpenEntry(row); }); });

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
  // A directory whose volume was unmounted falls under another drive by its path, but the user who
  // picks that drive is not there yet.
  if (drive == Drive() && EnterError(directory_) == 0) return;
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
    Application->Dispatch([=, this] { OpenEntry(row); });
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
  // Our own marks: the style's would first look up the desktop's icon theme, slowing the start.
  const QIcon open(Picture("folder-open"));
  const QIcon closed(Picture("folder"));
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
  int widest = -1;                       // for the entries as they are, in that font; -1: not known
};

TFileListBox::TFileListBox(QWidget* parent) : TListBox(parent), impl_(std::make_unique<Impl>()) {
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
    if (OnDblClick) Application->Dispatch([=, this] { OnDblClick(this); });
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

void TFileListBox::KeepMask(const std::string& mask) {
  mask_ = mask;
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
  impl_->widest = -1;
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
  // A directory change asks twice (the re-read, then the directory list's notification) and a
  // refresh three times; the names are measured once.
  if (!impl_->widths || !impl_->widths->Serves(font)) {
    impl_->widths = std::make_unique<TextWidths>(font);
    impl_->widest = -1;
  }
  if (impl_->widest < 0) impl_->widest = impl_->widths->Widest(impl_->model->Names());
  return impl_->widest;
}

// ---- Filter combo box ------------------------------------------------------------------------

namespace {

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Fold(x) == Fold(y); });
}

}  // namespace

TFilterComboBox::TFilterComboBox(QWidget* parent) : QComboBox(parent) {
  connect(this, &QComboBox::activated, this,
          [this](int i) { Application->Dispatch([=, this] { Pick(i); }); });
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
  try {
    Pick(0);
  } catch (...) {
    // The old entries are gone: the new set's first entry stands, and its mask is the one the
    // list reads with once the directory can be read again.
    Show(0);
    if (file_list_) file_list_->KeepMask(masks_[0]);
    throw;
  }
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
