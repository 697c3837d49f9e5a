// The GStreamer engine on real media, playing into a private null sink, driven through the media
// player the program uses.
#include <sys/stat.h>

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "media_env.h"
#include "platform/engine_module.h"
#include "platform/mplayer.h"

namespace {

// gtest owns registered environments.
::testing::Environment* const kMediaEnv = ::testing::AddGlobalTestEnvironment(new MediaEnvironment);

// Through the null sink playback can start ~2 s late and end as late again; these bounds only
// catch an engine that never gets there.
constexpr int kEndBoundMs = 20000;
constexpr int kMoveBoundMs = 10000;
constexpr int kOpenBoundMs = 8000;

class Engine : public ::testing::Test {
 protected:
  Engine() : mp(nullptr, MakeEngineDevice()) {}
  void OpenFile(const std::string& path) {
    mp.SetFileName(path);
    mp.SetWait(true);
    mp.Open();
  }
  // True once the medium has visibly moved past `from`, short of its end.
  bool AdvancesPast(int32_t from) {
    return WaitFor([&] { return mp.Mode() == TMPModes::mpPlaying && mp.Position() > from; }, kMoveBoundMs);
  }
  bool PlaysToEnd() {
    return WaitFor([&] { return mp.Mode() == TMPModes::mpStopped; }, kEndBoundMs);
  }
  TMediaPlayer mp;
};

struct FormatCase {
  const char* file;
  int32_t min_ms, max_ms;  // the length the engine may report for 1.5 s of media
};

class Formats : public Engine, public ::testing::WithParamInterface<FormatCase> {};

// Every format of the extended filter set that this system can play: it opens stopped at 0, reports
// a length, advances while playing, ends stopped exactly at its length, and plays again after a
// rewind.
TEST_P(Formats, PlaysToItsEndAndAgainAfterRewind) {
  const FormatCase& c = GetParam();
  OpenFile(MediaEnvironment::Get().Media(c.file));
  EXPECT_EQ(mp.Mode(), TMPModes::mpStopped);
  EXPECT_EQ(mp.Position(), 0);
  const int32_t length = mp.Length();
  EXPECT_GE(length, c.min_ms);
  EXPECT_LE(length, c.max_ms);

  mp.Play();
  EXPECT_EQ(mp.Mode(), TMPModes::mpPlaying);
  ASSERT_TRUE(AdvancesPast(0)) << "never left the start";
  int32_t last = 0;
  bool monotonic = true;
  ASSERT_TRUE(WaitFor(
      [&] {
        const int32_t p = mp.Position();
        monotonic = monotonic && p >= last && p <= length;
        last = p;
        return mp.Mode() == TMPModes::mpStopped;
      },
      kEndBoundMs))
      << "never ended; position " << mp.Position();
  EXPECT_TRUE(monotonic) << "position went back or past the length";
  EXPECT_EQ(mp.Position(), length);
  EXPECT_EQ(mp.Length(), length);

  // Play at the end does not go back by itself.
  mp.Play();
  EXPECT_EQ(mp.Position(), length);
  EXPECT_EQ(mp.Mode(), TMPModes::mpStopped);

  mp.Previous();
  EXPECT_EQ(mp.Position(), 0);
  EXPECT_EQ(mp.Mode(), TMPModes::mpStopped);
  mp.Play();
  EXPECT_TRUE(AdvancesPast(100)) << "did not play again after the rewind";
  EXPECT_LT(mp.Position(), length);
  mp.Close();
  EXPECT_EQ(mp.Mode(), TMPModes::mpNotReady);
}

INSTANTIATE_TEST_SUITE_P(
    Media, Formats,
    ::testing::Values(FormatCase{"tone.wav", 1450, 1550}, FormatCase{"tone.aiff", 1450, 1550},
                      FormatCase{"tone.au", 1450, 1550}, FormatCase{"tone.snd", 1450, 1550},
                      FormatCase{"tone.mp3", 1450, 1600}, FormatCase{"tune.mid", 1400, 2600},
                      FormatCase{"tune.rmi", 1400, 2600}, FormatCase{"clip.avi", 1400, 1600},
                      FormatCase{"clip.mov", 1400, 1600}, FormatCase{"clip.mpg", 1200, 1600},
                      FormatCase{"clip.rm", 1400, 1600}),
    [](const auto& info) { return TestName(info.param.file); });

// Files that do not tell their length before they play: an MP3 without a VBR header learns it while
// it plays, an audio-only RealMedia file whose header reads 0 only at its end. Until then the length
// must not read as the position, or the program would take the start for the end and stop or
// restart it. Once learned it holds, so the next pass ends at the same length.
class LengthLearned : public Engine, public ::testing::WithParamInterface<const char*> {};

TEST_P(LengthLearned, IsNeverTheStartAndHoldsForTheNextPass) {
  OpenFile(MediaEnvironment::Get().Media(GetParam()));
  mp.Play();
  int32_t ended_early_at = -1;
  ASSERT_TRUE(WaitFor(
      [&] {
        const int32_t p = mp.Position();
        const int32_t len = mp.Length();
        if (mp.Mode() != TMPModes::mpPlaying) return true;
        if (p == len && p < 1000) ended_early_at = p;
        return false;
      },
      kEndBoundMs));
  EXPECT_EQ(ended_early_at, -1);
  EXPECT_EQ(mp.Mode(), TMPModes::mpStopped);
  EXPECT_EQ(mp.Position(), mp.Length());
  EXPECT_NEAR(mp.Length(), 1500, 100);

  const int32_t length = mp.Length();
  mp.Previous();
  EXPECT_EQ(mp.Position(), 0);
  EXPECT_EQ(mp.Length(), length);
  mp.Play();
  EXPECT_TRUE(AdvancesPast(100)) << "did not play again after the rewind";
  EXPECT_TRUE(PlaysToEnd());
  EXPECT_EQ(mp.Position(), mp.Length());
  EXPECT_NEAR(mp.Length(), length, 50);
}

INSTANTIATE_TEST_SUITE_P(Media, LengthLearned, ::testing::Values("tone-vbr.mp3", "voice.ra"),
                         [](const auto& info) { return TestName(info.param); });

// A restart in the middle of playback goes back to 0 and plays on from there.
TEST_F(Engine, RewindWhilePlayingRestarts) {
  OpenFile(MediaEnvironment::Get().Media("tone.mp3"));
  mp.Play();
  ASSERT_TRUE(AdvancesPast(500));
  mp.Previous();
  EXPECT_EQ(mp.Position(), 0);
  mp.Play();
  EXPECT_EQ(mp.Mode(), TMPModes::mpPlaying);
  EXPECT_TRUE(WaitFor([&] { return mp.Position() > 0; }, kMoveBoundMs));
  EXPECT_LT(mp.Position(), 500);
  EXPECT_TRUE(PlaysToEnd());
  EXPECT_EQ(mp.Position(), mp.Length());
}

// Pause holds the position; the second Pause resumes from there and the medium still ends properly.
// Stop holds it too, and Play goes on from the stop position.
TEST_F(Engine, PauseAndStopKeepThePosition) {
  OpenFile(MediaEnvironment::Get().Media("tone.wav"));
  const int32_t length = mp.Length();
  mp.Play();
  ASSERT_TRUE(AdvancesPast(200));

  mp.Pause();
  ASSERT_EQ(mp.Mode(), TMPModes::mpPaused);
  const int32_t paused_at = mp.Position();
  EXPECT_GT(paused_at, 0);
  EXPECT_LT(paused_at, length);
  // Held for half a second: a paused medium must not creep on.
  WaitFor([] { return false; }, 500);
  EXPECT_EQ(mp.Mode(), TMPModes::mpPaused);
  EXPECT_NEAR(mp.Position(), paused_at, 30);

  mp.Pause();
  EXPECT_EQ(mp.Mode(), TMPModes::mpPlaying);
  ASSERT_TRUE(AdvancesPast(paused_at + 100));

  mp.Stop();
  EXPECT_EQ(mp.Mode(), TMPModes::mpStopped);
  const int32_t stopped_at = mp.Position();
  EXPECT_GT(stopped_at, paused_at);
  WaitFor([] { return false; }, 300);
  EXPECT_NEAR(mp.Position(), stopped_at, 30);
  mp.Pause();  // stopped: nothing to pause or resume
  EXPECT_EQ(mp.Mode(), TMPModes::mpStopped);

  mp.Play();
  EXPECT_TRUE(AdvancesPast(stopped_at + 50));
  EXPECT_TRUE(PlaysToEnd());
  EXPECT_EQ(mp.Position(), length);
}

// A new open replaces the medium that plays, and a file name that is not valid UTF-8 still plays.
TEST_F(Engine, OpensByBytePathAndReplacesThePlayingMedium) {
  TempDir dir;
  const std::string odd = dir.path() +
                          "/\xff\xfe"
                          "曲.wav";
  std::filesystem::copy_file(MediaEnvironment::Get().Media("tone.wav"), odd);
  OpenFile(MediaEnvironment::Get().Media("clip.avi"));
  mp.Play();
  ASSERT_TRUE(AdvancesPast(100));
  OpenFile(odd);
  EXPECT_EQ(mp.Mode(), TMPModes::mpStopped);
  EXPECT_EQ(mp.Position(), 0);
  EXPECT_EQ(mp.Length(), 1500);
  mp.Play();
  EXPECT_TRUE(PlaysToEnd());
  EXPECT_EQ(mp.Position(), 1500);
}

// A WAV whose data was cut off plays what is there, and its length says so.
TEST_F(Engine, WavCutInItsDataPlaysTheRest) {
  TempDir dir;
  const std::string wav = ReadFile(MediaEnvironment::Get().Media("tone.wav"));
  const std::string cut = dir.Write("cut.wav", wav.substr(0, 44 + 44100 * 4 / 2));  // 0.5 s of frames
  OpenFile(cut);
  EXPECT_NEAR(mp.Length(), 500, 5);
  mp.Play();
  EXPECT_TRUE(PlaysToEnd());
  EXPECT_EQ(mp.Position(), mp.Length());
}

struct BadFile {
  const char* name;
  std::function<std::string(const TempDir&)> make;  // returns the path to open
};

std::string RandomBytes(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 2463534242u;
  for (char& c : s) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

std::string Prefix(const char* media, size_t bytes) {
  return ReadFile(MediaEnvironment::Get().Media(media)).substr(0, bytes);
}

const BadFile kBadFiles[] = {
    {"zero-byte WAV", [](const TempDir& d) { return d.Write("empty.wav"); }},
    {"random bytes as WAV", [](const TempDir& d) { return d.Write("noise.wav", RandomBytes(20000)); }},
    {"random bytes as MIDI", [](const TempDir& d) { return d.Write("noise.mid", RandomBytes(20000)); }},
    {"random bytes as AVI", [](const TempDir& d) { return d.Write("noise.avi", RandomBytes(20000)); }},
    {"WAV cut inside its header",
     [](const TempDir& d) { return d.Write("cut.wav", Prefix("tone.wav", 30)); }},
    {"MIDI cut inside its track",
     [](const TempDir& d) { return d.Write("cut.mid", Prefix("tune.mid", 30)); }},
    // Fails at once mostly; now and then the demuxer's error is lost and only the bounded wait ends it.
    {"AVI cut after 3000 bytes",
     [](const TempDir& d) { return d.Write("cut.avi", Prefix("clip.avi", 3000)); }},
    {"FIFO named .wav",
     [](const TempDir& d) {
       const std::string p = d.path() + "/song.wav";
       EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0);
       return p;
     }},
    {"directory named .wav", [](const TempDir& d) { return d.Mkdir("folder.wav"); }},
    {"missing file", [](const TempDir& d) { return d.path() + "/gone.wav"; }},
};

// Whatever cannot play fails the open with a text the user can read, within the bound, and leaves
// nothing open; the medium that was open before is gone too.
TEST_F(Engine, UnplayableFilesFailTheOpenWithAText) {
  for (const BadFile& bad : kBadFiles) {
    SCOPED_TRACE(bad.name);
    TempDir dir;
    const std::string path = bad.make(dir);
    OpenFile(MediaEnvironment::Get().Media("tone.wav"));
    mp.Play();
    QElapsedTimer t;
    t.start();
    std::string text;
    try {
      OpenFile(path);
      ADD_FAILURE() << "opened";
    } catch (const EMCIDeviceError& e) {
      text = e.Message();
    }
    EXPECT_LT(t.elapsed(), kOpenBoundMs);
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text, TMediaPlayer::kUnknownErrorText);
    EXPECT_FALSE(mp.Device().IsOpen());
    EXPECT_EQ(mp.Mode(), TMPModes::mpNotReady);
    EXPECT_EQ(mp.Position(), 0);
    try {
      mp.Stop();
      ADD_FAILURE() << "stop after a failed open did not fail";
    } catch (const EMCIDeviceError& e) {
      EXPECT_EQ(e.Message(), TMediaPlayer::kNotOpenText);
    }
  }
}

