// The engine's MIDI synthesizer, rendered offline beside the GStreamer plugin's own one with the same
// soundfont: what the player plays must sound as the library would make it sound (level, instruments,
// drums, time), while loading only what a file plays. And the soundfont it picks.
#include "engine/midi_synth.h"

#include <fluidsynth.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/gst_setup.h"
#include "engine/soundfont_subset.h"
#include "support.h"

namespace {

constexpr int kRate = 44100;
constexpr int kTicksPerQuarter = 96;  // at the default 120 bpm a quarter is half a second
constexpr double kSecondsPerTick = 0.5 / kTicksPerQuarter;

struct Event {
  int delta;  // ticks after the one before
  std::string bytes;
};

std::string Be(uint32_t v, int n) {
  std::string s;
  for (int i = n - 1; i >= 0; --i) s += char((v >> (8 * i)) & 0xff);
  return s;
}

std::string VarLen(uint32_t v) {
  std::string s(1, char(v & 0x7f));
  while (v >>= 7) s.insert(s.begin(), char(0x80 | (v & 0x7f)));
  return s;
}

// A Standard MIDI File of format 0 with the events given, ended a beat after the last.
std::string Smf(const std::vector<Event>& events) {
  std::string track;
  for (const Event& e : events) track += VarLen(e.delta) + e.bytes;
  track += VarLen(kTicksPerQuarter) + std::string("\xff\x2f\x00", 3);
  return "MThd" + Be(6, 4) + Be(0, 2) + Be(1, 2) + Be(kTicksPerQuarter, 2) + "MTrk" + Be(track.size(), 4) +
         track;
}

std::string Msg(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += char(b);
  return s;
}

// Notes of half a second each, one after the other, on a channel.
std::vector<Event> Notes(int channel, std::initializer_list<int> keys) {
  std::vector<Event> out;
  for (int key : keys) {
    out.push_back({0, Msg({0x90 | channel, key, 100})});
    out.push_back({kTicksPerQuarter, Msg({0x80 | channel, key, 64})});
  }
  return out;
}

std::vector<Event> Join(std::vector<std::vector<Event>> parts) {
  std::vector<Event> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

void Collect(GstElement*, GstBuffer* buffer, GstPad*, gpointer data) {
  auto* out = static_cast<std::vector<float>*>(data);
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
  const auto* f = reinterpret_cast<const float*>(map.data);
  out->insert(out->end(), f, f + map.size / sizeof(float));
  gst_buffer_unmap(buffer, &map);
}

bool RunToEnd(GstElement* pipeline) {
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* msg =
      gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  const bool ended = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
  if (msg) gst_message_unref(msg);
  gst_object_unref(bus);
  return ended;
}

// Interleaved stereo floats of each pass of the file through `synth`; between passes a flushing seek
// back to the start, as the player's rewind and repeat do.
std::vector<std::vector<float>> Render(const std::string& file, const std::string& synth, int passes = 1) {
  const std::string description = "filesrc location=\"" + file + "\" ! midiparse ! " + synth +
                                  " ! audio/x-raw,format=F32LE,channels=2 ! fakesink name=out sync=false "
                                  "signal-handoffs=true";
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (error) {
    ADD_FAILURE() << description << ": " << error->message;
    g_error_free(error);
    if (pipeline) gst_object_unref(pipeline);
    return {};
  }
  std::vector<std::vector<float>> out(passes);
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  std::vector<float>* current = &out[0];
  g_signal_connect(sink, "handoff", G_CALLBACK(+[](GstElement* e, GstBuffer* b, GstPad* p, gpointer d) {
                     Collect(e, b, p, *static_cast<std::vector<float>**>(d));
                   }),
                   &current);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  for (int i = 0; i < passes; ++i) {
    EXPECT_TRUE(RunToEnd(pipeline)) << synth << " did not reach the end of pass " << i + 1;
    if (i + 1 == passes) break;
    gst_element_get_state(pipeline, nullptr, nullptr, GST_CLOCK_TIME_NONE);
    current = &out[i + 1];
    EXPECT_TRUE(gst_element_seek_simple(pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, 0));
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  return out;
}

// Level in dB full scale of the frames [from, to) seconds, both channels.
double Db(const std::vector<float>& s, double from, double to) {
  const size_t a = std::min(s.size(), size_t(from * kRate) * 2),
               b = std::min(s.size(), size_t(to * kRate) * 2);
  if (b <= a) return -200;
  double sum = 0;
  for (size_t i = a; i < b; ++i) sum += double(s[i]) * s[i];
  return 10 * std::log10(sum / double(b - a) + 1e-20);
}

double Seconds(const std::vector<float>& s) {
  return double(s.size()) / 2 / kRate;
}

class MidiSynth : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureGstInit(); }
  void SetUp() override {
    soundfont_ = FindSoundfont();
    ASSERT_FALSE(soundfont_.empty()) << "no General MIDI soundfont installed";
  }
  std::string Reference() const { return "fluiddec soundfont=\"" + soundfont_ + "\""; }
  TempDir dir_;
  std::string soundfont_;
};

struct TuneCase {
  const char* name;
  std::vector<Event> events;
};

// Each half-second note sounds as the library's own synthesizer renders it: the same level to a
// decibel, and the whole file in the same time, to the sample frame.
TEST_F(MidiSynth, SoundsAsTheLibrarysOwnSynthesizer) {
  const std::vector<TuneCase> cases = {
      {"piano chosen first", Join({{{0, Msg({0xc0, 0})}}, Notes(0, {60, 64, 67})})},
      {"no instrument chosen", Notes(0, {60, 64, 67})},
      {"drums on channel 10", Notes(9, {36, 38, 42})},
      {"strings chosen midway", Join({Notes(0, {60}), {{0, Msg({0xc0, 48})}}, Notes(0, {64, 67})})},
      {"a variation bank chosen, pitch bent",
       Join({{{0, Msg({0xb1, 0, 8})}, {0, Msg({0xc1, 24})}, {0, Msg({0xe1, 0, 80})}},
             Notes(1, {57, 60, 64})})},
      {"a drum kit chosen", Join({{{0, Msg({0xc9, 25})}}, Notes(9, {36, 38, 42})})},
      {"a drum kit the soundfont lacks", Join({{{0, Msg({0xc9, 99})}}, Notes(9, {36, 38, 42})})},
      {"a program the soundfont lacks in its bank",
       Join({{{0, Msg({0xb0, 0, 5})}, {0, Msg({0xc0, 70})}}, Notes(0, {60, 64})})},
  };
  for (const TuneCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir_.Write(std::string(c.name) + ".mid", Smf(c.events));
    const std::vector<float> ours = Render(file, "ks2midisynth")[0];
    const std::vector<float> theirs = Render(file, Reference())[0];
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(ours.size(), theirs.size());
    const double notes = Seconds(theirs) / 0.5;
    for (int n = 0; n < int(notes); ++n) {
      const double level = Db(theirs, n * 0.5, n * 0.5 + 0.5);
      EXPECT_GT(level, -60) << "note " << n + 1 << " of the reference is silent";
      EXPECT_NEAR(Db(ours, n * 0.5, n * 0.5 + 0.5), level, 1.0) << "note " << n + 1;
    }
  }
}

// Rests of any length are sounded out in time, however long: the note after an 8-s rest comes where
// the library's own synthesizer puts it, as loud.
TEST_F(MidiSynth, ALongRestKeepsTime) {
  const int rest = 16 * kTicksPerQuarter;
  const std::string file = dir_.Write(
      "rest.mid",
      Smf(Join({Notes(0, {60}), {{rest, Msg({0x90, 67, 100})}, {kTicksPerQuarter, Msg({0x80, 67, 64})}}})));
  const std::vector<float> ours = Render(file, "ks2midisynth")[0];
  const std::vector<float> theirs = Render(file, Reference())[0];
  ASSERT_NEAR(Seconds(theirs), 9.5, 0.02);  // the track ends a beat after the last note
  EXPECT_EQ(ours.size(), theirs.size());
  EXPECT_NEAR(Db(ours, 8.5, 9.0), Db(theirs, 8.5, 9.0), 1.0);
  EXPECT_LT(Db(ours, 5.0, 8.0), Db(ours, 8.5, 9.0) - 20);  // and the rest is one
}

// After a rewind every pass starts as the first did, whatever the file changed on the way: the
// instrument, the channel's volume, its bend.
TEST_F(MidiSynth, EveryPassStartsAsTheFirst) {
  const std::string file = dir_.Write(
      "changes.mid", Smf(Join({Notes(0, {60, 64}),
                               {{0, Msg({0xc0, 40})}, {0, Msg({0xb0, 7, 20})}, {0, Msg({0xe0, 0, 127})}},
                               Notes(0, {60, 64}),
                               {{0, Msg({0x99, 38, 100})}}})));
  const std::vector<std::vector<float>> passes = Render(file, "ks2midisynth", 3);
  ASSERT_EQ(passes.size(), 3u);
  for (int p = 1; p < 3; ++p) {
    ASSERT_EQ(passes[p].size(), passes[0].size()) << "pass " << p + 1;
    for (int w = 0; w < 10; ++w)  // the first second, before the changes, in tenths
      EXPECT_NEAR(Db(passes[p], w / 10.0, (w + 1) / 10.0), Db(passes[0], w / 10.0, (w + 1) / 10.0), 1.0)
          << "pass " << p + 1 << " at " << w * 100 << " ms";
  }
  // And the changes did take: the second half is quieter than the first.
  EXPECT_LT(Db(passes[0], 1.0, 2.0), Db(passes[0], 0.0, 1.0) - 6);
}

struct ChoiceCase {
  const char* name;
  std::vector<std::string> files;  // under the data folders "a" and "b"
  std::string chosen;              // empty: none
};

// The desktop's default General MIDI soundfont wins, in the first data folder that has one; then the
// soundfont the package brings; then any, the same one every time.
TEST(SoundfontChoice, TheDesktopsDefaultFirst) {
  const std::vector<ChoiceCase> cases = {
      {"the default beside others",
       {"a/sounds/sf2/FluidR3_GM.sf2", "a/sounds/sf2/TimGM6mb.sf2", "a/sounds/sf2/default-GM.sf2"},
       "a/sounds/sf2/default-GM.sf2"},
      {"a default of the later kind",
       {"a/sounds/sf2/TimGM6mb.sf2", "b/sounds/sf3/default-GM.sf3"},
       "b/sounds/sf3/default-GM.sf3"},
      {"the first folder's default",
       {"b/sounds/sf2/default-GM.sf2", "a/sounds/sf2/default-GM.sf2"},
       "a/sounds/sf2/default-GM.sf2"},
      {"no default", {"a/sounds/sf2/Zeta.sf2", "b/sounds/sf2/TimGM6mb.sf2"}, "b/sounds/sf2/TimGM6mb.sf2"},
      {"any, by name",
       {"a/soundfonts/c.sf2", "a/soundfonts/b.sf3", "a/soundfonts/notes.txt"},
       "a/soundfonts/b.sf3"},
      {"none", {"a/sounds/sf2/readme.txt"}, ""},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const std::string& f : c.files) dir.Write(f, "RIFF");
    const std::string chosen = FindSoundfont({dir.path() + "/a", dir.path() + "/b"});
    EXPECT_EQ(chosen, c.chosen.empty() ? "" : dir.path() + "/" + c.chosen);
  }
}

