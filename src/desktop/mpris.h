// The media-player interface desktops drive media keys and their media panels through (D-Bus).
#pragma once

#include <QObject>
#include <QVariantMap>
#include <functional>

class TForm1;

class Mpris : public QObject {
  Q_OBJECT
 public:
  // Publishes the player on the session bus; without a session bus it stays silent.
  explicit Mpris(TForm1& form);
  ~Mpris() override;

  bool Published() const { return published_; }

  static constexpr const char* kServiceName = "org.mpris.MediaPlayer2.kestrune2";
  static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";

  // What the desktop reads: taken from the window's own state, never cached for it.
  QString PlaybackStatus() const;
  QVariantMap Metadata() const;
  qlonglong PositionMicroseconds() const;

  // The desktop's commands, each one the window's own button.
  void Raise();
  void Quit();
  void PlayPause();
  void Play();
  void Pause();
  void Stop();

 signals:
  void Seeked(qlonglong position);

 private:
  // Tells the desktop which of the published values the window's last handler changed.
  void AnnounceChanges();
  void Later(std::function<void()> command);

  TForm1& form_;
  bool published_ = false;
  QString last_status_;
  QVariantMap last_metadata_;
};
