#include "engine/midi_synth.h"

#include <dlfcn.h>
#include <fluidsynth.h>
#include <gst/audio/audio.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "engine/gst_handles.h"
#include "engine/soundfont_subset.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 16;
// What the general reset restores beside what "reset all controllers" does: bank, volume, pan and the
// effect sends.
constexpr std::array<int, 6> kKeptControllers{0, 32, 7, 10, 91, 93};
constexpr int kResetAllControllers = 121;

// The synthesizer library is opened only when a MIDI file is, so a process that plays none maps none
// of it (nor the many libraries it links).
struct Fluid {
  decltype(&new_fluid_settings) new_settings;
  decltype(&delete_fluid_settings) delete_settings;
  decltype(&fluid_settings_setnum) setnum;
  decltype(&fluid_settings_setint) setint;
  decltype(&new_fluid_synth) new_synth;
  decltype(&delete_fluid_synth) delete_synth;
  decltype(&fluid_synth_sfload) sfload;
  decltype(&fluid_synth_write_float) write_float;
  decltype(&fluid_synth_noteon) noteon;
  decltype(&fluid_synth_noteoff) noteoff;
  decltype(&fluid_synth_key_pressure) key_pressure;
  decltype(&fluid_synth_cc) cc;
  decltype(&fluid_synth_get_cc) get_cc;
  decltype(&fluid_synth_program_change) program_change;
  decltype(&fluid_synth_channel_pressure) channel_pressure;
  decltype(&fluid_synth_pitch_bend) pitch_bend;
  decltype(&fluid_synth_sysex) sysex;
  decltype(&fluid_synth_all_sounds_off) all_sounds_off;
  decltype(&fluid_audio_driver_register) driver_register;
  decltype(&fluid_set_log_function) set_log_function;
  decltype(&new_fluid_defsfloader) new_defsfloader;
  decltype(&fluid_sfloader_set_callbacks) sfloader_set_callbacks;
  decltype(&fluid_synth_add_sfloader) add_sfloader;
};

template <typename F>
bool Resolve(void* lib, const char* name, F& f) {
  f = reinterpret_cast<F>(dlsym(lib, name));
  return f != nullptr;
}

const Fluid* OpenFluid() {
  static Fluid fluid;
  static const Fluid* loaded = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    void* lib = dlopen("libfluidsynth.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    Fluid& f = fluid;
    const bool all =
        Resolve(lib, "new_fluid_settings", f.new_settings) &&
        Resolve(lib, "delete_fluid_settings", f.delete_settings) &&
        Resolve(lib, "fluid_settings_setnum", f.setnum) && Resolve(lib, "fluid_settings_setint", f.setint) &&
        Resolve(lib, "new_fluid_synth", f.new_synth) && Resolve(lib, "delete_fluid_synth", f.delete_synth) &&
        Resolve(lib, "fluid_synth_sfload", f.sfload) &&
        Resolve(lib, "fluid_synth_write_float", f.write_float) &&
        Resolve(lib, "fluid_synth_noteon", f.noteon) && Resolve(lib, "fluid_synth_noteoff", f.noteoff) &&
        Resolve(lib, "fluid_synth_key_pressure", f.key_pressure) && Resolve(lib, "fluid_synth_cc", f.cc) &&
        Resolve(lib, "fluid_synth_get_cc", f.get_cc) &&
        Resolve(lib, "fluid_synth_program_change", f.program_change) &&
        Resolve(lib, "fluid_synth_channel_pressure", f.channel_pressure) &&
        Resolve(lib, "fluid_synth_pitch_bend", f.pitch_bend) && Resolve(lib, "fluid_synth_sysex", f.sysex) &&
        Resolve(lib, "fluid_synth_all_sounds_off", f.all_sounds_off) &&
        Resolve(lib, "fluid_audio_driver_register", f.driver_register) &&
        Resolve(lib, "fluid_set_log_function", f.set_log_function) &&
        Resolve(lib, "new_fluid_defsfloader", f.new_defsfloader) &&
        Resolve(lib, "fluid_sfloader_set_callbacks", f.sfloader_set_callbacks) &&
        Resolve(lib, "fluid_synth_add_sfloader", f.add_sfloader);
    if (!all) return;  // the library stays open: a half-resolved table is simply not used
    // Settings would otherwise probe every sound-output driver the library knows; this element only
    // renders into buffers. Its chatter below errors goes nowhere.
    const char* none[] = {nullptr};
    f.driver_register(none);
    for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG}) f.set_log_function(level, nullptr, nullptr);
    loaded = &fluid;
  });
  return loaded;
}

bool IsFile(const std::string& path) {
  return g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR);
}

