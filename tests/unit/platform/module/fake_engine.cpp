// A stand-in engine module for the loader's tests: it records what reaches its device, and is built
// once with the program's key and once with another. The real engine module is driven by the
// integration tests.
#include <string>

#include "platform/engine_module.h"

namespace {

std::string log_text;

class FakeDevice : public MediaDevice {
 public:
  void SetWaiter(Waiter w) override { log_text += w ? "waiter;" : "no waiter;"; }
  void SetRepeat(bool on) override { log_text += on ? "repeat on;" : "repeat off;"; }
  void Open(const std::string& path) override {
    if (path == "unplayable") throw EMCIDeviceError("fake engine: unplayable");
    log_text += "open " + path + ";";
    open_ = true;
  }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  void Play() override { log_text += "play;"; }
  void Stop() override {}
  void Pause() override {}
  void Resume() override {}
  void Rewind() override {}
  TMPModes Mode() override { return open_ ? TMPModes::mpStopped : TMPModes::mpNotReady; }
  int64_t Position() override { return 0; }
  int64_t Length() override { return 1000; }
  int64_t KnownLength() override { return 1000; }

 private:
  bool open_ = false;
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) const char* ks2_engine_key() {
  return FAKE_ENGINE_KEY;
}

__attribute__((visibility("default"))) MediaDevice* ks2_engine_make() {
  log_text.clear();
  return new FakeDevice;  // owned by the loader from here
}

// What the last device made here was told, for the test to read.
__attribute__((visibility("default"))) const char* fake_engine_log() {
  return log_text.c_str();
}
}
