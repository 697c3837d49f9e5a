// Hostile media through the play operation of the real window with the GStreamer engine: every
// file of the corpus does what the table below pins for it (plays, its position moving; ends at once
// for want of any sound; is refused with its message; or stalls, then stops with its message),
// within 10 s, and the window goes on working afterwards. A damaged file that plays and starts being
// refused fails, as does a refusal whose text changes. A GLib or GStreamer critical or warning fails
// the file that caused it. Prints a table of what each file did.
//
// The video files run once more on an X display, through the video sink a desktop gets.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "browser/play_filters.h"
#include "media_env.h"
#include "ui/Unit1.h"

namespace fs = std::filesystem;

namespace {

// One sound server and one set of good media for the whole program; gtest owns it.
::testing::Environment* const kMediaEnv = ::testing::AddGlobalTestEnvironment(new MediaEnvironment);

constexpr int kPlayBoundMs = 10000;
constexpr int kTickBoundMs = 2000;
// A playing file's position must pass this (or its whole length, if shorter) within the bound.
constexpr int32_t kAdvanceMs = 200;
constexpr int kAdvanceBoundMs = 10000;

enum class Outcome { kPlays, kEndsAtOnce, kRefused, kStallsThenError, kNotListed };

const char* OutcomeName(Outcome o) {
  switch (o) {
    case Outcome::kPlays:
      return "plays";
    case Outcome::kEndsAtOnce:
      return "ends at once";
    case Outcome::kRefused:
      return "refused";
    case Outcome::kStallsThenError:
      return "stalls, then error";
    case Outcome::kNotListed:
      return "not listed";
  }
  return "?";
}

struct Expected {
  Outcome outcome;
  const char* text;  // of the refusal or the error, what the user reads; "" for none
};

// A file cut or lying inside its streams is refused by whichever of the elements that find fault with
// it reports first, so its text changes from run to run; the refusal itself does not.
constexpr const char* kAnyText = nullptr;

constexpr const char* kNotAFile = "通常のファイルではないため再生できません.";
constexpr const char* kNothingToPlay = "ファイルを開けません (再生できるデータがありません)";
constexpr const char* kStalled = "ファイルを再生できません (応答がありません)";

// What each file of the corpus does. Files whose header is whole but which hold no sample at all
// have nothing to hear, so they open with length 0 and end at once rather than play or fail.
const std::map<std::string, Expected> kExpected = {
    {"avi-index-past-end.avi", {Outcome::kPlays, ""}},
    {"control.wav", {Outcome::kPlays, ""}},
    {"cut100-clip.avi", {Outcome::kRefused, kAnyText}},
    {"cut100-clip.mov", {Outcome::kRefused, kAnyText}},
    {"cut100-clip.mpg", {Outcome::kRefused, kAnyText}},
    {"cut100-clip.rm", {Outcome::kRefused, kAnyText}},
    {"cut100-tone.aiff", {Outcome::kStallsThenError, kStalled}},
    {"cut100-tone.au", {Outcome::kEndsAtOnce, ""}},
    {"cut100-tone.mp3", {Outcome::kRefused, kAnyText}},
    {"cut100-tone.snd", {Outcome::kEndsAtOnce, ""}},
    {"cut100-tone.wav", {Outcome::kEndsAtOnce, ""}},
    {"cut100-voice.ra", {Outcome::kRefused, kNothingToPlay}},
    {"cut12-clip.avi", {Outcome::kRefused, kAnyText}},
    {"cut12-clip.mov", {Outcome::kRefused, kAnyText}},
    {"cut12-clip.mpg", {Outcome::kRefused, kAnyText}},
    {"cut12-clip.rm", {Outcome::kRefused, kAnyText}},
    {"cut12-tone.aiff", {Outcome::kRefused, kAnyText}},
    {"cut12-tone.au", {Outcome::kRefused, kAnyText}},
    {"cut12-tone.mp3", {Outcome::kRefused, kAnyText}},
    {"cut12-tone.snd", {Outcome::kRefused, kAnyText}},
    {"cut12-tone.wav", {Outcome::kRefused, kAnyText}},
    {"cut12-tune.mid", {Outcome::kRefused, kAnyText}},
    {"cut12-tune.rmi", {Outcome::kRefused, kAnyText}},
    {"cut12-voice.ra", {Outcome::kRefused, kNothingToPlay}},
    {"cut12560-tone.mp3", {Outcome::kPlays, ""}},
    {"cut132322-tone.au", {Outcome::kPlays, ""}},
    {"cut132322-tone.snd", {Outcome::kPlays, ""}},
    {"cut132322-tone.wav", {Outcome::kPlays, ""}},
    {"cut132344-tone.aiff", {Outcome::kPlays, ""}},
    {"cut1349-voice.ra", {Outcome::kPlays, ""}},
    {"cut26-tune.mid", {Outcome::kRefused, kAnyText}},
    {"cut28314-clip.mov", {Outcome::kRefused, kAnyText}},
    {"cut31020-clip.rm", {Outcome::kPlays, ""}},
    {"cut35840-clip.mpg", {Outcome::kPlays, ""}},
    {"cut37-tune.rmi", {Outcome::kRefused, kAnyText}},
    {"cut92882-clip.avi", {Outcome::kPlays, ""}},
    {"dangling-link.mid", {Outcome::kNotListed, ""}},
    {"empty.aif", {Outcome::kRefused, "Stream contains no data."}},
    {"empty.aifc", {Outcome::kRefused, "Stream contains no data."}},
    {"empty.aiff", {Outcome::kRefused, "Stream contains no data."}},
    {"empty.au", {Outcome::kRefused, "Stream contains no data."}},
    {"empty.avi", {Outcome::kRefused, "Stream contains no data."}},
    {"empty.m1v", {Outcome::kRefused, "Stream contains no data."}},
    {"empty.mid", {Outcome::kRefused, "Stream contains no data."}},
    {"empty.mov", {Outcome::kRefused, "Stream contains no data."}},
    {"empty.mp2", {Outcome::kRefused, "Stream contains no data."}},
    {"empty.mp3", {Outcome::kRefused, "Stream contains no data."}},
    {"empty.mpa", {Outcome::kRefused, "Stream contains no data."}},
    {"empty.mpe", {Outcome::kRefused, "Stream contains no data."}},
    {"empty.mpeg", {Outcome::kRefused, "Stream contains no data."}},
    {"empty.mpg", {Outcome::kRefused, "Stream contains no data."}},
    {"empty.qt", {Outcome::kRefused, "Stream contains no data."}},
    {"empty.ra", {Outcome::kRefused, "Stream contains no data."}},
    {"empty.ram", {Outcome::kRefused, "Stream contains no data."}},
    {"empty.rm", {Outcome::kRefused, "Stream contains no data."}},
    {"empty.rmi", {Outcome::kRefused, "Stream contains no data."}},
    {"empty.rmm", {Outcome::kRefused, "Stream contains no data."}},
    {"empty.snd", {Outcome::kRefused, "Stream contains no data."}},
    {"empty.wav", {Outcome::kRefused, "Stream contains no data."}},
    {"gone-deleted.wav", {Outcome::kRefused, "ファイルを開けません: No such file or directory."}},
    {"gone-now-a-directory.mp3", {Outcome::kRefused, kNotAFile}},
    {"gone-now-a-fifo.wav", {Outcome::kRefused, kNotAFile}},
    {"link-to-dev-zero.mp3", {Outcome::kNotListed, ""}},
    {"link-to-directory.wav", {Outcome::kNotListed, ""}},
    {"mid-10000-tracks.mid", {Outcome::kPlays, ""}},
    {"mid-division-zero.mid", {Outcome::kPlays, ""}},
    {"mid-extreme-times.mid", {Outcome::kPlays, ""}},
    {"mid-track-length-2g.mid", {Outcome::kRefused, kAnyText}},
    {"mov-huge-64bit-atom.mov", {Outcome::kRefused, kAnyText}},
    {"mov-moov-4gb.mov", {Outcome::kRefused, kAnyText}},
    {"mp3-id3-claims-256mb.mp3", {Outcome::kRefused, kAnyText}},
    {"noise.aif", {Outcome::kRefused, "Could not determine type of stream."}},
    {"noise.aifc", {Outcome::kRefused, "Could not determine type of stream."}},
    {"noise.aiff", {Outcome::kRefused, "Could not determine type of stream."}},
    {"noise.au", {Outcome::kRefused, "Could not determine type of stream."}},
    {"noise.avi", {Outcome::kRefused, "Could not determine type of stream."}},
    {"noise.m1v", {Outcome::kRefused, "Could not determine type of stream."}},
    {"noise.mid", {Outcome::kRefused, "Can't play a text file without video or visualizations."}},
    {"noise.mov", {Outcome::kRefused, "Could not determine type of stream."}},
    {"noise.mp2", {Outcome::kRefused, "Could not determine type of stream."}},
    {"noise.mp3", {Outcome::kRefused, "Could not determine type of stream."}},
    {"noise.mpa", {Outcome::kRefused, "Could not determine type of stream."}},
    {"noise.mpe", {Outcome::kRefused, "Could not determine type of stream."}},
    {"noise.mpeg", {Outcome::kRefused, "Could not determine type of stream."}},
    {"noise.mpg", {Outcome::kRefused, "Could not determine type of stream."}},
    {"noise.qt", {Outcome::kRefused, "Could not determine type of stream."}},
    {"noise.ra", {Outcome::kRefused, "Could not determine type of stream."}},
    {"noise.ram", {Outcome::kRefused, "Could not determine type of stream."}},
    {"noise.rm", {Outcome::kRefused, "Could not determine type of stream."}},
    {"noise.rmi", {Outcome::kRefused, "Could not determine type of stream."}},
    {"noise.rmm", {Outcome::kRefused, "Could not determine type of stream."}},
    {"noise.snd", {Outcome::kRefused, "Could not determine type of stream."}},
    {"noise.wav", {Outcome::kRefused, "Could not determine type of stream."}},
    {"realaudio-14_4.ra", {Outcome::kPlays, ""}},
    {"rmi-claims-4gb.rmi", {Outcome::kRefused, kAnyText}},
    {"song.wav", {Outcome::kNotListed, ""}},
    {"wav-4gb-at-1-byte-a-second.wav", {Outcome::kPlays, ""}},
    {"wav-claims-4gb.wav", {Outcome::kPlays, ""}},
    {"wav-zero-bits.wav", {Outcome::kRefused, kAnyText}},
    {"wav-zero-channels.wav", {Outcome::kRefused, kAnyText}},
    {"wav-zero-rate.wav", {Outcome::kRefused, kAnyText}},
};

// The corpus's files made from video, or named as video: these run on a display too.
bool IsVideo(const std::string& name) {
  static const std::set<std::string> kVideo = {"avi", "mov", "qt", "mpg", "mpeg", "m1v", "mpe", "rm", "rmm"};
  return kVideo.contains(name.substr(name.rfind('.') + 1));
}

// Criticals a GStreamer plugin itself raises on one malformed file, allowed for that file only.
const std::multimap<std::string, std::string> kKnownLibraryCriticals = {
    // midiparse turns ticks into time by dividing by the header's ticks per quarter note, which
    // this file sets to 0; the plugin does not check it.
    {"mid-division-zero.mid", "GStreamer: _gst_util_uint64_scale: assertion 'denom != 0' failed"},
    // At a rate of 1 sample a second the sound server's sink plugin sometimes scales by 0 in one of
    // the sound server's callbacks (about 2 runs in 5; gst-play-1.0 does the same). It still plays.
    {"wav-4gb-at-1-byte-a-second.wav", "GStreamer: _gst_util_uint64_scale: assertion 'denom != 0' failed"},
};

// Every GLib/GStreamer warning and critical, from whichever thread logs it, kept until taken.
class LogTrap {
 public:
  static LogTrap& Get() {
    static LogTrap trap;
    return trap;
  }
  // Takes what was logged since the last call, less the criticals `file` is known to raise.
  std::vector<std::string> Take(const std::string& file) {
    std::vector<std::string> got;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      got.swap(logged_);
    }
    std::erase_if(got, [&](const std::string& line) {
      auto [from, to] = kKnownLibraryCriticals.equal_range(file);
      return std::any_of(from, to, [&](const auto& known) { return known.second == line; });
    });
    return got;
  }

