// The file system changing under the browser: the directory shown removed, an entry removed after
// the list was built, a drive whose medium is gone, a drive unmounted while it is shown. Each
// failure is reported once, leaves both lists as they were, and the next pick works.
#include <filesystem>
#include <memory>

#include "browser/play_filters.h"
#include "panel_state.h"
#include "support.h"
#include "ui/Unit1.h"

namespace fs = std::filesystem;

namespace {

// Volumes a test can take away while the window runs, as an unplugged medium goes.
class ChangingVolumes : public Volumes {
 public:
  explicit ChangingVolumes(std::vector<Volume> v) : volumes_(std::move(v)) {}
  std::vector<Volume> List() const override { return volumes_; }
  void Remove(const std::string& root) {
    std::erase_if(volumes_, [&](const Volume& v) { return v.root == root; });
  }

 private:
  std::vector<Volume> volumes_;
};

class Vanishing : public ::testing::Test {
 protected:
  void SetUp() override {
    stick_.Mkdir("songs/live");
    stick_.Write("songs/one.wav");
    disk_.Mkdir("music");
    disk_.Write("music/two.mid");
    songs_ = stick_.path() + "/songs";
    volumes_ = std::make_shared<ChangingVolumes>(
        std::vector<Volume>{{"/", ""}, {stick_.path(), "STICK"}, {disk_.path(), "DISK"}});
    form_ = MakeTestWindow(&device_, volumes_);
    form_->DLB->SetDirectory(disk_.path() + "/music");
    form_->DLB->SetDirectory(songs_);
    form_->FLB->SetItemIndex(0);
    MessageLog::Get().Take();
  }

  Shown Now() const { return ShownBy(*form_); }
  void Pick(const std::string& drive) { form_->DCB->Pick(form_->DCB->IndexOfDrive(drive)); }
  void OpenEntry(const std::string& path) {
    const Names entries = form_->DLB->EntryPaths();
    const auto it = std::find(entries.begin(), entries.end(), path);
    ASSERT_NE(entries.end(), it) << path;
    Application->Dispatch([&] { form_->DLB->OpenEntry(static_cast<int>(it - entries.begin())); });
  }

  TempDir stick_, disk_;
  std::string songs_;
  std::shared_ptr<ChangingVolumes> volumes_;
  ScriptedDevice::State device_;
  std::unique_ptr<TForm1> form_;
};

// The directory shown is removed: refresh reports it and changes nothing; then each way out works.
TEST_F(Vanishing, RemovedDirectoryThenTheNextPickWorks) {
  struct Way {
    const char* name;
    std::function<void()> go;
    std::string lands;
  };
  const Way ways[] = {
      {"open the drive's root entry", [this] { OpenEntry(stick_.path()); }, stick_.path()},
      {"pick another drive", [this] { Pick(disk_.path()); }, disk_.path() + "/music"},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    fs::create_directories(songs_ + "/live");
    stick_.Write("songs/one.wav");
    form_->DLB->SetDirectory(songs_);
    form_->FLB->SetItemIndex(0);
    const Shown before = Now();
    fs::remove_all(songs_);

    form_->SpeedButton6->click();
    const auto boxes = MessageLog::Get().Take();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(TMsgDlgType::mtError, boxes[0].type);
    EXPECT_NE(std::string::npos, boxes[0].text.find(songs_)) << boxes[0].text;
    EXPECT_EQ(before, Now());

    way.go();
    EXPECT_TRUE(MessageLog::Get().Take().empty());
    EXPECT_EQ(way.lands, form_->DLB->Directory());
    EXPECT_EQ(form_->DLB->Directory(), form_->FLB->Directory());
    EXPECT_EQ(form_->DLB->Drive(), form_->DCB->Drive());
  }
}

// A subdirectory removed, or replaced by a file, after the list showed it: opening it is reported
// and both lists stay.
TEST_F(Vanishing, EntryGoneSinceTheListWasBuilt) {
  for (bool replaced_by_file : {false, true}) {
    SCOPED_TRACE(replaced_by_file ? "replaced by a file" : "removed");
    fs::create_directories(songs_ + "/live");
    form_->SpeedButton6->click();
    form_->FLB->SetItemIndex(0);
    const Shown before = Now();
    fs::remove_all(songs_ + "/live");
    if (replaced_by_file) stick_.Write("songs/live");
    OpenEntry(songs_ + "/live");
    const auto boxes = MessageLog::Get().Take();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(TMsgDlgType::mtError, boxes[0].type);
    EXPECT_FALSE(boxes[0].text.empty());
    EXPECT_EQ(before, Now());
    fs::remove_all(songs_ + "/live");
  }
}

// A drive that worked when the window was built, whose medium is gone since: one message per
// attempt, and everything as it was.
TEST_F(Vanishing, DriveThatStartsToFail) {
  Pick(disk_.path());
  form_->FLB->SetItemIndex(0);
  const Shown before = Now();
  fs::remove_all(stick_.path());
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    Pick(stick_.path());
    EXPECT_EQ(Names{"ドライブ開けません"}, MessageLog::Get().TakeTexts());
    EXPECT_EQ(before, Now());
  }
  Pick("/");
  EXPECT_TRUE(MessageLog::Get().Take().empty());
  EXPECT_EQ("/", form_->DLB->Drive());
  EXPECT_EQ("/", form_->DCB->Drive());
}

// The drive shown is unmounted: its mount point goes and so does its entry in the drive list. The
// directory shown now lies under the root's drive by its path, yet picking that drive must still
// leave the directory that is gone.
TEST_F(Vanishing, DriveUnmountedWhileShown) {
  fs::remove_all(stick_.path());
  volumes_->Remove(stick_.path());
  static_cast<QComboBox*>(form_->DCB)->showPopup();  // the list is read again when it opens
  form_->DCB->hidePopup();
  Pick("/");
  EXPECT_TRUE(MessageLog::Get().Take().empty());
  EXPECT_FALSE(form_->DLB->Directory().starts_with(stick_.path())) << "still in the unmounted directory";
  EXPECT_EQ("/", form_->DLB->Drive());
  EXPECT_EQ("/", form_->DCB->Drive());
  EXPECT_EQ(form_->DLB->Directory(), form_->FLB->Directory());
  form_->SpeedButton6->click();
  EXPECT_TRUE(MessageLog::Get().Take().empty());
}

// The options dialog assigns the other filter set after the directory shown was removed: the read
// fails and is reported, yet the new set's first entry is shown (and so saved), and its mask is the
// one the list reads with once the directory is back.
TEST_F(Vanishing, FilterSetAssignedWhileTheDirectoryIsGone) {
  fs::remove_all(songs_);
  Application->Dispatch([&] { form_->FCB->SetFilter(ExtendedPlayFilter); });
  EXPECT_EQ(1u, MessageLog::Get().Take().size());
  EXPECT_EQ(ExtendedPlayFilter, form_->FCB->Filter());
  EXPECT_EQ(0, form_->FCB->ItemIndex());
  EXPECT_EQ(form_->FCB->Mask(), form_->FLB->Mask());

  stick_.Write("songs/one.wav");
  stick_.Write("songs/three.mp3");
  form_->SpeedButton6->click();
  EXPECT_TRUE(MessageLog::Get().Take().empty());
  EXPECT_EQ((Names{"one.wav", "three.mp3"}), ShownBy(*form_).files);
}

}  // namespace
