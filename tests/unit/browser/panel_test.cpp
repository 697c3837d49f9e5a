// The browser panel inside the main window: drives, directories, filters, refresh and the extent,
// on real directories with a scripted list of volumes.
#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QTest>
#include <filesystem>
#include <memory>

#include "browser/play_filters.h"
#include "panel_state.h"
#include "support.h"
#include "ui/Unit1.h"

namespace {

class Panel : public ::testing::Test {
 protected:
  // Alpha holds two visible subdirectories, one hidden one, and one file each of .mid, .wav and
  // .txt, so the tests can see what the default mask and the hidden rule leave out. The fourth
  // volume, gone_, is never created, which gives a drive that cannot be opened.
  void SetUp() override {
    music_.Mkdir("Alpha/beta");
    music_.Mkdir("Alpha/Gamma");
    music_.Mkdir("Alpha/.hidden");
    music_.Write("Alpha/song.mid");
    music_.Write("Alpha/take.wav");
    music_.Write("Alpha/notes.txt");
    other_.Mkdir("sub");
    alpha_ = music_.path() + "/Alpha";
    form_ = MakeTestWindow(&device_,
                           std::make_shared<FixedVolumes>(std::vector<Volume>{
                               {"/", ""}, {music_.path(), "MUSIC"}, {other_.path(), ""}, {gone_, "GONE"}}));
    form_->DLB->SetDirectory(alpha_);
    // Drops any message boxes raised while the window was built and moved to Alpha, so each test's
    // Take sees only its own.
    MessageLog::Get().Take();
    // Count the notifications while still running the window's own handlers.
    auto dcb = form_->DCB->OnChange;
    // The window's own handler is copied first and called last. This keeps the panel's behaviour
    // unchanged while recording what the drive box, directory list and file list showed when the
    // drive box notified.
    form_->DCB->OnChange = [this, dcb](TObject* s) {
      ++dcb_changes_;
      seen_at_drive_change_ = {form_->DCB->Drive(), form_->DLB->Directory(), form_->FLB->Directory()};
      dcb(s);
    };
    auto dlb = form_->DLB->OnChange;
    form_->DLB->OnChange = [this, dlb](TObject* s) {
      ++dlb_changes_;
      dlb(s);
    };
  }

  Shown Now() const { return ShownBy(*form_); }
  int Width(const std::string& name) const {
    return QFontMetrics(form_->font()).horizontalAdvance(QFile::decodeName(QByteArray::fromStdString(name)));
  }

