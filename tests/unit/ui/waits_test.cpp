// What the user does while the window waits on a slow engine job: where it goes, and when.
#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <utility>

#include "support.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

namespace {

class Waits : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("a.wav");
    dir_.Write("b.wav");
    form_ = MakeTestWindow(&dev_, nullptr, /*tray=*/true);
    form_->DLB->SetDirectory(dir_.path());
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    ASSERT_TRUE(QTest::qWaitFor([this] { return form_->TrayIcon() != nullptr; })) << "no tray icon";
    MessageLog::Get().Take();
  }
  void TearDown() override { dev_.before = nullptr; }

  // The device's `call` takes `ms` the next time it is made, as a slow engine job would: the
  // program waits the way it waits on the engine, and `meanwhile` runs 30 ms into the wait. `during`
  // is called at every check of the wait, the last one included, until the wait ends. `after` runs
  // from the first event loop that runs once the handler that waited has ended (the caller's, when
  // the wait's own loop has ended meanwhile).
  void SlowOnce(const std::string& call, int ms, std::function<void()> meanwhile,
                std::function<void()> after = {}, std::function<void()> during = {}) {
    auto pending = std::make_shared<bool>(true);
    dev_.before = [=, this](const std::string& name) {
      if (name != call || !std::exchange(*pending, false)) return;
      QTimer::singleShot(30, form_.get(), meanwhile);
      QElapsedTimer waited;
      waited.start();
      Application->WaitUntil([&] {
        if (during) during();
        return waited.elapsed() >= ms;
      });
      if (after) QTimer::singleShot(0, form_.get(), after);
    };
  }
  // A press on the notification-area icon, as the icon reports it: through the window's own
  // connection to the icon, not to the handler behind it.
  void TrayPress(QSystemTrayIcon::ActivationReason reason) { emit form_->TrayIcon()->activated(reason); }

  TempDir dir_;
  ScriptedDevice::State dev_;
  std::unique_ptr<TForm1> form_;
};

// The about box is open and repeat is on; the tick's restart waits on the engine. The box's own OK
// clicked meanwhile closes it, and the icon's press hides the window, both once the tick is done (not
// before: the box and the window stay as they were while the wait lasts), and not only when the box
// has been closed some other way.
TEST_F(Waits, WhatIsHeldInADialogRunsWhenTheWaitInItEnds) {
  form_->FLB->SetItemIndex(0);
  form_->SpeedButton5->SetDown(true);
  form_->SpeedButton1->click();
  ASSERT_EQ(form_->Label1->Caption(), "PLAY");
  dev_.length = 1000;
  dev_.position = 1000;  // the next tick finds the end and starts the medium again

  bool restarted = false, box_open_after = true, window_shown_after = true, box_closed_by_test = false;
  bool pressed = false, box_closed_during = false, window_hidden_during = false;
  QPointer<TForm2> box;
  SlowOnce(
      "Rewind", 200,
      [&] {
        box = Form2;
        ASSERT_TRUE(box && box->isVisible());
        QTest::mouseClick(box->windowHandle(), Qt::LeftButton, {}, box->Button1->geometry().center());
        TrayPress(QSystemTrayIcon::Trigger);
        pressed = true;
      },
      [&] {
        restarted = dev_.mode == TMPModes::mpPlaying && dev_.position == 0;
        box_open_after = box && box->isVisible();
        window_shown_after = form_->isVisible();
      },
      [&] {
        if (!pressed) return;
        box_closed_during |= !(box && box->isVisible());
        window_hidden_during |= !form_->isVisible();
      });
  // Whatever happens, the box does not stay open for good.
  QTimer::singleShot(3000, form_.get(), [&] {
    if (box && box->isVisible()) {
      box_closed_by_test = true;
      box->Close();
    }
  });
  form_->SpeedButton7->click();  // returns when the box is closed
  QTest::qWait(20);              // the box's loop may have ended before `after` had its turn
  ASSERT_TRUE(pressed);
  EXPECT_FALSE(box_closed_during) << "the OK clicked during the wait closed the box before the wait ended";
  EXPECT_FALSE(window_hidden_during) << "the icon's press hid the window before the wait ended";
  EXPECT_TRUE(restarted);
  EXPECT_FALSE(box_open_after) << "the OK clicked during the wait had not closed the box";
  EXPECT_FALSE(window_shown_after) << "the icon's press during the wait had not hidden the window";
  EXPECT_FALSE(box_closed_by_test);
  EXPECT_EQ(form_->Label1->Caption(), "PLAY");
  EXPECT_EQ(MessageLog::Get().TakeTexts(), std::vector<std::string>{});
}