// What the synthesizer has read of the soundfont: only the programs chosen so far, each a view of the
// file holding that program's presets in every bank (so bank choices and the library's fall-backs
// find what they would in the whole file). A soundfont whose directory cannot be read that way is
// read whole.
struct Soundfont {
  std::optional<SoundfontIndex> index;
  std::bitset<128> read;
  // The views the synthesizer has loaded, open for as long as it may read samples through them.
  std::vector<std::unique_ptr<SoundfontView>> views;
};

struct Ks2MidiSynth {
  GstElement parent;
  GstPad* sink;
  GstPad* src;
  fluid_settings_t* settings;
  fluid_synth_t* synth;
  std::unique_ptr<Soundfont> soundfont;  // constructed in place: GLib allocates the instance
  // Whether a channel's instrument has been chosen since the last reset. The synthesizer's own reset
  // would choose the default one on all sixteen channels and load their samples, used or not; here a
  // channel gets its instrument only when the file picks one or first plays a note on it.
  std::array<bool, kChannels> chosen;
  std::array<std::array<int, kKeptControllers.size()>, kChannels> kept_defaults;
  GstClockTime last_pts;
  guint64 last_sample;
  bool discont;
};

struct Ks2MidiSynthClass {
  GstElementClass parent_class;
};

GType ks2_midi_synth_get_type();
G_DEFINE_TYPE(Ks2MidiSynth, ks2_midi_synth, GST_TYPE_ELEMENT)

Ks2MidiSynth* Self(gpointer p) {
  return reinterpret_cast<Ks2MidiSynth*>(p);
}

GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-midi-event"));
GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("audio/x-raw, format = (string) " GST_AUDIO_NE(
                                F32) ", rate = (int) 44100, "
                                     "channels = (int) 2, layout = (string) interleaved"));

// Silence, controllers back to their defaults, instruments chosen afresh: the state a file starts in.
void Reset(Ks2MidiSynth* self) {
  self->last_pts = GST_CLOCK_TIME_NONE;
  self->discont = true;
  const Fluid* f = OpenFluid();
  if (!f || !self->synth) return;
  f->all_sounds_off(self->synth, -1);
  for (int c = 0; c < kChannels; ++c) {
    f->cc(self->synth, c, kResetAllControllers, 0);
    for (size_t i = 0; i < kKeptControllers.size(); ++i)
      f->cc(self->synth, c, kKeptControllers[i], self->kept_defaults[c][i]);
    self->chosen[c] = false;
  }
}

// Lets the synthesizer see the presets of a program, once.
void ReadProgram(Ks2MidiSynth* self, int program) {
  Soundfont& sf = *self->soundfont;
  if (!sf.index || sf.read.test(program)) return;
  sf.read.set(program);
  auto view = std::make_unique<SoundfontView>(*sf.index, sf.index->DirectoryOf(program));
  if (OpenFluid()->sfload(self->synth, view->name().c_str(), 0) != FLUID_FAILED)
    sf.views.push_back(std::move(view));
}

void Choose(Ks2MidiSynth* self, int channel, int program) {
  ReadProgram(self, program);  // program 0, what the library falls back on, was read on opening
  OpenFluid()->program_change(self->synth, channel, program);
  self->chosen[channel] = true;
}

void Close(Ks2MidiSynth* self) {
  const Fluid* f = OpenFluid();
  if (self->synth) f->delete_synth(self->synth);
  if (self->settings) f->delete_settings(self->settings);
  self->synth = nullptr;
  self->settings = nullptr;
  self->soundfont.reset();  // after the synthesizer: it may read through the views until it goes
}

bool Open(Ks2MidiSynth* self) {
  const Fluid* f = OpenFluid();
  if (!f) {
    GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("The MIDI synthesizer library (libfluidsynth) is missing"),
                      (nullptr));
    return false;
  }
  const std::string soundfont = FindSoundfont();
  if (soundfont.empty()) {
    GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("No General MIDI soundfont is installed"), (nullptr));
    return false;
  }
  self->settings = f->new_settings();
  f->setnum(self->settings, "synth.sample-rate", kRate);
  f->setint(self->settings, "synth.dynamic-sample-loading", 1);
  self->synth = self->settings ? f->new_synth(self->settings) : nullptr;
  bool readable = false;
  if (self->synth) {
    self->soundfont = std::make_unique<Soundfont>();
    if (fluid_sfloader_t* loader = f->new_defsfloader(self->settings)) {
      f->sfloader_set_callbacks(loader, SoundfontView::Open, SoundfontView::Read, SoundfontView::Seek,
                                SoundfontView::Tell, SoundfontView::Close);
      f->add_sfloader(self->synth, loader);  // the synthesizer's from now on
      self->soundfont->index = SoundfontIndex::Read(soundfont);
    }
    // Program 0 at once: the soundfont is known to be readable, and it is what the library falls back
    // on for a program the soundfont lacks (its drum kit too). A soundfont the views cannot show is
    // read whole.
    if (self->soundfont->index) {
      ReadProgram(self, 0);
      if (self->soundfont->views.empty()) self->soundfont->index.reset();
    }
    readable =
        !self->soundfont->views.empty() || f->sfload(self->synth, soundfont.c_str(), 0) != FLUID_FAILED;
  }
  if (!readable) {
    Close(self);
    GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("Cannot read the soundfont %s", soundfont.c_str()),
                      (nullptr));
    return false;
  }
  for (int c = 0; c < kChannels; ++c)
    for (size_t i = 0; i < kKeptControllers.size(); ++i)
      f->get_cc(self->synth, c, kKeptControllers[i], &self->kept_defaults[c][i]);
  return true;
}

