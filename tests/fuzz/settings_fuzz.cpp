// Arbitrary bytes as ks2.dat: reading them must never crash, the line rules must hold, and a
// save of whatever was loaded must read back as the same settings.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/classes.h"
#include "settings/settings_file.h"

namespace {

// Aborts, so the fuzzer records the input as a crash, with the broken rule printed.
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "settings_fuzz: %s\n", what);
    std::abort();
  }
}

// One real file, rewritten for every input, so the load reads through the file system.
class ScratchFile {
 public:
  ScratchFile() {
    char name[] = "/tmp/ks2fuzz.XXXXXX";
    // mkstemp makes a unique file; its descriptor is closed at once because every Write reopens
    // the file by path.
    const int fd = ::mkstemp(name);
    Check(fd >= 0, "cannot create the scratch file");
    ::close(fd);
    path_ = name;
  }
  ~ScratchFile() { ::unlink(path_.c_str()); }
  // Truncates and rewrites the file, then returns its path for LoadFromFile.
  const std::string& Write(const std::string& bytes) {
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    Check(f != nullptr, "cannot open the scratch file");
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    Check(std::fclose(f) == 0 && written, "cannot write the scratch file");
    return path_;
  }

 private:
  std::string path_;
};

std::vector<std::string> Lines(const TStringList& l) {
  std::vector<std::string> out;
  for (int i = 0; i < l.Count(); ++i) out.push_back(l.Strings(i));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so one file serves the whole run and is unlinked only when the process exits normally.
  static ScratchFile scratch;
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  TStringList loaded;
  loaded.LoadFromFile(scratch.Write(bytes));
  TStringList split;
  split.SetText(bytes);
  // Reading from the file and splitting the same bytes in memory must give the same lines.
  Check(Lines(loaded) == Lines(split), "file and text split differently");
  for (const std::string& line : Lines(loaded)) {
    // Built with length 3 so the NUL counts; a plain literal would stop at it.
    Check(line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos,
          "a line holds a line end or NUL");
  }
  TStringList again;
  // Joining the lines with Text and splitting them again must give back the same list.
  again.SetText(loaded.Text());
  Check(Lines(again) == Lines(loaded), "written lines read back differently");

  const SettingsDecisions d = DecideSettings(loaded);
  // Each step is reached only through the ones before it.
  Check(!d.directory || (d.start_dir_mode && d.restore_directory), "directory without line 1");
  Check(!d.repeat || (d.start_dir_mode && (d.directory || !d.restore_directory)), "repeat out of order");
  Check(!d.filter_mode || d.repeat, "filter set out of order");
  Check(!d.filter_entry || d.filter_mode, "filter entry out of order");
  // Incomplete decisions have nothing to save, so the input ends here.
  if (!d.Complete()) return 0;

  SettingsValues v;
  v.start_dir_mode = *d.start_dir_mode;
  v.directory = d.directory.value_or("");
  v.repeat = *d.repeat;
  v.filter_mode = *d.filter_mode;
  v.filter_entry = *d.filter_entry;
  TStringList saved = SettingsLines(v);
  TStringList reread;
  reread.SetText(saved.Text());
  // Loaded lines never hold CR, LF or NUL, so SettingsLines keeps the directory as is and yields
  // exactly five lines.
  Check(reread.Count() == 5, "a save is not five lines");
  const SettingsDecisions r = DecideSettings(reread);
  Check(r.Complete(), "a save does not read back completely");
  Check(*r.start_dir_mode == v.start_dir_mode && *r.repeat == v.repeat && *r.filter_mode == v.filter_mode &&
            *r.filter_entry == v.filter_entry,
        "a save reads back other values");
  Check(!r.restore_directory || *r.directory == v.directory, "a save reads back another directory");
  return 0;
}
