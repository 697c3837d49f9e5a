/*
 * Wraps a MediaDevice as the player component that the transport drives. Each command checks that
 * a medium is open, passes the command to the device and then calls Completed, which clears the
 * one-shot wait and notify flags and runs OnNotify if notify was set. A throw skips Completed, so
 * the flags stay set for the next command. Readings clamp the device's 64-bit milliseconds into
 * [0, INT32_MAX]. Each Position reading restarts a single-shot timer, and once readings stop for a
 * second, a stopped medium lets go of its file.
 */
#include "platform/mplayer.h"

#include <algorithm>
#include <climits>

namespace {

// Longer than the tick's period, so a medium the tick is about to repeat keeps its stream.
constexpr int kReleaseAfterMs = 1000;

}  // namespace

TMediaPlayer::TMediaPlayer(QObject* owner, std::unique_ptr<MediaDevice> device)
    : QObject(owner), device_(std::move(device)) {
  // Without the application object the device simply blocks.
  if (Application)
    device_->SetWaiter([](const std::function<bool()>& done) { Application->WaitUntil(done); });
  release_.setSingleShot(true);
  release_.setInterval(kReleaseAfterMs);
  connect(&release_, &QTimer::timeout, this, [this] {
    // Checks again when the timer fires, since the medium may have been closed or started since
    // the last reading.
    if (device_->IsOpen() && device_->Mode() == TMPModes::mpStopped) device_->Release();
  });
}

// Playback ends with the player.
TMediaPlayer::~TMediaPlayer() {
  device_->Close();
}

void TMediaPlayer::RequireOpen() const {
  if (!device_->IsOpen()) throw EMCIDeviceError(kNotOpenText);
}

void TMediaPlayer::Completed() {
  // The flags are cleared before OnNotify runs, so a command issued from the handler starts with
  // fresh flags.
  const bool notify = notify_;
  notify_ = false;
  wait_ = false;
  if (notify && OnNotify) OnNotify(this);
}

void TMediaPlayer::Open() {
  device_->Close();
  try {
    device_->Open(file_name_);
  } catch (const EMCIDeviceError& e) {
    device_->Close();
    // An empty message would show the user nothing, so it is replaced by the unknown-error text.
    if (e.Message().empty()) throw EMCIDeviceError(kUnknownErrorText);
    throw;
  } catch (const std::exception&) {
    device_->Close();
    throw EMCIDeviceError(kUnknownErrorText);
  }
  time_format_ = TMPTimeFormats::tfMilliseconds;
  Completed();
}

void TMediaPlayer::Close() {
  device_->Close();
  Completed();
}

void TMediaPlayer::Play() {
  RequireOpen();
  device_->Play();
  Completed();
}

void TMediaPlayer::Stop() {
  RequireOpen();
  device_->Stop();
  Completed();
}

void TMediaPlayer::Pause() {
  RequireOpen();
  // Toggles: playing pauses and paused resumes; in any other mode the device is left alone, but
  // the command still completes.
  switch (device_->Mode()) {
    case TMPModes::mpPlaying:
      device_->Pause();
      break;
    case TMPModes::mpPaused:
      device_->Resume();
      break;
    default:
      break;
  }
  Completed();
}

void TMediaPlayer::Previous() {
  RequireOpen();
  device_->Rewind();
  Completed();
}

TMPModes TMediaPlayer::Mode() const {
  return device_->IsOpen() ? device_->Mode() : TMPModes::mpNotReady;
}

int32_t TMediaPlayer::Position() const {
  if (!device_->IsOpen()) return 0;
  release_.start();
  return static_cast<int32_t>(std::clamp<int64_t>(device_->Position(), 0, INT32_MAX));
}

int32_t TMediaPlayer::Length() const {
  RequireOpen();
  return static_cast<int32_t>(std::clamp<int64_t>(device_->Length(), 0, INT32_MAX));
}

int32_t TMediaPlayer::KnownLength() const {
  if (!device_->IsOpen()) return 0;
  return static_cast<int32_t>(std::clamp<int64_t>(device_->KnownLength(), 0, INT32_MAX));
}

int32_t TMediaPlayer::KnownPosition() const {
  if (!device_->IsOpen()) return 0;
  return static_cast<int32_t>(std::clamp<int64_t>(device_->KnownPosition(), 0, INT32_MAX));
}
