// The single-instance lock on real files: a running copy refuses the next, and nothing another user
// can put in the lock's place (a file, a directory, a link, a pipe) decides whether this user starts.
// Files of another owner need root to make. Without it the test runs again as root under `sudo -n`
// when that needs no password; else those cases are skipped, saying so (a failure where
// KS2_NO_SKIPS=1, as in CI).
#include "app/instance_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include "platform/unique_fd.h"
#include "support.h"

void PrintTo(InstanceLock l, std::ostream* os) {
  *os << (l == InstanceLock::kAcquired ? "acquired" : l == InstanceLock::kHeld ? "held" : "unavailable");
}

namespace {

constexpr uid_t kOtherUid = 65534;  // nobody

struct Stat {
  bool exists = false;
  mode_t mode = 0;
  uid_t uid = 0;
};

Stat LStat(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {true, st.st_mode, st.st_uid};
}

// What a running copy does: the lock file held on a descriptor of its own.
using Held = std::shared_ptr<UniqueFd>;
Held Hold(const std::string& path) {
  auto fd = std::make_shared<UniqueFd>(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  EXPECT_GE(fd->get(), 0) << path;
  EXPECT_EQ(::flock(fd->get(), LOCK_EX | LOCK_NB), 0) << path;
  return fd;
}

// True when some descriptor holds the lock on path.
bool IsLocked(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return false;
  return ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0;
}

void ChownOther(const std::string& path) {
  ASSERT_EQ(::lchown(path.c_str(), kOtherUid, kOtherUid), 0) << path;
}

bool Root() {
  return ::geteuid() == 0;
}

// Runs the current test again as root, for the cases of it that need root; skips them, naming them,
// when root cannot be had without a password. Not for the run that sudo started.
void AgainAsRoot(const std::string& cases) {
  if (std::getenv("KS2_AS_ROOT")) {
    ADD_FAILURE() << "not root under sudo";
    return;
  }
  if (QProcess::execute("sudo", {"-n", "true"}) != 0)
    GTEST_SKIP() << cases << ": files of another owner need root";
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  QStringList args = {"-n", "env", "KS2_AS_ROOT=1", "QT_QPA_PLATFORM=offscreen"};
  args << QCoreApplication::applicationFilePath()
       << QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name());
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start("sudo", args);
  const bool finished = p.waitForFinished(60000);
  const QByteArray out = p.readAll();
  EXPECT_TRUE(finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
      << "as root, under sudo:\n"
      << out.toStdString();
  EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

}  // namespace

TEST(InstanceGuard, ARunningCopyRefusesTheNextInEitherPlace) {
  TempDir t;
  const std::string runtime = t.Mkdir("run");
  ::chmod(runtime.c_str(), 0700);
  t.Mkdir("home");
  const std::string cache = t.path() + "/home/.cache/kestrune2";
  const std::vector<LockDir> both = {{runtime, false}, {cache, true}}, fallback = {{cache, true}};

  EXPECT_EQ(AcquireInstanceLock(both), InstanceLock::kAcquired);
  const Stat lock = LStat(runtime + "/NVks2");
  ASSERT_TRUE(lock.exists);
  EXPECT_TRUE(S_ISREG(lock.mode));
  EXPECT_EQ(lock.mode & 0777, 0600u);
  EXPECT_TRUE(IsLocked(runtime + "/NVks2"));
  EXPECT_EQ(AcquireInstanceLock(both), InstanceLock::kHeld);
  EXPECT_FALSE(LStat(cache).exists) << "the fallback was made although the first place was good";

  // Without a runtime directory the fallback is made private and guards the same way.
  EXPECT_EQ(AcquireInstanceLock(fallback), InstanceLock::kAcquired);
  for (const std::string& dir : {t.path() + "/home/.cache", cache}) {
    const Stat st = LStat(dir);
    ASSERT_TRUE(st.exists) << dir;
    EXPECT_EQ(st.mode & 0777, 0700u) << dir;
  }
  EXPECT_TRUE(IsLocked(cache + "/NVks2"));
  EXPECT_EQ(AcquireInstanceLock(fallback), InstanceLock::kHeld);
}

// Whatever stands in the runtime directory's place, this copy takes the lock in its private
// fallback, and a second copy is still refused there.
TEST(InstanceGuard, AnUntrustworthyRuntimeDirectoryFallsBackToThePrivateOne) {
  struct Case {
    const char* name;
    bool needs_root;
    // Prepares <runtime> (not yet made); returns the descriptor that holds a foreign lock, if any.
    std::function<Held(const std::string& runtime, const TempDir& t)> make;
  };
  const auto foreign_lock = [](const std::string& runtime, mode_t dir_mode) -> Held {
    ::mkdir(runtime.c_str(), 0700);
    const std::string lock = runtime + "/NVks2";
    UniqueFd(::open(lock.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    ::chmod(lock.c_str(), 0666);
    ChownOther(lock);
    ::chmod(runtime.c_str(), dir_mode);
    return Hold(lock);
  };
  const Case cases[] = {
      {"missing", false, [](const std::string&, const TempDir&) { return Held(); }},
      {"writable by all, with another user's held lock", true,
       [&](const std::string& r, const TempDir&) { return foreign_lock(r, 01777); }},
      {"private, but the lock file is another user's and held", true,
       [&](const std::string& r, const TempDir&) { return foreign_lock(r, 0700); }},
      {"owned by another user", true,
       [](const std::string& r, const TempDir&) {
         ::mkdir(r.c_str(), 0700);
         ChownOther(r);
         return Held();
       }},
      {"ours but group-writable", false,
       [](const std::string& r, const TempDir&) {
         ::mkdir(r.c_str(), 0700);
         ::chmod(r.c_str(), 0770);
         return Held();
       }},
      {"lock name is a link to a held file", false,
       [](const std::string& r, const TempDir& t) {
         ::mkdir(r.c_str(), 0700);
         const std::string target = t.Write("elsewhere");
         EXPECT_EQ(::symlink(target.c_str(), (r + "/NVks2").c_str()), 0);
         return Hold(target);
       }},
      {"lock name is a pipe", false,
       [](const std::string& r, const TempDir&) {
         ::mkdir(r.c_str(), 0700);
         EXPECT_EQ(::mkfifo((r + "/NVks2").c_str(), 0600), 0);
         return Held();
       }},
      {"lock name is a directory", false,
       [](const std::string& r, const TempDir&) {
         ::mkdir(r.c_str(), 0700);
         ::mkdir((r + "/NVks2").c_str(), 0700);
         return Held();
       }},
  };
  std::string need_root;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && !Root()) {
      need_root += std::string(need_root.empty() ? "runtime directory " : "; ") + c.name;
      continue;
    }
    TempDir t;
    const std::string runtime = t.path() + "/run";
    const std::string cache = t.path() + "/cache/kestrune2";
    const std::vector<LockDir> both = {{runtime, false}, {cache, true}};
    const Held foreign = c.make(runtime, t);
    const Stat before = LStat(runtime + "/NVks2");

    EXPECT_EQ(AcquireInstanceLock(both), InstanceLock::kAcquired);
    EXPECT_TRUE(IsLocked(cache + "/NVks2"));
    EXPECT_EQ(LStat(cache + "/NVks2").uid, ::geteuid());
    EXPECT_EQ(AcquireInstanceLock(both), InstanceLock::kHeld);
    // What stood there is left as it was.
    const Stat after = LStat(runtime + "/NVks2");
    EXPECT_EQ(after.exists, before.exists);
    EXPECT_EQ(after.mode, before.mode);
    EXPECT_EQ(after.uid, before.uid);
    ::chmod(runtime.c_str(), 0700);
  }
  if (!need_root.empty()) AgainAsRoot(need_root);
}

// With no trustworthy place at all the program starts (unguarded) instead of being locked out.
TEST(InstanceGuard, NoTrustworthyPlaceStartsRatherThanRefuses) {
  if (!Root()) return AgainAsRoot("the squatted fallback");
  TempDir t;
  // Another user made the fallback directory first.
  const std::string squatted = t.Mkdir("a/.cache/kestrune2");
  ChownOther(squatted);
  EXPECT_EQ(AcquireInstanceLock({{squatted, true}}), InstanceLock::kUnavailable);
  EXPECT_FALSE(LStat(squatted + "/NVks2").exists);

  // A private fallback holding another user's lock file, held: still not a refusal.
  const std::string dir = t.Mkdir("b/.cache/kestrune2");
  ::chmod(dir.c_str(), 0700);
  const std::string lock = t.Write("b/.cache/kestrune2/NVks2");
  ChownOther(lock);
  const Held held = Hold(lock);
  EXPECT_EQ(AcquireInstanceLock({{dir, true}}), InstanceLock::kUnavailable);
  EXPECT_EQ(AcquireInstanceLock({}), InstanceLock::kUnavailable);
}

TEST(InstanceGuard, PlacesComeFromTheSessionAndHome) {
  struct Case {
    const char* runtime;
    const char* cache_home;
    const char* home;
    std::vector<LockDir> dirs;
  };
  const Case cases[] = {
      {"/run/user/7", nullptr, "/home/u", {{"/run/user/7", false}, {"/home/u/.cache/kestrune2", true}}},
      {"/run/user/7", "/c", "/home/u", {{"/run/user/7", false}, {"/c/kestrune2", true}}},
      {nullptr, nullptr, "/home/u", {{"/home/u/.cache/kestrune2", true}}},
      {"", "", "/home/u", {{"/home/u/.cache/kestrune2", true}}},
      {nullptr, nullptr, nullptr, {}},
  };
  const char* names[] = {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"};
  std::vector<std::optional<std::string>> saved;
  for (const char* n : names)
    saved.push_back(std::getenv(n) ? std::optional<std::string>(std::getenv(n)) : std::nullopt);
  for (const Case& c : cases) {
    const char* values[] = {c.runtime, c.cache_home, c.home};
    for (int i = 0; i < 3; ++i) values[i] ? ::setenv(names[i], values[i], 1) : ::unsetenv(names[i]);
    EXPECT_EQ(InstanceLockDirs(), c.dirs)
        << (c.runtime ? c.runtime : "(unset)") << " " << (c.cache_home ? c.cache_home : "(unset)");
  }
  for (int i = 0; i < 3; ++i) saved[i] ? ::setenv(names[i], saved[i]->c_str(), 1) : ::unsetenv(names[i]);
}
