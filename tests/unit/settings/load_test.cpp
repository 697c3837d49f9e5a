// Start-up reads ks2.dat: what each kind of file leaves in the window.
#include <regex>

#include "settings_fixture.h"

namespace {

enum class Where { App, Saved, Start };

const char* const kExtendedAll =
    "*.mid;*.avi;*.rmi;*.wav;*.ra;*.ram;*.rm;*.rmm;*.mpg;*.mpeg;*.m1v;*.mp2;*.mpa;*.mpe;*.qt;*.aif;*.aifc;*."
    "aiff;"
    "*.mov;*.au;*.snd;*.mp3;";
// Mask of the extended set's entry 5. The "+1 restores" case expects it.
const char* const kMpeg = "*.mpg;*.mpeg;*.m1v;*.mp2;*.mpa;*.mpe;*.mp3;";
// Mask of the extended set's entry 6. The "six lines" and "directory gone" cases expect it.
const char* const kQt = "*.qt;*.aif;*.aifc;*.aiff;*.mov;";
const char* const kNoDir = "ディレクトリが開けません";

// One content of ks2.dat and the window state that start-up should leave after reading it.
struct LoadCase {
  const char* name;
  const char* file;  // nullptr: no file; <D> is a saved directory, <X> one that no longer exists
  int32_t start_dir_mode;
  int32_t filter_mode;
  Where dir;
  bool repeat;
  const char* filter;
  int entry;
  const char* mask;     // of the file list
  const char* message;  // nullptr: none
};

const LoadCase kLoadCases[] = {
    {"no file", nullptr, 0, 0, Where::App, false, DefaultPlayFilter, 0, kDefaultMask, nullptr},
    {"only line 1", "1\r\n", 1, 0, Where::App, false, DefaultPlayFilter, 0, kDefaultMask, nullptr},
    {"rule 1 stays in the start directory and never reads line 2", "1\r\n<X>\r\n1\r\n0\r\n2\r\n", 1, 0,
     Where::Start, true, DefaultPlayFilter, 2, "*.wav;", nullptr},
    {"01 is rule 1 but restores", "01\r\n<D>\r\n1\r\n0\r\n2\r\n", 1, 0, Where::Saved, true, DefaultPlayFilter,
     2, "*.wav;", nullptr},
    {"+1 restores; repeat 01 is off", "+1\r\n<D>\r\n01\r\n1\r\n5\r\n", 1, 1, Where::Saved, false,
     ExtendedPlayFilter, 5, kMpeg, nullptr},
    {"$1 restores; filter 00 is the extended set", "$1\r\n<D>\r\ntrue\r\n00\r\n3\r\n", 1, 0, Where::Saved,
     false, ExtendedPlayFilter, 3, "*.avi;", nullptr},
    {"leading blank restores; filter 2", " 1\r\n<D>\r\n1\r\n2\r\n7\r\n", 1, 2, Where::Saved, true,
     ExtendedPlayFilter, 7, "*.au;*.snd;", nullptr},
    {"trailing blank on line 1", "1 \r\n<D>\r\n1\r\n1\r\n2\r\n", 0, 0, Where::App, false, DefaultPlayFilter,
     0, kDefaultMask, nullptr},
    {"line 1 not a number", "abc\r\n<D>\r\n1\r\n1\r\n2\r\n", 0, 0, Where::App, false, DefaultPlayFilter, 0,
     kDefaultMask, nullptr},
    {"line 2 missing", "-1\r\n", -1, 0, Where::App, false, DefaultPlayFilter, 0, kDefaultMask, nullptr},
    {"line 4 not a number", "2\r\n<D>\r\n1\r\nz\r\n3\r\n", 2, 0, Where::App, false, DefaultPlayFilter, 0,
     kDefaultMask, nullptr},
    {"line 5 not a number", "0\r\n<D>\r\n1\r\n1\r\nx\r\n", 0, 1, Where::App, false, ExtendedPlayFilter, 0,
     kExtendedAll, nullptr},
    {"line 5 -1 selects nothing", "0\r\n<D>\r\n1\r\n0\r\n-1\r\n", 0, 0, Where::Saved, true, DefaultPlayFilter,
     -1, kDefaultMask, nullptr},
    {"line 5 beyond the entries", "0\r\n<D>\r\n0\r\n0\r\n4\r\n", 0, 0, Where::Saved, false, DefaultPlayFilter,
     -1, kDefaultMask, nullptr},
    {"six lines", "0\r\n<D>\r\n1\r\n1\r\n6\r\nextra\r\n", 0, 1, Where::Saved, true, ExtendedPlayFilter, 6,
     kQt, nullptr},
    {"LF line ends", "0\n<D>\n1\n0\n1\n", 0, 0, Where::Saved, true, DefaultPlayFilter, 1, "*.mid;*.rmi;",
     nullptr},
    {"CR line ends, last line unended", "0\r<D>\r1\r1\r7", 0, 1, Where::Saved, true, ExtendedPlayFilter, 7,
     "*.au;*.snd;", nullptr},
    {"directory gone", "0\r\n<X>\r\n1\r\n1\r\n6\r\n", 0, 1, Where::App, true, ExtendedPlayFilter, 6, kQt,
     kNoDir},
    {"empty line 2 stays put", "0\r\n\r\n1\r\n0\r\n3\r\n", 0, 0, Where::Start, true, DefaultPlayFilter, 3,
     "*.avi;", nullptr},
};

class Load : public SettingsFixture {};

TEST_F(Load, EachFileGivesItsState) {
  // Each case removes ks2.dat first, so a case with no file starts without one from the previous
  // case.
  for (const LoadCase& c : kLoadCases) {
    SCOPED_TRACE(c.name);
    ::unlink(SettingsFile().c_str());
    if (c.file) {
      // <X> becomes a path under the executable's directory that is never created, so the
      // "directory gone" case reads a directory that does not exist.
      std::string bytes = std::regex_replace(c.file, std::regex("<D>"), saved_);
      bytes = std::regex_replace(bytes, std::regex("<X>"), app_.path() + "/gone");
      app_.Write("ks2.dat", bytes);
    }
    TForm1& f = Start();

    EXPECT_EQ(f.StartDirModeValue(), c.start_dir_mode);
    EXPECT_EQ(f.FilterModeValue(), c.filter_mode);
    const std::string dir = c.dir == Where::App     ? app_.path()
                            : c.dir == Where::Saved ? saved_
                                                    : start_.path();
    // The directory list, the drive combo and the file list must all agree on where start-up went.
    // A case passes only if all three moved together.
    EXPECT_EQ(f.DLB->Directory(), dir);
    EXPECT_EQ(f.DLB->Drive(), c.dir == Where::Start ? "/" : app_.path());
    EXPECT_EQ(f.DCB->Drive(), f.DLB->Drive());
    EXPECT_EQ(f.FLB->Directory(), dir);
    EXPECT_EQ(f.SpeedButton5->Down(), c.repeat);
    EXPECT_EQ(f.FCB->Filter(), c.filter);
    EXPECT_EQ(f.FCB->ItemIndex(), c.entry);
    EXPECT_EQ(f.FLB->Mask(), c.mask);

    // Each box reads as "caption | type | text". A case with a message expects exactly one plain
    // box, and every other case expects none, so any stray box also fails.
    EXPECT_EQ(TakeBoxes(), c.message
                               ? std::vector<std::string>{std::string("Kestrune 2 | plain | ") + c.message}
                               : std::vector<std::string>{});
  }
}

}  // namespace
