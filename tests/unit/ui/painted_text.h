// Reads a control's text off the picture of its window: the pixels that change when only the
// colour of that text changes are its ink as the user sees it, after every clip of the control,
// its parents and the siblings drawn over it.
#pragma once

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace painted {

inline QPalette::ColorRole TextRole(const QWidget* w) {
  if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractItemView*>(w)) return QPalette::Text;
  // A closed combo box draws its entry, and its arrow, as a button draws its text.
  if (qobject_cast<const QPushButton*>(w) || qobject_cast<const QComboBox*>(w)) return QPalette::ButtonText;
  return QPalette::WindowText;
}

// The bounding box of the pixels that differ, in the rows from top to bottom (all when not given);
// null when none do.
inline QRect Difference(const QImage& a, const QImage& b, int top = 0, int bottom = INT_MAX) {
  QRect box;
  for (int y = std::max(0, top); y <= std::min(a.height() - 1, bottom); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
  return box;
}

inline void SetTextColour(QWidget* w, const QColor& c) {
  // Children keep their own colour, so only this control's text changes.
  for (QWidget* child : w->findChildren<QWidget*>()) {
    QPalette p = child->palette();
    p.setColor(TextRole(child), p.color(TextRole(child)));
    child->setPalette(p);
  }
  QPalette p = w->palette();
  p.setColor(TextRole(w), c);
  w->setPalette(p);
}

// The control with its text black and then red, in device pixels: as its window shows it (after
// every clip of its parents and the siblings drawn over it), or drawn by itself.
inline std::pair<QImage, QImage> BlackAndRed(QWidget* w, bool alone = false) {
  QWidget* window = w->window();
  const QRect area(w->mapTo(window, QPoint(0, 0)), w->size());
  auto picture = [&] { return (alone ? w->grab() : window->grab(area)).toImage(); };
  const QColor before = w->palette().color(TextRole(w));
  SetTextColour(w, Qt::black);
  const QImage black = picture();
  SetTextColour(w, Qt::red);
  const QImage red = picture();
  SetTextColour(w, before);
  return {black, red};
}

// The control's text ink as its window shows it, in device pixels relative to the control.
inline QRect Shown(QWidget* w) {
  const auto [black, red] = BlackAndRed(w);
  return Difference(black, red);
}

inline std::vector<QSize> Free(const QFont& font, const QString& text, qreal dpr);

// The control's text ink when it draws itself with room on every side: grown by the same amount each
// way (a whole number of device pixels, so its text moves by whole pixels and rounds as before),
// drawn by itself, and put back. Relative to the grown control.
inline QRect WithRoom(QWidget* w) {
  const QRect home = w->geometry();
  const qreal dpr = w->window()->devicePixelRatioF();
  int room = 4;
  while (room * dpr != static_cast<int>(room * dpr)) room *= 2;
  w->setGeometry(home.adjusted(-room, -room, room, room));
  const auto [black, red] = BlackAndRed(w, true);
  w->setGeometry(home);
  return Difference(black, red);
}

// Whether the text shows whole: the window shows all the ink the control draws by itself (nothing
// over it or around it takes any), and that is all the ink the same control draws with room (its own
// rectangle takes none); and that ink is at least as wide and as tall as the narrowest and shortest
// free drawing of the text (the control draws it in its font).
//
// On a screen that scales by a fraction, a control's painting and a free drawing round glyph edges
// differently and can differ by a device pixel with nothing cut: there the last comparison allows a
// device pixel, which the comparison with room does not need.
inline bool Whole(QWidget* w, const QString& text) {
  const QRect shown = Shown(w);
  const auto [black, red] = BlackAndRed(w, true);
  const QRect own = Difference(black, red);
  if (shown != own || own.size() != WithRoom(w).size()) return false;
  const qreal dpr = w->window()->devicePixelRatioF();
  const int slack = dpr == static_cast<int>(dpr) ? 0 : 1;
  int width = INT_MAX, height = INT_MAX;
  for (const QSize& s : Free(w->font(), text, dpr)) {
    width = std::min(width, s.width());
    height = std::min(height, s.height());
  }
  return own.width() >= width - slack && own.height() >= height - slack;
}

// The ink of the same text drawn freely in the same font, in device pixels, from each of eight
// starting points between two pixels: centred text starts between pixels, and where glyphs are
// placed to fractions of a pixel, that start moves their edges by one.
inline std::vector<QSize> Free(const QFont& font, const QString& text, qreal dpr) {
  const QFontMetrics fm(font);
  const QSize size(fm.horizontalAdvance(text) + 4 * fm.height(), 3 * fm.height());
  auto draw = [&](const QColor& c, qreal x) {
    QImage img(size * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setFont(font);
    p.setPen(c);
    p.drawText(QPointF(2 * fm.height() + x, fm.height() + fm.ascent()), text);
    return img;
  };
  std::vector<QSize> sizes;
  for (int eighth = 0; eighth < 8; ++eighth) {
    sizes.push_back(Difference(draw(Qt::black, eighth / 8.0), draw(Qt::red, eighth / 8.0)).size());
  }
  return sizes;
}

// Whether a closed combo box shows its entry whole: in the box's entry field (the arrow beside it is
// drawn in the same colour), the window shows all the ink the box draws by itself, and that ink is at
// least as wide and as tall as the narrowest and shortest free drawing of the text (device pixels, a
// device pixel allowed where the scale is a fraction, as for Whole).
inline bool WholeEntry(QComboBox* box) {
  QStyleOptionComboBox opt;
  opt.initFrom(box);
  opt.editable = box->isEditable();
  opt.currentText = box->currentText();
  const qreal dpr = box->window()->devicePixelRatioF();
  const QRect field =
      box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, box);
  const QRect device(QPoint(static_cast<int>(field.left() * dpr), static_cast<int>(field.top() * dpr)),
                     QPoint(static_cast<int>((field.right() + 1) * dpr) - 1,
                            static_cast<int>((field.bottom() + 1) * dpr) - 1));
  const auto [shown_black, shown_red] = BlackAndRed(box);
  const auto [black, red] = BlackAndRed(box, true);
  const QRect own = Difference(black.copy(device), red.copy(device));
  if (own != Difference(shown_black.copy(device), shown_red.copy(device))) return false;
  const int slack = dpr == static_cast<int>(dpr) ? 0 : 1;
  int width = INT_MAX, height = INT_MAX;
  for (const QSize& s : Free(box->font(), box->currentText(), dpr)) {
    width = std::min(width, s.width());
    height = std::min(height, s.height());
  }
  return own.width() >= width - slack && own.height() >= height - slack;
}

}  // namespace painted
