// Loading the engine module on the first open: which file is taken, what the device was told before
// it existed, and what the user reads when no engine can be loaded.
#include "platform/engine_module.h"

#include <dlfcn.h>

#include <filesystem>

#include "support.h"

namespace {

// What the device of the loaded module at `path` was told.
std::string FakeLog(const std::string& path) {
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!module) return "(not loaded)";
  const auto log = reinterpret_cast<const char* (*)()>(::dlsym(module, "fake_engine_log"));
  std::string text = log ? log() : "(no log)";
  ::dlclose(module);  // only the count NOLOAD added
  return text;
}

std::string OpenError(MediaDevice& device, const std::string& path) {
  try {
    device.Open(path);
  } catch (const EMCIDeviceError& e) {
    return e.what();
  }
  return "(opened)";
}

TEST(EngineModule, TakesTheFirstModuleOfThisBuildAndPassesOnWhatWasSetBefore) {
  TempDir dir;
  auto device = MakeEngineDevice({dir.path() + "/missing.so", KS2_FAKE_ENGINE_OTHER_BUILD, KS2_FAKE_ENGINE});
  // Before any open there is nothing: onlookers read an empty device, and a call that needs a
  // medium fails as it does with none open.
  EXPECT_FALSE(device->IsOpen());
  EXPECT_EQ(device->Mode(), TMPModes::mpNotReady);
  EXPECT_EQ(device->KnownLength(), 0);
  device->Close();
  device->Release();
  EXPECT_THROW(device->Play(), EMCIDeviceError);

  int waits = 0;
  device->SetWaiter([&waits](const std::function<bool()>& done) {
    ++waits;
    while (!done()) {
    }
  });
  device->SetRepeat(true);
  device->Open("a.wav");
  EXPECT_GE(waits, 1) << "the load did not go through the program's waiter";
  EXPECT_EQ(FakeLog(KS2_FAKE_ENGINE), "waiter;repeat on;open a.wav;");
  EXPECT_TRUE(device->IsOpen());
  EXPECT_EQ(device->Mode(), TMPModes::mpStopped);
  device->Play();
  device->SetRepeat(false);
  EXPECT_EQ(FakeLog(KS2_FAKE_ENGINE), "waiter;repeat on;open a.wav;play;repeat off;");
}

TEST(EngineModule, AnEngineErrorReachesThePlayerAsADeviceError) {
  auto device = MakeEngineDevice({KS2_FAKE_ENGINE});
  EXPECT_EQ(OpenError(*device, "unplayable"), "fake engine: unplayable");
  EXPECT_FALSE(device->IsOpen());
}

TEST(EngineModule, WithNoModuleOfThisBuildTheOpenSaysSoAndTheNextOpenTriesAgain) {
  TempDir dir;
  const std::string later = dir.path() + "/ks2engine.so";
  auto device = MakeEngineDevice({KS2_FAKE_ENGINE_OTHER_BUILD, later});
  EXPECT_EQ(OpenError(*device, "a.wav"), std::string("再生エンジンを読み込めません (") +
                                             KS2_FAKE_ENGINE_OTHER_BUILD + ": 別のビルドのモジュールです)");
  auto none = MakeEngineDevice({dir.path() + "/missing.so"});
  EXPECT_EQ(OpenError(*none, "a.wav"), "再生エンジンを読み込めません (ks2engine.so が見つかりません)");

  std::filesystem::copy_file(KS2_FAKE_ENGINE, later);
  EXPECT_EQ(OpenError(*device, "a.wav"), "(opened)");
  EXPECT_EQ(FakeLog(later), "no waiter;repeat off;open a.wav;");
}

}  // namespace
