#include "engine/gst_plugin_choice.h"

#include <cstring>
#include <vector>

#include "engine/gst_handles.h"

namespace {

constexpr const char* kLibavPlugin = "libav";

// What a factory's sink pads accept, from the registry's cache: reading it loads no plugin.
GstCapsPtr SinkCaps(GstElementFactory* factory) {
  GstCaps* all = gst_caps_new_empty();
  for (const GList* l = gst_element_factory_get_static_pad_templates(factory); l; l = l->next) {
    auto* templ = static_cast<GstStaticPadTemplate*>(l->data);
    if (templ->direction == GST_PAD_SINK) all = gst_caps_merge(all, gst_static_caps_get(&templ->static_caps));
  }
  return GstCapsPtr(all);
}

bool FromLibav(GstElementFactory* factory) {
  const gchar* plugin = gst_plugin_feature_get_plugin_name(GST_PLUGIN_FEATURE(factory));
  return plugin && std::strcmp(plugin, kLibavPlugin) == 0;
}

struct Decoder {
  GstElementFactory* factory;
  guint rank;
  GstCapsPtr caps;
};

}  // namespace

void PreferNativeDecoders() {
  // Only what decodebin would consider: decoders ranked at least marginal.
  GstFeatureListPtr list(
      gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_MARGINAL));
  std::vector<Decoder> libav, native;
  for (GList* l = list.get(); l; l = l->next) {
    auto* factory = GST_ELEMENT_FACTORY(l->data);
    Decoder d{factory, gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory)), SinkCaps(factory)};
    (FromLibav(factory) ? libav : native).push_back(std::move(d));
  }
  // Ranks are compared as the registry had them, so one raise never feeds another.
  std::vector<GstElementFactory*> raise;
  for (const Decoder& n : native) {
    for (const Decoder& a : libav) {
      if (n.rank == a.rank && gst_caps_can_intersect(n.caps.get(), a.caps.get())) {
        raise.push_back(n.factory);
        break;
      }
    }
  }
  for (GstElementFactory* f : raise)
    gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(f),
                                gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(f)) + 1);
}
