// Sound really comes out: what the engine plays is recorded from the null sink's monitor and analysed.
#include <QElapsedTimer>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "engine/gst_device.h"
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

  TMediaPlayer mp(nullptr, MakeGstDevice());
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

// Repeat as the window's 300 ms tick makes it. The next pass goes on in the same sound-server stream,
// so it follows the one before within the tick that finds the end: a restart that closed and reopened
// the pipeline would open a new stream, which the test server's keep-alive stream makes cost only a
// preroll more, so the stream itself is compared as well as the gap.
TEST(RepeatGap, EachPassFollowsWithinATickInTheSameStream) {
  TempDir dir;
  Recorder rec(dir.path() + "/out.raw");
  ASSERT_TRUE(rec.WaitUntilRecording()) << "parecord did not start";
  TMediaPlayer mp(nullptr, MakeGstDevice());
  mp.SetFileName(MediaEnvironment::Get().Media("tone.wav"));
  mp.Open();
  mp.Play();
  std::vector<int> stream;
  ASSERT_TRUE(WaitFor([&] { return !(stream = OwnSinkInputs()).empty(); }, 10000))
      << "no sound-server stream";
  ASSERT_EQ(1u, stream.size());
  int restarts = 0;
  QElapsedTimer run;
  run.start();
  while (restarts < 4 && run.elapsed() < 30000) {
    WaitFor([] { return false; }, 300);
    if (mp.Position() == mp.Length()) {
      mp.Previous();
      mp.Play();
      ++restarts;
      EXPECT_EQ(stream, OwnSinkInputs()) << "pass " << restarts + 1 << " plays in a stream of its own";
    }
  }
  ASSERT_EQ(restarts, 4) << "repeat did not come round";
  WaitFor([&] { return mp.Position() > 1000; }, 10000);
  EXPECT_EQ(stream, OwnSinkInputs());
  mp.Close();
  const std::vector<int> runs = SoundRuns(rec.Stop(), 500);
  std::string seen;
  for (size_t i = 0; i < runs.size(); ++i)
    seen += (i % 2 ? " silence " : " sound ") + std::to_string(runs[i]);
  // Five passes of 1.5 s, the last cut short: four gaps between them, none longer than a tick and
  // the restart's own latency, and each full pass heard whole.
  ASSERT_GE(runs.size(), 9u) << seen;
  for (size_t i = 1; i + 1 < runs.size(); i += 2) EXPECT_LE(runs[i], 450) << seen;
  for (size_t i = 0; i + 2 < runs.size(); i += 2) EXPECT_GE(runs[i], 1470) << seen;
}

}  // namespace
