// The transport buttons and the 300 ms tick, driven against a scripted device.
#include <memory>

#include "support.h"
#include "ui/Unit1.h"

namespace {

struct Look {
  std::string label1;
  bool play, pause, stop, pause_down, timer;
  bool operator==(const Look&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Look& l) {
  return os << "{" << l.label1 << " play=" << l.play << " pause=" << l.pause << " stop=" << l.stop
            << " down=" << l.pause_down << " timer=" << l.timer << "}";
}

const Look kStart{"STOP", true, true, true, false, false};
const Look kPlaying{"PLAY", true, true, true, false, true};
const Look kRestarted{"Play", true, true, true, false, true};
const Look kPaused{"PAUSE", false, true, true, true, false};
const Look kStopped{"STOP", true, false, false, false, false};

class Transport : public ::testing::Test {
 protected:
  void SetUp() override {
    a_ = dir_.Write("a.wav");
    b_ = dir_.Write("b.wav");
    form_ = MakeTestWindow(&dev_);
    form_->DLB->SetDirectory(dir_.path());
    MessageLog::Get().Take();
  }

  Look Seen() const {
    return {form_->Label1->Caption(),       form_->SpeedButton1->Enabled(), form_->SpeedButton2->Enabled(),
            form_->SpeedButton3->Enabled(), form_->SpeedButton2->Down(),    form_->Timer1->Enabled()};
  }
  void Select(int i) { form_->FLB->SetItemIndex(i); }
  // Handlers run as the window runs them: through the dispatcher that reports what escapes.
  void Run(void (TForm1::*handler)(TObject*)) {
    Application->Dispatch([&] { (form_.get()->*handler)(form_.get()); });
  }
  void Play() { Run(&TForm1::SpeedButton1Click); }
  void Tick() { Run(&TForm1::Timer1Timer); }
  void PlayFile(int i) {
    Select(i);
    Play();
    dev_.calls.clear();
  }
  std::string Time() const { return form_->Label2->Caption(); }

  TempDir dir_;
  std::string a_, b_;
  ScriptedDevice::State dev_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(Transport, PlayWithoutSelectionOnlyTellsTheUser) {
  PlayFile(0);
  dev_.position = 4000;
  form_->FLB->SetItemIndex(-1);
  Play();
  EXPECT_EQ(MessageLog::Get().TakeTexts(), std::vector<std::string>{"選択されてません"});
  EXPECT_EQ(Seen(), kPlaying);
  EXPECT_EQ(dev_.mode, TMPModes::mpPlaying);
}

TEST_F(Transport, PlayOpensTheSelectedFileFromItsStart) {
  PlayFile(0);
  EXPECT_EQ(dev_.opened, a_);
  EXPECT_EQ(form_->MP->FileName(), a_);
  EXPECT_EQ(Seen(), kPlaying);
  EXPECT_EQ(Time(), "00:00");

  // Another file while playing: the old one is stopped and closed first.
  PlayFile(1);
  EXPECT_EQ(dev_.opened, b_);
  EXPECT_EQ(Seen(), kPlaying);
}

TEST_F(Transport, OtherFileWhilePlayingStopsAndClosesTheOld) {
  PlayFile(0);
  Select(1);
  Play();
  EXPECT_EQ(dev_.calls, (std::vector<std::string>{"Stop", "Close", "Close", "Open", "Play"}));
}

TEST_F(Transport, SameFileRestartsWhateverItsState) {
  // playing, paused, stopped, ended
  for (int state = 0; state < 4; ++state) {
    SCOPED_TRACE(state);
    PlayFile(0);
    dev_.position = 7000;
    if (state == 1) form_->SpeedButton2->click();
    if (state == 2) form_->SpeedButton3->click();
    if (state == 3) dev_.mode = TMPModes::mpStopped;
    dev_.calls.clear();
    Play();
    EXPECT_EQ(dev_.calls, (std::vector<std::string>{"Rewind", "Play"}));
    EXPECT_EQ(dev_.position, 0);
    EXPECT_EQ(Seen(), kRestarted);
    EXPECT_TRUE(MessageLog::Get().Take().empty());
    form_->SpeedButton3->click();
  }
}

TEST_F(Transport, PauseAndResume) {
  PlayFile(0);
  form_->SpeedButton2->click();
  EXPECT_EQ(Seen(), kPaused);
  EXPECT_EQ(dev_.mode, TMPModes::mpPaused);
  form_->SpeedButton1->click();  // disabled while paused
  EXPECT_EQ(Seen(), kPaused);
  form_->SpeedButton2->click();
  EXPECT_EQ(Seen(), kPlaying);
  EXPECT_EQ(dev_.mode, TMPModes::mpPlaying);

  // A double click in the list still plays while paused, and releases the pause button.
  form_->SpeedButton2->click();
  Select(1);
  Play();
  EXPECT_EQ(dev_.opened, b_);
  EXPECT_EQ(Seen(), kPlaying);
}

TEST_F(Transport, PauseRightAfterStartUpOnlyFlipsTheButton) {
  form_->SpeedButton2->click();
  EXPECT_EQ(Seen(), (Look{"STOP", true, true, true, true, false}));
  EXPECT_TRUE(dev_.calls.empty());
  EXPECT_TRUE(MessageLog::Get().Take().empty());
}

TEST_F(Transport, StopRightAfterStartUpReportsThatNothingIsOpen) {
  form_->SpeedButton3->click();
  auto boxes = MessageLog::Get().Take();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "MCI デバイスがありません.");
  EXPECT_EQ(boxes[0].type, TMsgDlgType::mtError);
  EXPECT_EQ(boxes[0].caption, "Kestrune 2");
  EXPECT_EQ(Seen(), kStart);
}

TEST_F(Transport, StopWhilePausedReleasesThePauseButton) {
  PlayFile(0);
  form_->SpeedButton2->click();
  dev_.position = 2500;
  Tick();  // timer is off while paused, but a stray tick must not matter
  form_->SpeedButton3->click();
  EXPECT_EQ(Seen(), kStopped);
  EXPECT_EQ(dev_.position, 2500);  // the medium stays where it stopped
}

TEST_F(Transport, FailedOpenReportsTheDeviceTextAndShowsStopped) {
  PlayFile(0);
  dev_.position = 3000;
  Tick();
  dev_.fail = {"Open"};
  dev_.fail_text = "このファイルは再生できない形式です";
  Select(1);
  Play();
  auto boxes = MessageLog::Get().Take();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "このファイルは再生できない形式です.");
  EXPECT_EQ(boxes[0].type, TMsgDlgType::mtError);
  EXPECT_FALSE(dev_.open);
  EXPECT_EQ(form_->MP->FileName(), b_);
  // Nothing is open, so the window must not keep saying PLAY.
  EXPECT_EQ(Seen(), kStopped);
  EXPECT_EQ(Time(), "00:00");

