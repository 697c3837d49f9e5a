/*
 * Implements the shared test fixtures: a process-wide record of message boxes, self-removing
 * temporary directories, a whole-file reader, a scripted media device and a factory for the main
 * window. ScriptedDevice keeps no state of its own; every change goes into the caller's State, so
 * the test can read and alter it between calls. Most device calls pass through Call, which logs
 * the name, runs the `before` hook, then may throw before any state changes.
 */
#include "support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ui/Unit1.h"

namespace fs = std::filesystem;

MessageLog& MessageLog::Get() {
  // A function-local static is built on first use, and its boxes persist across tests until taken.
  static MessageLog log;
  return log;
}

std::vector<std::string> MessageLog::TakeTexts() {
  std::vector<std::string> out;
  for (const auto& b : Take()) out.push_back(b.text);
  return out;
}

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "ks2test.XXXXXX").string();
  // mkdtemp fills in the XXXXXX of the buffer in place and creates the directory.
  char* p = ::mkdtemp(tmpl.data());
  if (!p) throw std::runtime_error("mkdtemp failed");
  // Resolved through symlinks so that paths built from it match those that fs::canonical gives.
  path_ = fs::canonical(p).string();
}

TempDir::~TempDir() {
  // Error-code overloads throughout, so the destructor never throws.
  std::error_code ec;
  // Restore permissions a test may have taken away, so removal succeeds.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& rel, const std::string& bytes) const {
  fs::path p = fs::path(path_) / rel;
  fs::create_directories(p.parent_path());
  // The temporary stream is flushed and closed at the end of this statement; a write failure is
  // not reported.
  std::ofstream(p, std::ios::binary) << bytes;
  return p.string();
}

std::string TempDir::Mkdir(const std::string& rel) const {
  fs::path p = fs::path(path_) / rel;
  fs::create_directories(p);
  return p.string();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  // A file that cannot be opened gives an empty string.
  ss << in.rdbuf();
  return ss.str();
}

void ScriptedDevice::Call(const std::string& name) {
  s_->calls.push_back(name);
  // Logging comes before the hook and the throw, so a failing call still shows in `calls` and
  // leaves the state unchanged.
  if (s_->before) s_->before(name);
  if (std::find(s_->fail.begin(), s_->fail.end(), name) != s_->fail.end())
    throw EMCIDeviceError(s_->fail_text);
}

void ScriptedDevice::Open(const std::string& path) {
  Call("Open");
  s_->open = true;
  s_->opened = path;
  s_->mode = TMPModes::mpStopped;
  s_->position = 0;
}
void ScriptedDevice::Close() {
  // Bypasses Call, so closing cannot be made to fail and does not run `before`.
  s_->calls.push_back("Close");
  s_->open = false;
  s_->mode = TMPModes::mpNotReady;
}
void ScriptedDevice::Play() {
  Call("Play");
  s_->mode = TMPModes::mpPlaying;
}
void ScriptedDevice::Stop() {
  Call("Stop");
  s_->mode = TMPModes::mpStopped;
}
void ScriptedDevice::Pause() {
  Call("Pause");
  // Pausing while stopped or already paused leaves the mode as it is.
  if (s_->mode == TMPModes::mpPlaying) s_->mode = TMPModes::mpPaused;
}
void ScriptedDevice::Resume() {
  Call("Resume");
  s_->mode = TMPModes::mpPlaying;
}
void ScriptedDevice::Rewind() {
  Call("Rewind");
  s_->position = 0;
}
TMPModes ScriptedDevice::Mode() {
  return s_->mode;
}
int64_t ScriptedDevice::Position() {
  s_->calls.push_back("Position");
  return s_->position;
}
int64_t ScriptedDevice::Length() {
  // Not logged (readings would crowd the calls), but it can fail: a stream that stopped with an error.
  if (std::find(s_->fail.begin(), s_->fail.end(), "Length") != s_->fail.end())
    throw EMCIDeviceError(s_->fail_text);
  return s_->length;
}

std::unique_ptr<TForm1> MakeTestWindow(ScriptedDevice::State* dev, std::shared_ptr<Volumes> volumes,
                                       bool tray) {
  TForm1Parts parts;
  if (dev) parts.device = std::make_unique<ScriptedDevice>(dev);
  // Without given volumes, the window sees a single root volume.
  parts.volumes =
      volumes ? std::move(volumes) : std::make_shared<FixedVolumes>(std::vector<Volume>{{"/", ""}});
  parts.tray = tray;
  return std::make_unique<TForm1>(nullptr, std::move(parts));
}
