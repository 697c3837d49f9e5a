// Sound really comes out: what the engine plays is recorded from the null sink's monitor and analysed.
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "media_env.h"
#include "platform/engine_module.h"
#include "platform/mplayer.h"

namespace {

constexpr int kRate = 44100;

// Records mono 16-bit samples from the null sink's monitor until stopped.
class Recorder {
 public:
  explicit Recorder(std::string path) : path_(std::move(path)) {
    proc_.start("parecord", {"--device=k2null.monitor", "--raw", "--format=s16le", "--rate=44100",
                             "--channels=1", QString::fromStdString(path_)});
  }
  ~Recorder() { Stop(); }
  // The monitor delivers silence while nothing plays, so bytes on disk mean the stream is live.
  bool WaitUntilRecording() {
    return WaitFor(
        [&] {
          std::error_code ec;
          return std::filesystem::file_size(path_, ec) > 0 && !ec;
        },
        10000);
  }
  std::vector<int16_t> Stop() {
    if (proc_.state() != QProcess::NotRunning) {
      proc_.terminate();
      if (!proc_.waitForFinished(5000)) {
        proc_.kill();
        proc_.waitForFinished();
      }
    }
    const std::string bytes = ReadFile(path_);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }

 private:
  std::string path_;
  QProcess proc_;
};

// The part of the recording from the first to the last sample above the threshold.
std::vector<int16_t> Audible(const std::vector<int16_t>& s, int threshold) {
  size_t first = s.size(), last = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (std::abs(s[i]) > threshold) {
      first = std::min(first, i);
      last = i;
    }
  }
  if (first > last) return {};
  return {s.begin() + static_cast<std::ptrdiff_t>(first), s.begin() + static_cast<std::ptrdiff_t>(last) + 1};
}

double GoertzelPower(const std::vector<int16_t>& s, double freq) {
  const double coeff = 2 * std::cos(2 * std::numbers::pi * freq / kRate);
  double prev = 0, prev2 = 0;
  for (int16_t x : s) {
    const double cur = x + coeff * prev - prev2;
    prev2 = prev;
    prev = cur;
  }
  return prev * prev + prev2 * prev2 - coeff * prev * prev2;
}

// The strongest frequency between 100 Hz and 2 kHz, on a 5 Hz grid.
double PeakFrequency(const std::vector<int16_t>& s) {
  double best = 0, best_power = -1;
  for (double f = 100; f <= 2000; f += 5) {
    const double p = GoertzelPower(s, f);
    if (p > best_power) best_power = p, best = f;
  }
  return best;
}

double Rms(const std::vector<int16_t>& s) {
  double sum = 0;
  for (int16_t x : s) sum += double(x) * x;
  return s.empty() ? 0 : std::sqrt(sum / s.size());
}

struct SoundCase {
  const char* file;
  int threshold;       // a sample above it is sound, not noise
  double min_seconds;  // of sound, out of 1.5 s of media
  bool is_tone;        // a 440 Hz sine, else any audible sound (the synthesised tune is quiet)
};

class SoundOut : public ::testing::TestWithParam<SoundCase> {};