  // Play again with the same file selected: nothing is open, so it is opened again and tells its
  // error again while the cause stands, then plays once the cause is gone.
  Play();
  EXPECT_EQ(MessageLog::Get().TakeTexts(), std::vector<std::string>{"このファイルは再生できない形式です."});
  EXPECT_EQ(Seen(), kStopped);
  dev_.fail.clear();
  Play();
  EXPECT_TRUE(MessageLog::Get().TakeTexts().empty());
  EXPECT_EQ(dev_.opened, b_);
  EXPECT_EQ(dev_.mode, TMPModes::mpPlaying);
  EXPECT_EQ(Seen(), kPlaying);
}

TEST_F(Transport, OpenFailureWithoutTextUsesTheUnknownErrorText) {
  dev_.fail = {"Open"};
  dev_.fail_text = "";
  Select(0);
  Play();
  EXPECT_EQ(MessageLog::Get().TakeTexts(), std::vector<std::string>{"原因不明のエラー."});
}

TEST_F(Transport, FailureAfterOpenSaysItCannotPlay) {
  dev_.fail = {"Play"};
  Select(0);
  Play();
  EXPECT_EQ(MessageLog::Get().TakeTexts(), std::vector<std::string>{"再生できません"});
  EXPECT_EQ(Seen(), kStopped);
  EXPECT_EQ(Time(), "00:00");
}

TEST_F(Transport, PathsDifferingInCaseAreDifferentFiles) {
  dir_.Write("A.wav");
  form_->SpeedButton6->click();
  ASSERT_EQ(form_->FLB->Count(), 3);
  PlayFile(0);  // A.wav sorts first
  Select(1);
  Play();
  EXPECT_EQ(dev_.calls, (std::vector<std::string>{"Stop", "Close", "Close", "Open", "Play"}));
}

struct TickCase {
  const char* name;
  bool repeat;
  int64_t position, length;
  TMPModes mode;
  Look look;
  std::string time;
  std::vector<std::string> device_calls;  // besides Position readings
};

void PrintTo(const TickCase& c, std::ostream* os) {
  *os << c.name;
}

class TickOutcome : public Transport, public ::testing::WithParamInterface<TickCase> {};

TEST_P(TickOutcome, Outcome) {
  const TickCase& c = GetParam();
  PlayFile(0);
  form_->SpeedButton5->SetDown(c.repeat);
  dev_.position = c.position;
  dev_.length = c.length;
  dev_.mode = c.mode;
  Tick();
  EXPECT_EQ(Seen(), c.look);
  EXPECT_EQ(Time(), c.time);
  std::vector<std::string> calls;
  for (auto& s : dev_.calls)
    if (s != "Position") calls.push_back(s);
  EXPECT_EQ(calls, c.device_calls);
  EXPECT_TRUE(MessageLog::Get().Take().empty());
}

const Look kPlayingOff{"PLAY", true, true, true, false, true};

INSTANTIATE_TEST_SUITE_P(
    Cases, TickOutcome,
    ::testing::Values(
        TickCase{"EndWithRepeatRestarts",
                 true,
                 5000,
                 5000,
                 TMPModes::mpStopped,
                 kPlayingOff,
                 "00:00",
                 {"Rewind", "Play"}},
        TickCase{"EndWithoutRepeatStops", false, 65000, 65000, TMPModes::mpStopped, kStopped, "01:05", {}},
        TickCase{"DeviceStoppingShortStopsEvenWithRepeat",
                 true,
                 4000,
                 5000,
                 TMPModes::mpStopped,
                 kStopped,
                 "00:04",
                 {}},
        TickCase{"DeviceNeverLeavingZeroIsNotSeenAsStopped",
                 false,
                 0,
                 5000,
                 TMPModes::mpStopped,
                 kPlaying,
                 "00:00",
                 {}},
        TickCase{"LengthZeroWithRepeatRestartsEveryTick",
                 true,
                 0,
                 0,
                 TMPModes::mpPlaying,
                 kPlaying,
                 "00:00",
                 {"Rewind", "Play"}},
        TickCase{"LengthZeroWithoutRepeatStops", false, 0, 0, TMPModes::mpPlaying, kStopped, "00:00", {}},
        TickCase{"JustBeforeAMinute", false, 59999, 600000, TMPModes::mpPlaying, kPlaying, "00:59", {}},
        TickCase{"OnTheMinute", false, 60000, 600000, TMPModes::mpPlaying, kPlaying, "01:00", {}},
        TickCase{"MinutesGrowPastTwoDigits",
                 false,
                 6000000,
                 9000000,
                 TMPModes::mpPlaying,
                 kPlaying,
                 "100:00",
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Transport, RepeatToggledDuringPlaybackTakesEffectAtTheEnd) {
  PlayFile(0);
  dev_.length = 3000;
  dev_.position = 1000;
  form_->SpeedButton5->click();  // on
  Tick();
  dev_.position = 3000;
  Tick();
  EXPECT_EQ(dev_.position, 0);
  EXPECT_EQ(Seen(), kPlaying);
  form_->SpeedButton5->click();  // off
  dev_.position = 3000;
  Tick();
  EXPECT_EQ(Seen(), kStopped);
  EXPECT_EQ(Time(), "00:03");
}

// A medium that stops with an error must not leave a "PLAY" that plays nothing: the reason is reported
// once and the window takes the stopped look. At its end with repeat on, it cannot be started again
// (its file was cut or rewritten); or, while playing, the stream stalled where it stood, at the start
// too, where a stopped device at 0 is not otherwise taken for a stop.
TEST_F(Transport, MediumThatFailsReportsOnceAndStops) {
  struct Case {
    const char* failing;
    int64_t position;  // the length is 5000
    bool repeat;
  };
  for (const Case& c : {Case{"Rewind", 5000, true}, Case{"Play", 5000, true}, Case{"Length", 0, false},
                        Case{"Length", 2000, true}}) {
    SCOPED_TRACE(testing::Message() << c.failing << " at " << c.position);
    PlayFile(0);
    form_->SpeedButton5->SetDown(c.repeat);
    dev_.length = 5000;
    dev_.position = c.position;
    dev_.fail = {c.failing};
    dev_.fail_text = "ファイルが変わりました";
    Tick();
    EXPECT_EQ(MessageLog::Get().TakeTexts(), std::vector<std::string>{"ファイルが変わりました."});
    EXPECT_EQ(Seen(), kStopped);
    EXPECT_FALSE(form_->Timer1->Enabled());
    dev_.fail.clear();
    form_->SpeedButton5->SetDown(false);
  }
}

// The pause click finds the stream already over: it must read stopped, as the tick would show it,
// and a failure must be told, never a "PAUSE" over a medium that no longer plays.
TEST_F(Transport, PauseThatFindsTheMediumOverShowsStopped) {
  struct Case {
    const char* name;
    bool fails;
  };
  for (const Case& c : {Case{"ended", false}, Case{"failed", true}}) {
    SCOPED_TRACE(c.name);
    PlayFile(0);
    dev_.length = 5000;
    dev_.position = 4000;
    Tick();
    dev_.before = [this](const std::string& call) {
      if (call != "Pause") return;
      dev_.mode = TMPModes::mpStopped;
      dev_.position = 5000;
    };
    if (c.fails) dev_.fail = {"Pause"};
    dev_.fail_text = "ストリームが止まりました";
    form_->SpeedButton2->click();
    EXPECT_EQ(MessageLog::Get().TakeTexts(),
              c.fails ? std::vector<std::string>{"ストリームが止まりました."} : std::vector<std::string>{});
    EXPECT_EQ(Seen(), kStopped);
    EXPECT_EQ(Time(), "00:05");
    dev_.before = nullptr;
    dev_.fail.clear();
  }
}

// The same file again, when it can no longer start (deleted, cut): the stopped look and the reason,
// not "Play" over silence.
TEST_F(Transport, SameFileThatCannotStartAgainShowsStopped) {
  for (const char* failing : {"Rewind", "Play"}) {
    SCOPED_TRACE(failing);
    PlayFile(0);
    dev_.fail = {failing};
    dev_.fail_text = "ファイルを開けません";
    Play();
    EXPECT_EQ(MessageLog::Get().TakeTexts(), std::vector<std::string>{"ファイルを開けません."});
    EXPECT_EQ(Seen(), kStopped);
    dev_.fail.clear();
  }
}

}  // namespace
