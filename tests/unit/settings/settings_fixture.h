// A program "installed" in a fresh directory: the executable's directory, a separate working
// directory to start in and a private configuration home, each a real directory.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "browser/play_filters.h"
#include "support.h"
#include "ui/Unit1.h"

// Sets an environment variable for the life of the object, restoring the old value after.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvVar() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class SettingsFixture : public ::testing::Test {
 protected:
  SettingsFixture() : old_cwd_(Cwd()), saved_(app_.Mkdir("music")) {
    Application->SetExeName(app_.path() + "/ks2");
    // The executable's directory is a drive of its own, so restoring a directory there
    // also moves the drive box away from the working directory's drive.
    volumes_ = std::make_shared<FixedVolumes>(std::vector<Volume>{{"/", ""}, {app_.path(), "apps"}});
    MessageLog::Get().Take();
  }
  ~SettingsFixture() override {
    form_.reset();
    Application->SetExeName("");
    if (::chdir(old_cwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << old_cwd_;
  }

  // Creates the window as the program does at start-up, which loads the settings.
  TForm1& Start() {
    form_.reset();
    if (::chdir(start_.path().c_str()) != 0) ADD_FAILURE() << "cannot enter " << start_.path();
    form_ = MakeTestWindow(&device_, volumes_);
    return *form_;
  }

  std::string SettingsFile() const { return app_.path() + "/ks2.dat"; }

  // The message boxes shown since the last call, as "caption | kind | text".
  static std::vector<std::string> TakeBoxes() {
    std::vector<std::string> out;
    for (const MessageBoxRecord& b : MessageLog::Get().Take()) {
      out.push_back(b.caption + (b.type == TMsgDlgType::mtError ? " | error | " : " | plain | ") + b.text);
    }
    return out;
  }

  static std::string Cwd() {
    char buf[4096];
    return ::getcwd(buf, sizeof buf) ? buf : "/";
  }

  std::string old_cwd_;
  TempDir app_;     // where the executable lives
  TempDir start_;   // the working directory at start-up
  TempDir config_;  // XDG_CONFIG_HOME
  EnvVar xdg_{"XDG_CONFIG_HOME", config_.path().c_str()};
  std::string saved_;  // a directory a previous run left the browser in
  std::shared_ptr<Volumes> volumes_;
  ScriptedDevice::State device_;
  std::unique_ptr<TForm1> form_;
};
