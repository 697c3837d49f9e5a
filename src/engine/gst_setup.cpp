#include "engine/gst_setup.h"

#include <QGuiApplication>
#include <cstdlib>

#include "engine/gst_handles.h"
#include "engine/gst_plugin_choice.h"
#include "engine/midi_synth.h"
#include "engine/ra144_fixup.h"
#include "platform/media_device.h"

namespace {

bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

GstPluginFeaturePtr FindFactory(const char* name) {
  return GstPluginFeaturePtr(gst_registry_find_feature(gst_registry_get(), name, GST_TYPE_ELEMENT_FACTORY));
}
bool HasElementFactory(const char* name) {
  return FindFactory(name) != nullptr;
}
// Keeps the element out of automatic choices (autoplugging, auto sinks).
void Demote(const char* name) {
  if (GstPluginFeaturePtr f = FindFactory(name)) gst_plugin_feature_set_rank(f.get(), GST_RANK_NONE);
}

}  // namespace

void EnsureGstInit() {
  static bool done = false;
  if (done) return;
  GError* raw = nullptr;
  if (!gst_init_check(nullptr, nullptr, &raw)) {
    GErrorPtr err(raw);
    throw EMCIDeviceError(err && err->message ? err->message : "");
  }
  // autovideosink must never pick these: the DirectFB sink crashes the process, the KMS sink takes
  // over a second to fail on every open.
  for (const char* name : {"dfbvideosink", "kmssink"}) Demote(name);
  // The AIFF parser races decodebin: every few opens it pushes before its pad is exposed, fails
  // "not-linked" and the open never completes. The libav AIFF demuxer has no such race.
  if (HasElementFactory("avdemux_aiff")) Demote("aiffparse");
  PreferNativeDecoders();
  RegisterRa144Fixup();
  RegisterMidiSynth();
  done = true;
}

bool ContainsElementOf(GstElement* pipeline, const char* factory) {
  GstIteratorPtr it(gst_bin_iterate_all_by_element_factory_name(GST_BIN(pipeline), factory));
  if (!it) return false;
  GValue item = G_VALUE_INIT;
  const bool found = gst_iterator_next(it.get(), &item) == GST_ITERATOR_OK;
  g_value_unset(&item);
  return found;
}

bool OnX11() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
         QGuiApplication::platformName() == QLatin1String("xcb") && EnvSet("DISPLAY");
}

bool HasDisplay() {
  QString platform;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    platform = QGuiApplication::platformName();
  else
    platform = QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM"));
  if (platform.startsWith(QLatin1String("offscreen")) || platform.startsWith(QLatin1String("minimal")))
    return false;
  return EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY");
}
