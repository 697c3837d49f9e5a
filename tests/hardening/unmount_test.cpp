// A removable disk the user browsed and played from can be unmounted once its medium has stopped or
// ended and the browser shows another drive: nothing of the player holds on to it. Runs in a mount
// namespace of its own (see tests/CMakeLists.txt), where it mounts a tmpfs as the disk.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "media_env.h"
#include "ui/Unit1.h"

namespace fs = std::filesystem;

namespace {

class Unmount : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::mount("ks2-stick", disk_.path().c_str(), "tmpfs", 0, "size=16m") != 0)
      GTEST_FAIL() << "cannot mount a tmpfs (" << std::strerror(errno) << "): run in a mount namespace";
    mounted_ = true;
    TForm1Parts parts;
    parts.tray = false;
    parts.volumes = std::make_shared<FixedVolumes>(std::vector<Volume>{{"/", ""}, {disk_.path(), "STICK"}});
    form_ = std::make_unique<TForm1>(nullptr, std::move(parts));
    MessageLog::Get().Take();
  }
  void TearDown() override {
    form_.reset();
    if (mounted_) ::umount2(disk_.path().c_str(), MNT_DETACH);
  }

  void Click(TSpeedButton* b) { b->click(); }
  // Whether the disk unmounts within a moment (a pipeline is torn down on the engine's thread).
  bool Unmounts() {
    int err = 0;
    const bool done = WaitFor(
        [&] {
          if (::umount2(disk_.path().c_str(), 0) == 0) return true;
          err = errno;
          return false;
        },
        3000);
    if (done)
      mounted_ = false;
    else
      ADD_FAILURE() << "umount: " << std::strerror(err);
    return done;
  }

  TempDir disk_;
  bool mounted_ = false;
  std::unique_ptr<TForm1> form_;
};

TEST_F(Unmount, NothingHoldsTheDiskOnceItsMediumIsOver) {
  struct Case {
    const char* how;
    bool stop;  // the stop button; else the medium plays to its end
  };
  for (const Case& c : {Case{"stopped", true}, Case{"ended", false}}) {
    SCOPED_TRACE(c.how);
    if (!mounted_) {
      ASSERT_EQ(::mount("ks2-stick", disk_.path().c_str(), "tmpfs", 0, "size=16m"), 0);
    }
    mounted_ = true;
    const std::string folder = disk_.path() + "/music";
    fs::create_directory(folder);
    fs::copy_file(MediaEnvironment::Get().Media("tone.wav"), folder + "/tone.wav");

    form_->DLB->SetDirectory(folder);
    ASSERT_EQ(form_->FLB->Count(), 1);
    form_->FLB->SetItemIndex(0);
    Click(form_->SpeedButton1);
    ASSERT_EQ(MessageLog::Get().TakeTexts(), std::vector<std::string>{});
    ASSERT_TRUE(WaitFor([&] { return form_->MP->Position() > 200; }, 10000)) << "never started";
    if (c.stop) Click(form_->SpeedButton3);
    ASSERT_TRUE(WaitFor([&] { return form_->Label1->Caption() == "STOP"; }, 20000));
    // Still open, where it stood: the next play starts it again.
    EXPECT_TRUE(form_->MP->IsOpen());

    form_->DLB->SetDirectory("/");
    ASSERT_EQ(form_->DLB->Directory(), "/");
    EXPECT_TRUE(Unmounts());
  }
}

// The drive box's list is read again only when the mount table changed: a disk mounted or
// unmounted after the window started shows at the next look, and one gone is not shown.
TEST_F(Unmount, TheDriveListFollowsMountsMadeAfterItWasRead) {
  const MountedVolumes volumes;
  auto roots = [&volumes] {
    std::vector<std::string> out;
    for (const Volume& v : volumes.List()) out.push_back(v.root);
    return out;
  };
  const std::vector<std::string> before = roots();
  EXPECT_EQ(roots(), before);
  // A stick under /mnt, on a tmpfs of this namespace's own over /mnt (which the test cannot write to).
  ASSERT_EQ(::mount("ks2-mnt", "/mnt", "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
  fs::create_directory("/mnt/stick");
  ASSERT_EQ(::mount("ks2-stick", "/mnt/stick", "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
  const std::vector<std::string> with = roots();
  EXPECT_NE(std::find(with.begin(), with.end(), "/mnt/stick"), with.end());
  ASSERT_EQ(::umount2("/mnt/stick", 0), 0) << std::strerror(errno);
  const std::vector<std::string> without = roots();
  EXPECT_EQ(std::find(without.begin(), without.end(), "/mnt/stick"), without.end());
  ::umount2("/mnt", MNT_DETACH);
  EXPECT_EQ(roots(), before);
}

}  // namespace
