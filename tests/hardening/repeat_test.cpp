// Repeat of a very short medium through the real window and engine: the tick restarts it hundreds
// of times, and every time it must come round again.
//
// What it catches: a medium left "playing" at 00:00 for ever after a restart (the sound server's
// clock leaping ahead when read just as the flushed stream starts again, which the engine must notice
// and recover from; it happens in a few of every hundred restarts of so short a medium, so the
// 25 s here, about a hundred restarts, meet it in most runs), and the end of a pass read between the
// readings of one tick, or arriving after the restart, so the window stops with repeat on. What it
// cannot catch: a stall rarer than about one in a hundred restarts; the soak (bench/soak.sh) runs
// thousands.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <memory>

#include "media_env.h"
#include "ui/Unit1.h"

namespace {

TEST(RepeatPlay, AShortMediumKeepsComingRound) {
  TempDir dir;
  QString out;
  ASSERT_EQ(0, RunProgram("sox",
                          {"-n", "-r", "44100", "-c", "2", "-b", "16",
                           QString::fromStdString(dir.path() + "/blip.wav"), "synth", "0.1", "sine", "440"},
                          &out))
      << out.toStdString();
  TForm1Parts parts;
  parts.tray = false;
  parts.volumes = std::make_shared<FixedVolumes>(std::vector<Volume>{{"/", ""}});
  TForm1 form(nullptr, std::move(parts));
  form.DLB->SetDirectory(dir.path());
  form.FLB->SetItemIndex(0);
  form.SpeedButton5->SetDown(true);
  MessageLog::Get().Take();
  Application->Dispatch([&] { form.SpeedButton1Click(&form); });
  ASSERT_EQ(std::vector<std::string>{}, MessageLog::Get().TakeTexts());

  // Ticks twice as often as the window's own timer, to come round more often in the time.
  int restarts = 0;
  QElapsedTimer run, since_restart;
  run.start();
  since_restart.start();
  while (run.elapsed() < 25000) {
    WaitFor([] { return false; }, 150);
    const int32_t before = form.MP->Position();
    Application->Dispatch([&] { form.Timer1Timer(&form); });
    if (form.MP->Position() < before) {
      ++restarts;
      since_restart.restart();
    }
    ASSERT_LT(since_restart.elapsed(), 5000)
        << "stuck after " << restarts << " restarts: " << form.Label1->Caption() << " "
        << form.Label2->Caption() << ", position " << form.MP->Position() << " of " << form.MP->Length();
  }
  EXPECT_EQ(std::vector<std::string>{}, MessageLog::Get().TakeTexts());
  EXPECT_GT(restarts, 20);
  EXPECT_EQ("PLAY", form.Label1->Caption());
}

// Repeat of a 1.6-s tone through the real window and engine (past 00:01 for longer than a tick),
// passes following each other with no gap in the engine: the window still shows every pass. The status
// stays "PLAY", the time goes back to 00:00 at each pass's end and counts it again, all in one
// sound-server stream; repeat turned off in a pass ends it there with the stopped look and the time of
// its end.
TEST(RepeatPlay, TheWindowShowsEveryPassOfASeamlessRepeat) {
  TempDir dir;
  QString out;
  ASSERT_EQ(0, RunProgram("sox",
                          {"-n", "-r", "44100", "-c", "2", "-b", "16",
                           QString::fromStdString(dir.path() + "/tone.wav"), "synth", "1.6", "sine", "440"},
                          &out))
      << out.toStdString();
  TForm1Parts parts;
  parts.tray = false;
  parts.volumes = std::make_shared<FixedVolumes>(std::vector<Volume>{{"/", ""}});
  TForm1 form(nullptr, std::move(parts));
  form.DLB->SetDirectory(dir.path());
  form.FLB->SetItemIndex(0);
  form.SpeedButton5->SetDown(true);
  MessageLog::Get().Take();
  Application->Dispatch([&] { form.SpeedButton1Click(&form); });
  std::vector<int> stream;
  ASSERT_TRUE(WaitFor([&] { return !(stream = OwnSinkInputs()).empty(); }, 10000))
      << "no sound-server stream";

  std::string shown;  // the time after each tick
  std::string last = "00:00";
  int passes = 1;
  QElapsedTimer run;
  run.start();
  // The window's own timer ticks too while the test waits, so a pass is counted from what the test saw
  // after one tick and the next, not from the label just before its tick.
  while (passes < 4 && run.elapsed() < 20000) {
    WaitFor([] { return false; }, 300);
    Application->Dispatch([&] { form.Timer1Timer(&form); });
    const std::string now = form.Label2->Caption();
    shown += " " + now;
    if (last == "00:01" && now == "00:00") ++passes;
    last = now;
    ASSERT_EQ("PLAY", form.Label1->Caption()) << shown;
    ASSERT_TRUE(form.Timer1->Enabled()) << shown;
  }
  EXPECT_EQ(4, passes) << "the time did not go back to 00:00 at each pass's end:" << shown;
  EXPECT_EQ(stream, OwnSinkInputs()) << "a pass played in a stream of its own";

  form.SpeedButton5->SetDown(false);
  while (form.Timer1->Enabled() && run.elapsed() < 30000) {
    WaitFor([] { return false; }, 300);
    Application->Dispatch([&] { form.Timer1Timer(&form); });
    shown += " " + form.Label2->Caption();
  }
  EXPECT_FALSE(form.Timer1->Enabled()) << shown;
  EXPECT_EQ("STOP", form.Label1->Caption());
  EXPECT_EQ("00:01", form.Label2->Caption()) << shown;
  EXPECT_EQ(TMPModes::mpStopped, form.MP->Mode());
  EXPECT_EQ(std::vector<std::string>{}, MessageLog::Get().TakeTexts());
}

}  // namespace
