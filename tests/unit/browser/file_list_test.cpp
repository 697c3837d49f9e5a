// The file list, the filter box and the width measure on their own, on real directories.
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QScrollBar>
#include <string>
#include <vector>

#include "platform/filectrl.h"
#include "support.h"

namespace {

using Names = std::vector<std::string>;

Names Items(const TFileListBox& fl) {
  Names out;
  for (int i = 0; i < fl.Count(); ++i) out.push_back(fl.Item(i));
  return out;
}

struct ListCase {
  const char* what;
  Names files;  // "name/" makes a directory, "name->target" a symbolic link
  const char* mask;
  Names listed;
};

const ListCase kListCases[] = {
    {"case ignored, hidden files listed, matching directory not",
     {"SONG.MID", "b.mid", ".hidden.mid", "c.txt", "d.mid/"},
     "*.mid;",
     {".hidden.mid", "b.mid", "SONG.MID"}},
    {"a file matching two patterns appears twice", {"a.mid", "b.wav"}, "*.mid;a*;", {"a.mid", "a.mid"}},
    {"empty patterns and one that cannot name a file add nothing", {"x.wav", "y"}, ";*.wav;;x/y;", {"x.wav"}},
    {"alphabetical whatever the pattern order",
     {"b.wav", "a.mid", "C.WAV"},
     "*.wav;*.mid;",
     {"a.mid", "b.wav", "C.WAV"}},
    {"a link to a file counts, to a directory or to nothing not",
     {"real.mid", "sub/", "link.mid->real.mid", "dir.mid->sub", "dead.mid->nowhere"},
     "*.mid;",
     {"link.mid", "real.mid"}},
    {"? is exactly one character, even a multi-byte one",
     {"a1.mid", "a12.mid", "a\xc3\xa9.mid", "a.mid"},
     "a?.mid;",
     {"a1.mid", "a\xc3\xa9.mid"}},
    {"* spans any run, backtracking",
     {"ab_cd_ef.wav", "abcd.wav", "ab.wav"},
     "a*cd*.wav;",
     {"ab_cd_ef.wav", "abcd.wav"}},
    {"a name that is not UTF-8 is listed as its bytes",
     {"\xff\xfe.mid", "ok.mid"},
     "*.mid;",
     {"ok.mid", "\xff\xfe.mid"}},
    {"no pattern, nothing", {"a.mid"}, "", {}},
};

void Create(const TempDir& dir, const std::string& entry) {
  if (entry.ends_with('/')) {
    dir.Mkdir(entry);
  } else if (size_t arrow = entry.find("->"); arrow != std::string::npos) {
    ASSERT_EQ(
        0, ::symlink(entry.substr(arrow + 2).c_str(), (dir.path() + "/" + entry.substr(0, arrow)).c_str()));
  } else {
    dir.Write(entry);
  }
}

TEST(FileList, ListsMatchingFilesInOrder) {
  for (const ListCase& c : kListCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const std::string& f : c.files) Create(dir, f);
    TFileListBox fl(nullptr);
    fl.SetMask(c.mask);
    fl.SetDirectory(dir.path());
    EXPECT_EQ(c.listed, Items(fl));
  }
}

TEST(FileList, FileNameKeepsTheBytesAndNothingIsSelectedAfterARead) {
  TempDir dir;
  dir.Write("\xff\xfe.mid");
  TFileListBox fl(nullptr);
  int changes = 0;
  fl.OnChange = [&](TObject*) { ++changes; };
  fl.SetMask("*.mid;");
  fl.SetDirectory(dir.path());
  EXPECT_EQ(1, changes);
  EXPECT_EQ(-1, fl.ItemIndex());
  EXPECT_EQ("", fl.FileName());
  fl.SetItemIndex(0);
  EXPECT_EQ(dir.path() + "/\xff\xfe.mid", fl.FileName());
  EXPECT_EQ(0, ::access(fl.FileName().c_str(), F_OK));

  // The same directory or mask again reads nothing; a new read drops the selection.
  fl.SetDirectory(dir.path());
  fl.SetMask("*.mid;");
  EXPECT_EQ(1, changes);
  EXPECT_EQ(0, fl.ItemIndex());
  fl.Update();
  EXPECT_EQ(2, changes);
  EXPECT_EQ(-1, fl.ItemIndex());
  fl.SetItemIndex(5);
  EXPECT_EQ(-1, fl.ItemIndex());
}