 private:
  LogTrap() { g_log_set_writer_func(&LogTrap::Write, this, nullptr); }
  static GLogWriterOutput Write(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer self) {
    if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_ERROR)) {
      std::string domain = "?", message;
      for (gsize i = 0; i < n; ++i) {
        const std::string_view key = fields[i].key;
        const auto text = [&] {
          return fields[i].length < 0 ? std::string(static_cast<const char*>(fields[i].value))
                                      : std::string(static_cast<const char*>(fields[i].value),
                                                    static_cast<size_t>(fields[i].length));
        };
        if (key == "GLIB_DOMAIN") domain = text();
        if (key == "MESSAGE") message = text();
      }
      auto* trap = static_cast<LogTrap*>(self);
      std::lock_guard<std::mutex> lock(trap->mutex_);
      trap->logged_.push_back(domain + ": " + message);
    }
    return g_log_writer_default(level, fields, n, nullptr);  // still printed
  }
  std::mutex mutex_;
  std::vector<std::string> logged_;
};

struct Row {
  std::string name;
  std::string result;
  qint64 ms;
};

class HostileMedia : public ::testing::Test {
 protected:
  void SetUp() override {
    QString out;
    const MediaEnvironment& env = MediaEnvironment::Get();
    ASSERT_EQ(0, RunProgram("bash",
                            {QString::fromStdString(env.Scripts() + "/../tests/fixtures/make-hostile.sh"),
                             QString::fromStdString(corpus_.path()), QString::fromStdString(env.MediaDir())},
                            &out))
        << out.toStdString();
    TForm1Parts parts;
    parts.tray = false;
    parts.volumes = std::make_shared<FixedVolumes>(std::vector<Volume>{{"/", ""}});
    form_ = std::make_unique<TForm1>(nullptr, std::move(parts));
    form_->FCB->SetFilter(ExtendedPlayFilter);
    form_->DLB->SetDirectory(corpus_.path());
    MessageLog::Get().Take();
    LogTrap::Get().Take("");
  }
  void TearDown() override { form_.reset(); }

