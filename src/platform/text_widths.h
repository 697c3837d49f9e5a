// Widths of file names in one font, fast enough for directories of 100 000 names.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dir_scan.h"

// Widths of names in one font. Shaping a name costs microseconds, too much for 100 000 of them, so
// each width is first estimated from the advances of its characters and the kerning of each pair,
// learnt once per font. The widest candidates are then shaped for real; if any of them disagrees
// with its estimate, the font shapes in ways pairs do not capture and every name is shaped.
class TextWidths {
 public:
  explicit TextWidths(const QFont& font) : font_(font), exact_(font), metrics_(font) {}

  bool Serves(const QFont& font) const { return font == font_; }

  int Widest(const std::vector<std::string>& names) {
    struct Candidate {
      double estimate;
      size_t index;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(names.size());
    int widest = 0;
    for (size_t i = 0; i < names.size(); ++i) {
      const double e = Estimate(names[i]);
      if (e >= 0) {
        candidates.push_back({e, i});
      } else {
        widest = std::max(widest, exact_.horizontalAdvance(dirscan::DisplayName(names[i])));
      }
    }
    const size_t checked = std::min(candidates.size(), kChecked);
    std::partial_sort(candidates.begin(), candidates.begin() + checked, candidates.end(),
                      [](const Candidate& a, const Candidate& b) { return a.estimate > b.estimate; });
    bool agrees = true;
    for (size_t k = 0; k < checked; ++k) {
      const int w = exact_.horizontalAdvance(dirscan::DisplayName(names[candidates[k].index]));
      agrees = agrees && w == static_cast<int>(std::floor(candidates[k].estimate + 0.5));
      widest = std::max(widest, w);
    }
    if (!agrees) {
      for (size_t k = checked; k < candidates.size(); ++k) {
        widest = std::max(widest, exact_.horizontalAdvance(dirscan::DisplayName(names[candidates[k].index])));
      }
    }
    return widest;
  }

 private:
  static constexpr float kUnknown = -1e9f;
  static constexpr size_t kChecked = 32;

  // The estimated width of a name as shown, or -1 where the estimate cannot serve (characters beyond 16
  // bits).
  double Estimate(const std::string& name) {
    // Nearly all names are ASCII, which is its own characters: no decoding needed.
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      return Sum(name);
    }
    const QString text = dirscan::DisplayName(name);
    const std::u16string_view units(reinterpret_cast<const char16_t*>(text.utf16()),
                                    static_cast<size_t>(text.size()));
    if (std::any_of(units.begin(), units.end(), [](char16_t c) { return QChar::isSurrogate(c); })) return -1;
    return Sum(units);
  }

  template <typename Units>
  double Sum(const Units& units) {
    double sum = 0;
    char16_t previous = 0;  // no name holds a NUL
    for (const auto unit : units) {
      const auto c = static_cast<char16_t>(unit);
      sum += Advance(c);
      if (previous != 0) sum += Kerning(previous, c);
      previous = c;
    }
    return sum;
  }

  // Tables are made a block at a time, on first use: names use few blocks, and tables filled for
  // every character would dirty over 300 KB at start-up.
  static float* Block(std::unique_ptr<float[]>& block, size_t size) {
    if (!block) {
      block = std::make_unique<float[]>(size);
      std::fill_n(block.get(), size, kUnknown);
    }
    return block.get();
  }

  double Advance(char16_t c) {
    float& a = Block(advance_[c >> 8], 256)[c & 0xff];
    if (a == kUnknown) a = static_cast<float>(metrics_.horizontalAdvance(QChar(c)));
    return a;
  }

  double Kerning(char16_t a, char16_t b) {
    float* slot;
    if (a < 128 && b < 128) {
      slot = &Block(ascii_kerning_[a], 128)[b];
    } else {
      auto [it, added] = other_kerning_.try_emplace((uint32_t{a} << 16) | b, kUnknown);
      slot = &it->second;
    }
    if (*slot == kUnknown) {
      const QChar pair[2] = {QChar(a), QChar(b)};
      *slot = static_cast<float>(metrics_.horizontalAdvance(QString(pair, 2)) - Advance(a) - Advance(b));
    }
    return *slot;
  }

  QFont font_;
  QFontMetrics exact_;
  QFontMetricsF metrics_;
  std::array<std::unique_ptr<float[]>, 256> advance_;        // by the high byte of the character
  std::array<std::unique_ptr<float[]>, 128> ascii_kerning_;  // by the first character of the pair
  std::unordered_map<uint32_t, float> other_kerning_;
};
