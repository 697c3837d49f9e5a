// Shared test fixtures: the application object with recorded message boxes, temp dirs, a scripted device.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/filectrl.h"
#include "platform/forms.h"
#include "platform/media_device.h"

class TForm1;

// Message boxes shown since the last Take().
class MessageLog {
 public:
  static MessageLog& Get();
  void Add(const MessageBoxRecord& r) { boxes_.push_back(r); }
  std::vector<MessageBoxRecord> Take() {
    auto out = std::move(boxes_);
    boxes_.clear();
    return out;
  }
  std::vector<std::string> TakeTexts();
  // Has the application record its message boxes here instead of showing them.
  static void RecordFrom(TApplication& app) {
    app.SetMessageSink([](const MessageBoxRecord& r) { Get().Add(r); });
  }

 private:
  std::vector<MessageBoxRecord> boxes_;
};

// A fresh directory under /tmp, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Creates a file (and its parent directories) with the given bytes; returns its full path.
  std::string Write(const std::string& rel, const std::string& bytes = "") const;
  std::string Mkdir(const std::string& rel) const;

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);

// A media device whose state the test sets step by step. Each call is logged by name;
// a name in `fail` makes that call throw EMCIDeviceError with `fail_text`.
class ScriptedDevice : public MediaDevice {
 public:
  struct State {
    bool open = false;
    TMPModes mode = TMPModes::mpNotReady;
    int64_t position = 0;
    int64_t length = 0;
    std::vector<std::string> calls;
    std::vector<std::string> fail;
    std::string fail_text = "scripted failure";
    std::string opened;
    // Runs at each logged call before the device acts: what the stream did meanwhile.
    std::function<void(const std::string&)> before;
  };
  explicit ScriptedDevice(State* s) : s_(s) {}

  void Open(const std::string& path) override;
  void Close() override;
  bool IsOpen() const override { return s_->open; }
  void Play() override;
  void Stop() override;
  void Pause() override;
  void Resume() override;
  void Rewind() override;
  TMPModes Mode() override;
  int64_t Position() override;
  int64_t Length() override;
  int64_t KnownLength() override { return s_->length; }

 private:
  void Call(const std::string& name);
  State* s_;
};

// The main window as tests use it: the scripted device over `dev` (the real engine when null), the
// given drives (the root alone by default), and no tray icon unless asked for (offscreen, the icon is
// Qt's, added once the window takes its first events; its `activated` signal is a press on it).
std::unique_ptr<TForm1> MakeTestWindow(ScriptedDevice::State* dev, std::shared_ptr<Volumes> volumes = nullptr,
                                       bool tray = false);
