#include "platform/text_fit.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <algorithm>

namespace {

// Where a control lays out its one line of text: the rectangle whose top-left corner is where the
// line starts, how it is aligned, and what the text must stay inside (the control clips it there,
// or a field scrolls).
struct TextSlot {
  QString text;
  QRect line;
  Qt::Alignment align;
  QRect bounds;
};

QStyleOptionButton ButtonOption(QAbstractButton* b) {
  QStyleOptionButton opt;
  opt.initFrom(b);
  opt.text = b->text();
  opt.icon = b->icon();
  opt.iconSize = b->iconSize();
  return opt;
}

TextSlot Aligned(const QFontMetrics& fm, const QString& text, const QRect& area, Qt::Alignment align,
                 const QRect& bounds) {
  return {text, fm.boundingRect(area, static_cast<int>(align) | Qt::TextSingleLine, text), align, bounds};
}

// The slot as the control's own painting places its text (an empty text: nothing to fit).
TextSlot SlotOf(QWidget* w) {
  QStyle* style = w->style();
  const QFontMetrics fm(w->font());
  if (auto* label = qobject_cast<QLabel*>(w)) {
    if (!label->pixmap().isNull()) return {};
    const int m = label->margin();
    return Aligned(fm, label->text(), label->contentsRect().adjusted(m, m, -m, -m), label->alignment(),
                   label->rect());
  }
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    QStyleOptionFrame opt;
    opt.initFrom(edit);
    opt.lineWidth = edit->hasFrame() ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
    const QRect r =
        style->subElementRect(QStyle::SE_LineEditContents, &opt, edit).marginsRemoved(edit->textMargins());
    // The field starts its line 2 px in from the left, one line high, centred with the odd pixel
    // below, and keeps a pixel for the caret after the text.
    const QString text = edit->text();
    const int height = std::max(fm.boundingRect(text).height(), fm.height());
    const QRect line(r.x() + 2, r.y() + (r.height() - height + 1) / 2, fm.horizontalAdvance(text) + 1,
                     height);
    return {text, line, Qt::AlignLeft | Qt::AlignVCenter, r.adjusted(2, 0, -2, 0)};
  }
  if (auto* radio = qobject_cast<QRadioButton*>(w)) {
    const QStyleOptionButton opt = ButtonOption(radio);
    return Aligned(fm, radio->text(), style->subElementRect(QStyle::SE_RadioButtonContents, &opt, radio),
                   Qt::AlignLeft | Qt::AlignVCenter, radio->rect());
  }
  if (auto* button = qobject_cast<QPushButton*>(w)) {
    const QStyleOptionButton opt = ButtonOption(button);
    return Aligned(fm, button->text(), style->subElementRect(QStyle::SE_PushButtonContents, &opt, button),
                   Qt::AlignCenter, button->rect());
  }
  if (auto* group = qobject_cast<QGroupBox*>(w)) {
    if (group->title().isEmpty()) return {};
    QStyleOptionGroupBox opt;
    opt.initFrom(group);
    opt.text = group->title();
    opt.textAlignment = group->alignment();
    opt.lineWidth = 1;
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    // The caption's place is worked out from its own width; the group's edges clip it.
    const QRect label = style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, group);
    return Aligned(fm, group->title(), label, Qt::AlignLeft | Qt::AlignVCenter, group->rect());
  }
  return {};
}

// What the text needs in the control's coordinates: its ink, and its advance, which the field
// scrolls by. A glyph that reaches out of the advance (the stroke of a "V" back before the line's
// start) has, on a screen that scales by a fraction, an edge between device pixels whose
// antialiasing reaches a device pixel further than the font's metrics in whole pixels of the layout
// say: there that side needs a pixel more.
QRect Needed(const QFontMetrics& fm, const TextSlot& slot, qreal dpr) {
  const int advance = fm.horizontalAdvance(slot.text);
  QRect ink = fm.tightBoundingRect(slot.text);
  if (dpr != static_cast<int>(dpr)) {
    if (ink.left() < 0) ink.setLeft(ink.left() - 1);
    if (ink.right() >= advance) ink.setRight(ink.right() + 1);
  }
  ink.translate(slot.line.left(), slot.line.top() + fm.ascent());
  return ink.united(QRect(slot.line.left(), ink.top(), advance, ink.height()));
}