// A file read to its end with nothing to play (a RealMedia header cut off) fails as soon as that is
// clear, with its own reason, instead of waiting out the bound as if the stream were slow: well
// within a second and a half (it takes about 0.6 s, half a second of it the grace after the last
// byte), so a grace grown to seconds shows here, not only a wait of the full open bound.
TEST_F(Engine, FileWithNothingToPlayFailsOnceAllOfItIsRead) {
  TempDir dir;
  const std::string cut = dir.Write("cut.rm", Prefix("clip.rm", 100));
  OpenFile(MediaEnvironment::Get().Media("tone.au"));  // GStreamer started before the clock runs
  mp.Close();
  QElapsedTimer t;
  t.start();
  try {
    OpenFile(cut);
    ADD_FAILURE() << "opened";
  } catch (const EMCIDeviceError& e) {
    EXPECT_EQ(e.Message(), "ファイルを開けません (再生できるデータがありません)");
  }
  EXPECT_LT(t.elapsed(), 1500);
  EXPECT_FALSE(mp.IsOpen());
}

// A failed open leaves nothing behind that disturbs the next medium.
TEST_F(Engine, PlaysNormallyAfterAFailedOpen) {
  TempDir dir;
  EXPECT_THROW(OpenFile(dir.Write("cut.avi", Prefix("clip.avi", 3000))), EMCIDeviceError);
  OpenFile(MediaEnvironment::Get().Media("tone.au"));
  EXPECT_EQ(mp.Length(), 1500);
  mp.Play();
  EXPECT_TRUE(PlaysToEnd());
  EXPECT_EQ(mp.Position(), 1500);
}

