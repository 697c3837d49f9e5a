// The playback engine is a module of its own, loaded on the first open: the window starts and shows
// without GStreamer and the libraries it brings (a few milliseconds of every start-up).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/media_device.h"

// What the module exports: its build key, which must equal the program's (a module built from other
// sources would not agree on MediaDevice), and the maker of its device, owned by the caller.
extern "C" {
using EngineKeyFn = const char* (*)();
using EngineMakeFn = MediaDevice* (*)();
}
inline constexpr const char* kEngineKeySymbol = "ks2_engine_key";
inline constexpr const char* kEngineMakeSymbol = "ks2_engine_make";

// Where the module is looked for, in order: beside the executable (a build, whose test programs have
// a link to it beside them), and in the program's own folder under the library folder of the prefix
// the executable sits in (an installed program). Nowhere else: no build folder is named.
std::vector<std::string> EngineModulePaths();

// A device that, on the first Open, loads the first of `paths` that is a module of this build and
// then hands every call to the engine that module makes. That Open throws EMCIDeviceError naming
// what went wrong when none loads, and the next Open tries again.
std::unique_ptr<MediaDevice> MakeEngineDevice(std::vector<std::string> paths = EngineModulePaths());
