/*
 * Implements the line list's text handling and file I/O and the strict integer parser.
 * LoadFromFile reads the whole file through a descriptor and passes the bytes to SetText, which
 * splits them into lines; SaveToFile writes what Text joins. StrToInt checks each character and
 * the running value as it goes and throws EConvertError at the first fault.
 */
#include "platform/classes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/unique_fd.h"

namespace {

bool IsHexDigit(char c, int* value) {
  if (c >= '0' && c <= '9')
    *value = c - '0';
  else if (c >= 'a' && c <= 'f')
    *value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    *value = c - 'A' + 10;
  else
    return false;
  return true;
}

}  // namespace

void TStringList::SetText(const std::string& text) {
  lines_.clear();
  // Bytes after the first NUL are ignored: "a\0b" gives the single line "a".
  std::string::size_type end = text.find('\0');
  if (end == std::string::npos) end = text.size();
  std::string::size_type i = 0;
  while (i < end) {
    std::string::size_type j = i;
    while (j < end && text[j] != '\r' && text[j] != '\n') ++j;
    lines_.push_back(text.substr(i, j - i));
    // CR LF is one line end, but LF CR is two: "a\n\rb" gives "a", "", "b". A trailing end adds no
    // empty line.
    if (j < end && text[j] == '\r') ++j;
    if (j < end && text[j] == '\n') ++j;
    i = j;
  }
}

std::string TStringList::Text() const {
  std::string out;
  // The last line gets CR LF too; an empty list gives an empty text.
  for (const auto& l : lines_) {
    out += l;
    out += "\r\n";
  }
  return out;
}

void TStringList::LoadFromFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw EFOpenError("ファイル " + path + " を開けません");
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      // A read interrupted by a signal is retried, not reported.
      if (errno == EINTR) continue;
      throw EFOpenError("ファイル " + path + " を読めません");
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  SetText(text);
}

void TStringList::SaveToFile(const std::string& path) const {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) throw EFCreateError("ファイル " + path + " を作成できません");
  // By this point the open has already created or truncated the file, so a failed write or close
  // leaves it in that state.
  if (!WriteAll(fd.get(), Text()) || !fd.Close()) throw EWriteError("ストリームの書き込みエラー");
}

const std::string& TStringList::Strings(int index) const {
  if (index < 0 || index >= Count()) {
    throw Exception("リストのインデックスが範囲を超えています (" + IntToStr(index) + ")");
  }
  return lines_[static_cast<size_t>(index)];
}

int32_t StrToInt(const std::string& s) {
  auto fail = [&]() -> int32_t { throw EConvertError("'" + s + "' は整数値ではありません"); };
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // An empty or blank text, or a sign or prefix with no digits after it, fails here.
  if (i >= s.size()) return fail();
  // Hex texts name a bit pattern: "$FFFFFFFF" is -1, as a 32-bit value.
  const int64_t limit = base == 16 ? int64_t{UINT32_MAX} : (negative ? -int64_t{INT32_MIN} : INT32_MAX);
  int64_t value = 0;
  for (; i < s.size(); ++i) {
    int d;
    if (base == 10) {
      if (s[i] < '0' || s[i] > '9') return fail();
      d = s[i] - '0';
    } else if (!IsHexDigit(s[i], &d)) {
      return fail();
    }
    value = value * base + d;
    // Checking after each digit keeps value far inside int64; for decimal, "-2147483648" passes
    // because the negative limit is 2147483648.
    if (value > limit) return fail();
  }
  if (base == 16) {
    int32_t bits = static_cast<int32_t>(static_cast<uint32_t>(value));
    // Negating in unsigned arithmetic wraps: "-$1" gives -1, and "-$80000000" gives INT32_MIN
    // without overflow.
    return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(bits)) : bits;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

std::string IntToStr(int64_t v) {
  return std::to_string(v);
}