// Pressed through the accessibility interface (a screen reader's "press") while a play waits on the
// engine, a button takes the way a click takes: held whole, latch and handler together, and only if
// the button is still enabled when its turn comes.
TEST_F(Waits, AccessibilityPressesAreHeldWholeLikeClicks) {
  auto press = [](TSpeedButton* b) {
    QAccessible::queryAccessibleInterface(b)->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
  };
  {
    SCOPED_TRACE("pause pressed while a play starts");
    form_->FLB->SetItemIndex(0);
    bool down_meanwhile = true;
    SlowOnce("Open", 200, [&] {
      press(form_->SpeedButton2);
      down_meanwhile = form_->SpeedButton2->Down();
    });
    form_->SpeedButton1->click();
    EXPECT_FALSE(down_meanwhile) << "the pause button latched while its handler was held";
    EXPECT_EQ(dev_.mode, TMPModes::mpPaused);
    EXPECT_EQ(form_->Label1->Caption(), "PAUSE");
    EXPECT_TRUE(form_->SpeedButton2->Down()) << "paused with the pause button up";
  }
  {
    SCOPED_TRACE("stop pressed while an open fails");
    form_->FLB->SetItemIndex(1);
    dev_.fail = {"Open"};
    dev_.fail_text = "開けません";
    SlowOnce("Open", 200, [&] { press(form_->SpeedButton3); });
    form_->FLB->OnDblClick(form_->FLB);  // the play button is disabled while paused
    EXPECT_FALSE(form_->SpeedButton3->Enabled());
    EXPECT_EQ(form_->Label1->Caption(), "STOP");
    EXPECT_EQ(MessageLog::Get().TakeTexts(), std::vector<std::string>{"開けません."})
        << "the stop ran on a button the failed open had disabled";
  }
}

// A right press on the icon while a play waits on the engine, then another play: the program saves
// and quits once the wait is over (while it lasts, nothing is saved and the program runs on), and the
// play held after the quit never starts an open.
TEST(WaitsQuit, WhatIsHeldAfterAQuitIsDropped) {
  // Quitting is for good: this case quits an application object of its own.
  TApplication* const shared = Application;
  TempDir dir;
  dir.Write("a.wav");
  dir.Write("b.wav");
  ScriptedDevice::State dev;
  {
    TApplication ending;
    ending.SetTitle(shared->Title());
    ending.SetIcon(shared->Icon());
    MessageLog::RecordFrom(ending);
    ending.SetExeName(dir.path() + "/ks2");
    std::unique_ptr<TForm1> form = MakeTestWindow(&dev, nullptr, /*tray=*/true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->TrayIcon() != nullptr; })) << "no tray icon";
    form->DLB->SetDirectory(dir.path());
    form->FLB->SetItemIndex(0);
    const std::string saved = dir.path() + "/ks2.dat";
    bool pending = true, pressed = false, ended_during = false, saved_during = false;
    dev.before = [&](const std::string& name) {
      if (name != "Open" || !std::exchange(pending, false)) return;
      QTimer::singleShot(30, form.get(), [&] {
        emit form->TrayIcon()->activated(QSystemTrayIcon::Context);
        pressed = true;
        form->FLB->SetItemIndex(1);
        form->SpeedButton1->click();
      });
      QElapsedTimer waited;
      waited.start();
      Application->WaitUntil([&] {
        if (pressed) {
          ended_during |= ending.Terminated();
          saved_during |= !ReadFile(saved).empty();
        }
        return waited.elapsed() >= 200;
      });
    };
    form->SpeedButton1->click();
    QTest::qWait(50);
    ASSERT_TRUE(pressed);
    EXPECT_FALSE(ended_during) << "the right press ended the program before the open's wait ended";
    EXPECT_FALSE(saved_during) << "the right press saved the settings before the open's wait ended";
    EXPECT_TRUE(ending.Terminated());
    EXPECT_FALSE(ReadFile(saved).empty()) << "the settings were not saved";
    EXPECT_EQ(std::count(dev.calls.begin(), dev.calls.end(), "Open"), 1) << "an open began after the quit";
    EXPECT_EQ(dev.opened, dir.path() + "/a.wav");
  }
  Application = shared;
  EXPECT_EQ(MessageLog::Get().TakeTexts(), std::vector<std::string>{});
}

}  // namespace
