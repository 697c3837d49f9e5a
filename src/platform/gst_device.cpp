// Placeholder; the GStreamer engine replaces it.
#include "platform/gst_device.h"

namespace {
class NullDevice : public MediaDevice {
 public:
  void Open(const std::string&) override { throw EMCIDeviceError(""); }
  void Close() override {}
  bool IsOpen() const override { return false; }
  void Play() override {}
  void Stop() override {}
  void Pause() override {}
  void Resume() override {}
  void Rewind() override {}
  TMPModes Mode() override { return TMPModes::mpNotReady; }
  int64_t Position() override { return 0; }
  int64_t Length() override { return 0; }
};
}  // namespace

std::unique_ptr<MediaDevice> MakeGstDevice() { return std::make_unique<NullDevice>(); }
