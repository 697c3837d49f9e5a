// Everything the browser panel shows, taken at once, so a test can say "nothing changed".
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/Unit1.h"

using Names = std::vector<std::string>;

// One snapshot of the drive box, directory list and file list; the defaulted comparison checks
// every field, so a single EXPECT_EQ between two snapshots catches any change in drive, entries,
// current entry, file list directory, listed names or selection.
struct Shown {
  std::string drive;
  int drive_entry;
  std::string directory;
  Names dir_entries;
  int current;
  std::string file_dir;
  Names files;
  int selected;
  bool operator==(const Shown&) const = default;
};

// Copies the file list's names one by one by index, because the struct keeps plain strings rather
// than a view of the list.
inline Shown ShownBy(const TForm1& form) {
  Names files;
  for (int i = 0; i < form.FLB->Count(); ++i) files.push_back(form.FLB->Item(i));
  return {form.DCB->Drive(),
          form.DCB->currentIndex(),
          form.DLB->Directory(),
          form.DLB->EntryPaths(),
          form.DLB->CurrentEntry(),
          form.FLB->Directory(),
          files,
          form.FLB->ItemIndex()};
}

// Lets gtest print a snapshot in full when two of them differ.
inline void PrintTo(const Shown& s, std::ostream* os) {
  *os << "drive " << s.drive << " (entry " << s.drive_entry << "), directory " << s.directory << " (entry "
      << s.current << " of " << ::testing::PrintToString(s.dir_entries) << "), files of " << s.file_dir
      << ": " << ::testing::PrintToString(s.files) << ", selected " << s.selected;
}
