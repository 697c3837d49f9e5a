#include "platform/controls.h"

#include <QFocusEvent>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <algorithm>

#include "platform/button_accessibility.h"

void SetBounds(QWidget* w, int left, int top, int width, int height) {
  w->setGeometry(left, top, width, height);
}

// ---- TSpeedButton

TSpeedButton::TSpeedButton(QWidget* parent) : QAbstractButton(parent) {
  InstallSpeedButtonAccessibility();
  setFocusPolicy(Qt::NoFocus);
  connect(this, &QAbstractButton::clicked, this, [this] { HandleClick(); });
}

void TSpeedButton::SetGlyph(const QPixmap& strip, int cells) {
  glyph_ = strip;
  cells_ = cells < 1 ? 1 : cells;
  // The bottom-left pixel's colour is the transparent one.
  if (!glyph_.isNull()) {
    // In the layout pixmaps keep, so the pixmap takes the image as it is; row by row, as
    // every button does this while the window is built.
    QImage img = glyph_.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRgb key = img.pixel(0, img.height() - 1);
    for (int y = 0; y < img.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
      std::replace(row, row + img.width(), key, QRgb{0});
    }
    glyph_ = QPixmap::fromImage(std::move(img));
  }
  update();
}

void TSpeedButton::SetHint(const std::string& hint) {
  setToolTip(QString::fromStdString(hint));
  setAccessibleName(QString::fromStdString(hint));
}

void TSpeedButton::SetDown(bool d) {
  if (down_ == d) return;
  down_ = d;
  update();
  // A screen reader announces the change whether a click or the program made it.
  if (group_index_ != 0) NotifyCheckedChanged(this);
}

void TSpeedButton::HandleClick() {
  if (group_index_ != 0) {
    // A one-member group with AllowAllUp toggles; without it, a click can only push it down.
    SetDown(allow_all_up_ ? !down_ : true);
  }
  if (OnClick) Application->Dispatch([=, this] { OnClick(this); });
}

int TSpeedButton::CurrentCell() const {
  int cell = 0;
  if (!isEnabled())
    cell = 1;
  else if (isDown())
    cell = 2;
  else if (down_)
    cell = 3;
  return cell < cells_ ? cell : 0;
}

void TSpeedButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QStyleOptionButton opt;
  opt.initFrom(this);
  opt.features = QStyleOptionButton::None;
  bool sunken = isDown() || down_;
  opt.state |= sunken ? QStyle::State_Sunken : QStyle::State_Raised;
  style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &opt, &p, this);
  if (glyph_.isNull()) return;
  const int cell_w = glyph_.width() / cells_;
  QRect src(CurrentCell() * cell_w, 0, cell_w, glyph_.height());
  QPoint at((width() - cell_w) / 2 + (sunken ? 1 : 0), (height() - glyph_.height()) / 2 + (sunken ? 1 : 0));
  QPixmap cell = glyph_.copy(src);
  if (!isEnabled() && cells_ < 2) {
    p.setOpacity(0.4);
  }
  p.drawPixmap(at, cell);
}

// ---- TLabel

TLabel::TLabel(QWidget* parent) : QLabel(parent) {
  // Text from the top-left corner, taken as it is: no markup.
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setTextFormat(Qt::PlainText);
}

std::string TLabel::Caption() const {
  return text().toStdString();
}
void TLabel::SetCaption(const std::string& c) {
  setText(QString::fromStdString(c));
}

void TLabel::SetColor(const QColor& c) {
  QPalette pal = palette();
  pal.setColor(QPalette::Window, c);
  setPalette(pal);
  setAutoFillBackground(true);
}

void TLabel::SetTransparent(bool t) {
  setAutoFillBackground(!t);
}

// ---- TTimer

TTimer::TTimer(QObject* owner) : QObject(owner) {
  connect(&timer_, &QTimer::timeout, this, &TTimer::Tick);
}