TEST(FileList, FileNameAtTheRootHasOneDelimiter) {
  TFileListBox fl(nullptr);
  fl.SetMask("*;");
  fl.SetDirectory("/");
  if (fl.Count() == 0) GTEST_SKIP() << "no file in /";
  fl.SetItemIndex(0);
  EXPECT_EQ("/" + fl.Item(0), fl.FileName());
}

TEST(FileList, ReadFailureKeepsDirectoryMaskEntriesAndSelection) {
  TempDir dir;
  const std::string sub = dir.Mkdir("sub");
  dir.Write("sub/a.mid");
  TFileListBox fl(nullptr);
  fl.SetMask("*.mid;");
  fl.SetDirectory(sub);
  fl.SetItemIndex(0);
  ASSERT_EQ(0, ::rename(sub.c_str(), (dir.path() + "/moved").c_str()));
  for (auto step : {+[](TFileListBox& f) { f.Update(); }, +[](TFileListBox& f) { f.SetMask("*.wav;"); }}) {
    EXPECT_THROW(step(fl), Exception);
    EXPECT_EQ(sub, fl.Directory());
    EXPECT_EQ("*.mid;", fl.Mask());
    EXPECT_EQ(Names{"a.mid"}, Items(fl));
    EXPECT_EQ(0, fl.ItemIndex());
  }
}

// Forty-two plain names, more than the measure shapes for real once it has estimated them all, and
// one more that must come out widest.
Names Crowd(const std::string& widest) {
  Names names{widest};
  for (int i = 10; i < 52; ++i) names.push_back("track " + std::to_string(i) + " of the album.mid");
  return names;
}

// The measure must give what shaping each name gives: kerned pairs, scripts beyond Latin,
// characters beyond 16 bits and names that are not UTF-8, alone and as the widest in a crowd.
TEST(FileList, WidestEntryIsTheWidestShapedName) {
  const std::string cjk = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";  // three CJK ideographs
  const std::string note = "\xf0\x9f\x8e\xb5";                     // a musical note emoji
  std::string notes;
  for (int i = 0; i < 24; ++i) notes += note;
  const std::string not_utf8 =
      "\xe9t\xe9 \xe0 la plage, \xe9"
      "dition longue \xff\xfe";
  struct NameSet {
    Names names;
    std::string widest;  // when set, the name that must measure widest
  };
  const NameSet sets[] = {
      {{}, ""},
      {{"To Vo Ta Ye.mid", "AVAWAY.mid", "office affluent.mid", "iiiiiiiiiiii.mid"}, ""},
      {{cjk + ".mid", "abc.mid"}, ""},
      {{note + note + note + ".mid", "abcd.mid"}, ""},
      {{"\xff\xfe\xfd.mid", "ab.mid"}, ""},
      {Crowd(cjk + cjk + cjk + cjk + cjk + ".mid"), cjk + cjk + cjk + cjk + cjk + ".mid"},
      {Crowd(not_utf8 + ".mid"), not_utf8 + ".mid"},
      {Crowd(notes + ".mid"), notes + ".mid"},
  };
  std::vector<QFont> fonts;
  for (const char* family : {"IPAPGothic", "ＭＳ Ｐゴシック", "DejaVu Serif"}) {
    fonts.emplace_back(QString::fromUtf8(family));
    fonts.back().setPixelSize(12);
  }
  fonts.back().setItalic(true);
  for (const auto& [names, designated] : sets) {
    TempDir dir;
    for (const std::string& n : names) dir.Write(n);
    TFileListBox fl(nullptr);
    fl.SetMask("*.mid;");
    fl.SetDirectory(dir.path());
    for (const QFont& font : fonts) {
      const QFontMetrics fm(font);
      int widest = 0;
      for (int i = 0; i < fl.Count(); ++i) {
        widest =
            std::max(widest, fm.horizontalAdvance(QFile::decodeName(QByteArray::fromStdString(fl.Item(i)))));
      }
      EXPECT_EQ(widest, fl.WidestEntryWidth(font))
          << font.family().toStdString() << ", " << names.size() << " names";
      if (!designated.empty()) {
        EXPECT_EQ(widest, fm.horizontalAdvance(QFile::decodeName(QByteArray::fromStdString(designated))))
            << "the set no longer has " << designated << " as its widest in " << font.family().toStdString();
      }
    }
  }
}

