// The standard controls the forms are built from.
#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <string>
#include <utility>
#include <vector>

#include "platform/forms.h"

// Sets position and size in client pixels of the parent.
void SetBounds(QWidget* w, int left, int top, int width, int height);

// A control as the form designer leaves it: made on `parent`, which owns it, named and placed.
template <typename T, typename... Args>
T* Place(QWidget* parent, const QString& name, int left, int top, int width, int height, Args&&... args) {
  auto* control = new T(parent, std::forward<Args>(args)...);  // owned by the parent
  control->setObjectName(name);
  SetBounds(control, left, top, width, height);
  return control;
}

// A flat button showing a glyph strip of 15x15 cells: normal, disabled, pressed, latched down.
// With a GroupIndex and AllowAllUp it is an on/off switch; a click flips Down before OnClick runs.
class TSpeedButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit TSpeedButton(QWidget* parent);

  void SetGlyph(const QPixmap& strip, int cells);
  void SetHint(const std::string& hint);
  void SetGroupIndex(int g) { group_index_ = g; }
  int GroupIndex() const { return group_index_; }
  void SetAllowAllUp(bool a) { allow_all_up_ = a; }
  bool Down() const { return down_; }
  // From code: changes the state and the picture, runs no handler.
  void SetDown(bool d);
  bool Enabled() const { return isEnabled(); }
  void SetEnabled(bool e) { setEnabled(e); }

  TNotifyEvent OnClick;

  // The glyph cell drawn for the current state (0 normal, 1 disabled, 2 pressed, 3 down).
  int CurrentCell() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void HandleClick();
  QPixmap glyph_;
  int cells_ = 1;
  int group_index_ = 0;
  bool allow_all_up_ = false;
  bool down_ = false;
};

// A text label; with a colour set it paints an opaque background.
class TLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TLabel(QWidget* parent);
  std::string Caption() const;
  void SetCaption(const std::string& c);
  void SetColor(const QColor& c);
  // A transparent label paints only its text; what lies under it shows through.
  void SetTransparent(bool t);
};

// A periodic timer. Enabling a disabled timer starts a fresh period; setting the state it
// already has does nothing.
class TTimer : public QObject {
  Q_OBJECT
 public:
  explicit TTimer(QObject* owner);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool e);
  int Interval() const { return timer_.interval(); }
  void SetInterval(int ms) { timer_.setInterval(ms); }
  TNotifyEvent OnTimer;

 private:
  void Tick();
  QTimer timer_;
  bool enabled_ = false;
  // Ticks that fall while the program waits on the engine come as one, after the running handler,
  // and only if the timer was not switched since (as a stopped timer's pending tick is dropped).
  unsigned switches_ = 0;
  bool tick_held_ = false;
};

class TButton : public QPushButton {
  Q_OBJECT
 public:
  explicit TButton(QWidget* parent);
  void SetCaption(const std::string& c);
  // The default button is pressed by Enter anywhere in its form.
  void SetDefault(bool d);
  TNotifyEvent OnClick;
};

enum class TBevelCut { bvNone, bvLowered, bvRaised };

class TPanel : public QFrame {
  Q_OBJECT
 public:
  explicit TPanel(QWidget* parent);
  void SetBevels(TBevelCut inner, TBevelCut outer);
};

class TImage : public QLabel {
  Q_OBJECT
 public:
  explicit TImage(QWidget* parent);
  void SetPicture(const QIcon& icon);
};

class TEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TEdit(QWidget* parent);
  void SetText(const std::string& t);

 protected:
  void focusInEvent(QFocusEvent* e) override;
};

// A framed group of radio buttons. ItemIndex is clamped to [-1, count-1]; -1 selects none.
class TRadioGroup : public QGroupBox {
  Q_OBJECT
 public:
  explicit TRadioGroup(QWidget* parent);
  void SetCaption(const std::string& c);
  void SetItems(const std::vector<std::string>& items);
  int ItemIndex() const;
  void SetItemIndex(int index);
  int Count() const { return static_cast<int>(buttons_.size()); }

 private:
  std::vector<class QRadioButton*> buttons_;
};
