// The main window.
#pragma once

#include <QMargins>
#include <QSystemTrayIcon>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/controls.h"
#include "platform/filectrl.h"
#include "platform/forms.h"
#include "platform/mplayer.h"

// What the surroundings provide the window; tests substitute scripted ones.
struct TForm1Parts {
  std::unique_ptr<MediaDevice> device;  // default: GStreamer
  std::shared_ptr<Volumes> volumes;     // default: mounted volumes
  bool tray = true;                     // add the notification-area icon
};

class XEmbedTrayIcon;

class TForm1 : public TForm {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* owner = nullptr, TForm1Parts parts = {});
  ~TForm1() override;

  // Components.
  TFileListBox* FLB;
  TDriveComboBox* DCB;
  TFilterComboBox* FCB;
  TDirectoryListBox* DLB;
  TMediaPlayer* MP;
  TSpeedButton* SpeedButton1;
  TSpeedButton* SpeedButton2;
  TSpeedButton* SpeedButton3;
  TSpeedButton* SpeedButton4;
  TSpeedButton* SpeedButton5;
  TSpeedButton* SpeedButton6;
  TSpeedButton* SpeedButton7;
  TSpeedButton* SpeedButton8;
  TLabel* Label2;
  TTimer* Timer1;
  TLabel* Label1;

  // Event handlers.
  void FormCreate(TObject* Sender);
  void SpeedButton1Click(TObject* Sender);
  void SpeedButton2Click(TObject* Sender);
  void SpeedButton3Click(TObject* Sender);
  void SpeedButton4Click(TObject* Sender);
  void SpeedButton5Click(TObject* Sender);
  void SpeedButton6Click(TObject* Sender);
  void SpeedButton7Click(TObject* Sender);
  void SpeedButton8Click(TObject* Sender);
  void DLBChange(TObject* Sender);
  void DCBChange(TObject* Sender);
  void Timer1Timer(TObject* Sender);
  void MPNotify(TObject* Sender);
  void FormDestroy(TObject* Sender);

  // Tray callback: the button pressed over the notification-area icon.
  void WMTrayIcon(QSystemTrayIcon::ActivationReason reason);

  void Close() override;

  const std::string& AppDirectory() const { return AppDir; }
  int32_t StartDirModeValue() const { return StartDirMode; }
  int32_t FilterModeValue() const { return FilterMode; }
  void SetModes(int32_t start_dir_mode, int32_t filter_mode) {
    StartDirMode = start_dir_mode;
    FilterMode = filter_mode;
  }
  // Where the settings file is read and written.
  std::string SettingsPath() const;
  // The notification-area icon: Qt's (status-notifier) or the program's own XEmbed one; null without.
  QSystemTrayIcon* TrayIcon() const { return tray_.get(); }
  XEmbedTrayIcon* XEmbedTray() const { return xembed_tray_.get(); }

  void LoadSettings();
  void SaveSettings();
  void AdjustFileListExtent();

 signals:
  // The transport handlers changed the player's state or its file.
  void PlaybackChanged();
  // The medium went back to its start and plays on.
  void MediumRestarted();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void CreateComponents(TForm1Parts& parts);
  void AddTrayIcon();
  void AddXEmbedIcon();
  void AddStatusNotifierIcon();
  void TrayPressed(QSystemTrayIcon::ActivationReason reason);
  void ApplyPlayingLook();
  void ApplyStoppedLook();
  // The stopped look with the time where the medium stopped, as the tick shows an end.
  void ShowEnded();
  static std::string TimeText(int32_t ms);
  void SwitchBrowserTo(const std::string& dir);
  // Centres the outer window, its frame as given (null: as the toolkit knows it).
  void CenterOnScreen(const QMargins& frame);

  std::string AppDir;
  int32_t FilterMode = 0;
  int32_t StartDirMode = 0;
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::unique_ptr<XEmbedTrayIcon> xembed_tray_;
  bool want_tray_ = true;
  bool placed_ = false;
  bool awaiting_frame_ = false;
  bool mapped_ = false;  // the window manager has shown the window since it was first placed

  void showEvent(QShowEvent* e) override;
  // Centres the window again as the window manager frames it.
  bool nativeEvent(const QByteArray& event_type, void* message, qintptr* result) override;
};

extern TForm1* Form1;
