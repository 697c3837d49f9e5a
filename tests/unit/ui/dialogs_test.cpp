// The options dialog and the about box, without their modal loops.
#include <QApplication>
#include <QTest>
#include <memory>

#include "browser/play_filters.h"
#include "support.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

namespace {

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("a.wav");
    dir_.Write("b.mp3");
    form_ = MakeTestWindow(&dev_);
    form_->DLB->SetDirectory(dir_.path());
    form_->move(120, 80);
    MessageLog::Get().Take();
  }
  TempDir dir_;
  ScriptedDevice::State dev_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(Dialogs, OptionsStoreWhatTheGroupsShowAfterClamping) {
  const struct {
    int start_mode, filter_mode;      // held by the window when the dialog opens
    int shown_start, shown_filter;    // the groups' ItemIndex after FormShow
    int stored_start, stored_filter;  // after OK with nothing picked
    bool extended;                    // the filter set OK assigns
  } cases[] = {
      {0, 0, 0, 0, 0, 0, false},      {1, 1, 1, 1, 1, 1, true},
      {5, 7, 1, 1, 1, 1, true},        // hand-edited settings: clamped to the last item
      {-1, -1, -1, -1, -1, -1, true},  // nothing selected: stored again, and not the default set
      {-9, 0, -1, 0, -1, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start_mode << "," << c.filter_mode);
    form_->SetModes(c.start_mode, c.filter_mode);
    TForm3 dialog(form_.get());
    dialog.FormShow(&dialog);
    EXPECT_EQ(dialog.RG1->ItemIndex(), c.shown_start);
    EXPECT_EQ(dialog.RG2->ItemIndex(), c.shown_filter);
    EXPECT_EQ(dialog.Top(), form_->Top());
    EXPECT_EQ(dialog.Left(), form_->Left());
    dialog.Button1Click(&dialog);
    EXPECT_EQ(form_->StartDirModeValue(), c.stored_start);
    EXPECT_EQ(form_->FilterModeValue(), c.stored_filter);
    EXPECT_EQ(form_->FCB->Filter(), c.extended ? ExtendedPlayFilter : DefaultPlayFilter);
  }
}

TEST_F(Dialogs, OkWithTheSetAlreadyHeldKeepsTheEntryAndTheList) {
  form_->FCB->SetFilter(ExtendedPlayFilter);
  form_->FCB->Pick(5);  // MPEG
  form_->FLB->SetItemIndex(0);
  form_->SetModes(0, 1);
  TForm3 dialog(form_.get());
  dialog.FormShow(&dialog);
  dialog.Button1Click(&dialog);
  EXPECT_EQ(form_->FCB->ItemIndex(), 5);
  EXPECT_EQ(form_->FLB->Mask(), "*.mpg;*.mpeg;*.m1v;*.mp2;*.mpa;*.mpe;*.mp3;");
  EXPECT_EQ(form_->FLB->ItemIndex(), 0);

  // Switching back to the default set shows its first entry and that entry's files at once.
  dialog.RG2->SetItemIndex(0);
  dialog.Button1Click(&dialog);
  EXPECT_EQ(form_->FCB->count(), 4);
  EXPECT_EQ(form_->FCB->ItemIndex(), 0);
  ASSERT_EQ(form_->FLB->Count(), 1);
  EXPECT_EQ(form_->FLB->Item(0), "a.wav");
}

TEST_F(Dialogs, AboutBoxShowsTheIconOnTheMainWindowsCorner) {
  TForm2 about(form_.get());
  about.FormShow(&about);
  EXPECT_EQ(about.Top(), form_->Top());
  EXPECT_EQ(about.Left(), form_->Left());
  ASSERT_FALSE(about.Image1->pixmap().isNull());
  EXPECT_EQ(about.Image1->pixmap().toImage(), Application->Icon().pixmap(32, 32).toImage());
  EXPECT_EQ(about.Label1->Caption(), "Kestrune 2");
  EXPECT_EQ(about.Label2->Caption(), "Ver.1.00");
  EXPECT_TRUE(about.Edit1->isReadOnly());
}

TEST_F(Dialogs, TabbingIntoTheAddressFieldsSelectsNothing) {
  TForm2 about(form_.get());
  about.show();
  QApplication::setActiveWindow(&about);
  about.Button1->setFocus();
  for (TEdit* field : {about.Edit1, about.Edit2}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(field->hasFocus()) << field->objectName().toStdString();
    EXPECT_FALSE(field->hasSelectedText()) << field->objectName().toStdString();
    EXPECT_EQ(field->cursorPosition(), 0) << field->objectName().toStdString();
  }
}

}  // namespace
