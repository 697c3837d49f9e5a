// The integer parser and the line list that the settings file is read and written with.
#include "platform/classes.h"

#include <sys/stat.h>

#include <climits>
#include <optional>

#include "support.h"

namespace {

// Leading blanks and at most one sign are accepted, and the sign must come before the hex prefix;
// trailing blanks are not accepted. Hex digits are read as an unsigned 32-bit pattern, so
// "$FFFFFFFF" gives -1 and "$100000000" overflows. Decimal must fit the signed range from
// -2147483648 to 2147483647.
TEST(StrToInt, AcceptsExactlyTheIntegerForms) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;  // nullopt: rejected
  };
  const Case cases[] = {
      {"0", 0},
      {"42", 42},
      {"007", 7},
      {"  42", 42},
      {"+5", 5},
      {"-5", -5},
      {" -5", -5},
      {"-0", 0},
      {"$1F", 31},
      {"$ff", 255},
      {"x10", 16},
      {"X10", 16},
      {"0x1a", 26},
      {"0X1A", 26},
      {"-$10", -16},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"$7FFFFFFF", INT32_MAX},
      {"$FFFFFFFF", -1},  // hex names the 32-bit pattern
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"$100000000", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"1 ", std::nullopt},
      {"- 1", std::nullopt},
      {"+", std::nullopt},
      {"--1", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"$-1", std::nullopt},
      {"1.5", std::nullopt},
      {"12a", std::nullopt},
      {"abc", std::nullopt},
      {"１", std::nullopt},  // a full-width digit is not a digit
  };
  // A nullopt case passes only if EConvertError is thrown.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    if (c.value) {
      EXPECT_EQ(StrToInt(c.text), *c.value);
    } else {
      EXPECT_THROW(StrToInt(c.text), EConvertError);
    }
  }
}

// The message quotes the rejected text exactly, including its trailing blank.
TEST(StrToInt, RejectionNamesTheText) {
  try {
    StrToInt("1 ");
    FAIL() << "accepted";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'1 ' は整数値ではありません");
  }
}

// A line end is one CR, one LF or a single CR LF pair, so "\n\r" and "\r\r\n" each leave an empty
// line between. A NUL byte ends the text, and other bytes are kept unchanged.
TEST(TStringList, LoadSplitsLinesOfARealFile) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"empty file", "", {}},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"LF", "a\nb\n", {"a", "b"}},
      {"CR", "a\rb\r", {"a", "b"}},
      {"last line unended", "a\r\nb", {"a", "b"}},
      {"lone line end", "\r\n", {""}},
      {"blank lines kept", "a\r\n\r\n\r\nb\r\n", {"a", "", "", "b"}},
      {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
      {"CR CR LF is two line ends", "a\r\r\nb", {"a", "", "b"}},
      {"NUL ends the text", std::string("a\r\nb\0c\r\nd\r\n", 11), {"a", "b"}},
      {"NUL first", std::string("\0a\r\n", 4), {}},
      {"bytes kept as they are", "\x83\x5c\r\n \t \r\n", {"\x83\x5c", " \t "}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStringList l;
    // The leftover line shows that loading replaces the list instead of appending to it, so an
    // empty file gives no lines.
    l.Add("left over");
    l.LoadFromFile(dir.Write("f.dat", c.bytes));
    std::vector<std::string> got;
    for (int i = 0; i < l.Count(); ++i) got.push_back(l.Strings(i));
    EXPECT_EQ(got, c.lines);
  }
}

TEST(TStringList, SaveWritesEveryLineWithCrLfOverTheOldFile) {
  TempDir dir;
  // The old file is longer than the new content, so the expected bytes also show that saving
  // truncates the file.
  const std::string path = dir.Write("f.dat", "a much longer earlier content\r\n\r\n\r\n");
  TStringList l;
  l.Add("0");
  l.Add("");
  l.Add("/d");
  l.SaveToFile(path);
  EXPECT_EQ(ReadFile(path), "0\r\n\r\n/d\r\n");
  // Saving an empty list leaves a zero-byte file.
  TStringList none;
  none.SaveToFile(path);
  EXPECT_EQ(ReadFile(path), "");
}

TEST(TStringList, FailuresAreReportedWithThePath) {
  TempDir dir;
  const std::string missing = dir.path() + "/no/such.dat";
  TStringList l;
  try {
    l.LoadFromFile(missing);
    FAIL() << "opened";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "ファイル " + missing + " を開けません");
  }
  // A directory cannot be loaded either and fails with EFOpenError.
  EXPECT_THROW(l.LoadFromFile(dir.Mkdir("sub")), EFOpenError);
  try {
    l.SaveToFile(missing);
    FAIL() << "created";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "ファイル " + missing + " を作成できません");
  }
  // "x" at index 0 shows the failed loads added nothing; Strings accepts only indices from 0 to
  // Count() - 1.
  l.Add("x");
  EXPECT_EQ(l.Strings(0), "x");
  EXPECT_THROW(l.Strings(1), Exception);
  EXPECT_THROW(l.Strings(-1), Exception);
}

}  // namespace
