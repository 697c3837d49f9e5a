// Quitting writes ks2.dat: its exact bytes, what the next start makes of them, and saves that fail.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>

#include "settings_fixture.h"

namespace fs = std::filesystem;

namespace {

// Where the next start puts the browser after it reads the saved file back.
enum class Where { Saved, Start };

// The window state set before saving. Its fields give the bytes that must be written and what the
// following start must restore from them.
struct SaveCase {
  const char* name;
  int32_t start_dir_mode;
  int32_t filter_mode;
  const char* dir;  // under the executable's directory
  bool repeat;
  const char* filter;
  int entry;
  bool line2_written;  // false: written empty
  Where reopened;      // where the next start puts the browser
};

const SaveCase kSaveCases[] = {
    {"extended set, repeat on", 0, 1, "music", true, ExtendedPlayFilter, 6, true, Where::Saved},
    {"no entry selected", 2, 0, "music", false, DefaultPlayFilter, -1, true, Where::Saved},
    {"rule 1 still records the directory", 1, 0, "music", true, DefaultPlayFilter, 3, true, Where::Start},
    {"LF in the directory name", 0, 1, "two\nlines", true, ExtendedPlayFilter, 2, false, Where::Start},
    {"CR in the directory name", 0, 0, "cr\rname", false, DefaultPlayFilter, 1, false, Where::Start},
};

// Names in a directory, with the bytes of each regular file.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    // A subdirectory is recorded as "<dir>", so comparing two snapshots catches any new, removed
    // or changed entry. That includes a leftover temporary file.
    out[e.path().filename().string()] = e.is_regular_file() ? ReadFile(e.path().string()) : "<dir>";
  }
  return out;
}

class Save : public SettingsFixture {};

TEST_F(Save, WritesFiveCrLfLinesThatTheNextStartRestores) {
  // The loop restarts every case without ks2.dat, so no case reads what the one before it saved.
  for (const SaveCase& c : kSaveCases) {
    SCOPED_TRACE(c.name);
    ::unlink(SettingsFile().c_str());
    const std::string dir = app_.Mkdir(c.dir);
    TForm1& f = Start();
    f.DLB->SetDirectory(dir);
    f.SpeedButton5->SetDown(c.repeat);
    f.SetModes(c.start_dir_mode, c.filter_mode);
    f.FCB->SetFilter(c.filter);
    f.FCB->SetItemIndex(c.entry);
    // A longer file from an earlier run, with permissions the user chose.
    app_.Write("ks2.dat", "0\r\n/somewhere/much/longer/than/the/new/one\r\n0\r\n0\r\n0\r\n");
    ::chmod(SettingsFile().c_str(), 0640);

    // The old content is longer than the new and has mode 0640. The expectations below prove the
    // file is replaced whole, with no old tail left, and that its permissions are carried over.
    f.SaveSettings();

    EXPECT_EQ(f.SettingsPath(), SettingsFile());
    // For the first case this gives "0\r\n<app>/music\r\n1\r\n1\r\n6\r\n", with CRLF after every
    // one of the five lines, the last included.
    const std::string expected = std::to_string(c.start_dir_mode) + "\r\n" + (c.line2_written ? dir : "") +
                                 "\r\n" + (c.repeat ? "1" : "0") + "\r\n" + std::to_string(c.filter_mode) +
                                 "\r\n" + std::to_string(c.entry) + "\r\n";
    EXPECT_EQ(ReadFile(SettingsFile()), expected);
    struct stat st;
    ASSERT_EQ(::stat(SettingsFile().c_str(), &st), 0);
    // Masking with 07777 compares every permission bit, the special ones too, and ignores the
    // file-type bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A second start must restore every value that was saved. Only the directory depends on the
    // start-directory rule.
    TForm1& g = Start();
    EXPECT_EQ(g.StartDirModeValue(), c.start_dir_mode);
    EXPECT_EQ(g.FilterModeValue(), c.filter_mode);
    EXPECT_EQ(g.DLB->Directory(), c.reopened == Where::Saved ? dir : start_.path());
    EXPECT_EQ(g.SpeedButton5->Down(), c.repeat);
    EXPECT_EQ(g.FCB->Filter(), c.filter);
    EXPECT_EQ(g.FCB->ItemIndex(), c.entry);
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{});
  }
}