// The sound from the last event up to `pts`, in buffers of at most a second: a file may leave hours
// between two events.
GstFlowReturn Render(Ks2MidiSynth* self, GstClockTime pts, guint64 sample) {
  while (self->last_sample < sample) {
    const guint64 offset = self->last_sample;
    const guint64 frames = std::min<guint64>(sample - offset, kRate);
    const GstClockTime from = self->last_pts;
    const GstClockTime to =
        offset + frames == sample ? pts : gst_util_uint64_scale_int(offset + frames, GST_SECOND, kRate);
    self->last_sample = offset + frames;
    self->last_pts = to;
    GstBuffer* out = gst_buffer_new_allocate(nullptr, frames * 2 * sizeof(float), nullptr);
    if (!out) return GST_FLOW_ERROR;
    GstMapInfo map;
    if (gst_buffer_map(out, &map, GST_MAP_WRITE)) {
      OpenFluid()->write_float(self->synth, int(frames), map.data, 0, 2, map.data, 1, 2);
      gst_buffer_unmap(out, &map);
    }
    GST_BUFFER_PTS(out) = GST_BUFFER_DTS(out) = from;
    GST_BUFFER_DURATION(out) = to - from;
    GST_BUFFER_OFFSET(out) = offset;
    GST_BUFFER_OFFSET_END(out) = offset + frames;
    if (self->discont) GST_BUFFER_FLAG_SET(out, GST_BUFFER_FLAG_DISCONT);
    self->discont = false;
    if (const GstFlowReturn ret = gst_pad_push(self->src, out); ret != GST_FLOW_OK) return ret;
  }
  self->last_pts = pts;
  return GST_FLOW_OK;
}

void Perform(Ks2MidiSynth* self, const guint8* data, gsize size) {
  if (size == 0) return;
  const Fluid* f = OpenFluid();
  const guint8 status = data[0];
  if ((status & 0xf0) == 0xf0) {
    if (status == 0xff) {
      Reset(self);
    } else if ((status == 0xf0 || status == 0xf7) && size > 1) {
      f->sysex(self->synth, reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1), nullptr,
               nullptr, nullptr, 0);
    }
    return;  // the rest (ticks, clock) carry no sound
  }
  const int channel = status & 0x0f;
  const int p1 = size > 1 ? data[1] & 0x7f : 0;
  const int p2 = size > 2 ? data[2] & 0x7f : 0;
  switch (status & 0xf0) {
    case 0x80:
      f->noteoff(self->synth, channel, p1);
      break;
    case 0x90:
      if (p2 > 0 && !self->chosen[channel]) Choose(self, channel, 0);
      f->noteon(self->synth, channel, p1, p2);
      break;
    case 0xa0:
      f->key_pressure(self->synth, channel, p1, p2);
      break;
    case 0xb0:
      f->cc(self->synth, channel, p1, p2);
      break;
    case 0xc0:
      Choose(self, channel, p1);
      break;
    case 0xd0:
      f->channel_pressure(self->synth, channel, p1);
      break;
    case 0xe0:
      f->pitch_bend(self->synth, channel, (p2 << 7) | p1);
      break;
    default:
      break;
  }
}

// Each buffer is one event at its time: the sound up to that time is rendered first, then the event
// changes what sounds next.
GstFlowReturn Chain(GstPad*, GstObject* parent, GstBuffer* buffer) {
  Ks2MidiSynth* self = Self(parent);
  if (GST_BUFFER_IS_DISCONT(buffer)) self->discont = true;
  GstFlowReturn ret = GST_FLOW_OK;
  const GstClockTime pts = GST_BUFFER_PTS(buffer);
  if (GST_CLOCK_TIME_IS_VALID(pts)) {
    const guint64 sample = gst_util_uint64_scale_int(pts, kRate, GST_SECOND);
    if (!GST_CLOCK_TIME_IS_VALID(self->last_pts)) {
      self->last_pts = pts;
      self->last_sample = sample;
    } else if (pts > self->last_pts) {
      ret = Render(self, pts, sample);
    }
  }
  if (ret == GST_FLOW_OK) {
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      Perform(self, map.data, map.size);
      gst_buffer_unmap(buffer, &map);
    }
  }
  gst_buffer_unref(buffer);
  return ret;
}

