// What the engine tests share: a private sound server with the null sink "k2null", media made for
// this run, and waiting on conditions while the Qt event loop keeps turning.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "support.h"

// Runs a program to its end; returns its exit code, or -1 when it did not finish within the bound.
inline int RunProgram(const QString& program, const QStringList& args, QString* output = nullptr,
                      int timeout_ms = 60000) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForFinished(timeout_ms)) {
    p.kill();
    p.waitForFinished();
    return -1;
  }
  if (output) *output = QString::fromLocal8Bit(p.readAll());
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// A media file's name as a test name: gtest takes letters, digits and underscores only.
inline std::string TestName(std::string file) {
  for (char& ch : file)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return file;
}

// Polls `done` every 50 ms, letting Qt handle its events in between; true once it holds.
inline bool WaitFor(const std::function<bool()>& done, int timeout_ms) {
  QElapsedTimer t;
  t.start();
  for (;;) {
    QCoreApplication::processEvents();
    if (done()) return true;
    if (t.elapsed() > timeout_ms) return false;
    QThread::msleep(50);
  }
}

// Started once for the whole program, before the engine first touches GStreamer.
class MediaEnvironment : public ::testing::Environment {
 public:
  static MediaEnvironment& Get() { return *instance_; }
  const std::string& MediaDir() const { return media_->path(); }
  std::string Media(const std::string& name) const { return media_->path() + "/" + name; }
  const std::string& PulseServer() const { return pulse_server_; }
  const std::string& Scripts() const { return scripts_; }

  void SetUp() override {
    instance_ = this;
    const char* scripts = std::getenv("KS2_SCRIPTS");
    ASSERT_TRUE(scripts && *scripts) << "KS2_SCRIPTS must name the repository's scripts folder";
    scripts_ = scripts;
    server_ = std::make_unique<TempDir>();
    QString out;
    const int rc = RunProgram(QString::fromStdString(scripts_ + "/sound-server"),
                              {"start", QString::fromStdString(server_->path())}, &out);
    ASSERT_EQ(rc, 0) << "the sound server did not start:\n" << out.toStdString();
    started_ = true;
    const std::string env = ReadFile(server_->path() + "/env");
    const auto at = env.find("PULSE_SERVER=");
    ASSERT_NE(at, std::string::npos) << env;
    pulse_server_ = env.substr(at + 13, env.find('\n', at) - at - 13);
    // Every pulse client of this process, the engine's included, talks to the private server.
    ::setenv("PULSE_SERVER", pulse_server_.c_str(), 1);

    media_ = std::make_unique<TempDir>();
    const int made = RunProgram("bash",
                                {QString::fromStdString(scripts_ + "/../tests/fixtures/make-media.sh"),
                                 QString::fromStdString(media_->path())},
                                &out);
    ASSERT_EQ(made, 0) << "making the test media failed:\n" << out.toStdString();
  }

  void TearDown() override {
    if (started_)
      RunProgram(QString::fromStdString(scripts_ + "/sound-server"),
                 {"stop", QString::fromStdString(server_->path())});
    started_ = false;
  }

 private:
  static inline MediaEnvironment* instance_ = nullptr;
  std::string scripts_;
  std::string pulse_server_;
  std::unique_ptr<TempDir> server_;
  std::unique_ptr<TempDir> media_;
  bool started_ = false;
};
