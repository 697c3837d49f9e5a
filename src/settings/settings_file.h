// The settings file "ks2.dat" without the window: where it lives, what its lines decide, the
// lines a save writes, and the write that never leaves a half-written file behind. Free of Qt,
// so the line rules can be exercised on their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/classes.h"

inline constexpr const char* kSettingsFileName = "ks2.dat";

// What the five lines decide, in the order the load applies them. A step is present only when
// the text got that far; the first absent one is where the load gives up and falls back.
struct SettingsDecisions {
  std::optional<int32_t> start_dir_mode;  // line 1 as a number
  bool restore_directory = false;         // line 1 is not exactly "1"
  std::optional<std::string> directory;   // line 2, read only when restore_directory
  std::optional<bool> repeat;             // line 3 is exactly "1"
  std::optional<int32_t> filter_mode;     // line 4 as a number
  bool default_filter = false;            // line 4 is exactly "0"
  std::optional<int32_t> filter_entry;    // line 5 as a number

  // Every step was reached.
  bool Complete() const { return filter_entry.has_value(); }
};

SettingsDecisions DecideSettings(const TStringList& lines);

// The state a save records.
struct SettingsValues {
  int32_t start_dir_mode = 0;
  std::string directory;
  bool repeat = false;
  int32_t filter_mode = 0;
  int32_t filter_entry = 0;
};

// The five lines of a save. A directory holding CR or LF cannot be one line; it is written
// empty, which the load takes as "stay where you are", so the lines after it keep their places.
TStringList SettingsLines(const SettingsValues& v);

// The settings file for a program in app_dir (ending in "/"): beside the executable when that
// directory is writable, otherwise ks2.dat in $XDG_CONFIG_HOME/kestrune2 (~/.config/kestrune2).
std::string SettingsFilePath(const std::string& app_dir);

// Whether a save may create or replace entries in dir. The superuser passes every permission
// check, so for it a directory without any write permission bit counts as read-only.
bool DirectoryWritable(const std::string& dir);

// Replaces the file at path with text: written to a temporary file beside it, flushed to disk
// and renamed over it, so a failure at any point leaves the previous file whole. An existing
// file that may not be written is refused (EFCreateError naming path), as is a directory that
// cannot be created; a failed write throws EWriteError. The temporary is removed on failure, and
// after a save the temporaries of earlier saves that were killed half-way are removed too.
void ReplaceFile(const std::string& path, const std::string& text);