gboolean SinkEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
  Ks2MidiSynth* self = Self(parent);
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_CAPS: {
      gst_event_unref(event);
      GstCapsPtr caps(gst_static_pad_template_get_caps(&src_template));
      return gst_pad_push_event(self->src, gst_event_new_caps(caps.get()));
    }
    case GST_EVENT_FLUSH_STOP:
      Reset(self);
      break;
    default:
      break;
  }
  return gst_pad_event_default(pad, parent, event);
}

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition) {
  Ks2MidiSynth* self = Self(element);
  if (transition == GST_STATE_CHANGE_NULL_TO_READY && !Open(self)) return GST_STATE_CHANGE_FAILURE;
  if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) Reset(self);
  const GstStateChangeReturn ret =
      GST_ELEMENT_CLASS(ks2_midi_synth_parent_class)->change_state(element, transition);
  if (transition == GST_STATE_CHANGE_READY_TO_NULL) Close(self);
  return ret;
}

void Finalize(GObject* object) {
  Close(Self(object));
  Self(object)->soundfont.~unique_ptr();
  G_OBJECT_CLASS(ks2_midi_synth_parent_class)->finalize(object);
}

void ks2_midi_synth_class_init(Ks2MidiSynthClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = Finalize;
  GstElementClass* element = GST_ELEMENT_CLASS(klass);
  gst_element_class_add_static_pad_template(element, &sink_template);
  gst_element_class_add_static_pad_template(element, &src_template);
  gst_element_class_set_static_metadata(
      element, "General MIDI synthesizer", "Codec/Decoder/Audio",
      "Renders MIDI events with a soundfont, loading only the instruments played", "Kestrune 2");
  element->change_state = ChangeState;
}

void ks2_midi_synth_init(Ks2MidiSynth* self) {
  self->sink = gst_pad_new_from_static_template(&sink_template, "sink");
  gst_pad_set_chain_function(self->sink, Chain);
  gst_pad_set_event_function(self->sink, SinkEvent);
  gst_element_add_pad(GST_ELEMENT(self), self->sink);
  self->src = gst_pad_new_from_static_template(&src_template, "src");
  gst_pad_use_fixed_caps(self->src);
  gst_element_add_pad(GST_ELEMENT(self), self->src);
  self->settings = nullptr;
  self->synth = nullptr;
  new (&self->soundfont) std::unique_ptr<Soundfont>();
  self->chosen.fill(false);
  for (auto& channel : self->kept_defaults) channel.fill(0);
  self->last_pts = GST_CLOCK_TIME_NONE;
  self->last_sample = 0;
  self->discont = true;
}

}  // namespace

std::string FindSoundfont(const std::vector<std::string>& dirs) {
  // The desktop's choice first (the default-GM alternative the soundfont packages keep), then the one
  // the player's package brings.
  for (const char* name :
       {"sounds/sf2/default-GM.sf2", "sounds/sf3/default-GM.sf3", "sounds/sf2/TimGM6mb.sf2"})
    for (const std::string& dir : dirs)
      if (std::string path = dir + "/" + name; IsFile(path)) return path;
  for (const char* folder : {"sounds/sf2", "sounds/sf3", "soundfonts"}) {
    for (const std::string& dir : dirs) {
      std::error_code error;
      std::vector<std::string> found;
      for (const auto& entry : std::filesystem::directory_iterator(dir + "/" + folder, error)) {
        const std::string ext = entry.path().extension().string();
        if ((ext == ".sf2" || ext == ".sf3") && IsFile(entry.path().string()))
          found.push_back(entry.path().string());
      }
      if (!found.empty()) return *std::min_element(found.begin(), found.end());  // the same one every time
    }
  }
  return {};
}

std::string FindSoundfont() {
  std::vector<std::string> dirs;
  for (const gchar* const* d = g_get_system_data_dirs(); *d; ++d) dirs.emplace_back(*d);
  return FindSoundfont(dirs);
}

void RegisterMidiSynth() {
  // Above the library's own MIDI decoders, so decoding a MIDI file picks this one.
  gst_element_register(nullptr, "ks2midisynth", GST_RANK_PRIMARY + 1, ks2_midi_synth_get_type());
}
