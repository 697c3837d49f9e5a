// Loading the user's settings at start-up and saving them when the user quits.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>

#include "browser/play_filters.h"
#include "settings/settings_file.h"
#include "ui/Unit1.h"

namespace {

// The file stopped short of a step; the load falls back.
struct SettingsIncomplete {};

template <class T>
const T& Take(const std::optional<T>& step) {
  if (!step) throw SettingsIncomplete();
  return *step;
}

void ShowFilterEntry(TFilterComboBox* fcb, TFileListBox* flb, int index) {
  fcb->SetItemIndex(index);
  // Selecting an entry does not filter by itself; the list shows what the entry promises.
  if (fcb->ItemIndex() >= 0) flb->SetMask(fcb->Mask());
}

}  // namespace

std::string TForm1::SettingsPath() const {
  return SettingsFilePath(AppDir);
}

void TForm1::SwitchBrowserTo(const std::string& dir) {
  // Going there may change the drive under the drive box; selecting the list's drive afterwards
  // and going there once more leaves box and list in agreement.
  DLB->SetDirectory(dir);
  DCB->SetDrive(DLB->Drive());
  DLB->SetDirectory(dir);
}

void TForm1::LoadSettings() {
  // No file yet, or one that is damaged: start from the program's directory. Whatever was applied
  // before an error stays, except the directory and the repeat state.
  const auto start_afresh = [this] {
    SwitchBrowserTo(AppDir);
    SpeedButton5->SetDown(false);
    ShowFilterEntry(FCB, FLB, 0);
  };
  const std::string path = SettingsPath();
  // The first start finds no file; it is told without an exception, whose first throw in a
  // process has the unwinder look through every library loaded.
  if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) {
    start_afresh();
    return;
  }
  TStringList lines;
  try {
    lines.LoadFromFile(path);
    const SettingsDecisions d = DecideSettings(lines);

    StartDirMode = Take(d.start_dir_mode);
    if (d.restore_directory) {
      const std::string& dir = Take(d.directory);
      try {
        SwitchBrowserTo(dir);
      } catch (...) {
        ShowMessage("ディレクトリが開けません");
        SwitchBrowserTo(AppDir);
      }
    }
    SpeedButton5->SetDown(Take(d.repeat));
    FilterMode = Take(d.filter_mode);
    FCB->SetFilter(d.default_filter ? DefaultPlayFilter : ExtendedPlayFilter);
    ShowFilterEntry(FCB, FLB, Take(d.filter_entry));
  } catch (...) {
    start_afresh();
  }
}

void TForm1::SaveSettings() {
  SettingsValues v;
  v.start_dir_mode = StartDirMode;
  v.directory = DLB->Directory();
  v.repeat = SpeedButton5->Down();
  v.filter_mode = FilterMode;
  v.filter_entry = FCB->ItemIndex();
  // Making the file durable can take the disk tens of milliseconds; the window answers meanwhile,
  // and input is held until the save is done, as during the engine's waits.
  auto saved = std::async(std::launch::async, ReplaceFile, SettingsPath(), SettingsLines(v).Text());
  Application->WaitUntil(
      [&saved] { return saved.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  saved.get();  // what the save threw
}