TEST_F(Save, FailedSaveKeepsTheOldFileAndTheProgramRunning) {
  struct Fault {
    const char* name;
    std::function<void()> arrange;
    std::function<void()> undo;
    std::string report;
  };
  // The old limit is kept so that the fault's undo can restore exactly what the process had.
  rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  const std::string old_bytes = "1\r\n/old\r\n1\r\n1\r\n4\r\n";
  // Both the read-only file and the refused rename must report this same text, which names the
  // settings file's path.
  const std::string cannot_create = "ファイル " + SettingsFile() + " を作成できません.";
  const Fault faults[] = {
      {"read-only file", [&] { ::chmod(SettingsFile().c_str(), 0444); },
       [&] { ::chmod(SettingsFile().c_str(), 0644); }, cannot_create},
      {"disk refuses the write",
       [&] {
         // Files may grow to 3 bytes: the new text cannot be written in full.
         ::signal(SIGXFSZ, SIG_IGN);
         // With the soft limit at 3 bytes and SIGXFSZ ignored, a write past 3 bytes fails with an
         // error instead of killing the test process.
         rlimit small = old_limit;
         small.rlim_cur = 3;
         ::setrlimit(RLIMIT_FSIZE, &small);
       },
       [&] {
         ::setrlimit(RLIMIT_FSIZE, &old_limit);
         ::signal(SIGXFSZ, SIG_DFL);
       },
       "ストリームの書き込みエラー."},
      {"rename refused",
       [&] {
         // A directory in the file's place cannot be renamed over.
         ::unlink(SettingsFile().c_str());
         // Writing a file inside it turns ks2.dat into a non-empty directory, which the save
         // cannot rename over.
         app_.Write("ks2.dat/keep", old_bytes);
       },
       [] {}, cannot_create},
  };
  // Terminated must be false before the click, or the later check could not show that a failed
  // save leaves the program running.
  ASSERT_FALSE(Application->Terminated());
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    // remove_all rather than unlink, because the previous fault leaves ks2.dat as a directory.
    fs::remove_all(SettingsFile());
    TForm1& f = Start();
    f.SpeedButton5->SetDown(true);
    // The old bytes are written after Start, so the window's state (repeat on) differs from what
    // is on disk. Any partial save would then change them.
    app_.Write("ks2.dat", old_bytes);
    fault.arrange();
    // The snapshot is taken after the fault is arranged, so it holds the exact state that a failed
    // save must leave unchanged.
    const auto before = Snapshot(app_.path());
    MessageLog::Get().Take();

    // The click goes through the dispatcher, as a real click would, so the error box is shown by
    // the program rather than escaping into the test.
    Application->Dispatch([&] { f.SpeedButton8Click(f.SpeedButton8); });
    // Undo runs before any check, so the limit or the permissions never stay in force for later
    // cases or tests.
    fault.undo();

    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"Kestrune 2 | error | " + fault.report});
    EXPECT_FALSE(Application->Terminated());
    EXPECT_EQ(Snapshot(app_.path()), before);  // old file intact, no temporary left behind
  }
}

// A pid that no process has any more: a child that has exited and been waited for.
pid_t DeadPid() {
  // The child is waited for, so its pid belongs to no process when it is returned.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST_F(Save, RemovesWhatKilledSavesLeftAndNothingElse) {
  const std::string dead = std::to_string(DeadPid()), other_dead = std::to_string(DeadPid());
  // The parent of the test process is alive for as long as the test runs, so its pid stands for a
  // process that may be saving.
  const std::string alive = std::to_string(::getppid());
  enum Kind { File, Old, Directory, Link };
  // Only regular files named ks2.dat.tmp- followed by digits are candidates. Such a file is
  // removed when no process has that pid, or when it is two minutes old. Directories, links, other
  // suffixes and other prefixes stay.
  const struct {
    std::string name;
    Kind kind;
    bool removed;
  } entries[] = {
      {"ks2.dat.tmp-" + dead, File, true},        // its save was killed
      {"ks2.dat.tmp-" + alive, File, false},      // a process of that pid runs: may be saving now
      {"ks2.dat.tmp-" + alive + "0", Old, true},  // two minutes old: no save takes that long
      {"ks2.dat.tmp-" + other_dead, Directory, false},
      {"ks2.dat.tmp-" + other_dead + "1", Link, false},
      {"ks2.dat.tmp-" + dead + "x", File, false},
      {"ks2.dat.tmp-", File, false},
      {"ks2.dat.tmp--" + dead, File, false},
      {"other.dat.tmp-" + dead, File, false},
      {"ks2.dat.bak", Old, false},
  };
  for (const auto& e : entries) {
    const std::string path = app_.path() + "/" + e.name;
    if (e.kind == Directory) {
      app_.Mkdir(e.name + "/inside");
    } else if (e.kind == Link) {
      ASSERT_EQ(::symlink("/nowhere", path.c_str()), 0);
    } else {
      app_.Write(e.name, "half");
    }
    if (e.kind == Old) {
      // Both the access time and the modification time are set 120 s back, so the age rule holds
      // whichever of the two the cleanup reads.
      const timespec two_minutes_ago[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), two_minutes_ago, 0), 0);
    }
  }
  TForm1& f = Start();
  f.SpeedButton5->SetDown(true);
  f.SaveSettings();
  // Default values with repeat on. The save must still succeed with all these leftovers around it.
  EXPECT_EQ(ReadFile(SettingsFile()), "0\r\n" + app_.path() + "\r\n1\r\n0\r\n0\r\n");
  for (const auto& e : entries) {
    // symlink_status counts a dangling link as present, so the link to /nowhere is checked as kept
    // rather than missed.
    EXPECT_EQ(!fs::exists(fs::symlink_status(app_.path() + "/" + e.name)), e.removed) << e.name;
  }
}