// What the control's text asks of it: how far each edge must move out for the text to lie inside
// its bounds (centred text spreads both ways, so both edges move by the worse side), and the text's
// ink in the parent's coordinates. Both empty for a control without text.
struct Need {
  QMargins shortfall;
  QRect in_parent;
};

Need NeedOf(QWidget* w) {
  const TextSlot slot = SlotOf(w);
  if (slot.text.isEmpty()) return {};
  const QRect needed = Needed(QFontMetrics(w->font()), slot, w->devicePixelRatioF());
  const QRect& b = slot.bounds;
  QMargins m(std::max(0, b.left() - needed.left()), std::max(0, b.top() - needed.top()),
             std::max(0, needed.right() - b.right()), std::max(0, needed.bottom() - b.bottom()));
  if (slot.align & Qt::AlignHCenter) m.setLeft(std::max(m.left(), m.right())), m.setRight(m.left());
  if (slot.align & Qt::AlignVCenter) m.setTop(std::max(m.top(), m.bottom())), m.setBottom(m.top());
  return {m, needed.translated(w->pos())};
}

QRect RoomIn(QWidget* parent) {
  return parent->isWindow() ? parent->rect() : parent->contentsRect();
}

bool Fits(QWidget* w, const Need& need) {
  return need.shortfall.isNull() &&
         (need.in_parent.isNull() || RoomIn(w->parentWidget()).contains(need.in_parent));
}

bool Fits(QWidget* w) {
  return Fits(w, NeedOf(w));
}

bool CoversNewSibling(QWidget* w, const QRect& home, const QRect& candidate) {
  for (QObject* o : w->parentWidget()->children()) {
    auto* sibling = qobject_cast<QWidget*>(o);
    if (!sibling || sibling == w || sibling->isWindow() || sibling->isHidden()) continue;
    const QRect s = sibling->geometry();
    if (candidate.intersects(s) && !home.intersects(s)) return true;
  }
  return false;
}

// Grows w until its text fits, within its parent; false when the parent has no room for it.
bool Grow(QWidget* w, const QRect& home) {
  const QRect room = RoomIn(w->parentWidget());
  for (int attempt = 0; attempt < 4; ++attempt) {
    const Need need = NeedOf(w);
    if (Fits(w, need)) break;
    const QMargins& lack = need.shortfall;
    if (auto* label = qobject_cast<QLabel*>(w)) {
      // A glyph that reaches back over the edge the text is aligned to (the stroke of a "V")
      // needs room before that edge: the label grows there and keeps its text where it was.
      const Qt::Alignment a = label->alignment();
      QMargins inset = label->contentsMargins();
      if (a & Qt::AlignLeft) inset.setLeft(inset.left() + lack.left());
      if (a & Qt::AlignRight) inset.setRight(inset.right() + lack.right());
      if (a & Qt::AlignTop) inset.setTop(inset.top() + lack.top());
      if (a & Qt::AlignBottom) inset.setBottom(inset.bottom() + lack.bottom());
      label->setContentsMargins(inset);
    }
    // Grown, then moved back inside the parent as far as it sticks out.
    const QRect grown = w->geometry().marginsAdded(lack);
    if (grown.width() > room.width() || grown.height() > room.height()) return false;
    const int dx = std::min(0, room.right() - grown.right()) + std::max(0, room.left() - grown.left());
    const int dy = std::min(0, room.bottom() - grown.bottom()) + std::max(0, room.top() - grown.top());
    const QRect candidate = grown.translated(dx, dy);
    if (CoversNewSibling(w, home, candidate)) return false;
    w->setGeometry(candidate);
  }
  return Fits(w);
}

void Fit(QWidget* w) {
  if (Fits(w)) return;
  const QRect home = w->geometry();
  const QMargins home_inset = w->contentsMargins();
  if (Grow(w, home)) return;
  QFont font = w->font();
  for (int pixels = QFontInfo(font).pixelSize() - 1; pixels >= 6; --pixels) {
    w->setGeometry(home);
    w->setContentsMargins(home_inset);
    font.setPixelSize(pixels);
    w->setFont(font);
    if (Grow(w, home)) return;
  }
}

}  // namespace

void FitTexts(QWidget* window) {
  window->ensurePolished();
  // Parents before their children: a group's caption settles before its items are fitted.
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (w->isWindow()) continue;
    w->ensurePolished();
    Fit(w);
  }
}
