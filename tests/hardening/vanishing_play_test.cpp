// The file that plays is taken away under the player (deleted, cut to nothing, replaced by a
// directory) while repeat keeps restarting it: the medium either comes round and plays on (the open
// file keeps its data) or stops with one report of why, within a bound, and the next file plays.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "browser/play_filters.h"
#include "media_env.h"
#include "ui/Unit1.h"

namespace fs = std::filesystem;

namespace {

struct Vanish {
  const char* how;
  void (*act)(const std::string& path);
};

const Vanish kVanish[] = {
    {"deleted", [](const std::string& p) { fs::remove(p); }},
    {"cut to nothing", [](const std::string& p) { fs::resize_file(p, 0); }},
    {"replaced by a directory",
     [](const std::string& p) {
       fs::remove(p);
       fs::create_directory(p);
     }},
};

const char* const kMedia[] = {"tone.wav", "tone.au", "tone.mp3", "clip.avi", "tune.mid"};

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

  std::unique_ptr<TForm1> form_;
  int ticks_ = 0;
};

TEST_F(VanishingWhilePlaying, PlaysOnOrStopsAndTheTickGoesOn) {
  const MediaEnvironment& env = MediaEnvironment::Get();
  for (const char* medium : kMedia) {
    for (const Vanish& v : kVanish) {
      SCOPED_TRACE(std::string(medium) + " " + v.how);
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

      // Repeat has to start it again at its end. Then it either plays on (the position comes round
      // and moves on again) or stops, with exactly one report saying why; never a "PLAY" that stays
      // at 00:00.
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
      std::fprintf(stderr, "[ vanished ] %-9s %-24s %s %s, %d ticks, %zu reports\n", medium, v.how,
                   status.c_str(), form_->Label2->Caption().c_str(), ticks_, reports.size());
      ASSERT_TRUE(settled) << "neither plays on nor stops: " << status << " " << form_->Label2->Caption()
                           << ", position " << form_->MP->Position();
      if (form_->Timer1->Enabled()) {
        EXPECT_TRUE(status == "PLAY" || status == "Play") << status;
        EXPECT_EQ(std::vector<std::string>{}, reports);
      } else {
        EXPECT_EQ("STOP", status);
        EXPECT_FALSE(form_->SpeedButton3->Enabled());
        EXPECT_EQ(1u, reports.size());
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

}  // namespace
