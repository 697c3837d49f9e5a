// A file whose open failed is tried again by the next play of it, so once the cause is gone (the
// download finished, the disk came back) it plays; while the cause stands, the play says why again
// and the window reads stopped.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "media_env.h"
#include "ui/Unit1.h"

namespace fs = std::filesystem;

namespace {

TEST(FailedOpen, TheNextPlayOfTheSameFileTriesAgain) {
  TForm1Parts parts;
  parts.tray = false;
  parts.volumes = std::make_shared<FixedVolumes>(std::vector<Volume>{{"/", ""}});
  TForm1 form(nullptr, std::move(parts));
  MessageLog::Get().Take();
  TempDir dir;
  const std::string whole = ReadFile(MediaEnvironment::Get().Media("tone.wav"));
  const std::string path = dir.Write("song.wav", whole.substr(0, 30));  // a download cut in its header
  form.DLB->SetDirectory(dir.path());
  ASSERT_EQ(form.FLB->Count(), 1);
  form.FLB->SetItemIndex(0);
  const auto play = [&] { Application->Dispatch([&] { form.SpeedButton1Click(&form); }); };

  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    play();
    const std::vector<std::string> reports = MessageLog::Get().TakeTexts();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0], TMediaPlayer::kNotOpenText + std::string("."));
    EXPECT_EQ(form.Label1->Caption(), "STOP");
    EXPECT_FALSE(form.Timer1->Enabled());
  }

  dir.Write("song.wav", whole);  // the download completes
  play();
  EXPECT_EQ(MessageLog::Get().TakeTexts(), std::vector<std::string>{});
  EXPECT_EQ(form.Label1->Caption(), "PLAY");
  EXPECT_TRUE(WaitFor([&] { return form.MP->Position() > 300; }, 10000)) << "the fixed file does not play";
  EXPECT_EQ(form.MP->FileName(), path);
}

}  // namespace