void TTimer::Tick() {
  if (!OnTimer) return;
  if (!Application->Waiting()) {
    Application->Dispatch([this] { OnTimer(this); });
    return;
  }
  if (tick_held_) return;
  tick_held_ = true;
  Application->Defer([self = QPointer<TTimer>(this), switches = switches_] {
    if (!self) return;
    self->tick_held_ = false;
    if (self->enabled_ && self->switches_ == switches)
      Application->Dispatch([self] {
        if (self) self->OnTimer(self);
      });
  });
}

void TTimer::SetEnabled(bool e) {
  if (e == enabled_) return;
  enabled_ = e;
  ++switches_;
  if (e)
    timer_.start();
  else
    timer_.stop();
}

// ---- TButton

TButton::TButton(QWidget* parent) : QPushButton(parent) {
  connect(this, &QPushButton::clicked, this, [this] {
    if (OnClick) Application->Dispatch([=, this] { OnClick(this); });
  });
}

void TButton::SetCaption(const std::string& c) {
  setText(QString::fromStdString(c));
}

void TButton::SetDefault(bool d) {
  setAutoDefault(d);
  setDefault(d);
}

// ---- TPanel

TPanel::TPanel(QWidget* parent) : QFrame(parent) {}

void TPanel::SetBevels(TBevelCut inner, TBevelCut outer) {
  setFrameShape(QFrame::Panel);
  setFrameShadow(outer == TBevelCut::bvLowered ? QFrame::Sunken : QFrame::Raised);
  setLineWidth(1);
  setMidLineWidth(inner == TBevelCut::bvNone ? 0 : 1);
}

// ---- TImage

TImage::TImage(QWidget* parent) : QLabel(parent) {}

void TImage::SetPicture(const QIcon& icon) {
  setPixmap(icon.pixmap(size()));
}

// ---- TEdit

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {}

void TEdit::SetText(const std::string& t) {
  setText(QString::fromStdString(t));
  setCursorPosition(0);  // a text wider than the field shows its start
}

void TEdit::focusInEvent(QFocusEvent* e) {
  // Entering by Tab leaves the text unselected, as any other way in does.
  QFocusEvent plain(e->type(), Qt::OtherFocusReason);
  QLineEdit::focusInEvent(&plain);
}

// ---- TRadioGroup

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent) {}

void TRadioGroup::SetCaption(const std::string& c) {
  setTitle(QString::fromStdString(c));
}

void TRadioGroup::SetItems(const std::vector<std::string>& items) {
  for (auto* b : buttons_) delete b;
  buttons_.clear();
  // The items share the room between the caption and the frame's bottom line in equal rows.
  QStyleOptionGroupBox opt;
  initStyleOption(&opt);
  const QRect frame = style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxFrame, this);
  QRect room = contentsRect();
  room.setBottom(frame.bottom() - opt.lineWidth);
  const int row = room.height() / std::max<int>(1, static_cast<int>(items.size()));
  for (size_t i = 0; i < items.size(); ++i) {
    auto* b = new QRadioButton(QString::fromStdString(items[i]), this);  // owned by the group box
    b->setGeometry(room.left() + 6, room.top() + static_cast<int>(i) * row, room.width() - 6, row);
    b->setAutoExclusive(true);
    buttons_.push_back(b);
  }
}

int TRadioGroup::ItemIndex() const {
  for (size_t i = 0; i < buttons_.size(); ++i)
    if (buttons_[i]->isChecked()) return static_cast<int>(i);
  return -1;
}

void TRadioGroup::SetItemIndex(int index) {
  if (index >= Count()) index = Count() - 1;
  if (index < -1) index = -1;
  if (index == -1) {
    // Auto-exclusive buttons refuse to be unchecked one by one.
    for (auto* b : buttons_) b->setAutoExclusive(false);
    for (auto* b : buttons_) b->setChecked(false);
    for (auto* b : buttons_) b->setAutoExclusive(true);
    return;
  }
  buttons_[static_cast<size_t>(index)]->setChecked(true);
}
