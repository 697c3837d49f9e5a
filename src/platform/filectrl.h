// The file-browsing controls: drive box, directory list, file list and filter box, linked as
// one panel. Paths are byte strings; names that are not UTF-8 are shown decoded but kept as bytes.
#pragma once

#include <QComboBox>
#include <QListView>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms.h"
#include "platform/list_box.h"

// A mounted volume: what stands for a drive.
struct Volume {
  std::string root;   // mount point, e.g. "/" or "/media/usb"
  std::string label;  // may be empty
};

// Where the list of drives comes from; tests script it.
class Volumes {
 public:
  virtual ~Volumes() = default;
  virtual std::vector<Volume> List() const = 0;
  // The drive of a path: the longest volume root that prefixes it ("/" when none does).
  std::string DriveOf(const std::string& path) const;
};

// The mounted volumes a user recognises, read from /proc/self/mountinfo. The list is read again
// only when the mount table or the disks' labels have changed since the last read: the window
// asks for it several times as it starts.
class MountedVolumes : public Volumes {
 public:
  MountedVolumes();
  ~MountedVolumes() override;
  std::vector<Volume> List() const override;

 private:
  struct Cache;
  std::unique_ptr<Cache> cache_;
};

// A fixed list (tests, and a fallback when mountinfo cannot be read).
class FixedVolumes : public Volumes {
 public:
  explicit FixedVolumes(std::vector<Volume> v) : volumes_(std::move(v)) {}
  std::vector<Volume> List() const override { return volumes_; }

 private:
  std::vector<Volume> volumes_;
};

class TFileListBox;
class TDirectoryListBox;
class TFilterComboBox;

class TDriveComboBox : public QComboBox {
  Q_OBJECT
 public:
  TDriveComboBox(QWidget* parent, std::shared_ptr<Volumes> volumes);
  // The selected drive (a volume root).
  std::string Drive() const;
  // Selects a drive; same drive as selected: nothing, no notification.
  void SetDrive(const std::string& drive);
  void SetDirList(TDirectoryListBox* dl);
  TDirectoryListBox* DirList() const { return dir_list_; }
  const Volumes& VolumeSource() const { return *volumes_; }
  TNotifyEvent OnChange;

  // Used by the directory list when it changes drive (shows it, notifies afterwards).
  void ShowDriveQuietly(const std::string& drive);
  void NotifyChange();

  // A pick by the user (the combo box's activation; also used by tests): selects entry i's drive.
  void Pick(int i);
  // The entry of a drive, -1 when it has none.
  int IndexOfDrive(const std::string& drive) const;

 protected:
  // Volumes come and go (a stick is plugged in): the list is read again each time it opens.
  void showPopup() override;

 private:
  void LoadEntries();

  std::shared_ptr<Volumes> volumes_;
  TDirectoryListBox* dir_list_ = nullptr;
  std::string drive_;
  bool has_selection_ = false;
  std::vector<std::string> roots_;  // parallel to the entries
};

class TDirectoryListBox : public TListBox {
  Q_OBJECT
 public:
  TDirectoryListBox(QWidget* parent, std::shared_ptr<Volumes> volumes);
  ~TDirectoryListBox() override;
  const std::string& Directory() const { return directory_; }
  // Goes to a directory; throws Exception when it cannot be entered.
  void SetDirectory(const std::string& path);
  // The drive of Directory.
  std::string Drive() const;
  // Goes to a drive's current directory; throws Exception when it cannot be entered.
  void SetDrive(const std::string& drive);
  // Links the file list and gives it Directory.
  void SetFileList(TFileListBox* fl);
  // Rebuilds the entries from Directory and notifies.
  void Update();
  // Entries as shown (full paths), and the index of the current directory's entry.
  std::vector<std::string> EntryPaths() const;
  int CurrentEntry() const;
  // Opens entry i, as a double click or Enter does.
  void OpenEntry(int i);
  TNotifyEvent OnChange;

  void SetDriveComboBox(TDriveComboBox* dcb) { drive_combo_ = dcb; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void ShowDirectory(const std::string& dir);
  void BuildEntries();
  void Change();

  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::shared_ptr<Volumes> volumes_;
  std::string directory_;
  TFileListBox* file_list_ = nullptr;
  TDriveComboBox* drive_combo_ = nullptr;
};

class TFileListBox : public TListBox {
  Q_OBJECT
 public:
  explicit TFileListBox(QWidget* parent);
  ~TFileListBox() override;
  const std::string& Directory() const { return directory_; }
  // Another directory re-reads; the same does nothing.
  void SetDirectory(const std::string& dir);
  const std::string& Mask() const { return mask_; }
  // A different mask re-reads.
  void SetMask(const std::string& mask);
  // Takes a mask without reading now (the directory could not be read); the next read applies it.
  void KeepMask(const std::string& mask);
  // Re-reads the directory with the mask; throws Exception when the directory cannot be entered.
  void Update();
  int Count() const;
  std::string Item(int i) const;  // name bytes
  int ItemIndex() const;
  void SetItemIndex(int i);
  // Full path of the selected file; empty when nothing is selected.
  std::string FileName() const;
  int HorizontalExtent() const { return extent_; }
  void SetHorizontalExtent(int px);
  // Width in pixels of the widest entry as drawn in `font`; 0 when there are none.
  int WidestEntryWidth(const QFont& font) const;
  TNotifyEvent OnDblClick;
  // After every re-read (the owner keeps the horizontal extent in step with the entries).
  TNotifyEvent OnChange;

 private:
  void Read(const std::string& dir, const std::string& mask);

  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string directory_;
  std::string mask_;
  int extent_ = 0;
};

class TFilterComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TFilterComboBox(QWidget* parent);
  const std::string& Filter() const { return filter_; }
  // Equal (ignoring case) to the held one: nothing. Otherwise rebuilds, shows entry 0, applies its mask.
  void SetFilter(const std::string& filter);
  // Shows entry n or none; no notification and no mask change.
  void SetItemIndex(int n);
  int ItemIndex() const { return currentIndex(); }
  std::string Mask() const;  // of the shown entry; empty when none
  void SetFileList(TFileListBox* fl) { file_list_ = fl; }
  // A pick by the user (also used by tests): applies entry i's mask to the file list.
  void Pick(int i);

 private:
  void Show(int i);

  std::string filter_;
  std::vector<std::string> masks_;
  TFileListBox* file_list_ = nullptr;
  int shown_ = -1;  // the entry shown before a pick, to return to when the pick fails
};
