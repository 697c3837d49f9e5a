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
#include <vector>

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

// Polls `done` every `poll_ms`, letting Qt handle its events in between; true once it holds.
inline bool WaitFor(const std::function<bool()>& done, int timeout_ms, int poll_ms = 50) {
  QElapsedTimer t;
  t.start();
  for (;;) {
    QCoreApplication::processEvents();
    if (done()) return true;
    if (t.elapsed() > timeout_ms) return false;
    QThread::msleep(static_cast<unsigned long>(poll_ms));
  }
}

// The sound server's streams (sink inputs) this process plays into the server PULSE_SERVER names,
// by index: the stream a user hears, which a pipeline keeps for as long as it lives.
inline std::vector<int> OwnSinkInputs() {
  QString out;
  if (RunProgram("pactl", {"list", "sink-inputs"}, &out, 10000) != 0) return {};
  std::vector<int> own;
  const std::string pid =
      "application.process.id = \"" + std::to_string(QCoreApplication::applicationPid()) + "\"";
  int index = -1;
  for (const QString& line : out.split(QLatin1Char('\n'))) {
    const QString l = line.trimmed();
    if (l.startsWith(QLatin1String("Sink Input #"))) index = l.mid(12).toInt();
    if (l.toStdString() == pid && index >= 0) own.push_back(index);
  }
  return own;
}

// A private sound server (scripts/sound-server) for as long as the object lives.
class SoundServer {
 public:
  SoundServer() = default;
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;
  ~SoundServer() { Stop(); }
  // Starts it with the script's options; on failure returns false with the script's output in `error`.
  bool Start(const std::string& scripts, const QStringList& options, std::string* error) {
    scripts_ = scripts;
    dir_ = std::make_unique<TempDir>();
    QString out;
    const int rc = RunProgram(QString::fromStdString(scripts_ + "/sound-server"),
                              QStringList{"start", QString::fromStdString(dir_->path())} + options, &out);
    if (rc != 0) {
      *error = "the sound server did not start:\n" + out.toStdString();
      return false;
    }
    started_ = true;
    const std::string env = ReadFile(dir_->path() + "/env");
    const auto at = env.find("PULSE_SERVER=");
    if (at == std::string::npos) {
      *error = env;
      return false;
    }
    address_ = env.substr(at + 13, env.find('\n', at) - at - 13);
    return true;
  }
  void Stop() {
    if (started_)
      RunProgram(QString::fromStdString(scripts_ + "/sound-server"),
                 {"stop", QString::fromStdString(dir_->path())});
    started_ = false;
  }
  const std::string& Address() const { return address_; }

 private:
  std::string scripts_;
  std::unique_ptr<TempDir> dir_;
  std::string address_;
  bool started_ = false;
};

// Started once for the whole program, before the engine first touches GStreamer.
class MediaEnvironment : public ::testing::Environment {
 public:
  static MediaEnvironment& Get() { return *instance_; }
  const std::string& MediaDir() const { return media_->path(); }
  std::string Media(const std::string& name) const { return media_->path() + "/" + name; }
  const std::string& PulseServer() const { return server_.Address(); }
  const std::string& Scripts() const { return scripts_; }

  void SetUp() override {
    instance_ = this;
    const char* scripts = std::getenv("KS2_SCRIPTS");
    ASSERT_TRUE(scripts && *scripts) << "KS2_SCRIPTS must name the repository's scripts folder";
    scripts_ = scripts;
    std::string error;
    ASSERT_TRUE(server_.Start(scripts_, {}, &error)) << error;
    // Every pulse client of this process, the engine's included, talks to the private server.
    ::setenv("PULSE_SERVER", server_.Address().c_str(), 1);

    media_ = std::make_unique<TempDir>();
    QString out;
    const int made = RunProgram("bash",
                                {QString::fromStdString(scripts_ + "/../tests/fixtures/make-media.sh"),
                                 QString::fromStdString(media_->path())},
                                &out);
    ASSERT_EQ(made, 0) << "making the test media failed:\n" << out.toStdString();
  }

  void TearDown() override { server_.Stop(); }

 private:
  static inline MediaEnvironment* instance_ = nullptr;
  std::string scripts_;
  SoundServer server_;
  std::unique_ptr<TempDir> media_;
};

// Points the engine's sound at another server for a test's scope, and back at the shared one after.
class SoundServerFor {
 public:
  explicit SoundServerFor(const std::string& address) { ::setenv("PULSE_SERVER", address.c_str(), 1); }
  ~SoundServerFor() { ::setenv("PULSE_SERVER", MediaEnvironment::Get().PulseServer().c_str(), 1); }
  SoundServerFor(const SoundServerFor&) = delete;
  SoundServerFor& operator=(const SoundServerFor&) = delete;
};

// No sound output at all for a test's scope: no server where PULSE_SERVER points, and ALSA configured
// with nothing (an empty file of the given folder).
class NoSoundOutputFor {
 public:
  explicit NoSoundOutputFor(TempDir& dir) : server_("unix:" + dir.path() + "/no-server") {
    ::setenv("ALSA_CONFIG_PATH", dir.Write("asound.conf").c_str(), 1);
  }
  ~NoSoundOutputFor() { ::unsetenv("ALSA_CONFIG_PATH"); }

 private:
  SoundServerFor server_;
};

// Writes the named test media, each `seconds` long, into `dir` (tests/fixtures/make-media.sh); empty
// when it did, else what the script said.
inline std::string MakeMedia(const std::string& dir, const QString& seconds, const QStringList& files) {
  QString out;
  const QString script =
      QString::fromStdString(MediaEnvironment::Get().Scripts() + "/../tests/fixtures/make-media.sh");
  if (RunProgram("bash", QStringList{script, QString::fromStdString(dir), seconds} + files, &out) == 0)
    return {};
  return "make-media.sh failed:\n" + out.toStdString();
}
