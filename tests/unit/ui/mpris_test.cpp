// The desktop's media keys against the window: what they do, and what they leave alone.
#include "desktop/mpris.h"

#include <QApplication>
#include <QDialog>
#include <functional>
#include <memory>

#include "support.h"
#include "ui/Unit1.h"

namespace {

struct Key {
  const char* name;
  std::function<void(Mpris&)> press;
};

const Key kKeys[] = {
    {"Play", [](Mpris& m) { m.Play(); }},
    {"PlayPause", [](Mpris& m) { m.PlayPause(); }},
    {"Pause", [](Mpris& m) { m.Pause(); }},
    {"Stop", [](Mpris& m) { m.Stop(); }},
};

class MprisKeys : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The tests press the keys themselves; the player must not appear on the user's own bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ks2-unit-test-bus");
  }
  void SetUp() override {
    dir_.Write("a.wav");
    form_ = MakeTestWindow(&dev_);
    form_->DLB->SetDirectory(dir_.path());
    mpris_ = std::make_unique<Mpris>(*form_);
    ASSERT_FALSE(mpris_->Published());
    MessageLog::Get().Take();
  }
  // The commands run once the call is answered: let them.
  static void Settle() { QApplication::processEvents(); }

  TempDir dir_;
  ScriptedDevice::State dev_;
  std::unique_ptr<TForm1> form_;
  std::unique_ptr<Mpris> mpris_;
};

TEST_F(MprisKeys, WithNothingToActOnTheKeysOpenNoBox) {
  // Nothing opened yet, nothing selected: the buttons would say so in a box, the keys say nothing.
  for (const Key& key : kKeys) {
    SCOPED_TRACE(key.name);
    key.press(*mpris_);
    Settle();
    EXPECT_EQ(MessageLog::Get().TakeTexts(), std::vector<std::string>{});
    EXPECT_EQ(dev_.calls, std::vector<std::string>{});
    EXPECT_EQ(form_->Label1->Caption(), "STOP");
  }
  // A file was played and stopped, then the list lost its selection: Play has nothing to start.
  form_->FLB->SetItemIndex(0);
  form_->SpeedButton1->click();
  form_->SpeedButton3->click();
  form_->FLB->SetItemIndex(-1);
  dev_.calls.clear();
  for (const Key& key : kKeys) {
    SCOPED_TRACE(std::string("after a stop: ") + key.name);
    key.press(*mpris_);
    Settle();
    EXPECT_EQ(MessageLog::Get().TakeTexts(), std::vector<std::string>{});
    EXPECT_EQ(dev_.calls, std::vector<std::string>{});
    EXPECT_EQ(dev_.mode, TMPModes::mpStopped);
  }
}

TEST_F(MprisKeys, KeysWaitWhileADialogIsOpen) {
  form_->FLB->SetItemIndex(0);
  for (const Key& key : {kKeys[0], kKeys[1]}) {
    SCOPED_TRACE(key.name);
    // A message box or dialog is modal to the main window only.
    QDialog box(form_.get());
    box.setWindowModality(Qt::WindowModal);
    box.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &box);
    key.press(*mpris_);
    Settle();
    EXPECT_EQ(dev_.calls, std::vector<std::string>{});

    // Pressed just before the box opened, run once it is up: dropped all the same.
    box.hide();
    key.press(*mpris_);
    box.show();
    Settle();
    EXPECT_EQ(dev_.calls, std::vector<std::string>{});
    EXPECT_EQ(form_->Label1->Caption(), "STOP");
    EXPECT_EQ(MessageLog::Get().TakeTexts(), std::vector<std::string>{});
  }
  // With the box gone the same key plays the selected file.
  kKeys[0].press(*mpris_);
  Settle();
  EXPECT_EQ(dev_.mode, TMPModes::mpPlaying);
  EXPECT_EQ(dev_.opened, form_->FLB->FileName());
  EXPECT_EQ(form_->Label1->Caption(), "PLAY");
}

}  // namespace
