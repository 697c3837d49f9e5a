// The folder of the file that plays vanishes and the browser fails over it: the failure is the
// browser's alone. Playback, its look and the tick carry on, and play restarts the open medium.
#include <filesystem>
#include <functional>
#include <memory>

#include "support.h"
#include "ui/Unit1.h"

namespace fs = std::filesystem;

namespace {

TEST(VanishingFolder, BrowserFailuresLeavePlaybackAlone) {
  struct Failure {
    const char* name;
    std::function<void(TForm1&, const std::string& stick)> act;
    std::string box;  // what the user is told; empty: the general error report naming the path
    bool entry_kept;  // the playing file's entry still selected afterwards
  };
  const Failure failures[] = {
      {"refresh", [](TForm1& f, const std::string&) { f.SpeedButton6->click(); }, "", true},
      {"an entry gone",
       [](TForm1& f, const std::string&) { Application->Dispatch([&] { f.DLB->OpenEntry(2); }); }, "", true},
      {"the drive's medium gone",
       [](TForm1& f, const std::string& stick) { f.DCB->Pick(f.DCB->IndexOfDrive(stick)); },
       "ドライブ開けません", false},
  };
  for (const Failure& failure : failures) {
    SCOPED_TRACE(failure.name);
    TempDir stick, other;
    stick.Write("songs/a.wav");
    stick.Mkdir("songs/sub");
    ScriptedDevice::State dev;
    auto window = MakeTestWindow(
        &dev, std::make_shared<FixedVolumes>(std::vector<Volume>{{other.path(), ""}, {stick.path(), ""}}));
    TForm1& form = *window;
    form.DLB->SetDirectory(stick.path() + "/songs");
    form.FLB->SetItemIndex(0);
    Application->Dispatch([&] { form.SpeedButton1Click(&form); });
    dev.length = 90000;
    dev.position = 61000;
    MessageLog::Get().Take();
    dev.calls.clear();

    fs::remove_all(stick.path());
    if (failure.box.empty()) {
      failure.act(form, stick.path());
    } else {
      // Away from the stick, then back to it once it is gone.
      form.DCB->Pick(form.DCB->IndexOfDrive(other.path()));
      MessageLog::Get().Take();
      dev.calls.clear();
      failure.act(form, stick.path());
    }
    const auto boxes = MessageLog::Get().Take();
    ASSERT_EQ(1u, boxes.size());
    if (failure.box.empty()) {
      EXPECT_EQ(TMsgDlgType::mtError, boxes[0].type);
      EXPECT_NE(std::string::npos, boxes[0].text.find(stick.path())) << boxes[0].text;
    } else {
      EXPECT_EQ(failure.box, boxes[0].text);
    }
    EXPECT_EQ(std::vector<std::string>{}, dev.calls) << "the browser's failure reached the player";
    EXPECT_EQ(TMPModes::mpPlaying, dev.mode);
    EXPECT_EQ("PLAY", form.Label1->Caption());
    EXPECT_TRUE(form.Timer1->Enabled());

    Application->Dispatch([&] { form.Timer1Timer(&form); });
    EXPECT_EQ("01:01", form.Label2->Caption());

    if (failure.entry_kept) {
      // The file's entry is still selected, and it names the medium the player holds: play restarts it.
      ASSERT_EQ(0, form.FLB->ItemIndex());
      Application->Dispatch([&] { form.SpeedButton1Click(&form); });
      EXPECT_TRUE(MessageLog::Get().Take().empty());
      EXPECT_EQ("Play", form.Label1->Caption());
      EXPECT_EQ(0, dev.position);
      EXPECT_EQ(TMPModes::mpPlaying, dev.mode);
    } else {
      // The list was read afresh on the other drive: nothing is selected, play says so and leaves
      // the medium playing.
      ASSERT_EQ(-1, form.FLB->ItemIndex());
      dev.calls.clear();
      Application->Dispatch([&] { form.SpeedButton1Click(&form); });
      EXPECT_EQ(std::vector<std::string>{"選択されてません"}, MessageLog::Get().TakeTexts());
      EXPECT_EQ(std::vector<std::string>{}, dev.calls);
      EXPECT_EQ(TMPModes::mpPlaying, dev.mode);
      EXPECT_EQ("PLAY", form.Label1->Caption());
    }
  }
}

}  // namespace
