#include "engine/ra144_fixup.h"

#include <gst/gst.h>

#include "engine/gst_handles.h"

namespace {

constexpr const char* kFactoryName = "ks2ra144fixup";
// How the demuxer names the 14.4 codec it does not know, and what the decoder takes instead.
constexpr guint32 kCodecFourcc = GST_MAKE_FOURCC('l', 'p', 'c', 'J');
constexpr const char* kUnknownCodec = "video/x-unknown-fourcc";
constexpr const char* kRealAudio = "audio/x-pn-realaudio";
constexpr int kRealAudio144Version = 1;
// The codec's fixed frame: 160 samples at 8 kHz in 20 bytes.
constexpr gsize kFrameBytes = 20;
constexpr GstClockTime kFrameNs = 20 * GST_MSECOND;

struct Ra144Fixup {
  GstElement parent;
  GstPad* sink;  // both owned by the element
  GstPad* src;
  GstClockTime next_pts;  // where the next frame starts; none until a buffer tells
};

struct Ra144FixupClass {
  GstElementClass parent_class;
};

Ra144Fixup* Self(GstObject* parent) {
  return reinterpret_cast<Ra144Fixup*>(parent);
}

// Only the name and the version change: the rate, channels and frame sizes the demuxer read from
// the header are what the decoder needs.
GstCapsPtr Renamed(const GstCaps* in) {
  GstStructure* s = gst_structure_copy(gst_caps_get_structure(in, 0));
  gst_structure_set_name(s, kRealAudio);
  gst_structure_remove_field(s, "fourcc");
  gst_structure_set(s, "raversion", G_TYPE_INT, kRealAudio144Version, nullptr);
  return GstCapsPtr(gst_caps_new_full(s, nullptr));
}

gboolean OnSinkEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_CAPS: {
      GstCaps* caps = nullptr;
      gst_event_parse_caps(event, &caps);
      const GstCapsPtr renamed = Renamed(caps);
      gst_event_unref(event);
      return gst_pad_push_event(Self(parent)->src, gst_event_new_caps(renamed.get()));
    }
    case GST_EVENT_FLUSH_STOP:
    case GST_EVENT_SEGMENT:
      Self(parent)->next_pts = GST_CLOCK_TIME_NONE;
      break;
    default:
      break;
  }
  return gst_pad_event_default(pad, parent, event);
}

// The first frame after a start, a seek or a gap keeps the demuxer's time; the rest follow on.
GstFlowReturn OnSinkChain(GstPad*, GstObject* parent, GstBuffer* buffer) {
  Ra144Fixup* self = Self(parent);
  if (GST_BUFFER_IS_DISCONT(buffer) || !GST_CLOCK_TIME_IS_VALID(self->next_pts)) {
    self->next_pts = GST_BUFFER_PTS(buffer);
  } else if (GST_BUFFER_PTS(buffer) != self->next_pts) {
    buffer = gst_buffer_make_writable(buffer);
    GST_BUFFER_PTS(buffer) = GST_BUFFER_DTS(buffer) = self->next_pts;
  }
  if (GST_CLOCK_TIME_IS_VALID(self->next_pts)) {
    const GstClockTime duration = gst_buffer_get_size(buffer) / kFrameBytes * kFrameNs;
    self->next_pts += duration;
  }
  return gst_pad_push(self->src, buffer);
}

void AddTemplate(GstElementClass* klass, const char* name, GstPadDirection direction, GstCaps* caps) {
  gst_element_class_add_pad_template(klass, gst_pad_template_new(name, direction, GST_PAD_ALWAYS, caps));
}

G_DEFINE_TYPE(Ra144Fixup, ra144_fixup, GST_TYPE_ELEMENT)

void ra144_fixup_class_init(Ra144FixupClass* klass) {
  auto* element_class = GST_ELEMENT_CLASS(klass);
  // A parser to autoplugging: it is tried wherever its input turns up, and it decodes nothing.
  gst_element_class_set_static_metadata(element_class, "RealAudio 14.4 fix-up", "Codec/Parser/Audio",
                                        "Names and times a RealAudio 14.4 stream so its decoder takes it",
                                        "Kestrune 2");
  const GstCapsPtr in(gst_caps_new_simple(kUnknownCodec, "fourcc", G_TYPE_UINT, kCodecFourcc, nullptr));
  const GstCapsPtr out(
      gst_caps_new_simple(kRealAudio, "raversion", G_TYPE_INT, kRealAudio144Version, nullptr));
  AddTemplate(element_class, "sink", GST_PAD_SINK, in.get());
  AddTemplate(element_class, "src", GST_PAD_SRC, out.get());
}

void ra144_fixup_init(Ra144Fixup* self) {
  auto* element_class = GST_ELEMENT_GET_CLASS(self);
  self->sink = gst_pad_new_from_template(gst_element_class_get_pad_template(element_class, "sink"), "sink");
  gst_pad_set_chain_function(self->sink, OnSinkChain);
  gst_pad_set_event_function(self->sink, OnSinkEvent);
  gst_element_add_pad(GST_ELEMENT(self), self->sink);
  self->src = gst_pad_new_from_template(gst_element_class_get_pad_template(element_class, "src"), "src");
  gst_element_add_pad(GST_ELEMENT(self), self->src);
  self->next_pts = GST_CLOCK_TIME_NONE;
}

}  // namespace

void RegisterRa144Fixup() {
  gst_element_register(nullptr, kFactoryName, GST_RANK_MARGINAL, ra144_fixup_get_type());
}
