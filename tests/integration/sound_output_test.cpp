// Sound really comes out: what the engine plays is recorded from the null sink's monitor and analysed.
#include <QElapsedTimer>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "platform/engine_module.h"
#include "media_env.h"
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

// Stretches of sound and silence in 10 ms frames (a frame is sound when a sample passes `threshold`),
// from the first sound on: sound, silence, sound, ...
std::vector<int> SoundRuns(const std::vector<int16_t>& s, int threshold) {
  std::vector<int> runs;
  constexpr size_t kFrame = kRate / 100;
  for (size_t at = 0; at + kFrame <= s.size(); at += kFrame) {
    bool loud = false;
    for (size_t i = at; i < at + kFrame && !loud; ++i) loud = std::abs(s[i]) > threshold;
    if (runs.empty() && !loud) continue;
    if (runs.empty() || ((runs.size() - 1) % 2 == 0) != loud) runs.push_back(0);
    runs.back() += 10;
  }
  return runs;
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
// stream. Measured on the recording of the sink, not by the test's own polling: a pass started over
// by the tick leaves the silence of the tick's wait and a fresh start (190-310 ms), which this bound
// keeps out while a loaded machine's jitter fits in it.
constexpr int kSeamMs = 60;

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
  const std::vector<int> runs = SoundRuns(rec.Stop(), 500);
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
  int threshold;  // a sample above it is sound (the synthesised tune is quiet)
};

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
    once_ms = SpanMs(SoundRuns(rec.Stop(), c.threshold));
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
  const std::vector<int> runs = SoundRuns(rec.Stop(), c.threshold);
  std::fprintf(stderr, "[ %s ] one pass spans %d ms, length %d ms; three:%s\n", c.file, once_ms, length,
               Described(runs).c_str());
  EXPECT_NEAR(SpanMs(runs), once_ms + 2 * length, kSeamMs) << Described(runs);
}

INSTANTIATE_TEST_SUITE_P(Media, SeamlessRepeat,
                         ::testing::Values(LoopCase{"tone.wav", 500}, LoopCase{"tone.mp3", 500},
                                           LoopCase{"tone.mp2", 500}, LoopCase{"tone.au", 500},
                                           LoopCase{"tone.aiff", 500}, LoopCase{"tune.mid", 100}),
                         [](const auto& info) { return TestName(info.param.file); });

// Repeat turned off during a pass: that pass is the last, heard whole, and the medium then reads
// stopped at its end. Turned off early in the pass, nothing of the next is heard; turned off late,
// when the next pass is already on its way to the sink, no more of it than one tick.
struct TurnedOff {
  int at_ms;     // the first tick at or past this position in the second pass turns it off
  int extra_ms;  // what may be heard of the third pass
};

class RepeatTurnedOff : public ::testing::TestWithParam<TurnedOff> {};

TEST_P(RepeatTurnedOff, StopsAtThatPassesEnd) {
  const int off_at_ms = GetParam().at_ms;
  TempDir dir;
  Recorder rec(dir.path() + "/out.raw");
  ASSERT_TRUE(rec.WaitUntilRecording()) << "parecord did not start";
  TMediaPlayer mp(nullptr, MakeEngineDevice());
  mp.SetFileName(MediaEnvironment::Get().Media("tone.wav"));
  mp.Open();
  Ticker tick{mp};
  mp.SetRepeat(true);
  mp.Play();
  QElapsedTimer run;
  run.start();
  while (!tick.stopped && run.elapsed() < 30000) {
    WaitFor([] { return false; }, 300);
    if (tick.restarts == 1 && mp.Position() >= off_at_ms) tick.repeat = false;
    tick.Tick();
  }
  ASSERT_TRUE(tick.stopped) << "never stopped";
  EXPECT_EQ(1, tick.restarts);
  EXPECT_EQ(mp.Mode(), TMPModes::mpStopped);
  EXPECT_EQ(mp.Position(), mp.Length());
  WaitFor([] { return false; }, 1000);  // whatever still sounds
  EXPECT_EQ(mp.Mode(), TMPModes::mpStopped);
  mp.Close();
  const std::vector<int> runs = SoundRuns(rec.Stop(), 500);
  std::fprintf(stderr, "[ repeat off at %d ms ]%s\n", off_at_ms, Described(runs).c_str());
  // Two passes of 1.5 s; at most one tick of the third.
  EXPECT_GE(SoundMs(runs), 2 * 1500 - kSeamMs) << Described(runs);
  EXPECT_LE(SoundMs(runs), 2 * 1500 + GetParam().extra_ms) << Described(runs);
}

INSTANTIATE_TEST_SUITE_P(Pass, RepeatTurnedOff,
                         ::testing::Values(TurnedOff{300, kSeamMs}, TurnedOff{1200, 350}),
                         [](const auto& info) { return "OffAt" + std::to_string(info.param.at_ms) + "ms"; });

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
