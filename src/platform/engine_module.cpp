#include "platform/engine_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string_view>

#include "platform/forms.h"
#include "platform/mplayer.h"

namespace {

constexpr const char* kModuleName = "ks2engine.so";
constexpr const char* kCannotLoadText = "再生エンジンを読み込めません";

// The executable's folder; "." when it cannot be told.
std::string ExecutableDir() {
  const std::string exe = ExecutablePath();
  const size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
}

struct Loaded {
  std::unique_ptr<MediaDevice> device;
  std::string why;  // when nothing loaded
};

// The first of `paths` that is a module of this build makes the device. A loaded module stays for the
// life of the process: GStreamer's types, once registered with GLib, cannot be taken back.
Loaded LoadFirst(const std::vector<std::string>& paths) {
  std::string why = std::string(kModuleName) + " が見つかりません";
  for (const std::string& path : paths) {
    if (::access(path.c_str(), F_OK) != 0) continue;
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      const char* error = ::dlerror();
      why = error ? error : path;
      continue;
    }
    const auto key = reinterpret_cast<EngineKeyFn>(::dlsym(module, kEngineKeySymbol));
    const auto make = reinterpret_cast<EngineMakeFn>(::dlsym(module, kEngineMakeSymbol));
    if (!key || !make || std::string_view(key()) != KS2_ENGINE_KEY) {
      why = path + ": 別のビルドのモジュールです";
      ::dlclose(module);
      continue;
    }
    try {
      return {std::unique_ptr<MediaDevice>(make()), {}};
    } catch (const std::exception& e) {
      return {nullptr, e.what()};
    }
  }
  return {nullptr, why};
}

class EngineDevice : public MediaDevice {
 public:
  explicit EngineDevice(std::vector<std::string> paths) : paths_(std::move(paths)) {}

  void SetWaiter(Waiter w) override {
    wait_ = w;
    if (engine_) engine_->SetWaiter(std::move(w));
  }
  void SetRepeat(bool on) override {
    repeat_ = on;
    if (engine_) engine_->SetRepeat(on);
  }
  void Open(const std::string& path) override {
    Load();
    engine_->Open(path);
  }
  // Before the first open nothing is open, and an onlooker reads a device that has nothing.
  void Close() override {
    if (engine_) engine_->Close();
  }
  bool IsOpen() const override { return engine_ && engine_->IsOpen(); }
  void Release() override {
    if (engine_) engine_->Release();
  }
  TMPModes Mode() override { return engine_ ? engine_->Mode() : TMPModes::mpNotReady; }
  int64_t KnownLength() override { return engine_ ? engine_->KnownLength() : 0; }
  int64_t KnownPosition() override { return engine_ ? engine_->KnownPosition() : 0; }
  // Only made while a medium is open, so the engine is there.
  void Play() override { Engine().Play(); }
  void Stop() override { Engine().Stop(); }
  void Pause() override { Engine().Pause(); }
  void Resume() override { Engine().Resume(); }
  void Rewind() override { Engine().Rewind(); }
  int64_t Position() override { return Engine().Position(); }
  int64_t Length() override { return Engine().Length(); }

 private:
  MediaDevice& Engine() {
    if (!engine_) throw EMCIDeviceError(TMediaPlayer::kNotOpenText);
    return *engine_;
  }

  // Loading maps GStreamer and its libraries from disk: done on a thread of its own, the program
  // answering meanwhile through the player's waiter.
  void Load() {
    if (engine_) return;
    auto loading = std::async(std::launch::async, LoadFirst, paths_);
    if (wait_)
      wait_([&loading] { return loading.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    Loaded got = loading.get();
    if (!got.device) throw EMCIDeviceError(std::string(kCannotLoadText) + " (" + got.why + ")");
    engine_ = std::move(got.device);
    engine_->SetWaiter(wait_);
    engine_->SetRepeat(repeat_);
  }

  const std::vector<std::string> paths_;
  Waiter wait_;
  bool repeat_ = false;
  std::unique_ptr<MediaDevice> engine_;
};

}  // namespace

// Only places found from the executable: a program that fell back on a fixed folder (the build that
// made it) would play with a module other than its package's, or fail only on a user's machine.
std::vector<std::string> EngineModulePaths() {
  const std::string dir = ExecutableDir();
  return {dir + "/" + kModuleName, dir + "/../" + KS2_ENGINE_LIB_DIR + "/" + kModuleName};
}

std::unique_ptr<MediaDevice> MakeEngineDevice(std::vector<std::string> paths) {
  return std::make_unique<EngineDevice>(std::move(paths));
}