// Forty names whose letters are wider than those of one more name, but that kerning makes narrower:
// the widest is the one name, which only a measure that knows kerning picks out of the crowd.
// DejaVu Sans (fonts-dejavu-core, in the test packages) kerns AV; in a stand-in font that does not,
// the case would prove nothing, so its absence fails.
TEST(FileList, KerningDecidesTheWidest) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(12);
  ASSERT_EQ(QFontInfo(font).family().toStdString(), "DejaVu Sans") << "install fonts-dejavu-core";
  const QFontMetrics fm(font);
  const QFontMetricsF fmf(font);
  ASSERT_LT(fmf.horizontalAdvance("AV"),
            fmf.horizontalAdvance(QChar('A')) + fmf.horizontalAdvance(QChar('V')))
      << "DejaVu Sans does not kern AV here";
  TempDir dir;
  int crowd = 0;
  for (int i = 10; i < 50; ++i) {
    const std::string name = "AVAVAVAVAVAVAVAVAVAV" + std::to_string(i) + ".mid";
    dir.Write(name);
    crowd = std::max(crowd, fm.horizontalAdvance(QString::fromStdString(name)));
  }
  std::string one = "A.mid";
  while (fm.horizontalAdvance(QString::fromStdString(one)) <= crowd) one.insert(1, "n");
  dir.Write(one);
  TFileListBox fl(nullptr);
  fl.SetMask("*.mid;");
  fl.SetDirectory(dir.path());
  EXPECT_EQ(fm.horizontalAdvance(QString::fromStdString(one)), fl.WidestEntryWidth(font));
}

TEST(FileList, ScrollsSidewaysByTheExtentPastItsWidth) {
  TempDir dir;
  dir.Write("a.mid");
  TFileListBox fl(nullptr);
  fl.resize(137, 137);
  fl.SetMask("*.mid;");
  fl.SetDirectory(dir.path());
  fl.show();
  for (int extent : {5, 500, 300, 0}) {
    fl.SetHorizontalExtent(extent);
    QApplication::processEvents();
    const int width = fl.viewport()->width();
    EXPECT_EQ(extent, fl.HorizontalExtent());
    EXPECT_EQ(std::max(0, extent - width), fl.horizontalScrollBar()->maximum()) << extent;
  }
}

struct FilterCase {
  const char* filter;
  Names captions, masks;
};

const FilterCase kFilterCases[] = {
    {"A|*.a;|B|*.b;*.c;", {"A", "B"}, {"*.a;", "*.b;*.c;"}},
    {"A|*.a;|B", {"A"}, {"*.a;"}},
    {"A|*.a;|B|", {"A", "B"}, {"*.a;", ""}},
    {"A|", {"A"}, {""}},
    {"no bar at all", {}, {}},
};

TEST(FilterBox, EntriesFromTheFilterString) {
  for (const FilterCase& c : kFilterCases) {
    SCOPED_TRACE(c.filter);
    TFilterComboBox fcb(nullptr);
    fcb.SetFilter(c.filter);
    Names captions, masks;
    for (int i = 0; i < fcb.count(); ++i) {
      captions.push_back(fcb.itemText(i).toStdString());
      fcb.SetItemIndex(i);
      masks.push_back(fcb.Mask());
    }
    EXPECT_EQ(c.captions, captions);
    EXPECT_EQ(c.masks, masks);
  }
}

}  // namespace