// A default whose alternative points at a soundfont since removed is passed over.
TEST(SoundfontChoice, ADanglingDefaultIsPassedOver) {
  TempDir dir;
  const std::string tim = dir.Write("a/sounds/sf2/TimGM6mb.sf2", "RIFF");
  std::filesystem::create_symlink(dir.path() + "/gone.sf2", dir.path() + "/a/sounds/sf2/default-GM.sf2");
  EXPECT_EQ(FindSoundfont({dir.path() + "/a"}), tim);
}

// A synthesizer of the library's own, rendering one note of a preset (bank, program) of the soundfont
// it loads, read through the views' callbacks; its level in dB, or none when it has no such preset.
class Synth {
 public:
  explicit Synth(const std::string& name) : settings_(new_fluid_settings()) {
    fluid_settings_setint(settings_, "synth.dynamic-sample-loading", 1);
    // Without the effects, whose tails would carry one note into the next, the same preset renders
    // the same samples.
    fluid_settings_setint(settings_, "synth.reverb.active", 0);
    fluid_settings_setint(settings_, "synth.chorus.active", 0);
    synth_ = new_fluid_synth(settings_);
    fluid_sfloader_t* loader = new_fluid_defsfloader(settings_);
    fluid_sfloader_set_callbacks(loader, SoundfontView::Open, SoundfontView::Read, SoundfontView::Seek,
                                 SoundfontView::Tell, SoundfontView::Close);
    fluid_synth_add_sfloader(synth_, loader);
    id_ = fluid_synth_sfload(synth_, name.c_str(), 0);
  }
  ~Synth() {
    delete_fluid_synth(synth_);
    delete_fluid_settings(settings_);
  }
  bool Loaded() const { return id_ != FLUID_FAILED; }
  std::vector<std::pair<int, int>> Presets() const {
    std::vector<std::pair<int, int>> out;
    fluid_sfont_t* sf = fluid_synth_get_sfont_by_id(synth_, id_);
    fluid_sfont_iteration_start(sf);
    while (fluid_preset_t* p = fluid_sfont_iteration_next(sf))
      out.emplace_back(fluid_preset_get_banknum(p), fluid_preset_get_num(p));
    std::sort(out.begin(), out.end());
    return out;
  }
  double NoteDb(int bank, int program) {
    if (fluid_synth_program_select(synth_, 0, id_, bank, program) != FLUID_OK) return -200;
    fluid_synth_noteon(synth_, 0, 60, 100);
    std::vector<float> s(2 * kRate / 2);
    fluid_synth_write_float(synth_, kRate / 2, s.data(), 0, 2, s.data(), 1, 2);
    return Db(s, 0, 0.5);
  }

