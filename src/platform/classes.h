// Basic runtime pieces the forms rely on: the exception that carries user-visible text,
// a line list that reads and writes text files, and the strict integer parser.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// The error every handler may throw; its message is what the error report shows.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// Raised when a text is not a 32-bit integer.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// Raised when a file cannot be opened, read, created or written.
class EFOpenError : public Exception {
 public:
  using Exception::Exception;
};
class EFCreateError : public Exception {
 public:
  using Exception::Exception;
};
class EWriteError : public Exception {
 public:
  using Exception::Exception;
};

// A list of byte-string lines.
class TStringList {
 public:
  // Reads the whole file; lines end at CR, LF or CR LF, a last line without an end
  // still counts, and a NUL byte ends the text. Throws EFOpenError.
  void LoadFromFile(const std::string& path);
  // Creates or truncates the file and writes every line followed by CR LF in one write.
  // Throws EFCreateError or EWriteError.
  void SaveToFile(const std::string& path) const;
  // Splits text by the line rules of LoadFromFile.
  void SetText(const std::string& text);
  // Every line followed by CR LF.
  std::string Text() const;

  // Throws Exception when index is out of range.
  const std::string& Strings(int index) const;
  void Add(const std::string& s) { lines_.push_back(s); }
  int Count() const { return static_cast<int>(lines_.size()); }
  void Clear() { lines_.clear(); }

 private:
  std::vector<std::string> lines_;
};

// The whole text as a 32-bit signed integer: leading blanks, an optional sign, decimal digits
// or hex digits after "$", "x" or "0x". Anything else, or a value out of range, throws EConvertError.
int32_t StrToInt(const std::string& s);

// "%i" formatting.
std::string IntToStr(int64_t v);
