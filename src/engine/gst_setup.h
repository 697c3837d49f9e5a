// Starting GStreamer the way the engine needs it, and what the engine asks of it beside playing.
#pragma once

#include <gst/gst.h>

// Initialised on the first open, so the main window shows before the plugin registry is read.
// Throws EMCIDeviceError when GStreamer cannot start.
void EnsureGstInit();

// Whether a video sink can show a window: a display exists and Qt itself is not running headless.
bool HasDisplay();

// Whether the program's windows are on an X display, where the engine makes the picture window itself.
bool OnX11();

// Whether the running pipeline holds an element made by the named factory, at any depth.
bool ContainsElementOf(GstElement* pipeline, const char* factory);
