/*
 * Holds back user input while the program waits on the engine. TApplication::WaitUntil keeps one
 * of these alive for the length of its wait. While it lives, an event filter on the application
 * object takes each press, release, wheel, touch or drag aimed at a window. It stops that event
 * and hands TApplication::Defer the work of rebuilding it and sending it to that window later, so
 * held input is replayed in the order it came. The application object must exist before one is
 * made.
 */
#include "platform/input_hold.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTouchEvent>
#include <QWheelEvent>
#include <functional>
#include <memory>

#include "platform/forms.h"

namespace {

// Presses, releases, wheel, touch and moves with a button held count as input; hover moves and all
// other events pass at once.
bool IsInput(const QEvent* e) {
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
      return true;
    case QEvent::MouseMove:  // a drag, not a pointer passing over
      return static_cast<const QMouseEvent*>(e)->buttons() != Qt::NoButton;
    default:
      return false;
  }
}

using Replica = std::function<std::shared_ptr<QEvent>()>;

// A pointer event cannot simply be copied: its point data is shared with the device's, and every
// later event of the device overwrites the positions in it. The values are taken now and the event
// is made anew when it is handed on.
Replica Recorded(const QEvent* e) {
  if (e->type() == QEvent::Wheel) {
    auto* w = static_cast<const QWheelEvent*>(e);
    return [pos = w->position(), global = w->globalPosition(), pixels = w->pixelDelta(),
            angle = w->angleDelta(), buttons = w->buttons(), mods = w->modifiers(), phase = w->phase(),
            inverted = w->inverted(), source = w->source(), device = w->pointingDevice()] {
      return std::make_shared<QWheelEvent>(pos, global, pixels, angle, buttons, mods, phase, inverted, source,
                                           device);
    };
  }
  if (auto* m = dynamic_cast<const QMouseEvent*>(e)) {
    return [type = m->type(), pos = m->position(), global = m->globalPosition(), button = m->button(),
            buttons = m->buttons(), mods = m->modifiers(), device = m->pointingDevice(),
            stamp = m->timestamp()] {
      // The local position also serves as the scene position. The old timestamp is set again so
      // the rebuilt event keeps the time it was made, not the time it is handed on.
      auto copy = std::make_shared<QMouseEvent>(type, pos, pos, global, button, buttons, mods, device);
      copy->setTimestamp(stamp);
      return copy;
    };
  }
  if (auto* t = dynamic_cast<const QTouchEvent*>(e)) {
    struct Point {
      int id;
      QEventPoint::State state;
      QPointF scene, global;
    };
    QList<Point> points;
    // Only id, state and positions are kept; each point is rebuilt from these four alone.
    for (const QEventPoint& p : t->points())
      points.append({p.id(), p.state(), p.scenePosition(), p.globalPosition()});
    return [=, type = t->type(), device = t->pointingDevice(), mods = t->modifiers()] {
      QList<QEventPoint> made;
      for (const Point& p : points) made.append(QEventPoint(p.id, p.state, p.scene, p.global));
      return std::make_shared<QTouchEvent>(type, device, mods, made);
    };
  }
  // Keys carry no shared state: a copy serves.
  return [copy = std::shared_ptr<QEvent>(e->clone())] { return copy; };
}

}  // namespace

InputHold::InputHold(TApplication& app) : app_(app) {
  QCoreApplication::instance()->installEventFilter(this);
}

InputHold::~InputHold() {
  QCoreApplication::instance()->removeEventFilter(this);
}

bool InputHold::eventFilter(QObject* target, QEvent* e) {
  // Events are taken only where they reach a window object, before any widget sees them.
  if (!target->isWindowType() || !IsInput(e)) return false;
  app_.Defer([window = QPointer<QObject>(target), replica = Recorded(e)] {
    // The window may have closed while its input was held; then the input is dropped.
    if (!window) return;
    QCoreApplication::sendEvent(window, replica().get());
  });
  // Returning true stops the original event; only its replica is ever delivered.
  return true;
}