// The sound server going away under a playing file stops it with one report, raised by the length
// the tick reads; the length onlookers (the desktop's media keys) read meanwhile leaves it in place.
TEST_F(Engine, AFailureWhilePlayingIsRaisedOnceAndOnlyByLength) {
  const MediaEnvironment& env = MediaEnvironment::Get();
  const QString sound_server = QString::fromStdString(env.Scripts() + "/sound-server");
  TempDir own;
  QString out;
  ASSERT_EQ(0, RunProgram(sound_server, {"start", QString::fromStdString(own.path())}, &out))
      << out.toStdString();
  const std::string vars = ReadFile(own.path() + "/env");
  const size_t at = vars.find("PULSE_SERVER=") + 13;
  ::setenv("PULSE_SERVER", vars.substr(at, vars.find('\n', at) - at).c_str(), 1);
  OpenFile(env.Media("tone.wav"));
  ::setenv("PULSE_SERVER", env.PulseServer().c_str(), 1);
  mp.Play();
  ASSERT_TRUE(AdvancesPast(0));

  RunProgram(sound_server, {"stop", QString::fromStdString(own.path())});
  ASSERT_TRUE(WaitFor([&] { return mp.Mode() == TMPModes::mpStopped; }, kMoveBoundMs));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(mp.KnownLength(), 1500);
  try {
    mp.Length();
    ADD_FAILURE() << "the failure was never raised";
  } catch (const EMCIDeviceError& e) {
    EXPECT_FALSE(e.Message().empty());
  }
  EXPECT_EQ(mp.Length(), 1500);  // once only
  EXPECT_EQ(mp.Mode(), TMPModes::mpStopped);
}

