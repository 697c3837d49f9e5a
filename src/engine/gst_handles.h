// Owning handles for the GStreamer and GLib objects the engine holds, so every exit path releases them.
#pragma once

#include <gst/gst.h>

#include <memory>
#include <string>

// Deleter for every GstObject-derived handle here (elements, bus, plugin features, clocks): it
// drops one reference rather than destroying the object, so other holders keep it alive.
struct GstObjectUnref {
  void operator()(gpointer p) const { gst_object_unref(p); }
};
struct GstMessageUnref {
  void operator()(GstMessage* m) const { gst_message_unref(m); }
};
struct GstIteratorFree {
  void operator()(GstIterator* it) const { gst_iterator_free(it); }
};
struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
// Frees strings GLib hands over with ownership, as GCharPtr holds them.
struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
struct GstCapsUnref {
  void operator()(GstCaps* c) const { gst_caps_unref(c); }
};
// Unrefs each feature in the list and frees the list itself, so one GstFeatureListPtr releases a
// whole registry query.
struct GstFeatureListFree {
  void operator()(GList* l) const { gst_plugin_feature_list_free(l); }
};

using GstElementPtr = std::unique_ptr<GstElement, GstObjectUnref>;
using GstBusPtr = std::unique_ptr<GstBus, GstObjectUnref>;
using GstPluginFeaturePtr = std::unique_ptr<GstPluginFeature, GstObjectUnref>;
using GstClockPtr = std::unique_ptr<GstClock, GstObjectUnref>;
using GstCapsPtr = std::unique_ptr<GstCaps, GstCapsUnref>;
using GstFeatureListPtr = std::unique_ptr<GList, GstFeatureListFree>;
using GstMessagePtr = std::unique_ptr<GstMessage, GstMessageUnref>;
using GstIteratorPtr = std::unique_ptr<GstIterator, GstIteratorFree>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using GCharPtr = std::unique_ptr<gchar, GFree>;

// Takes ownership of a newly made element, sinking its floating reference.
inline GstElementPtr AdoptElement(GstElement* e) {
  // A null element stays null, so a failed factory call can be adopted and checked afterwards;
  // ref_sink makes a floating reference the handle's own, and on an already-sunk object adds one
  // the handle later drops.
  return GstElementPtr(e ? GST_ELEMENT(gst_object_ref_sink(e)) : nullptr);
}

// An empty handle reads as an empty string, so a missing name needs no check by the caller.
inline std::string ToString(const GCharPtr& s) {
  return s ? std::string(s.get()) : std::string();
}