  int IndexOf(const std::string& name) const {
    for (int i = 0; i < form_->FLB->Count(); ++i)
      if (form_->FLB->Item(i) == name) return i;
    return -1;
  }
  void Run(void (TForm1::*handler)(TObject*)) {
    Application->Dispatch([&] { (form_.get()->*handler)(form_.get()); });
  }
  // Plays entry `name` as a double click would; returns the milliseconds the handler took.
  qint64 Play(const std::string& name) {
    form_->FLB->SetItemIndex(IndexOf(name));
    QElapsedTimer t;
    t.start();
    Run(&TForm1::SpeedButton1Click);
    return t.elapsed();
  }
  void PlayEach(const std::function<bool(const std::string&)>& pick);

  TempDir corpus_;
  std::unique_ptr<TForm1> form_;
};

// What the test does to a "gone-" file after the list has shown it and before it is played.
void TakeAway(const std::string& path) {
  fs::remove(path);
  if (path.find("directory") != std::string::npos) fs::create_directory(path);
  if (path.find("fifo") != std::string::npos) {
    ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600));
  }
}

// Plays each file of the corpus that `pick` takes, as the table pins it.
void HostileMedia::PlayEach(const std::function<bool(const std::string&)>& pick) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(corpus_.path())) {
    const std::string name = e.path().filename().string();
    if (name[0] != '.' && pick(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const auto& row : kExpected) {
    if (!pick(row.first)) continue;
    EXPECT_TRUE(std::binary_search(names.begin(), names.end(), row.first)) << row.first << ": not made";
  }
  ASSERT_GE(IndexOf("control.wav"), 0);
  const QRegularExpression time_text(QStringLiteral("^[0-9]{2,}:[0-5][0-9]$"));

  std::vector<Row> table;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const auto pinned = kExpected.find(name);
    EXPECT_NE(pinned, kExpected.end()) << "a file the table has no outcome for";
    const Expected expected = pinned == kExpected.end() ? Expected{Outcome::kPlays, ""} : pinned->second;
    const std::string path = corpus_.path() + "/" + name;
    Outcome got = Outcome::kPlays;
    std::string text;
    if (IndexOf(name) < 0) {
      // Only what is no regular file may be left out of the list.
      struct stat st {};
      EXPECT_FALSE(::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) << "a file the list left out";
      EXPECT_EQ(OutcomeName(expected.outcome), std::string(OutcomeName(Outcome::kNotListed)));
      table.push_back({name, "not listed (no regular file)", 0});
      continue;
    }
    if (name.starts_with("gone-")) TakeAway(path);
    std::fprintf(stderr, "[ hostile  ] %s\n", name.c_str());  // names the file if the process dies

    const qint64 ms = Play(name);
    EXPECT_LT(ms, kPlayBoundMs);
    const std::vector<MessageBoxRecord> boxes = MessageLog::Get().Take();
    std::string result;
    if (boxes.empty()) {
      EXPECT_TRUE(form_->Label1->Caption() == "PLAY" || form_->Label1->Caption() == "Play")  // new or again
          << form_->Label1->Caption();
      EXPECT_TRUE(form_->Timer1->Enabled());
      const int32_t length = form_->MP->Length();
      if (length == 0) {
        got = Outcome::kEndsAtOnce;
        EXPECT_TRUE(WaitFor([&] { return form_->MP->Mode() == TMPModes::mpStopped; }, kAdvanceBoundMs))
            << "a file with no sound did not end; mode " << static_cast<int>(form_->MP->Mode());
        EXPECT_EQ(0, form_->MP->Position());
        result = "ends at once (length 0 ms, no samples)";
      } else {
        // Short files end before the mark; at the end the position equals the length. A stream that
        // never moves must say so: one error report, then the stopped look.
        const int32_t mark = std::max<int32_t>(1, std::min(kAdvanceMs, length));
        QElapsedTimer t;
        t.start();
        std::vector<MessageBoxRecord> late;
        const bool moved = WaitFor(
            [&] {
              for (const MessageBoxRecord& b : MessageLog::Get().Take()) late.push_back(b);
              return !late.empty() || form_->MP->Position() >= mark;
            },
            kAdvanceBoundMs);
        if (!late.empty()) {
          got = Outcome::kStallsThenError;
          text = late[0].text;
          EXPECT_EQ(1u, late.size());
          EXPECT_TRUE(WaitFor([&] { return form_->Label1->Caption() == "STOP"; }, kTickBoundMs))
              << "after the error the window still reads " << form_->Label1->Caption();
          result = "stalls, then error: " + text + " (after " + std::to_string(t.elapsed()) + " ms)";
        } else {
          EXPECT_TRUE(moved) << "no error box, yet the position stayed at " << form_->MP->Position()
                             << " ms (length " << length << " ms)";
          result = (moved ? "plays" : "STUCK") + std::string(" (length ") + std::to_string(length) +
                   " ms; at " + std::to_string(form_->MP->Position()) + " ms after " +
                   std::to_string(t.elapsed()) + " ms)";
        }
      }
    } else {
      got = Outcome::kRefused;
      text = boxes[0].text;
      ASSERT_EQ(1u, boxes.size()) << boxes[1].text;
      EXPECT_FALSE(form_->Timer1->Enabled());
      EXPECT_EQ(TMPModes::mpNotReady, form_->MP->Mode());
      result = "error: " + text;
    }
    EXPECT_EQ(OutcomeName(expected.outcome), std::string(OutcomeName(got))) << result;
    if (expected.text)
      EXPECT_EQ(expected.text, text);
    else
      EXPECT_FALSE(text.empty()) << "refused without a text";
    table.push_back({name, result, ms});

    // A tick still returns, and while a medium is open it writes the time.
    QElapsedTimer t;
    t.start();
    Run(&TForm1::Timer1Timer);
    EXPECT_LT(t.elapsed(), kTickBoundMs);
    if (boxes.empty()) {
      EXPECT_TRUE(time_text.match(QString::fromStdString(form_->Label2->Caption())).hasMatch())
          << form_->Label2->Caption();
      EXPECT_TRUE(MessageLog::Get().Take().empty());
    }
    MessageLog::Get().Take();  // with nothing open the tick reports just that
    EXPECT_EQ(std::vector<std::string>{}, LogTrap::Get().Take(name)) << "logged while playing " << name;

    // And a good file plays right after. A plugin thread of the file before may still log while
    // it is torn down, so that file's known criticals are allowed here too.
    Play("control.wav");
    EXPECT_EQ(std::vector<std::string>{}, MessageLog::Get().TakeTexts()) << "control.wav after " << name;
    EXPECT_TRUE(WaitFor([&] { return form_->MP->Position() >= kAdvanceMs; }, kAdvanceBoundMs))
        << "control.wav after " << name << " stayed at " << form_->MP->Position() << " ms";
    EXPECT_EQ(std::vector<std::string>{}, LogTrap::Get().Take(name)) << "control.wav after " << name;
    Run(&TForm1::SpeedButton3Click);
  }

  std::printf("\n%-34s %7s  %s\n", "file", "ms", "outcome");
  for (const Row& o : table) std::printf("%-34s %7lld  %s\n", o.name.c_str(), o.ms, o.result.c_str());
}

TEST_F(HostileMedia, EachSoundFileDoesWhatItsRowSays) {
  PlayEach([](const std::string& name) { return !IsVideo(name); });
}

TEST_F(HostileMedia, EachVideoFileDoesWhatItsRowSays) {
  PlayEach(IsVideo);
}

}  // namespace