TEST_P(SoundOut, PlayingTheFileSoundsInTheSink) {
  const SoundCase& c = GetParam();
  TempDir dir;
  Recorder rec(dir.path() + "/out.raw");
  ASSERT_TRUE(rec.WaitUntilRecording()) << "parecord did not start";

  TMediaPlayer mp(nullptr, MakeEngineDevice());
  mp.SetFileName(MediaEnvironment::Get().Media(c.file));
  mp.Open();
  mp.Play();
  ASSERT_TRUE(WaitFor([&] { return mp.Mode() == TMPModes::mpStopped; }, 20000));
  mp.Close();
  const std::vector<int16_t> audible = Audible(rec.Stop(), c.threshold);

  // 1.5 s of media: it all came out, and not twice.
  const double seconds = double(audible.size()) / kRate;
  EXPECT_GT(seconds, c.min_seconds);
  EXPECT_LT(seconds, 2.5);
  EXPECT_GT(Rms(audible), c.threshold / 2.0);
  if (c.is_tone) {
    const std::vector<int16_t> middle(audible.begin() + audible.size() / 4,
                                      audible.end() - audible.size() / 4);
    EXPECT_NEAR(PeakFrequency(middle), 440, 10);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Media, SoundOut,
    ::testing::Values(SoundCase{"tone.wav", 500, 1.3, true}, SoundCase{"tone.mp3", 500, 1.3, true},
                      SoundCase{"tone.mp2", 500, 1.3, true}, SoundCase{"clip.avi", 500, 1.3, true},
                      SoundCase{"voice.ra", 500, 1.3, true}, SoundCase{"tune.mid", 100, 1.0, false}),
    [](const auto& info) { return TestName(info.param.file); });

// Stretches of sound and silence in 10 ms frames (a frame is sound when its RMS passes `threshold`),
// from the first sound on: sound, silence, sound, ...
std::vector<int> SoundRuns(const std::vector<int16_t>& s, double threshold) {
  std::vector<int> runs;
  constexpr size_t kFrame = kRate / 100;
  for (size_t at = 0; at + kFrame <= s.size(); at += kFrame) {
    double sum = 0;
    for (size_t i = at; i < at + kFrame; ++i) sum += double(s[i]) * s[i];
    const bool loud = std::sqrt(sum / kFrame) > threshold;
    if (runs.empty() && !loud) continue;
    if (runs.empty() || ((runs.size() - 1) % 2 == 0) != loud) runs.push_back(0);
    runs.back() += 10;
  }
  if (runs.size() % 2 == 0 && !runs.empty()) runs.pop_back();  // the silence after the last sound
  return runs;
}

// For a steady tone: a frame at least half filled with it has more than half the energy of a full
// one, so a frame is judged by what fills most of it. The tone's level is read off the recording (the
// fixtures' encoders write it at different levels).
double ToneFrameThreshold(const std::vector<int16_t>& s) {
  constexpr size_t kFrame = kRate / 100;
  std::vector<double> loud;
  for (size_t at = 0; at + kFrame <= s.size(); at += kFrame) {
    double sum = 0;
    for (size_t i = at; i < at + kFrame; ++i) sum += double(s[i]) * s[i];
    if (const double rms = std::sqrt(sum / kFrame); rms > 300) loud.push_back(rms);
  }
  if (loud.empty()) return 300;
  std::nth_element(loud.begin(), loud.begin() + loud.size() / 2, loud.end());
  return loud[loud.size() / 2] * std::sqrt(0.5);
}

// Runs of a recording of the tone, judged by the tone's own level.
std::vector<int> ToneRuns(const std::vector<int16_t>& s) {
  return SoundRuns(s, ToneFrameThreshold(s));
}

// Silences between the first and the last sound of a recording, in 10 ms frames.
std::vector<int> Silences(const std::vector<int>& runs) {
  std::vector<int> gaps;
  for (size_t i = 1; i + 1 < runs.size(); i += 2) gaps.push_back(runs[i]);
  return gaps;
}

int SoundMs(const std::vector<int>& runs) {
  int ms = 0;
  for (size_t i = 0; i < runs.size(); i += 2) ms += runs[i];
  return ms;
}

std::string Described(const std::vector<int>& runs) {
  std::string seen;
  for (size_t i = 0; i < runs.size(); ++i)
    seen += (i % 2 ? " silence " : " sound ") + std::to_string(runs[i]);
  return seen;
}

// The player as the window's 300 ms tick drives it: told whether repeat is on, and each end it reads
// answered with a rewind and play while repeat is on. Counts the ends it answered.
struct Ticker {
  TMediaPlayer& mp;
  bool repeat = true;
  int restarts = 0;
  bool stopped = false;
  void Tick() {
    mp.SetRepeat(repeat);
    const int32_t p = mp.Position();
    if (p == mp.Length()) {
      if (!repeat) {
        stopped = true;
        return;
      }
      mp.Previous();
      mp.Play();
      ++restarts;
    }
    if (mp.Position() != 0 && mp.Mode() == TMPModes::mpStopped) stopped = true;
  }
};

// Repeat on: each pass follows the last sample of the one before at the sink, in the same sound-server
// stream. Measured on the recording of the sink, not by the test's own polling, to the frame: what
// a listener hears is what the window says.
constexpr int kSeamMs = 10;

TEST(RepeatGap, EachPassFollowsTheLastSampleInTheSameStream) {
  TempDir dir;
  Recorder rec(dir.path() + "/out.raw");
  ASSERT_TRUE(rec.WaitUntilRecording()) << "parecord did not start";
  TMediaPlayer mp(nullptr, MakeEngineDevice());
  mp.SetFileName(MediaEnvironment::Get().Media("tone.wav"));
  mp.Open();
  Ticker tick{mp};
  mp.SetRepeat(true);
  mp.Play();
  std::vector<int> stream;
  ASSERT_TRUE(WaitFor([&] { return !(stream = OwnSinkInputs()).empty(); }, 10000))
      << "no sound-server stream";
  ASSERT_EQ(1u, stream.size());
  QElapsedTimer run;
  run.start();
  int restarts_seen = 0;
  while (tick.restarts < 4 && !tick.stopped && run.elapsed() < 30000) {
    WaitFor([] { return false; }, 300);
    tick.Tick();
    if (tick.restarts != restarts_seen) {
      restarts_seen = tick.restarts;
      EXPECT_LT(mp.Position(), 400) << "pass " << restarts_seen + 1 << " is not the one playing";
      EXPECT_EQ(stream, OwnSinkInputs()) << "pass " << restarts_seen + 1 << " plays in a stream of its own";
    }
  }
  ASSERT_EQ(tick.restarts, 4) << "repeat did not come round";
  ASSERT_FALSE(tick.stopped);
  WaitFor([&] { return mp.Position() > 1000; }, 10000);
  EXPECT_EQ(stream, OwnSinkInputs());
  mp.Close();
  const std::vector<int> runs = ToneRuns(rec.Stop());
  std::fprintf(stderr, "[ repeat ]%s\n", Described(runs).c_str());
  // Four whole passes of 1.5 s and more than a second of the fifth, with no silence between them.
  for (int gap : Silences(runs)) EXPECT_LE(gap, kSeamMs) << Described(runs);
  EXPECT_GE(SoundMs(runs), 4 * 1500 + 1000 - 4 * kSeamMs) << Described(runs);
}

// From the first sound to the last, in ms.
int SpanMs(const std::vector<int>& runs) {
  int ms = 0;
  for (size_t i = 0; i < runs.size(); ++i)
    if (i % 2 == 0 || i + 1 < runs.size()) ms += runs[i];
  return ms;
}

struct LoopCase {
  const char* file;
  int threshold;  // a frame whose RMS passes it is sound (the synthesised tune is quiet); 0: a tone
};

std::vector<int> RunsOf(const std::vector<int16_t>& s, int threshold) {
  return threshold ? SoundRuns(s, threshold) : ToneRuns(s);
}

class SeamlessRepeat : public ::testing::TestWithParam<LoopCase> {};

// Every sound format repeats with no gap, the synthesised MIDI tune included: three passes, repeat
// turned off early in the third, span from the first sound to the last exactly two lengths more than
// one pass played alone spans (its own silence at either end then lies between the passes).
TEST_P(SeamlessRepeat, ThreePassesSpanThreeLengths) {
  const LoopCase& c = GetParam();
  TempDir dir;
  TMediaPlayer mp(nullptr, MakeEngineDevice());
  mp.SetFileName(MediaEnvironment::Get().Media(c.file));
  int once_ms = 0;
  {
    Recorder rec(dir.path() + "/once.raw");
    ASSERT_TRUE(rec.WaitUntilRecording()) << "parecord did not start";
    mp.Open();
    mp.Play();
    ASSERT_TRUE(WaitFor([&] { return mp.Mode() == TMPModes::mpStopped; }, 20000));
    WaitFor([] { return false; }, 500);
    once_ms = SpanMs(RunsOf(rec.Stop(), c.threshold));
  }
  const int32_t length = mp.Length();
  Recorder rec(dir.path() + "/thrice.raw");
  ASSERT_TRUE(rec.WaitUntilRecording()) << "parecord did not start";
  mp.Open();
  Ticker tick{mp};
  mp.SetRepeat(true);
  mp.Play();
  QElapsedTimer run;
  run.start();
  while (!tick.stopped && run.elapsed() < 30000) {
    WaitFor([] { return false; }, 300);
    if (tick.restarts == 2 && mp.Position() >= 200) tick.repeat = false;
    tick.Tick();
  }
  ASSERT_TRUE(tick.stopped) << "never stopped";
  EXPECT_EQ(2, tick.restarts);
  WaitFor([] { return false; }, 500);
  mp.Close();
  const std::vector<int> runs = RunsOf(rec.Stop(), c.threshold);
  std::fprintf(stderr, "[ %s ] one pass spans %d ms, length %d ms; three:%s\n", c.file, once_ms, length,
               Described(runs).c_str());
  EXPECT_NEAR(SpanMs(runs), once_ms + 2 * length, kSeamMs) << Described(runs);
}

INSTANTIATE_TEST_SUITE_P(Media, SeamlessRepeat,
                         ::testing::Values(LoopCase{"tone.wav", 0}, LoopCase{"tone.mp3", 0},
                                           LoopCase{"tone.mp2", 0}, LoopCase{"tone.au", 0},
                                           LoopCase{"tone.aiff", 0}, LoopCase{"tune.mid", 100}),
                         [](const auto& info) { return TestName(info.param.file); });

// The player as the window drives it, with the tick every 300 ms and `between` run every 5 ms in
// between (the user's clicks), until the tick finds the medium stopped or `ms` have passed.
template <typename Between>
void Drive(Ticker& tick, int ms, Between between) {
  QElapsedTimer run, since_tick;
  run.start();
  since_tick.start();
  while (!tick.stopped && run.elapsed() < ms) {
    WaitFor([] { return false; }, 4, 5);
    between();
    if (since_tick.elapsed() >= 300) {
      since_tick.restart();
      tick.Tick();
    }
  }
}

// What a halt at a pass's end may leave of the next pass: the sound server renders that far ahead of
// what is heard (its latency, set by the shortest stream: the test server's keep-alive asks 50 ms).
constexpr int kHaltSpillMs = 30;

// Repeat turned off during a pass, as the button's click tells the player at once: that pass is the
// last heard, whole, and nothing of the next, to the frame, down to a tenth of a second before its
// end. Closer still, the next pass is already at the sink: the stream halts where the end is heard.
class RepeatTurnedOff : public ::testing::TestWithParam<int> {};

TEST_P(RepeatTurnedOff, ThatPassIsTheLastHeard) {
  const int before_end_ms = GetParam();
  TempDir dir;
  Recorder rec(dir.path() + "/out.raw");
  ASSERT_TRUE(rec.WaitUntilRecording()) << "parecord did not start";
  TMediaPlayer mp(nullptr, MakeEngineDevice());
  mp.SetFileName(MediaEnvironment::Get().Media("tone.wav"));
  mp.Open();
  const int32_t length = mp.Length();
  Ticker tick{mp};
  mp.SetRepeat(true);
  mp.Play();
  Drive(tick, 30000, [&] {
    if (tick.restarts == 1 && tick.repeat && mp.KnownPosition() >= length - before_end_ms) {
      tick.repeat = false;
      mp.SetRepeat(false);
    }
  });
  ASSERT_TRUE(tick.stopped) << "never stopped";
  EXPECT_EQ(1, tick.restarts);
  EXPECT_EQ(mp.Mode(), TMPModes::mpStopped);
  EXPECT_EQ(mp.Position(), mp.Length());
  WaitFor([] { return false; }, 1000);  // whatever still sounds
  EXPECT_EQ(mp.Mode(), TMPModes::mpStopped);
  mp.Close();
  const std::vector<int> runs = ToneRuns(rec.Stop());
  std::fprintf(stderr, "[ repeat off %d ms before the end ]%s\n", before_end_ms, Described(runs).c_str());
  EXPECT_GE(SoundMs(runs), 2 * length - kSeamMs) << Described(runs);
  EXPECT_LE(SoundMs(runs), 2 * length + (before_end_ms >= 100 ? kSeamMs : kHaltSpillMs)) << Described(runs);
  EXPECT_TRUE(Silences(runs).empty()) << Described(runs);
}

INSTANTIATE_TEST_SUITE_P(Pass, RepeatTurnedOff, ::testing::Values(600, 300, 100, 30),
                         [](const auto& info) { return std::to_string(info.param) + "msBeforeTheEnd"; });

// Play pressed on the playing file while the next pass has just begun (the tick has not yet seen the
// end): it goes back to the start, as the window's "00:00" says. Repeat then off: the first pass,
// what was heard of the second, and one whole pass from the start.
TEST(RepeatPlayAtAPassesEnd, GoesBackToTheStart) {
  TempDir dir;
  Recorder rec(dir.path() + "/out.raw");
  ASSERT_TRUE(rec.WaitUntilRecording()) << "parecord did not start";
  TMediaPlayer mp(nullptr, MakeEngineDevice());
  mp.SetFileName(MediaEnvironment::Get().Media("tone.wav"));
  mp.Open();
  const int32_t length = mp.Length();
  mp.SetRepeat(true);
  mp.Play();
  ASSERT_TRUE(WaitFor([&] { return mp.KnownPosition() == length; }, 10000, 2)) << "the end was never heard";
  QElapsedTimer heard;
  heard.start();
  WaitFor([] { return false; }, 150);
  const int into_next_ms = static_cast<int>(heard.elapsed());
  mp.Previous();  // the play button on the file that plays
  mp.Play();
  EXPECT_LT(mp.KnownPosition(), 100);
  mp.SetRepeat(false);
  Ticker tick{mp, false};
  Drive(tick, 10000, [] {});
  ASSERT_TRUE(tick.stopped) << "never stopped";
  WaitFor([] { return false; }, 500);
  mp.Close();
  const std::vector<int> runs = ToneRuns(rec.Stop());
  std::fprintf(stderr, "[ play %d ms into the next pass ]%s\n", into_next_ms, Described(runs).c_str());
  // Carried on instead: the second pass would end the sound at two lengths. (Not held to the frame
  // above: on a machine loaded past its processors the sink, resynchronising after the flush, has
  // been heard to sound a moment of the new pass twice, 190 ms.)
  EXPECT_GE(SoundMs(runs), 2 * length + into_next_ms - 50) << Described(runs);
  EXPECT_LE(SoundMs(runs), 2 * length + into_next_ms + 300) << Described(runs);
}

// What the desktop's media panel reads as the position of a repeating file, every 20 ms across
// several passes: it runs forward within a pass and goes back only once the end has been heard.
TEST(RepeatKnownPosition, NeverRunsBackBeforeTheEnd) {
  TMediaPlayer mp(nullptr, MakeEngineDevice());
  mp.SetFileName(MediaEnvironment::Get().Media("tone.wav"));
  mp.Open();
  const int32_t length = mp.Length();
  Ticker tick{mp};
  mp.SetRepeat(true);
  mp.Play();
  std::vector<int32_t> read;
  QElapsedTimer run, since_tick;
  run.start();
  since_tick.start();
  while (tick.restarts < 3 && run.elapsed() < 20000) {
    WaitFor([] { return false; }, 20);
    read.push_back(mp.KnownPosition());
    if (since_tick.elapsed() >= 300) {
      since_tick.restart();
      const int before = tick.restarts;
      tick.Tick();
      if (tick.restarts != before) read.push_back(-1);  // the tick's restart: a new pass from here
    }
  }
  mp.Close();
  ASSERT_EQ(3, tick.restarts);
  std::string seen;
  for (int32_t r : read) seen += " " + std::to_string(r);
  int32_t last = 0;
  bool restarted = false;
  for (int32_t r : read) {
    if (r < 0) {
      restarted = true;
      continue;
    }
    // Back only with a new pass: from (about) the end, to its first few ticks' worth.
    if (r < last) {
      EXPECT_TRUE(restarted && last >= length - 100 && r < 700) << last << " then " << r << ":" << seen;
    }
    restarted = false;
    last = r;
  }
}

// Short media repeat without a hole too, to the frame: a tenth of a second, three tenths and a
// second, several passes each; a pass cut short would leave the sound off a whole number of passes.
class ShortRepeat : public ::testing::TestWithParam<double> {};

TEST_P(ShortRepeat, PassesFollowWithNoHole) {
  const double seconds = GetParam();
  TempDir dir;
  ASSERT_EQ("", MakeMedia(dir.path(), QString::number(seconds), {"tone.wav"}));
  Recorder rec(dir.path() + "/out.raw");
  ASSERT_TRUE(rec.WaitUntilRecording()) << "parecord did not start";
  TMediaPlayer mp(nullptr, MakeEngineDevice());
  mp.SetFileName(dir.path() + "/tone.wav");
  mp.SetRepeat(true);  // as the window tells it, before the open: a short file is read whole at once
  mp.Open();
  const int32_t length = mp.Length();
  Ticker tick{mp};
  mp.Play();
  Drive(tick, 3000, [] {});
  tick.repeat = false;
  mp.SetRepeat(false);
  Drive(tick, 10000, [] {});
  ASSERT_TRUE(tick.stopped) << "never stopped";
  WaitFor([] { return false; }, 500);
  mp.Close();
  const std::vector<int> runs = ToneRuns(rec.Stop());
  std::fprintf(stderr, "[ %g s repeating ]%s\n", seconds, Described(runs).c_str());
  std::vector<int> gaps = Silences(runs);
  std::sort(gaps.begin(), gaps.end());
  if (!gaps.empty()) {
    EXPECT_LE(gaps[gaps.size() / 2], kSeamMs) << Described(runs);
    EXPECT_LE(gaps.back(), 2 * kSeamMs) << Described(runs);
  }
  // Whole passes: repeat went off at a moment of the test's choosing, which for a pass this short is
  // often within the last moments, when the next pass is already at the sinks; then the stream halts
  // where the end is heard, and the sound server has rendered a little ahead of that.
  const int sound = SoundMs(runs);
  EXPECT_GE(sound / length, 3) << Described(runs);
  const int over = sound % length;
  EXPECT_TRUE(over <= kHaltSpillMs || over >= length - kSeamMs) << "a pass cut short: " << Described(runs);
}

INSTANTIATE_TEST_SUITE_P(Media, ShortRepeat, ::testing::Values(0.1, 0.3, 1.0),
                         [](const auto& info) { return std::to_string(int(info.param * 1000)) + "ms"; });

// The sound server dies while a file plays: the failure reads as the user's language, a headline with
// the library's reason in brackets, raised once by the tick's reading of the length, and the medium
// then reads stopped. Once a sound server is back, playing the file again is heard.
TEST(SoundServerLost, TheFailureHasAHeadlineAndTheNextPlayIsHeard) {
  const MediaEnvironment& env = MediaEnvironment::Get();
  SoundServer own;
  std::string error;
  ASSERT_TRUE(own.Start(env.Scripts(), {}, &error)) << error;
  const SoundServerFor to_own(own.Address());
  TMediaPlayer mp(nullptr, MakeEngineDevice());
  mp.SetFileName(env.Media("tone.wav"));
  mp.Open();
  mp.Play();
  ASSERT_TRUE(WaitFor([&] { return mp.Position() > 0; }, 10000));

  own.Stop();
  std::string text;
  ASSERT_TRUE(WaitFor(
      [&] {
        try {
          mp.Position();
          mp.Length();
        } catch (const EMCIDeviceError& e) {
          text = e.Message();
          return true;
        }
        return false;
      },
      10000))
      << "the failure was never raised";
  EXPECT_EQ(text.rfind("再生を続けられません (", 0), 0u) << text;
  EXPECT_NE(text.find("Connection"), std::string::npos) << "the library's reason is missing: " << text;
  EXPECT_EQ(mp.Mode(), TMPModes::mpStopped);

  ASSERT_TRUE(own.Start(env.Scripts(), {}, &error)) << error;
  ::setenv("PULSE_SERVER", own.Address().c_str(), 1);  // the recorder's and the next stream's
  TempDir dir;
  Recorder rec(dir.path() + "/out.raw");
  ASSERT_TRUE(rec.WaitUntilRecording()) << "parecord did not start";
  mp.Previous();
  mp.Play();
  ASSERT_TRUE(WaitFor([&] { return mp.Mode() == TMPModes::mpStopped; }, 20000));
  EXPECT_EQ(mp.Position(), mp.Length());
  mp.Close();
  const std::vector<int16_t> audible = Audible(rec.Stop(), 500);
  EXPECT_GT(double(audible.size()) / kRate, 1.3) << "the next play was not heard";
}

}  // namespace
