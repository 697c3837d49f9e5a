// No sound output at all, through the real window and engine: no sound server where PULSE_SERVER
// points, and ALSA configured with nothing. A sound file must not show "PLAY" and a running clock over
// silence: the error box gives the reason and the window takes the stopped look, at once. A video
// file still has its pictures to show: it plays them, and its clock runs true.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <cstdlib>
#include <memory>

#include "media_env.h"
#include "ui/Unit1.h"

namespace {

TEST(NoSoundOutput, PlayShowsTheReasonAndTheStoppedLook) {
  TempDir dir;
  ASSERT_EQ("", MakeMedia(dir.path() + "/media", "1.5", {"tone.wav", "clip.avi"}));
  const NoSoundOutputFor nowhere(dir);
  TForm1Parts parts;
  parts.tray = false;
  parts.volumes = std::make_shared<FixedVolumes>(std::vector<Volume>{{"/", ""}});
  TForm1 form(nullptr, std::move(parts));
  form.DLB->SetDirectory(dir.path() + "/media");
  // clip.avi, 1.5 s: "PLAY" with the clock running, then its end, with no box at any time.
  MessageLog::Get().Take();
  form.FLB->SetItemIndex(0);
  Application->Dispatch([&] { form.SpeedButton1Click(&form); });
  EXPECT_EQ("PLAY", form.Label1->Caption());
  std::vector<std::string> clock;
  QElapsedTimer run;
  run.start();
  while (form.Timer1->Enabled() && run.elapsed() < 10000) {
    WaitFor([] { return false; }, 300);
    Application->Dispatch([&] { form.Timer1Timer(&form); });
    if (form.Timer1->Enabled()) {
      EXPECT_EQ("PLAY", form.Label1->Caption());
      clock.push_back(form.Label2->Caption());
    }
  }
  EXPECT_TRUE(MessageLog::Get().TakeTexts().empty());
  EXPECT_FALSE(form.Timer1->Enabled()) << "never ended";
  EXPECT_EQ("STOP", form.Label1->Caption());
  EXPECT_EQ("00:01", form.Label2->Caption());
  // It took its time: the pictures went at their pace, not all at once.
  EXPECT_GE(run.elapsed(), 1200);
  ASSERT_FALSE(clock.empty());
  EXPECT_EQ("00:01", clock.back());

  // tone.wav
  form.FLB->SetItemIndex(1);
  MessageLog::Get().Take();
  QElapsedTimer t;
  t.start();
  Application->Dispatch([&] { form.SpeedButton1Click(&form); });  // returns once the open is done
  // At once: the engine is up (the video played first), and a sound server that is not there costs a
  // failed connection, not a wait.
  EXPECT_LT(t.elapsed(), 1000);
  // A few ticks: nothing plays behind the stopped look.
  for (int i = 0; i < 3; ++i) {
    WaitFor([] { return false; }, 300);
    if (form.Timer1->Enabled()) Application->Dispatch([&] { form.Timer1Timer(&form); });
  }
  const std::vector<std::string> texts = MessageLog::Get().TakeTexts();
  ASSERT_EQ(1u, texts.size());
  EXPECT_EQ(texts[0].rfind("音声を出力できません (", 0), 0u) << texts[0];
  EXPECT_EQ("STOP", form.Label1->Caption());
  EXPECT_TRUE(form.SpeedButton1->Enabled());
  EXPECT_FALSE(form.SpeedButton2->Enabled());
  EXPECT_FALSE(form.SpeedButton3->Enabled());
  EXPECT_FALSE(form.Timer1->Enabled());
  EXPECT_NE(form.MP->Mode(), TMPModes::mpPlaying);
}

}  // namespace
