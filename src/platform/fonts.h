// The fonts the forms are drawn in, by the family names the layout gives, mapped to the faces
// Debian ships.
#pragma once

#include <QFont>

inline constexpr const char* kFormFontFamily = "ＭＳ Ｐゴシック";
inline constexpr int kFormFontPixels = 12;

// A font of the given family and pixel height. The first call maps the layout's families to their
// substitutes; without that fontconfig picks faces of other widths for them.
QFont NamedFont(const char* family, int pixels);

// The forms' font: the window font of every form and of everything on it.
inline QFont FormFont() {
  return NamedFont(kFormFontFamily, kFormFontPixels);
}
