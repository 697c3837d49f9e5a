/*
 * Hands mouse events to the list view only when they come from the left button, or, for moves,
 * when no button or the left one is held.
 */
#include "platform/list_box.h"

#include <QMouseEvent>

namespace {

// Checks the button that caused the event, not the buttons held.
bool LeftButton(const QMouseEvent* e) {
  return e->button() == Qt::LeftButton;
}

}  // namespace

void TListBox::mousePressEvent(QMouseEvent* e) {
  if (LeftButton(e)) QListView::mousePressEvent(e);
}

void TListBox::mouseDoubleClickEvent(QMouseEvent* e) {
  if (LeftButton(e)) QListView::mouseDoubleClickEvent(e);
}

void TListBox::mouseReleaseEvent(QMouseEvent* e) {
  if (LeftButton(e)) QListView::mouseReleaseEvent(e);
}

void TListBox::mouseMoveEvent(QMouseEvent* e) {
  // Dragging with another button held must not sweep the selection along.
  if (e->buttons() == Qt::NoButton || (e->buttons() & Qt::LeftButton)) QListView::mouseMoveEvent(e);
}