 private:
  fluid_settings_t* settings_;
  fluid_synth_t* synth_;
  int id_;
};

// Seen through the view of one program, the soundfont holds that program's presets, in every bank it
// has them, and nothing else; each sounds as in the whole soundfont.
TEST(SoundfontView, HoldsOneProgramInEveryBankSoundingAsInTheWhole) {
  const std::string path = FindSoundfont();
  ASSERT_FALSE(path.empty()) << "no General MIDI soundfont installed";
  const std::optional<SoundfontIndex> index = SoundfontIndex::Read(path);
  ASSERT_TRUE(index) << path;
  Synth whole(path);
  ASSERT_TRUE(whole.Loaded());
  for (int program : {0, 24, 25, 48, 127}) {
    SCOPED_TRACE(program);
    const SoundfontView view(*index, index->DirectoryOf(program));
    Synth part(view.name());
    ASSERT_TRUE(part.Loaded());
    std::vector<std::pair<int, int>> expected;
    for (const auto& preset : whole.Presets())
      if (preset.second == program) expected.push_back(preset);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(part.Presets(), expected);
    // Each from a fresh synthesizer: the samples a preset shares with the one played before it are
    // loaded and let go in an order of the library's own.
    for (const auto& [bank, prog] : expected)
      EXPECT_NEAR(Synth(view.name()).NoteDb(bank, prog), Synth(path).NoteDb(bank, prog), 0.1)
          << "bank " << bank;
  }
}

// What is not a soundfont the views can follow is left to the synthesizer to read whole.
TEST(SoundfontView, NoIndexOfWhatIsNoSoundfont) {
  TempDir dir;
  const std::string whole = ReadFile(FindSoundfont());
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"text", "hello, world"},
      {"cut in its directory", whole.substr(0, whole.size() - 1000)},
      {"cut in its samples", whole.substr(0, whole.size() / 2)},
  };
  for (const auto& [name, bytes] : cases) EXPECT_FALSE(SoundfontIndex::Read(dir.Write(name, bytes))) << name;
}

}  // namespace
