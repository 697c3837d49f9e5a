// Repeat of a very short medium through the real window and engine: the tick restarts it hundreds
// of times, and every time it must come round again.
//
// It catches two faults a flushing seek to the start used to show, about once in a few hundred
// restarts: the sound server's clock jumping so the medium stays "playing" at 00:00 for ever, and the
// end of the pass just finished arriving after the restart and stopping it, repeat or not.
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

}  // namespace
