#include "platform/fonts.h"

namespace {

void InsertSubstitutes() {
  QFont::insertSubstitution(QString::fromUtf8(kFormFontFamily), QStringLiteral("IPAPGothic"));
  QFont::insertSubstitution(QStringLiteral("Comic Sans MS"), QStringLiteral("Comic Neue"));
}

}  // namespace

QFont NamedFont(const char* family, int pixels) {
  static const bool substituted = (InsertSubstitutes(), true);
  (void)substituted;
  QFont f(QString::fromUtf8(family));
  f.setPixelSize(pixels);
  return f;
}
