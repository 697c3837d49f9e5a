// The entry points of the engine as a loadable module.
#include <type_traits>

#include "engine/gst_device.h"
#include "platform/engine_module.h"

extern "C" {

__attribute__((visibility("default"))) const char* ks2_engine_key() {
  return KS2_ENGINE_KEY;  // set by the build for the program and the module alike
}

// The loader puts the device under an owner at once; a raw pointer is what crosses a C entry point.
__attribute__((visibility("default"))) MediaDevice* ks2_engine_make() {
  return MakeGstDevice().release();
}
}

// The loader casts what it looks up to these types.
static_assert(std::is_same_v<decltype(&ks2_engine_key), EngineKeyFn>);
static_assert(std::is_same_v<decltype(&ks2_engine_make), EngineMakeFn>);