TEST_F(Save, ThroughASymbolicLinkUpdatesItsTarget) {
  const std::string target = start_.Write("real.dat", "stale\r\n");
  ASSERT_EQ(::symlink(target.c_str(), SettingsFile().c_str()), 0);
  TForm1& f = Start();
  f.SaveSettings();
  // The save writes through the link: ks2.dat stays a link and is not replaced by a regular file.
  EXPECT_TRUE(fs::is_symlink(SettingsFile()));
  EXPECT_EQ(ReadFile(target), "0\r\n" + app_.path() + "\r\n0\r\n0\r\n0\r\n");
  // The target's directory holds only the target, so no temporary file is left beside it.
  EXPECT_EQ(Snapshot(start_.path()).size(), 1u);
}

TEST_F(Save, ReadOnlyProgramDirectoryKeepsSettingsInTheConfigHome) {
  // Permission bits are what make the directory read-only here; the superuser passes access
  // checks, so the program counts a directory without write bits as read-only for it too.
  TempDir home;
  EnvVar home_var("HOME", home.path().c_str());
  struct HomeCase {
    const char* name;
    std::string xdg;  // empty: unset
    std::string dir;
  };
  // The settings directory is taken from XDG_CONFIG_HOME only when it is an absolute path, and it
  // is created even several levels deep. Otherwise it is taken from HOME's .config.
  const HomeCase cases[] = {
      {"XDG_CONFIG_HOME, not yet created", config_.path() + "/deeper/cfg",
       config_.path() + "/deeper/cfg/kestrune2"},
      {"XDG_CONFIG_HOME unset", "", home.path() + "/.config/kestrune2"},
      {"relative XDG_CONFIG_HOME is ignored", "relative/cfg", home.path() + "/.config/kestrune2"},
  };
  // Removing the write bits makes the program's directory read-only for the whole loop. They are
  // restored after it.
  ASSERT_EQ(::chmod(app_.path().c_str(), 0555), 0);
  for (const HomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty xdg means the variable is unset, not set to an empty string.
    EnvVar xdg("XDG_CONFIG_HOME", c.xdg.empty() ? nullptr : c.xdg.c_str());
    const std::string file = c.dir + "/ks2.dat";
    TForm1& f = Start();
    // The settings path is decided at start-up, before any save.
    EXPECT_EQ(f.SettingsPath(), file);
    f.SpeedButton5->SetDown(true);
    f.SaveSettings();
    EXPECT_EQ(ReadFile(file), "0\r\n" + app_.path() + "\r\n1\r\n0\r\n0\r\n");
    // Nothing may be written to the read-only program directory.
    EXPECT_FALSE(fs::exists(SettingsFile()));
    struct stat st;
    ASSERT_EQ(::stat(c.dir.c_str(), &st), 0);
    // The created settings directory must be private to its owner, mode 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The next start must find the saved repeat state in the config home.
    EXPECT_TRUE(Start().SpeedButton5->Down());
    // The directory is removed so the next case creates it afresh.
    fs::remove_all(c.dir);
  }
  ::chmod(app_.path().c_str(), 0755);
}

}  // namespace
