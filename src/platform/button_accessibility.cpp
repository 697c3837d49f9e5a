#include "platform/button_accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

#include "platform/controls.h"
#include "platform/forms.h"

namespace {

class SpeedButtonAccessible : public QAccessibleWidget {
 public:
  explicit SpeedButtonAccessible(TSpeedButton* b) : QAccessibleWidget(b, QAccessible::Button) {}

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    const auto* b = static_cast<const TSpeedButton*>(widget());
    if (b->GroupIndex() != 0) {
      s.checkable = true;
      s.checked = b->Down();
    }
    s.pressed = b->isDown();  // held under the mouse
    return s;
  }

  // Pressing is what a click does: a latching button flips, then its handler runs. While the
  // program waits on the engine the press is held whole, as a click is, and the button must still
  // be enabled when its turn comes.
  QStringList actionNames() const override {
    return widget()->isEnabled() ? QStringList{pressAction()} : QStringList{};
  }
  void doAction(const QString& action) override {
    if (action != pressAction()) return;
    auto press = [button = QPointer<TSpeedButton>(static_cast<TSpeedButton*>(widget()))] {
      if (button && button->isEnabled()) button->click();
    };
    if (Application && Application->Waiting())
      Application->Defer(press);
    else
      press();
  }
};

QAccessibleInterface* Factory(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String("TSpeedButton")) {
    return new SpeedButtonAccessible(static_cast<TSpeedButton*>(object));  // owned by Qt's cache
  }
  return nullptr;
}

}  // namespace

void InstallSpeedButtonAccessibility() {
  static const bool installed = (QAccessible::installFactory(Factory), true);
  (void)installed;
}

void NotifyCheckedChanged(TSpeedButton* button) {
  QAccessible::State changed;
  changed.checked = true;
  QAccessibleStateChangeEvent event(button, changed);
  QAccessible::updateAccessibility(&event);
}
