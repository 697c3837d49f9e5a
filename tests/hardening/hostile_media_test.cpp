// Hostile media through the play operation of the real window with the GStreamer engine: every
// file of the corpus either plays (its position moves), ends at once for want of any sound, or is
// refused with a message the user can read, within 10 s, and the window goes on working afterwards.
// A GLib or GStreamer critical or warning fails the file that caused it. Prints a table of what each
// file did.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <filesystem>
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

// Files whose header is whole but which hold no sample at all: nothing to hear, so they open with
// length 0 and end at once rather than play or fail.
const std::set<std::string> kEndsAtOnce = {"cut100-tone.au", "cut100-tone.snd", "cut100-tone.wav"};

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

struct Outcome {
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

TEST_F(HostileMedia, EachFilePlaysOrIsRefusedWithATextAndTheWindowGoesOn) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(corpus_.path())) {
    const std::string name = e.path().filename().string();
    if (name[0] != '.') names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  ASSERT_GE(IndexOf("control.wav"), 0);
  const QRegularExpression time_text(QStringLiteral("^[0-9]{2,}:[0-5][0-9]$"));

  std::vector<Outcome> table;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string path = corpus_.path() + "/" + name;
    if (IndexOf(name) < 0) {
      // Only what is no regular file may be left out of the list.
      struct stat st {};
      EXPECT_FALSE(::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) << "a file the list left out";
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
      if (kEndsAtOnce.contains(name)) {
        EXPECT_EQ(0, length);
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
          EXPECT_EQ(1u, late.size());
          EXPECT_FALSE(late[0].text.empty());
          EXPECT_TRUE(WaitFor([&] { return form_->Label1->Caption() == "STOP"; }, kTickBoundMs))
              << "after the error the window still reads " << form_->Label1->Caption();
          result = "stalls, then error: " + late[0].text + " (after " + std::to_string(t.elapsed()) + " ms)";
        } else {
          EXPECT_TRUE(moved) << "no error box, yet the position stayed at " << form_->MP->Position()
                             << " ms (length " << length << " ms)";
          result = (moved ? "plays" : "STUCK") + std::string(" (length ") + std::to_string(length) +
                   " ms; at " + std::to_string(form_->MP->Position()) + " ms after " +
                   std::to_string(t.elapsed()) + " ms)";
        }
      }
    } else {
      ASSERT_EQ(1u, boxes.size()) << boxes[1].text;
      EXPECT_FALSE(boxes[0].text.empty());
      EXPECT_FALSE(form_->Timer1->Enabled());
      EXPECT_EQ(TMPModes::mpNotReady, form_->MP->Mode());
      result = "error: " + boxes[0].text;
    }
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
  for (const Outcome& o : table) std::printf("%-34s %7lld  %s\n", o.name.c_str(), o.ms, o.result.c_str());
}

}  // namespace
