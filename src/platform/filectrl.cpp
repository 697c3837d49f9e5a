// Placeholder bodies; the real panel replaces them.
#include "platform/filectrl.h"

std::string Volumes::DriveOf(const std::string&) const { return "/"; }
std::vector<Volume> MountedVolumes::List() const { return {{"/", ""}}; }

TDriveComboBox::TDriveComboBox(QWidget* parent, std::shared_ptr<Volumes> volumes)
    : QComboBox(parent), volumes_(std::move(volumes)) {}
std::string TDriveComboBox::Drive() const { return drive_; }
void TDriveComboBox::SetDrive(const std::string& d) { drive_ = d; }
void TDriveComboBox::SetDirList(TDirectoryListBox* dl) { dir_list_ = dl; }
void TDriveComboBox::ShowDriveQuietly(const std::string& d) { drive_ = d; }
void TDriveComboBox::NotifyChange() {}

struct TDirectoryListBox::Impl {};
TDirectoryListBox::TDirectoryListBox(QWidget* parent, std::shared_ptr<Volumes> volumes)
    : QListView(parent), volumes_(std::move(volumes)) {}
TDirectoryListBox::~TDirectoryListBox() = default;
void TDirectoryListBox::SetDirectory(const std::string& p) { directory_ = p; }
std::string TDirectoryListBox::Drive() const { return "/"; }
void TDirectoryListBox::SetDrive(const std::string&) {}
void TDirectoryListBox::Update() {}
std::vector<std::string> TDirectoryListBox::EntryPaths() const { return {}; }
int TDirectoryListBox::CurrentEntry() const { return -1; }
void TDirectoryListBox::OpenEntry(int) {}

struct TFileListBox::Impl {};
TFileListBox::TFileListBox(QWidget* parent) : QListView(parent) {}
TFileListBox::~TFileListBox() = default;
void TFileListBox::SetDirectory(const std::string& d) { directory_ = d; }
void TFileListBox::SetMask(const std::string& m) { mask_ = m; }
void TFileListBox::Update() {}
int TFileListBox::Count() const { return 0; }
std::string TFileListBox::Item(int) const { return {}; }
int TFileListBox::ItemIndex() const { return -1; }
void TFileListBox::SetItemIndex(int) {}
std::string TFileListBox::FileName() const { return {}; }
void TFileListBox::SetHorizontalExtent(int px) { extent_ = px; }

TFilterComboBox::TFilterComboBox(QWidget* parent) : QComboBox(parent) {}
void TFilterComboBox::SetFilter(const std::string& f) { filter_ = f; }
void TFilterComboBox::SetItemIndex(int n) { setCurrentIndex(n); }
std::string TFilterComboBox::Mask() const { return {}; }
void TFilterComboBox::Pick(int) {}