// The sound server restarts while a file plays, and stop is pressed before the tick has told the
// failure: the medium lets go of its file with the failure untold. Played again, the file opens anew
// and plays; the failure of the stream it let go of is no longer news, so the first tick's length
// must not raise it (the window would read STOP over a file that plays on with no way to stop it).
TEST_F(Engine, AFailureLeftUntoldByAStopIsNotRaisedWhenTheFilePlaysAgain) {
  const MediaEnvironment& env = MediaEnvironment::Get();
  SoundServer own;
  std::string error;
  ASSERT_TRUE(own.Start(env.Scripts(), {}, &error)) << error;
  const SoundServerFor to_own(own.Address());
  OpenFile(env.Media("tone.wav"));
  mp.Play();
  ASSERT_TRUE(AdvancesPast(0));

  own.Stop();
  ASSERT_TRUE(WaitFor([&] { return mp.Mode() == TMPModes::mpStopped; }, kMoveBoundMs));
  mp.Stop();  // before any tick read the length
  ASSERT_TRUE(own.Start(env.Scripts(), {}, &error)) << error;
  ::setenv("PULSE_SERVER", own.Address().c_str(), 1);

  mp.Previous();
  mp.Play();
  std::string raised;
  try {
    EXPECT_EQ(mp.Length(), 1500);
  } catch (const EMCIDeviceError& e) {
    raised = e.Message();
  }
  EXPECT_EQ("", raised) << "the stream let go of before was reported on the one that plays";
  EXPECT_EQ(mp.Mode(), TMPModes::mpPlaying);
  EXPECT_TRUE(AdvancesPast(300)) << "did not play again";
  mp.Close();
}

