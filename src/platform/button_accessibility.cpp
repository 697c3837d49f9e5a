#include "platform/button_accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include "platform/controls.h"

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

  // Pressing is what a click does: a latching button flips, then its handler runs.
  QStringList actionNames() const override {
    return widget()->isEnabled() ? QStringList{pressAction()} : QStringList{};
  }
  void doAction(const QString& action) override {
    if (action == pressAction() && widget()->isEnabled()) static_cast<TSpeedButton*>(widget())->click();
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