  TempDir music_, other_;
  // Declared after music_ so that music_ already exists when its path is read here; reordering the
  // members would read an unconstructed directory.
  const std::string gone_ = music_.path() + "-gone";
  std::string alpha_;
  ScriptedDevice::State device_;
  std::unique_ptr<TForm1> form_;
  int dcb_changes_ = 0, dlb_changes_ = 0;
  Names seen_at_drive_change_;
};

TEST_F(Panel, DirectoryEntriesGoFromTheDriveRootDown) {
  const Shown s = Now();
  EXPECT_EQ(music_.path(), s.drive);
  EXPECT_EQ(form_->DCB->IndexOfDrive(music_.path()), s.drive_entry);
  // Entry 0 is the drive root and entry 1 is Alpha, the current one. Its subdirectories follow,
  // with .hidden left out.
  EXPECT_EQ((Names{music_.path(), alpha_, alpha_ + "/beta", alpha_ + "/Gamma"}), s.dir_entries);
  EXPECT_EQ(1, s.current);
  EXPECT_EQ(alpha_, s.file_dir);
  // notes.txt is absent because the default mask admits only the play formats.
  EXPECT_EQ((Names{"song.mid", "take.wav"}), s.files);
  EXPECT_EQ(music_.path() + " [MUSIC]", form_->DCB->itemText(s.drive_entry).toStdString());
}

TEST_F(Panel, OpeningEntries) {
  form_->FLB->SetItemIndex(0);
  const Shown before = Now();
  form_->DLB->OpenEntry(before.current);  // the current directory: nothing at all
  EXPECT_EQ(before, Now());
  EXPECT_EQ(0, dlb_changes_);

  form_->DLB->OpenEntry(0);  // the drive's root
  EXPECT_EQ(music_.path(), form_->DLB->Directory());
  EXPECT_EQ(music_.path(), form_->FLB->Directory());
  // From the root, the only child listed is Alpha: the missing gone_ path is a sibling of the
  // music directory, not inside it.
  EXPECT_EQ((Names{music_.path(), alpha_}), form_->DLB->EntryPaths());
  EXPECT_EQ(1, dlb_changes_);

  form_->DLB->OpenEntry(1);  // a subdirectory
  EXPECT_EQ(alpha_, form_->DLB->Directory());

  // Enter opens the entry under the cursor, as a double click does.
  form_->DLB->setCurrentIndex(form_->DLB->model()->index(3, 0));
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(form_->DLB, &enter);
  EXPECT_EQ(alpha_ + "/Gamma", form_->DLB->Directory());
  // After Enter, the entries run from the root through Alpha to Gamma, so entry 1 is Alpha again.
  form_->DLB->OpenEntry(1);
  EXPECT_EQ(0, dcb_changes_);
  EXPECT_TRUE(MessageLog::Get().Take().empty());
}

TEST_F(Panel, DoubleClickOnAFilePlaysIt) {
  form_->FLB->SetItemIndex(1);
  emit form_->FLB->doubleClicked(form_->FLB->model()->index(1, 0));
  EXPECT_EQ(alpha_ + "/take.wav", device_.opened);
}

TEST_F(Panel, APathOnAnotherDriveMovesTheDriveBoxFirst) {
  // The trailing slash is given on purpose; the expectations below see the path without it.
  form_->DLB->SetDirectory(other_.path() + "/sub/");
  EXPECT_EQ(1, dcb_changes_);
  // When the box told its handler, it and the directory list were on the new drive, the file list not yet.
  EXPECT_EQ((Names{other_.path(), other_.path() + "/sub", alpha_}), seen_at_drive_change_);
  EXPECT_EQ(1, dlb_changes_) << "the drive handler moved the directory list a second time";
  EXPECT_EQ(other_.path() + "/sub", form_->FLB->Directory());
  EXPECT_EQ(form_->DCB->IndexOfDrive(other_.path()), form_->DCB->currentIndex());
  EXPECT_TRUE(MessageLog::Get().Take().empty());
}

TEST_F(Panel, PickingADriveGoesToTheDirectoryLastShownThere) {
  struct Step {
    std::string pick, expect, then_open;
  };
  const std::string sub = other_.path() + "/sub";
  // Each step picks a drive, checks where the directory list lands, then opens then_open. So
  // other_ is first left at sub and later returns to it, while music_ returns to Alpha.
  const Step steps[] = {
      {other_.path(), other_.path(), sub}, {music_.path(), alpha_, ""}, {other_.path(), sub, ""}};
  for (const Step& s : steps) {
    form_->DCB->Pick(form_->DCB->IndexOfDrive(s.pick));
    EXPECT_EQ(s.expect, form_->DLB->Directory()) << "picked " << s.pick;
    EXPECT_EQ(s.pick, form_->DCB->Drive());
    form_->DLB->SetDirectory(s.then_open);
  }
  // A directory last shown that is gone: the drive's root.
  form_->DCB->Pick(form_->DCB->IndexOfDrive(other_.path()));
  std::filesystem::remove_all(alpha_);
  form_->DCB->Pick(form_->DCB->IndexOfDrive(music_.path()));
  EXPECT_EQ(music_.path(), form_->DLB->Directory());
  EXPECT_TRUE(MessageLog::Get().Take().empty());
}

TEST_F(Panel, ADriveThatCannotBeOpenedLeavesEverythingAsItWas) {
  form_->FLB->SetItemIndex(1);
  const Shown before = Now();
  // Run twice so the second attempt starts from whatever the first failed pick left behind. It
  // must report and restore in the same way again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    form_->DCB->Pick(form_->DCB->IndexOfDrive(gone_));
    const auto boxes = MessageLog::Get().Take();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("ドライブ開けません", boxes[0].text);
    EXPECT_EQ(TMsgDlgType::mtInformation, boxes[0].type);
    EXPECT_EQ(before, Now());
  }
  EXPECT_EQ(0, dlb_changes_);
}

