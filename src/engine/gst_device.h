// The GStreamer playback engine behind the media player.
#pragma once

#include <memory>

#include "platform/media_device.h"

// Creates the engine. GStreamer itself is initialised on the first Open.
std::unique_ptr<MediaDevice> MakeGstDevice();
