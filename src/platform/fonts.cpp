#include "platform/fonts.h"

#include <QStringList>

namespace {

void InsertSubstitutes() {
  QFont::insertSubstitution(QString::fromUtf8(kFormFontFamily), QStringLiteral("IPAPGothic"));
  QFont::insertSubstitution(QStringLiteral("Comic Sans MS"), QStringLiteral("Comic Neue"));
}

}  // namespace

QFont NamedFont(const char* family, int pixels) {
  static const bool substituted = (InsertSubstitutes(), true);
  (void)substituted;
  // The face Debian ships first and the layout's family after it: asked for first, a family that is
  // not installed has Qt search fontconfig's aliases for it again for each font made from this one,
  // a millisecond and more of every start-up.
  const QString name = QString::fromUtf8(family);
  const QString face = QFont::substitute(name);
  QFont f;
  f.setFamilies(face == name ? QStringList{name} : QStringList{face, name});
  f.setPixelSize(pixels);
  return f;
}
