// The invisible media player component the transport drives.
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>
#include <string>

#include "platform/forms.h"
#include "platform/media_device.h"

enum class TMPTimeFormats { tfMilliseconds, tfFrames };

class TMediaPlayer : public QObject {
  Q_OBJECT
 public:
  TMediaPlayer(QObject* owner, std::unique_ptr<MediaDevice> device);
  ~TMediaPlayer() override;

  const std::string& FileName() const { return file_name_; }
  void SetFileName(const std::string& f) { file_name_ = f; }
  // Both apply to the next command only.
  void SetWait(bool w) { wait_ = w; }
  void SetNotify(bool n) { notify_ = n; }
  void SetTimeFormat(TMPTimeFormats f) { time_format_ = f; }
  // Whether the medium is to repeat: lets the device follow each pass with the next without a gap.
  void SetRepeat(bool on) { device_->SetRepeat(on); }
  TMPTimeFormats TimeFormat() const { return time_format_; }

  void Open();
  void Close();
  void Play();
  void Stop();
  void Pause();
  void Previous();
  TMPModes Mode() const;
  int32_t Position() const;
  int32_t Length() const;
  int32_t KnownLength() const;  // 0 with nothing open; never raises
  // The position for onlookers: read without looking after the stream; 0 with nothing open.
  int32_t KnownPosition() const;
  bool IsOpen() const { return device_->IsOpen(); }

  // Runs after a command issued with Notify set has completed.
  TNotifyEvent OnNotify;

  MediaDevice& Device() { return *device_; }

  static constexpr const char* kNotOpenText = "MCI デバイスがありません";
  static constexpr const char* kUnknownErrorText = "原因不明のエラー";

 private:
  void RequireOpen() const;
  void Completed();
  std::unique_ptr<MediaDevice> device_;
  // Armed by each reading of the position; once the readings have stopped for a while, a medium that
  // ended or stopped lets go of its file.
  mutable QTimer release_;
  std::string file_name_;
  bool wait_ = false;
  bool notify_ = false;
  TMPTimeFormats time_format_ = TMPTimeFormats::tfMilliseconds;
};
