// Drives the engine through its device interface as the player does, its jobs on the engine's own
// worker thread, while an onlooker reads it from the main thread during every wait, as the desktop's
// media keys do. Built with ThreadSanitizer (tests/tsan/run.sh), so that a race between the two threads
// on the engine's data fails the run; the outcomes are checked too, so that it cannot pass by doing
// nothing. It starts no child process: the sound server and the media are made before it.
// Usage: tsan_engine <media file>...
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/gst_device.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: instrumented, decoding runs several times slower.
constexpr auto kBound = 30s;
constexpr auto kTick = 20ms;

class Drive {
 public:
  explicit Drive(std::string path) : path_(std::move(path)), device_(MakeGstDevice()) {
    device_->SetWaiter([this](const std::function<bool()>& done) {
      while (!done()) {
        ++waited_onlooks_;
        Onlook();
        std::this_thread::sleep_for(1ms);
      }
    });
  }

  void Run();

 private:
  void Require(bool ok, const char* what) const {
    if (!ok) throw std::runtime_error(what);
  }
  // What the desktop reads while a job runs: it must never touch what the job has.
  void Onlook() {
    if (!device_->IsOpen()) return;
    (void)device_->Mode();
    const int64_t length = device_->KnownLength();
    const int64_t position = device_->KnownPosition();
    Require(position >= 0 && position <= length, "an onlooker read a position outside the medium");
  }
  // Takes the readings the player's tick takes until `done` holds.
  void Until(const std::function<bool()>& done, const char* what) {
    const auto end = Clock::now() + kBound;
    while (!done()) {
      Require(Clock::now() < end, what);
      Onlook();
      std::this_thread::sleep_for(kTick);
    }
  }
  void PlayPast(int64_t ms) {
    Until([&] { return device_->Position() > ms; }, "the position did not move while playing");
    Require(device_->Mode() == TMPModes::mpPlaying, "not playing while the position moved");
  }
  void RequireStopped(const char* what) { Require(device_->Mode() == TMPModes::mpStopped, what); }

  const std::string path_;
  std::unique_ptr<MediaDevice> device_;
  long waited_onlooks_ = 0;
};

void Drive::Run() {
  device_->Open(path_);
  Require(device_->IsOpen(), "not open after opening");
  RequireStopped("not stopped after opening");
  Require(waited_onlooks_ > 0, "opening was not waited for with onlooker reads");

  device_->Play();
  PlayPast(200);
  device_->Pause();
  Require(device_->Mode() == TMPModes::mpPaused, "not paused after pausing");
  const int64_t paused = device_->Position();
  const auto still_until = Clock::now() + 300ms;
  Until([&] { return Clock::now() >= still_until; }, "");
  Require(device_->Position() < paused + 100, "the position moved while paused");
  device_->Resume();
  PlayPast(paused + 100);

  device_->Rewind();
  RequireStopped("not stopped after rewinding");
  Require(device_->Position() < paused, "rewinding did not go back");

  // A stop keeps the position and lets go of the file; a play takes it up again from there.
  device_->Play();
  PlayPast(200);
  device_->Stop();
  RequireStopped("not stopped after stopping");
  const int64_t stopped = device_->Position();
  Require(stopped > 200, "stopping lost the position");
  device_->Release();
  device_->Play();
  PlayPast(stopped + 100);
  device_->Stop();

  // Opened again by name, played to its end and started over, as repeat does.
  device_->Open(path_);
  RequireStopped("not stopped after opening again");
  device_->Play();
  Until([&] { return device_->Position() == device_->Length(); }, "the medium did not reach its end");
  RequireStopped("not stopped at the end");
  device_->Rewind();
  device_->Play();
  PlayPast(100);
  device_->Close();

  // Repeat, as the tick drives it: two passes come round (sound alone loops on the streaming threads).
  device_->SetRepeat(true);
  device_->Open(path_);
  device_->Play();
  for (int pass = 0; pass < 2; ++pass) {
    Until([&] { return device_->Position() == device_->Length(); }, "a repeating pass did not come round");
    device_->Rewind();
    device_->Play();
  }
  // Turned off near the end of the third, as the button tells the player at once: it ends there.
  Until([&] { return device_->KnownPosition() >= device_->KnownLength() - 300; },
        "the third pass did not play");
  device_->SetRepeat(false);
  Until([&] { return device_->Position() == device_->Length(); }, "the last pass did not end");
  RequireStopped("not stopped once repeat went off");
  // Play pressed just as a pass ends goes back to the start.
  device_->SetRepeat(true);
  device_->Rewind();
  device_->Play();
  Until([&] { return device_->KnownPosition() == device_->KnownLength(); },
        "the end of a pass was not heard");
  device_->Rewind();
  device_->Play();
  Require(device_->Position() < 300, "play at the end of a pass did not go back to the start");
  device_->SetRepeat(false);

  device_->Close();
  Require(!device_->IsOpen(), "open after closing");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tsan_engine <media file>...\n");
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    try {
      Drive(argv[i]).Run();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", argv[i], e.what());
      return 1;
    }
    std::printf("drove %s\n", argv[i]);
  }
  return 0;
}