TEST_F(Panel, PickingTheDriveShownDoesNothing) {
  form_->FLB->SetItemIndex(0);
  const Shown before = Now();
  form_->DCB->Pick(before.drive_entry);
  // Both the pick of the entry already shown and the assignment of the drive already shown must
  // stay silent and leave the snapshot as it was.
  form_->DCB->SetDrive(before.drive);
  EXPECT_EQ(0, dcb_changes_);
  EXPECT_EQ(before, Now());
  EXPECT_TRUE(MessageLog::Get().Take().empty());
}

TEST_F(Panel, FilterAssignment) {
  form_->FCB->Pick(2);  // WAV
  form_->FLB->SetItemIndex(0);
  const Shown before = Now();
  std::string lower = DefaultPlayFilter;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The lowercased default filter is taken as the filter already held, so the WAV entry and its
  // mask stay picked.
  form_->FCB->SetFilter(lower);  // the filter held, in other letters: nothing changes
  EXPECT_EQ(before, Now());
  EXPECT_EQ(4, form_->FCB->count());
  EXPECT_EQ(2, form_->FCB->ItemIndex());
  EXPECT_EQ("*.wav;", form_->FLB->Mask());

  music_.Write("Alpha/clip.mp3");
  // A new filter resets the box to entry 0 and passes that entry's mask to the file list. The
  // reread brings in clip.mp3 and drops the selection.
  form_->FCB->SetFilter(ExtendedPlayFilter);
  EXPECT_EQ(8, form_->FCB->count());
  EXPECT_EQ(0, form_->FCB->ItemIndex());
  EXPECT_EQ(form_->FCB->Mask(), form_->FLB->Mask());
  EXPECT_EQ((Names{"clip.mp3", "song.mid", "take.wav"}), Now().files);
  EXPECT_EQ(-1, form_->FLB->ItemIndex());
}

TEST_F(Panel, FilterIndexOutsideTheEntriesShowsNoneAndKeepsTheMask) {
  // 4 is the first index past the four entries of the default filter.
  for (int n : {-1, 4, 100}) {
    form_->FCB->SetItemIndex(1);
    form_->FCB->SetItemIndex(n);
    EXPECT_EQ(-1, form_->FCB->ItemIndex()) << n;
    EXPECT_EQ(kDefaultMask, form_->FLB->Mask()) << n;
  }
}

TEST_F(Panel, RefreshBringsInNewFilesAndSelectsNothing) {
  form_->FLB->SetItemIndex(0);
  music_.Write("Alpha/new.mid");
  music_.Mkdir("Alpha/delta");
  form_->SpeedButton6->click();
  EXPECT_EQ((Names{"new.mid", "song.mid", "take.wav"}), Now().files);
  EXPECT_EQ(-1, form_->FLB->ItemIndex());
  // Entries run from the root through Alpha to beta, delta and Gamma, so the new delta sits at
  // index 3, between beta and Gamma.
  EXPECT_EQ(alpha_ + "/delta", form_->DLB->EntryPaths()[3]);
  EXPECT_TRUE(MessageLog::Get().Take().empty());
}

TEST_F(Panel, RefreshOfARemovedDirectoryReportsAndKeepsBothLists) {
  form_->FLB->SetItemIndex(1);
  const Shown before = Now();
  std::filesystem::remove_all(alpha_);
  form_->SpeedButton6->click();
  const auto boxes = MessageLog::Get().Take();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(TMsgDlgType::mtError, boxes[0].type);
  EXPECT_NE(std::string::npos, boxes[0].text.find(alpha_)) << boxes[0].text;
  EXPECT_EQ(before, Now());
  EXPECT_EQ(0, dlb_changes_);

  // A filter picked now is reported the same way and leaves the entry shown and the mask.
  emit form_->FCB->activated(1);
  EXPECT_EQ(1u, MessageLog::Get().Take().size());
  EXPECT_EQ(0, form_->FCB->ItemIndex());
  EXPECT_EQ(kDefaultMask, form_->FLB->Mask());
  EXPECT_EQ(before, Now());
}

