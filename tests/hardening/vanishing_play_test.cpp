// The file that plays is taken away under the player (deleted, cut to nothing, replaced by a
// directory) while repeat keeps restarting it. Each way has its one outcome: the medium comes round
// and plays on (the open file keeps its data, and the restart is a seek on it), or it stops with the
// one report that says why; within a bound, and the next file plays.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "browser/play_filters.h"
#include "media_env.h"
#include "ui/Unit1.h"

namespace fs = std::filesystem;

namespace {

struct Vanish {
  const char* how;
  void (*act)(const std::string& path);
  const char* stops_with;  // the one report when the medium stops; null when it plays on
};

// Deleted or replaced, the name no longer leads to the file, but the open file keeps its data and the
// restart is a seek on it.
const Vanish kVanish[] = {
    {"deleted", [](const std::string& p) { fs::remove(p); }, nullptr},
    // The file changed under the open stream, so the restart opens it again and finds nothing.
    {"cut to nothing", [](const std::string& p) { fs::resize_file(p, 0); }, "Stream contains no data."},
    {"replaced by a directory",
     [](const std::string& p) {
       fs::remove(p);
       fs::create_directory(p);
     },
     nullptr},
};

class VanishingWhilePlaying : public ::testing::Test {
 protected:
  void SetUp() override {
    TForm1Parts parts;
    parts.tray = false;
    parts.volumes = std::make_shared<FixedVolumes>(std::vector<Volume>{{"/", ""}});
    form_ = std::make_unique<TForm1>(nullptr, std::move(parts));
    form_->FCB->SetFilter(ExtendedPlayFilter);
    const TNotifyEvent tick = form_->Timer1->OnTimer;
    form_->Timer1->OnTimer = [this, tick](TObject* s) {
      ++ticks_;
      tick(s);
    };
    MessageLog::Get().Take();
  }
  void TearDown() override { form_.reset(); }

  void PlayEntry(const std::string& name) {
    for (int i = 0; i < form_->FLB->Count(); ++i)
      if (form_->FLB->Item(i) == name) form_->FLB->SetItemIndex(i);
    ASSERT_EQ(name, form_->FLB->ItemIndex() < 0 ? "" : form_->FLB->Item(form_->FLB->ItemIndex()));
    Application->Dispatch([&] { form_->SpeedButton1Click(form_.get()); });
  }

  // Plays each medium and takes its file away each way in turn, as the table says.
  void EachWay(const std::vector<std::string>& media);

  std::unique_ptr<TForm1> form_;
  int ticks_ = 0;
};

void VanishingWhilePlaying::EachWay(const std::vector<std::string>& media) {
  const MediaEnvironment& env = MediaEnvironment::Get();
  for (const std::string& medium : media) {
    for (const Vanish& v : kVanish) {
      SCOPED_TRACE(medium + " " + v.how);
      TempDir dir;
      const std::string path = dir.path() + "/" + medium;
      fs::copy_file(env.Media(medium), path);
      fs::copy_file(env.Media("tone.wav"), dir.path() + "/next.wav");
      form_->DLB->SetDirectory(dir.path());
      form_->SpeedButton5->SetDown(true);  // repeat: restarts go back to the file that is gone

      PlayEntry(medium);
      ASSERT_EQ(std::vector<std::string>{}, MessageLog::Get().TakeTexts());
      ASSERT_TRUE(WaitFor([&] { return form_->MP->Position() > 200; }, 10000)) << "never started";
      v.act(path);

      // Repeat has to start it again at its end. Then it plays on (the position comes round and
      // moves on again) or stops, with exactly one report saying why, as its row says; never a
      // "PLAY" that stays at 00:00.
      ticks_ = 0;
      bool came_round = false;
      int32_t last = form_->MP->Position();
      const bool settled = WaitFor(
          [&] {
            if (!form_->Timer1->Enabled()) return true;
            const int32_t p = form_->MP->Position();
            came_round = came_round || p < last;
            last = p;
            return came_round && p > 200;
          },
          15000);
      const std::vector<std::string> reports = MessageLog::Get().TakeTexts();
      const std::string status = form_->Label1->Caption();
      std::fprintf(stderr, "[ vanished ] %-9s %-24s %s %s, %d ticks, %zu reports\n", medium.c_str(), v.how,
                   status.c_str(), form_->Label2->Caption().c_str(), ticks_, reports.size());
      ASSERT_TRUE(settled) << "neither plays on nor stops: " << status << " " << form_->Label2->Caption()
                           << ", position " << form_->MP->Position();
      if (!v.stops_with) {
        EXPECT_TRUE(form_->Timer1->Enabled()) << "stopped instead of playing on";
        EXPECT_TRUE(status == "PLAY" || status == "Play") << status;
        EXPECT_EQ(std::vector<std::string>{}, reports);
      } else {
        EXPECT_FALSE(form_->Timer1->Enabled()) << "played on instead of stopping";
        EXPECT_EQ("STOP", status);
        EXPECT_FALSE(form_->SpeedButton3->Enabled());
        EXPECT_EQ(std::vector<std::string>{v.stops_with}, reports);
      }

      PlayEntry("next.wav");
      EXPECT_EQ(std::vector<std::string>{}, MessageLog::Get().TakeTexts());
      EXPECT_EQ(TMPModes::mpPlaying, form_->MP->Mode());
      EXPECT_TRUE(WaitFor([&] { return form_->MP->Position() > 100; }, 10000))
          << "the next file did not play";
      Application->Dispatch([&] { form_->SpeedButton3Click(form_.get()); });
    }
  }
}

TEST_F(VanishingWhilePlaying, SoundFiles) {
  EachWay({"tone.wav", "tone.au", "tone.mp3", "tune.mid"});
}

// Run once more on an X display, through the video sink a desktop gets.
TEST_F(VanishingWhilePlaying, VideoFile) {
  EachWay({"clip.avi"});
}

}  // namespace
