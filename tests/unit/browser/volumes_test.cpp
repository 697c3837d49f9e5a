// What stands for a drive: the mounted volumes, and the drive a path is on.
#include "platform/filectrl.h"
#include "support.h"

namespace {

// Roots match by whole path components, not by string prefix: "/homer" and "/media/usbstick/a"
// fall back to "/", and "/media/usb/innermost" goes to "/media/usb" because "inner" is not a full
// component of it.
TEST(Volumes, TheDriveOfAPathIsTheLongestRootAboveIt) {
  const FixedVolumes volumes({{"/", ""}, {"/home", ""}, {"/media/usb", "STICK"}, {"/media/usb/inner", ""}});
  const struct {
    const char* path;
    const char* drive;
  } cases[] = {
      {"/", "/"},
      {"/etc/x", "/"},
      {"/home", "/home"},
      {"/home/user/music", "/home"},
      {"/homer", "/"},
      {"/media/usb", "/media/usb"},
      {"/media/usbstick/a", "/"},
      {"/media/usb/inner/a", "/media/usb/inner"},
      {"/media/usb/innermost", "/media/usb"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.drive, volumes.DriveOf(c.path)) << c.path;
  // With no volumes listed, every path still resolves to "/".
  EXPECT_EQ("/", FixedVolumes({}).DriveOf("/home/user"));
}

TEST(Volumes, MountedVolumesAreTheRootAndUserMedia) {
  const std::vector<Volume> volumes = MountedVolumes().List();
  ASSERT_FALSE(volumes.empty());
  EXPECT_EQ("/", volumes.front().root);
  for (const Volume& v : volumes) {
    const std::string& r = v.root;
    EXPECT_TRUE(r == "/" || r == "/home" || r.starts_with("/media/") || r.starts_with("/run/media/") ||
                r == "/mnt" || r.starts_with("/mnt/"))
        << r;
  }
  // Each root must sort strictly after the one before it, so no root can appear twice.
  for (size_t i = 1; i < volumes.size(); ++i) EXPECT_LT(volumes[i - 1].root, volumes[i].root);
}

}  // namespace