TEST_F(Panel, ExtentFollowsTheWidestEntry) {
  const std::string wide = "a rather long file name, wider than the list itself.mid";
  const std::string wider = "an even longer name that only the wave filter lets in, widest of all.wav";
  music_.Mkdir("empty");
  music_.Write("full/" + wide);
  music_.Write("full/" + wider);
  form_->DLB->SetDirectory(music_.path() + "/empty");
  // An empty list has a widest entry of 0, so the extent is that width plus the 5 pixels of
  // margin.
  EXPECT_EQ(5, form_->FLB->HorizontalExtent());
  form_->FCB->Pick(1);  // MIDI only
  form_->DLB->SetDirectory(music_.path() + "/full");
  EXPECT_EQ(Width(wide) + 5, form_->FLB->HorizontalExtent());
  form_->FCB->Pick(0);  // brings in the wider name
  EXPECT_EQ(Width(wider) + 5, form_->FLB->HorizontalExtent());
  form_->FCB->SetFilter(ExtendedPlayFilter);
  // Entry 1 of the extended filter admits wide but not wider, so the extent falls back to wide's
  // width plus 5.
  form_->FCB->Pick(1);
  EXPECT_EQ(Width(wide) + 5, form_->FLB->HorizontalExtent());
}

// The lists answer the left button only: a right or middle press selects nothing, and a double click
// with either plays no file and opens no directory.
TEST_F(Panel, OnlyTheLeftButtonSelectsOpensAndPlays) {
  form_->show();
  // The list rows only get real rectangles and positions for the mouse once the window is exposed.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  // beta is the entry just after the current one; the next line checks it really is Alpha/beta.
  const int beta = 1 + static_cast<int>(form_->DLB->CurrentEntry());
  ASSERT_EQ(alpha_ + "/beta", form_->DLB->EntryPaths().at(static_cast<size_t>(beta)));
  auto centre = [](QListView* list, int row) {
    const QRect r = list->visualRect(list->model()->index(row, 0));
    EXPECT_TRUE(list->viewport()->rect().contains(r)) << "row " << row << " is not on view";
    return r.center();
  };
  // As a real double click arrives: a press and release, then the second press as a double click.
  auto double_click = [&](QListView* list, Qt::MouseButton b, int row) {
    // Sends a plain click before the double click, as a real double click arrives, so the first
    // press and release are also tested for selecting.
    QTest::mouseClick(list->viewport(), b, {}, centre(list, row));
    QTest::mouseDClick(list->viewport(), b, {}, centre(list, row));
  };
  // The left button comes last, so opening beta does not disturb the right and middle cases. Alpha
  // is restored afterwards anyway.
  for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton, Qt::LeftButton}) {
    SCOPED_TRACE(button);
    const bool left = button == Qt::LeftButton;
    form_->FLB->SetItemIndex(-1);
    QTest::mouseClick(form_->FLB->viewport(), button, {}, centre(form_->FLB, 0));
    EXPECT_EQ(left ? 0 : -1, form_->FLB->ItemIndex());
    double_click(form_->FLB, button, 0);
    // For the right and middle buttons nothing was selected, so device_.open must stay false. For
    // the left button the double click plays row 0.
    EXPECT_EQ(left, device_.open) << "a double click played the file";
    // Clears any messages the playing raised, so later tests of the log start empty.
    MessageLog::Get().Take();

    double_click(form_->DLB, button, beta);
    EXPECT_EQ(left ? alpha_ + "/beta" : alpha_, form_->DLB->Directory());
    if (left) form_->DLB->SetDirectory(alpha_);
  }
}

}  // namespace
