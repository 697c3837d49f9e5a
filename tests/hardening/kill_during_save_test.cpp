// The settings save killed outright at random moments: ks2.dat is always the whole old file or
// the whole new one, never a mixture, a truncation or nothing; and the temporary files the kills
// leave (some must) are gone after the next save.
#include <gtest/gtest.h>

#include <QProcess>
#include <QThread>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "support.h"
#include "ui/Unit1.h"

namespace {

std::string Saved(const std::string& dir, bool repeat) {
  return "0\r\n" + dir + "\r\n" + (repeat ? "1" : "0") + "\r\n0\r\n0\r\n";
}

TEST(KillDuringSave, LeavesTheOldOrTheNewFileWhole) {
  const char* driver = std::getenv("KS2_SAVE_LOOP");
  ASSERT_TRUE(driver && *driver) << "KS2_SAVE_LOOP must name the save-loop driver";
  TempDir program;
  // Directory names of different lengths, so a file cut short or mixed cannot pass for either.
  const std::string a = program.Mkdir("a");
  const std::string b = program.Mkdir("b, a directory whose name is a good deal longer than the other one");
  const std::string old_file = Saved(a, true), new_file = Saved(b, false);
  const std::string dat = program.Write("ks2.dat", old_file);

  // A kill between a save's write and its rename leaves that save's temporary file behind (the
  // next process's first save clears those of the ones before).
  auto temporaries = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(program.path())) {
      const std::string name = e.path().filename().string();
      if (name.rfind("ks2.dat.tmp-", 0) == 0) names.push_back(name);
    }
    return names;
  };

  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> delay_us(0, 20000);
  int seen_old = 0, seen_new = 0, left_temporary = 0;
  bool now_is_new = false;
  // One save loop killed at a random moment; ks2.dat must then hold one whole save or the other.
  auto kill_one = [&](int kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    QProcess p;
    p.start(QString::fromLocal8Bit(driver),
            {QString::fromStdString(program.path()), QString::fromStdString(a), QString::fromStdString(b)});
    ASSERT_TRUE(p.waitForStarted(10000));
    // Within 10 s it has loaded the file and saved once, or it hangs.
    ASSERT_TRUE(p.waitForReadyRead(10000)) << p.readAllStandardError().toStdString();
    ASSERT_EQ("ready\n", p.readLine().toStdString()) << p.readAllStandardError().toStdString();
    QThread::usleep(static_cast<unsigned long>(delay_us(random)));
    ASSERT_EQ(QProcess::Running, p.state())
        << "the save loop ended: " << p.readAllStandardError().toStdString();
    p.kill();
    ASSERT_TRUE(p.waitForFinished(10000));

    const std::string now = ReadFile(dat);
    now_is_new = now == new_file;
    if (now == old_file) {
      ++seen_old;
    } else if (now == new_file) {
      ++seen_new;
    } else {
      FAIL() << "ks2.dat holds neither save (" << now.size() << " bytes): " << ::testing::PrintToString(now);
    }
    left_temporary += !temporaries().empty();
  };
  for (int kill = 0; kill < 200; ++kill) {
    kill_one(kill);
    if (HasFatalFailure()) return;
  }
  // Both states came up, so the kills did land between saves of either kind.
  EXPECT_GT(seen_old, 0);
  EXPECT_GT(seen_new, 0);
  std::cout << "kills that left a temporary file: " << left_temporary << " of 200\n";
  EXPECT_GT(left_temporary, 0) << "no kill fell between a write and its rename";

  // The clean-up below must have something to clear: when the last kill left nothing, kill on
  // until one does.
  for (int kill = 200; kill < 400 && temporaries().empty(); ++kill) {
    kill_one(kill);
    if (HasFatalFailure()) return;
  }
  const std::vector<std::string> leftovers = temporaries();
  ASSERT_FALSE(leftovers.empty()) << "no kill left a temporary file for the next save to clear";

  // The next save, by a process of its own, clears every one of them away.
  Application->SetExeName(program.path() + "/ks2");
  {
    ScriptedDevice::State device;
    auto form = MakeTestWindow(&device);
    EXPECT_EQ(form->DLB->Directory(), now_is_new ? b : a);
    form->DLB->SetDirectory(b);
    form->SpeedButton5->SetDown(false);
    form->SaveSettings();
  }
  Application->SetExeName("");
  EXPECT_EQ(temporaries(), std::vector<std::string>{}) << "left before the save: " << leftovers.size();
  EXPECT_EQ(ReadFile(dat), new_file);
}

}  // namespace
