// The media-player interface desktops drive media keys and their media panels through (D-Bus).
#pragma once

#include <QDBusContext>
#include <QObject>
#include <QVariantMap>
#include <functional>

class TForm1;

class Mpris : public QObject, public QDBusContext {
  Q_OBJECT
 public:
  // Publishes the player on the session bus; without a session bus it stays silent.
  explicit Mpris(TForm1& form);
  ~Mpris() override;

  bool Published() const { return published_; }

  static constexpr const char* kServiceName = "org.mpris.MediaPlayer2.kestrune2";
  static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";

  static constexpr const char* kBusyError = "org.mpris.MediaPlayer2.kestrune2.Error.Busy";

  // What the desktop reads: taken from the window's own state, never cached for it.
  QString PlaybackStatus() const;
  QVariantMap Metadata() const;
  qlonglong PositionMicroseconds() const;
  // Whether Play or PlayPause would start or resume something, and Pause would pause it.
  bool CanPlay() const;
  bool CanPause() const;

  // A dialog or message box of the program waits for the user: the window takes no command.
  static bool Busy();

  // The desktop's commands, each one the window's own button. The transport commands and Quit
  // return false, and do nothing, while the window is busy.
  void Raise();
  bool Quit();
  bool PlayPause();
  bool Play();
  bool Pause();
  bool Stop();

 signals:
  void Seeked(qlonglong position);

 private:
  // Tells the desktop which of the published values the window's last handler changed.
  void AnnounceChanges();
  enum class WhenBusy { kDrop, kRun };
  void Later(std::function<void()> command, WhenBusy when_busy = WhenBusy::kDrop);
  bool Selected() const;

  TForm1& form_;
  bool published_ = false;
  QString last_status_;
  QVariantMap last_metadata_;
  bool last_can_play_ = false;
  bool last_can_pause_ = false;
  bool held_ = false;       // an announcement waits for the handler that waits on the engine
  bool restarted_ = false;  // the medium went back to its start since the last announcement
};
