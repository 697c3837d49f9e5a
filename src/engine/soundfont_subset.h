#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// A soundfont seen through a smaller preset directory: the same file, its samples where they are, but
// only the presets of one program number (in every bank). The synthesizer reads a large soundfont's
// whole directory into tables many times the size of the directory itself (ten megabytes for a
// General MIDI set); shown only the programs a file plays, it holds a few hundred kilobytes.
class SoundfontIndex {
 public:
  // The file's preset directory, read and checked; none when the file is not a soundfont this can
  // follow (then the synthesizer reads it whole).
  static std::optional<SoundfontIndex> Read(const std::string& path);

  // The directory (the "pdta" list, header included) holding only the presets numbered `program`,
  // in every bank; every sample header is kept, so instruments keep their sample numbers.
  std::string DirectoryOf(int program) const;

  const std::string& path() const { return path_; }
  int64_t directory_offset() const { return directory_offset_; }
  int64_t directory_end() const { return directory_end_; }
  int64_t file_size() const { return file_size_; }

 private:
  std::string path_;
  int64_t directory_offset_ = 0, directory_end_ = 0, file_size_ = 0;
  // The directory's sub-chunks, as read.
  std::string phdr_, pbag_, pmod_, pgen_, inst_, ibag_, imod_, igen_, shdr_;
};

// A soundfont opened through a smaller directory, under a name of its own: opening that name (with the
// callbacks below, which the synthesizer library reads soundfonts through) yields the original file
// with the given directory in place of its own. The name opens for as long as the view lives; names
// of no view open the file they name, as it is.
class SoundfontView {
 public:
  SoundfontView(const SoundfontIndex& index, std::string directory);
  ~SoundfontView();
  SoundfontView(const SoundfontView&) = delete;
  SoundfontView& operator=(const SoundfontView&) = delete;
  const std::string& name() const { return name_; }

  // The synthesizer library's file callbacks: open, read, seek, tell, close.
  static void* Open(const char* name);
  static int Read(void* buffer, long long count, void* handle);
  static int Seek(void* handle, long long offset, int origin);
  static long long Tell(void* handle);
  static int Close(void* handle);

 private:
  std::string name_;
};