// No sound output at all: no sound server where PULSE_SERVER points, and ALSA configured with nothing.
// GStreamer's automatic audio sink then plays into nothing and only warns; a file that would show a
// running clock over silence fails its open instead, with the reason, at once. A video file has its
// pictures to show: it plays them, its clock running at their pace, to its end.
TEST_F(Engine, NoSoundOutputFailsTheOpenWithItsReason) {
  TempDir dir;
  const NoSoundOutputFor nowhere(dir);
  // The video first: its pictures play, and the engine is up for the timed opens after it.
  OpenFile(MediaEnvironment::Get().Media("clip.avi"));
  QElapsedTimer played;
  played.start();
  mp.Play();
  EXPECT_TRUE(AdvancesPast(500)) << "the pictures did not play";
  ASSERT_TRUE(WaitFor([&] { return mp.Mode() == TMPModes::mpStopped; }, 10000)) << "never ended";
  EXPECT_EQ(mp.Position(), mp.Length());
  EXPECT_GE(played.elapsed(), 1300) << "not at the pictures' pace";
  mp.Close();
  const std::string headline = "音声を出力できません (";
  // At once: what the sound server's absence costs is a failed connection, not a wait. The MIDI file's
  // open also loads the soundfont, which under the sanitizers alone takes near two seconds: it is held
  // to the open's own bound.
  constexpr int kAtOnceMs = 1000;
  for (const char* file : {"tone.wav", "tune.mid"}) {
    SCOPED_TRACE(file);
    QElapsedTimer t;
    t.start();
    std::string text;
    try {
      OpenFile(MediaEnvironment::Get().Media(file));
      mp.Play();
      ADD_FAILURE() << "opened and played: mode " << static_cast<int>(mp.Mode()) << ", position "
                    << mp.Position();
    } catch (const EMCIDeviceError& e) {
      text = e.Message();
    }
    EXPECT_LT(t.elapsed(), std::string(file) == "tone.wav" ? kAtOnceMs : kOpenBoundMs);
    EXPECT_EQ(text.rfind(headline, 0), 0u) << text;
    EXPECT_GT(text.size(), headline.size() + 1) << "no reason given: " << text;
    EXPECT_FALSE(mp.IsOpen());
    EXPECT_EQ(mp.Mode(), TMPModes::mpNotReady);
  }
}

// A sound device that wakes up slowly, as a Bluetooth headset or a suspended card does: the sound
// server's sink without its keep-alive stream starts a new stream up to 2 s late. Both passes, the
// first and the one repeat starts, still play to the end with the position moving on, in the one
// stream and with nothing to report: the wait is no stall and no lost clock, either of which would
// stop it with an error or start it over on a stream of its own.
TEST_F(Engine, ASinkThatStartsLatePlaysOnWithoutAFalseStall) {
  const MediaEnvironment& env = MediaEnvironment::Get();
  SoundServer slow;
  std::string error;
  ASSERT_TRUE(slow.Start(env.Scripts(), {"--no-keepalive"}, &error)) << error;
  // The engine's sound stream connects to the server named when the pipeline is made.
  const SoundServerFor to_slow(slow.Address());
  OpenFile(env.Media("tone.wav"));
  const int32_t length = mp.Length();
  EXPECT_EQ(length, 1500);
  std::vector<int> stream;
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    if (pass == 2) mp.Previous();
    mp.Play();
    QElapsedTimer since_play;
    since_play.start();
    qint64 first_moved_ms = -1;
    std::vector<int32_t> seen;
    std::string report;
    const bool ended = WaitFor(
        [&] {
          try {
            const int32_t p = mp.Position();
            mp.Length();  // raises what stopped the stream
            if (p > 0 && first_moved_ms < 0) first_moved_ms = since_play.elapsed();
            if (seen.empty() || seen.back() != p) seen.push_back(p);
            if (stream.empty()) stream = OwnSinkInputs();
          } catch (const EMCIDeviceError& e) {
            report = e.Message();
            return true;
          }
          return mp.Mode() != TMPModes::mpPlaying;
        },
        kEndBoundMs);
    std::string positions;
    for (int32_t p : seen) positions += " " + std::to_string(p);
    std::fprintf(stderr, "[ late sink ] pass %d: moved %lld ms after play; positions%s\n", pass,
                 static_cast<long long>(first_moved_ms), positions.c_str());
    EXPECT_TRUE(ended) << "still playing at" << positions;
    EXPECT_EQ("", report) << "at" << positions;
    EXPECT_EQ(mp.Mode(), TMPModes::mpStopped);
    EXPECT_EQ(mp.Position(), length) << positions;
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "started over:" << positions;
    EXPECT_GE(seen.size(), 4u) << "the position did not move on while it played:" << positions;
    EXPECT_EQ(1u, stream.size());
    EXPECT_EQ(stream, OwnSinkInputs());
  }
  mp.Close();
}

}  // namespace
