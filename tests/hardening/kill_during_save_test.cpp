// The settings save killed outright at random moments: ks2.dat is always the whole old file or
// the whole new one, never a mixture, a truncation or nothing; and the temporary files the kills
// leave are gone after the next save.
#include <gtest/gtest.h>

#include <QProcess>
#include <QThread>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>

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

  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> delay_us(0, 20000);
  int seen_old = 0, seen_new = 0;
  bool now_is_new = false;
  for (int kill = 0; kill < 200; ++kill) {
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
  }
  // Both states came up, so the kills did land between saves of either kind.
  EXPECT_GT(seen_old, 0);
  EXPECT_GT(seen_new, 0);

  // A kill between a save's write and its rename leaves that save's temporary file behind. The
  // next save, by a process of its own, clears every one of them away.
  auto temporaries = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(program.path())) {
      const std::string name = e.path().filename().string();
      if (name.rfind("ks2.dat.tmp-", 0) == 0) names.push_back(name);
    }
    return names;
  };
  std::cout << "temporary files left by the kills: " << temporaries().size() << "\n";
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
  EXPECT_EQ(temporaries(), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(dat), new_file);
}

}  // namespace
